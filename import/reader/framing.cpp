// Block framing and the field readers. A top-level block is read from the stream into one
// buffer (data, then metadata); sub-blocks of a modifier chain are read inside the chain's
// buffer. Sizes, positions and the cursor are 64-bit, so no sum or rounding of sizes from a
// file can wrap.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "import/host/api.h"
#include "import/plugin/plugin.h"
#include "import/reader/reader.h"
#include "import/reader/stream_io.h"
#include "runtime/format.h"

namespace {

constexpr uint64_t RoundUp4(uint64_t v) { return (v + 3) & ~uint64_t(3); }

uint64_t LE(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// A cursor that has run past the end only grows, and never wraps to the front again.
uint64_t Advance(uint64_t at, uint64_t n) { return n > UINT64_MAX - at ? UINT64_MAX : at + n; }

unsigned Shown(uint64_t v) { return v > UINT_MAX ? UINT_MAX : static_cast<unsigned>(v); }

}  // namespace

bool TQOVAReader::PadPosition() {
  const uint64_t padded = RoundUp4(m_position);
  if (padded == m_position) return true;
  const uint64_t to = padded < m_fileSize ? padded : m_fileSize;
  if (!StreamSeek(m_stream, to)) return false;
  m_position = to;
  return true;
}

int TQOVAReader::ReadChunkHeader(EQOVARReport* report) {
  m_blockStart = m_position;
  m_blockTyped = false;
  m_blockRead = false;
  m_subOpen = false;
  if (m_position > m_fileSize || m_fileSize - m_position < 12) {
    uint8_t word[4];
    if (m_position <= m_fileSize && m_fileSize - m_position >= 4 && StreamRead(m_stream, word, 4) == 4)
      report->blockType = static_cast<int32_t>(LE(word, 4));
    else
      report->blockType = -1;
    SetSceneError(kSceneErrFormat);
    report->errorKind = kErrTruncatedHeader;
    return kQOVAR_ReadError;
  }
  uint8_t h[12];
  if (StreamRead(m_stream, h, 12) != 12) {
    report->blockType = -1;
    SetSceneError(kSceneErrFormat);
    report->errorKind = kErrTruncatedHeader;
    return kQOVAR_ReadError;
  }
  m_blockType = static_cast<uint32_t>(LE(h, 4));
  m_blockTyped = true;
  m_dataSize = LE(h + 4, 4);
  m_metaSize = LE(h + 8, 4);
  m_position += 12;
  // The data, the padding after it and the metadata must lie inside the file, whatever the
  // block's type; only the padding after the block's last part may be missing at the end.
  const uint64_t rest = m_fileSize - m_position;
  const uint64_t metaAt = m_metaSize ? RoundUp4(m_position + m_dataSize) - m_position : m_dataSize;
  if (m_dataSize > rest || m_metaSize > rest || metaAt + m_metaSize > rest) {
    SetSceneError(kSceneErrFormat);
    report->errorKind = kErrBlockSize;
    return kQOVAR_ReadError;
  }
  return kQOVAR_OK;
}

int TQOVAReader::ReadChunkData(EQOVARReport* report) {
  auto fail = [&] {
    SetSceneError(kSceneErrFormat);
    report->errorKind = kErrBlockSize;
    return kQOVAR_ReadError;
  };
  // The data, the padding after it and the metadata must lie inside the file; the padding
  // after the metadata may be missing at the end of the file. A block with neither data nor
  // metadata carries nothing to read.
  const uint64_t total = m_dataSize + m_metaSize;
  if (total == 0 || m_position > m_fileSize) return fail();
  const uint64_t rest = m_fileSize - m_position;
  const uint64_t metaAt = m_metaSize ? RoundUp4(m_position + m_dataSize) - m_position : m_dataSize;
  if (m_dataSize > rest || metaAt + m_metaSize > rest) return fail();

  // A buffer still held is freed here, once, so that none is ever leaked.
  delete[] m_buffer;
  m_buffer = new (std::nothrow) uint8_t[total + 8];
  if (!m_buffer) return fail();
  std::memset(m_buffer + total, 0, 8);
  m_bufferSize = total;
  if (StreamRead(m_stream, m_buffer, m_dataSize) != m_dataSize) return fail();
  m_position += m_dataSize;
  if (!PadPosition()) return fail();
  if (m_metaSize) {
    if (StreamRead(m_stream, m_buffer + m_dataSize, m_metaSize) != m_metaSize) return fail();
    m_position += m_metaSize;
    if (!PadPosition()) return fail();
  }
  m_cursor = 0;
  m_blockRead = true;
  return kQOVAR_OK;
}

int TQOVAReader::SkipChunkData(EQOVARReport* report) {
  uint64_t end = RoundUp4(m_position + m_dataSize);
  if (m_metaSize) end = RoundUp4(end + m_metaSize);
  // The padding after the last block may be missing: the block ends at the end of the file.
  const uint64_t unpadded = m_metaSize ? RoundUp4(m_position + m_dataSize) + m_metaSize : m_position + m_dataSize;
  if (unpadded > m_fileSize) {
    SetSceneError(kSceneErrFormat);
    report->errorKind = kErrBlockSize;
    return kQOVAR_ReadError;
  }
  if (end > m_fileSize) end = m_fileSize;
  if (!StreamSeek(m_stream, end)) {
    SetSceneError(kSceneErrFormat);
    report->errorKind = kErrBlockSize;
    return kQOVAR_ReadError;
  }
  m_position = end;
  return kQOVAR_OK;
}

void TQOVAReader::DeleteChunk() {
  delete[] m_buffer;
  m_buffer = nullptr;
  m_blockRead = false;
  m_bufferSize = 0;
  m_blockType = 0;
  m_dataSize = 0;
  m_metaSize = 0;
}

void TQOVAReader::BeginSubChunk() {
  m_subHeaderAt = m_cursor;
  m_subOpen = true;
  m_inSubChunk = 1;
  m_savedBlockType = m_blockType;
  m_savedDataSize = m_dataSize;
  m_savedMetaSize = m_metaSize;
  m_blockType = GetU32(true);
  m_dataSize = RoundUp4(GetU32(true));
  m_metaSize = RoundUp4(GetU32(true));
  m_subStart = m_cursor;
}

void TQOVAReader::EndSubChunk() {
  m_subOpen = false;
  m_inSubChunk = 0;
  m_cursor = Advance(Advance(m_subStart, m_dataSize), m_metaSize);
  m_blockType = m_savedBlockType;
  m_dataSize = m_savedDataSize;
  m_metaSize = m_savedMetaSize;
}

namespace {

// The U3D string at `at` in the buffer, when it lies whole before `end`.
bool PeekString(const uint8_t* buffer, uint64_t at, uint64_t end, std::wstring& out) {
  if (!buffer || at > end || end - at < 2) return false;
  const uint64_t n = LE(buffer + at, 2);
  if (end - at - 2 < n) return false;
  char* text = nullptr;
  sString s(static_cast<unsigned short>(n), text);
  if (n) std::memcpy(text, buffer + at + 2, n);
  s.update();
  out = s.getw() ? s.getw() : L"";
  return true;
}

// A block's type by name (or as a number when it has none) and the name it carries.
std::wstring Label(uint32_t type, bool carriesName, const uint8_t* buffer, uint64_t at, uint64_t end) {
  char number[16];
  const char* known = BlockTypeName(type);
  if (!known) {
    std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(type));
    known = number;
  }
  std::wstring label(known, known + std::strlen(known));
  std::wstring name;
  if (carriesName && PeekString(buffer, at, end, name)) label += L" \"" + name + L"\"";
  return label;
}

}  // namespace

