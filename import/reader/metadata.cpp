// The metadata of the current block, as one text: "key=value" entries separated by CR LF,
// binary values as a list of bytes; the XML metadata entry is loaded onto the object instead.
#include "import/reader/metadata.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "import/host/scene.h"
#include "import/reader/reader.h"
#include "runtime/metadata.h"
#include "runtime/stream.h"
#include "runtime/string.h"
#include "runtime/xml.h"

namespace {

// Gives up the reference it holds on every way out, exceptions included.
struct ReleaseRef {
  void operator()(zq_interface* p) const {
    if (p) p->Release();
  }
};

}  // namespace

void ReadXMLMetaData(char* text, zq_EXTENSION* object) {
  if (!text) return;
  // A block's string holds at most 65535 bytes, so the length always fits.
  const size_t length = std::strlen(text);
  if (length > UINT32_MAX) return;
  std::unique_ptr<zq_STREAM, ReleaseRef> stream(zq_STREAM::CreateFromMemory(text, static_cast<unsigned>(length)));
  if (!stream) return;
  std::unique_ptr<ZQ_XMLDOC, ReleaseRef> document(CreateU3DXMLDocument());
  if (!document) return;
  // A text that does not parse keeps what was built before the error; the parser bounds
  // the nesting, and the text's own size bounds everything else.
  document->Load(stream.get());
  LoadObjectMetaDataXML(document.get(), object);
  // The document goes first, then the stream (reverse order of declaration).
}

sString* GetMetaStr(const char* text, const char* key) {
  if (!text || !key) return nullptr;
  const char* at = std::strstr(text, key);
  if (!at) return nullptr;
  const char* value = at + std::strlen(key);
  size_t n = 0;
  while (static_cast<unsigned char>(value[n]) >= 0x20) ++n;
  return new sString(std::string(value, n).c_str());
}

void ReadSmth(const char* text, const char* key, zq_STRING& out) {
  std::unique_ptr<sString> value(GetMetaStr(text, key));
  if (!value) return;
  out = value->getw() ? value->getw() : L"";
}

sString* TQOVAReader::ProcessNodeMetaData(zq_GENERIC* object, EQOVARReport* report, int* status) {
  *status = kQOVAR_OK;
  const sBlockFrame& block = Frame();
  if (block.metaSize == 0) return nullptr;
  // Metadata begins right after the block's data; a block reader that left fields unread
  // does not shift it. Its reads end at its own end (or the chain's data end, the sooner), so
  // that a lying string or value size cannot read the next sub-block's bytes as its own.
  const uint64_t metaStart = (m_inSubChunk ? m_subStart : 0) + block.dataSize;
  const uint64_t metaEnd = metaStart + block.metaSize;
  cBlockCursor meta = Cursor().View(metaStart, block.metaSize);

  auto fail = [&]() -> sString* {
    *status = FailBlock(report, kErrNamedBlock);
    return nullptr;
  };
  auto pastEnd = [&] { return meta.Position() > metaEnd; };

  const uint32_t count = meta.U32();
  if (count == 0) return nullptr;
  if (block.metaSize < 4 || count > (block.metaSize - 4) / 4) return fail();

  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t attributes = meta.U32();
    std::unique_ptr<sString> key = meta.String();
    if (key->IsEmpty() && pastEnd()) return fail();
    const bool binary = attributes & 1;
    if (m_options.ParseMetaData && !key->IsEmpty() && !binary && std::strcmp(key->geta(), "QMPellarMeta") == 0) {
      std::unique_ptr<sString> value = meta.String();
      if (value->IsEmpty() && pastEnd()) return fail();
      ReadXMLMetaData(value->geta(), object);
      continue;
    }
    text += key->IsEmpty() ? kEmptyNameA : key->geta();
    if (binary) {
      text += "[]={";
      const uint32_t n = meta.U32();
      // Every byte of the value lies inside the metadata.
      if (pastEnd() || n > metaEnd - meta.Position()) return fail();
      for (uint32_t j = 0; j < n; ++j) {
        char byte[8];
        std::snprintf(byte, sizeof byte, j + 1 == n ? "0x%02X}" : "0x%02X, ", meta.U8());
        text += byte;
      }
    } else {
      std::unique_ptr<sString> value = meta.String();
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
