// The metadata of the current block, as one text: "key=value" entries separated by CR LF,
// binary values as a list of bytes; the XML metadata entry is loaded onto the object instead.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "import/host/scene.h"
#include "import/reader/reader.h"

sString* TQOVAReader::ProcessNodeMetaData(zq_GENERIC* object, EQOVARReport* report, int* status) {
  *status = kQOVAR_OK;
  if (m_metaSize == 0) return nullptr;
  // Metadata begins right after the block's data; a block reader that left fields unread
  // does not shift it.
  const uint64_t blockStart = m_inSubChunk ? m_subStart : 0;
  m_cursor = blockStart + m_dataSize;
  const uint64_t metaEnd = blockStart + m_dataSize + m_metaSize;

  auto fail = [&]() -> sString* {
    SetSceneError(kSceneErrFormat);
    report->errorKind = kErrNamedBlock;
    *status = kQOVAR_ReadError;
    return nullptr;
  };
  auto pastEnd = [&] { return m_cursor > metaEnd; };

  const uint32_t count = GetU32(true);
  if (count == 0) return nullptr;
  if (m_metaSize < 4 || count > (m_metaSize - 4) / 4) return fail();

  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t attributes = GetU32(true);
    std::unique_ptr<sString> key(GetString());
    if (key->IsEmpty() && pastEnd()) return fail();
    const bool binary = attributes & 1;
    if (m_options.ParseMetaData && !key->IsEmpty() && !binary && std::strcmp(key->geta(), "QMPellarMeta") == 0) {
      std::unique_ptr<sString> value(GetString());
      if (value->IsEmpty() && pastEnd()) return fail();
      ReadXMLMetaData(value->geta(), object);
      continue;
    }
    text += key->IsEmpty() ? kEmptyNameA : key->geta();
    if (binary) {
      text += "[]={";
      const uint32_t n = GetU32(true);
      // Every byte of the value lies inside the metadata.
      if (m_cursor > metaEnd || n > metaEnd - m_cursor) return fail();
      for (uint32_t j = 0; j < n; ++j) {
        char byte[8];
        std::snprintf(byte, sizeof byte, j + 1 == n ? "0x%02X}" : "0x%02X, ", GetU8());
        text += byte;
      }
    } else {
      std::unique_ptr<sString> value(GetString());
      text += '=';
      text += value->IsEmpty() ? kEmptyNameA : value->geta();
    }
    if (i + 1 < count) text += "\r\n";
  }

  if (!object) return new sString(text.c_str());
  sString wide(text.c_str());
  object->SetInfo(wide.getw() ? wide.getw() : L"");
  return nullptr;
}