TQOVAReader::sBlockPlace TQOVAReader::CurrentBlock() const {
  sBlockPlace place;
  place.start = m_blockStart;
  if (!m_blockTyped) {
    place.label = L"a block header";
    return place;
  }
  const uint8_t* data = m_blockRead ? m_buffer : nullptr;
  auto named = [&](uint32_t type) {
    return BlockCarriesName(type) || (m_ownMeshBlockType != 0 && type == m_ownMeshBlockType);
  };
  if (!m_subOpen) {
    place.label = Label(m_blockType, named(m_blockType), data, 0, m_dataSize);
    return place;
  }
  // A sub-block lies in its chain's data, which follows the chain's 12-byte header; its
  // fields, and so its name, may run up to the end of that data.
  place.start = Advance(Advance(m_blockStart, 12), m_subHeaderAt);
  place.label = Label(m_blockType, named(m_blockType), data, m_subStart, m_savedDataSize);
  place.within = L" (inside " + Label(m_savedBlockType, true, data, 0, m_savedDataSize) + L" at byte " +
                 std::to_wstring(m_blockStart) + L")";
  return place;
}

void TQOVAReader::BlockMessage(const wchar_t* format, ...) {
  if (!m_context) return;
  va_list args;
  va_start(args, format);
  const std::wstring text = zqVFormatW(format, args);
  va_end(args);
  const sBlockPlace place = CurrentBlock();
  m_context->Message(nullptr, L"%s at byte %llu%s: %s", place.label.c_str(),
                     static_cast<unsigned long long>(place.start), place.within.c_str(), text.c_str());
}

uint8_t* TQOVAReader::Take(uint64_t n) {
  const uint64_t start = m_cursor;
  m_cursor = Advance(start, n);
  const uint64_t bound = m_inSubChunk ? m_savedDataSize : m_bufferSize;
  if (!m_buffer || m_cursor > bound) return nullptr;
  return m_buffer + start;
}

void TQOVAReader::FieldOverrun(int textNumber) {
  if (!m_context) return;
  const uint64_t bound = m_inSubChunk ? m_savedDataSize : m_dataSize;
  m_context->Message(nullptr, zqStr(textNumber), zqStr(m_inSubChunk ? 124 : 125), Shown(m_cursor), Shown(bound),
                     static_cast<unsigned>(m_blockType));
}

uint8_t* TQOVAReader::_GetBytes(unsigned n, bool warn) {
  uint8_t* p = Take(n);
  if (!p && warn) FieldOverrun(123);
  return p;
}

uint8_t TQOVAReader::GetU8() {
  const uint8_t* p = _GetBytes(1, true);
  return p ? *p : 0;
}

uint16_t TQOVAReader::GetU16() {
  const uint8_t* p = _GetBytes(2, true);
  return p ? static_cast<uint16_t>(LE(p, 2)) : 0;
}

uint32_t TQOVAReader::GetU32(bool warn) {
  const uint8_t* p = _GetBytes(4, warn);
  return p ? static_cast<uint32_t>(LE(p, 4)) : 0;
}

int32_t TQOVAReader::GetI32() {
  const uint8_t* p = _GetBytes(4, true);
  return p ? static_cast<int32_t>(static_cast<uint32_t>(LE(p, 4))) : 0;
}

uint64_t TQOVAReader::GetU64() {
  const uint8_t* p = _GetBytes(8, true);
  return p ? LE(p, 8) : 0;
}

float TQOVAReader::GetF32() {
  const uint8_t* p = _GetBytes(4, true);
  if (!p) return 0.0f;
  const uint32_t u = static_cast<uint32_t>(LE(p, 4));
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

double TQOVAReader::GetF64() {
  const uint8_t* p = _GetBytes(8, true);
  if (!p) return 0.0;
  const uint64_t u = LE(p, 8);
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

sString* TQOVAReader::GetString() {
  const uint8_t* len = Take(2);
  if (len) {
    const unsigned short n = static_cast<unsigned short>(LE(len, 2));
    const uint8_t* text = Take(n);
    if (text) {
      char* buffer = nullptr;
      sString* s = new sString(n, buffer);
      if (n) std::memcpy(buffer, text, n);
      s->update();
      return s;
    }
  }
  FieldOverrun(126);
  return new sString(static_cast<const char*>(""));
}
