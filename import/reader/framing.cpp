// Block framing and the field readers. A top-level block (data, then metadata) is read where
// it stands when the stream lies in memory, else from the stream into one buffer reused from
// block to block; sub-blocks of a modifier chain are read inside the chain's bytes. Sizes,
// positions and the cursor are 64-bit, so no sum or rounding of sizes from a file can wrap.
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

bool TQOVAReader::BlockFitsFile() const {
  // The data, the padding after it and the metadata must lie inside the file, whatever the
  // block's type; only the padding after the block's last part may be missing at the end.
  if (m_position > m_fileSize) return false;
  const uint64_t rest = m_fileSize - m_position;
  const uint64_t metaAt = m_block.metaSize ? RoundUp4(m_position + m_block.dataSize) - m_position : m_block.dataSize;
  return metaAt + m_block.metaSize <= rest;
}

int TQOVAReader::ReadChunkHeader(EQOVARReport* report) {
  m_blockStart = m_position;
  m_blockTyped = false;
  m_blockRead = false;
  m_inSubChunk = false;
  if (m_position > m_fileSize || m_fileSize - m_position < 12) {
    uint8_t word[4];
    if (m_position <= m_fileSize && m_fileSize - m_position >= 4 && StreamRead(m_stream, word, 4) == 4)
      report->blockType = static_cast<int32_t>(ReadLE(word, 4));
    else
      report->blockType = -1;
    return FailBlock(report, kErrTruncatedHeader);
  }
  uint8_t h[12];
  if (StreamRead(m_stream, h, 12) != 12) {
    report->blockType = -1;
    return FailBlock(report, kErrTruncatedHeader);
  }
  m_block.type = static_cast<uint32_t>(ReadLE(h, 4));
  m_blockTyped = true;
  m_block.dataSize = ReadLE(h + 4, 4);
  m_block.metaSize = ReadLE(h + 8, 4);
  m_position += 12;
  if (!BlockFitsFile()) return FailBlock(report, kErrBlockSize);
  return kQOVAR_OK;
}

int TQOVAReader::ReadChunkData(EQOVARReport* report) {
  auto fail = [&] { return FailBlock(report, kErrBlockSize); };
  // A block with neither data nor metadata carries nothing to read.
  const uint64_t total = m_block.dataSize + m_block.metaSize;
  if (total == 0 || !BlockFitsFile()) return fail();

  m_blockCursor = cBlockCursor();
  m_blockBytes = nullptr;
  const uint64_t metaAt = RoundUp4(m_position + m_block.dataSize);
  // The cursor reads the data and the metadata as one run (a read past the data goes on into
  // the metadata), so the block is read in place only where the file holds them so.
  const uint8_t* memory = StreamMemory(m_stream);
  const bool inPlace = memory && (m_block.metaSize == 0 || metaAt == m_position + m_block.dataSize);
  if (inPlace) {
    // The stream moves past the block as if it had been read.
    uint64_t end = RoundUp4(m_position + total);
    if (end > m_fileSize) end = m_fileSize;
    if (!StreamSeek(m_stream, end)) return fail();
    m_blockBytes = memory + m_position;
    m_position = end;
  } else {
    uint8_t* bytes = BlockBuffer(total);
    if (!bytes) return fail();
    if (StreamRead(m_stream, bytes, m_block.dataSize) != m_block.dataSize) return fail();
    m_position += m_block.dataSize;
    if (!PadPosition()) return fail();
    if (m_block.metaSize) {
      if (StreamRead(m_stream, bytes + m_block.dataSize, m_block.metaSize) != m_block.metaSize) return fail();
      m_position += m_block.metaSize;
      if (!PadPosition()) return fail();
    }
    m_blockBytes = bytes;
  }
  m_blockCursor = cBlockCursor(m_blockBytes, total, this);
  m_blockRead = true;
  return kQOVAR_OK;
}

uint8_t* TQOVAReader::BlockBuffer(uint64_t size) {
  if (size <= m_blockCapacity) return m_blockBuffer.get();
  // Doubling keeps a file of growing blocks to a few allocations; no later block can be
  // larger than what is left of the file from this one's start.
  const uint64_t rest = m_fileSize - m_position;
  uint64_t capacity = m_blockCapacity > rest / 2 ? rest : 2 * m_blockCapacity;
  if (capacity < size) capacity = size;
  m_blockBuffer.reset();
  m_blockCapacity = 0;
  m_blockBuffer.reset(new (std::nothrow) uint8_t[capacity]);
  if (m_blockBuffer) m_blockCapacity = capacity;
  return m_blockBuffer.get();
}

int TQOVAReader::SkipChunkData(EQOVARReport* report) {
  if (!BlockFitsFile()) return FailBlock(report, kErrBlockSize);
  uint64_t end = RoundUp4(m_position + m_block.dataSize);
  if (m_block.metaSize) end = RoundUp4(end + m_block.metaSize);
  // The padding after the last block may be missing: the block ends at the end of the file.
  if (end > m_fileSize) end = m_fileSize;
  if (!StreamSeek(m_stream, end)) return FailBlock(report, kErrBlockSize);
  m_position = end;
  return kQOVAR_OK;
}

void TQOVAReader::DeleteChunk() {
  m_blockCursor = cBlockCursor();
  m_subCursor = cBlockCursor();
  m_blockBytes = nullptr;
  m_blockRead = false;
  m_block = sBlockFrame();
  m_subBlock = sBlockFrame();
}

void TQOVAReader::EndBlocks() {
  DeleteChunk();
  m_blockBuffer.reset();
  m_blockCapacity = 0;
}

void TQOVAReader::BeginSubChunk() {
  m_subHeaderAt = m_blockCursor.Position();
  m_inSubChunk = true;
  // The sub-block's fields may be read up to the end of the chain's data, never further.
  m_subCursor = m_blockCursor.View(0, m_block.dataSize);
  m_subCursor.Seek(m_subHeaderAt);
  m_subBlock.type = m_subCursor.U32(true);
  m_subBlock.dataSize = RoundUp4(m_subCursor.U32(true));
  m_subBlock.metaSize = RoundUp4(m_subCursor.U32(true));
  m_subStart = m_subCursor.Position();
}

void TQOVAReader::EndSubChunk() {
  m_inSubChunk = false;
  m_blockCursor.Seek(cBlockCursor::Advance(cBlockCursor::Advance(m_subStart, m_subBlock.dataSize), m_subBlock.metaSize));
  m_subCursor = cBlockCursor();
  m_subBlock = sBlockFrame();
}

std::span<const uint8_t> TQOVAReader::DataLeft() const {
  const cBlockCursor& at = Cursor();
  cBlockCursor data = at.View(m_inSubChunk ? m_subStart : 0, Frame().dataSize);
  data.Seek(at.Position());
  return data.Rest();
}

int TQOVAReader::FailBlock(EQOVARReport* report, int errorKind, int sceneError, int status) {
  SetSceneError(sceneError);
  report->errorKind = errorKind;
  return status;
}

namespace {

// A block's type by name (or as a number when it has none) and the name it carries, when its
// string lies whole between at and end of the block's data.
std::wstring Label(uint32_t type, bool carriesName, const uint8_t* data, uint64_t at, uint64_t end) {
  char number[16];
  const char* known = BlockTypeName(type);
  if (!known) {
    std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(type));
    known = number;
  }
  std::wstring label(known, known + std::strlen(known));
  if (carriesName && data) {
    cBlockCursor name(data, end);  // no sink: a name that does not fit is only left out
    name.Seek(at);
    const std::unique_ptr<sString> s = name.String();
    if (!name.Overran()) label += L" \"" + std::wstring(s->getw() ? s->getw() : L"") + L"\"";
  }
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
  const uint8_t* data = m_blockRead ? m_blockBytes : nullptr;
  auto named = [&](uint32_t type) {
    return BlockCarriesName(type) || (m_ownMeshBlockType != 0 && type == m_ownMeshBlockType);
  };
  if (!m_inSubChunk) {
    place.label = Label(m_block.type, named(m_block.type), data, 0, m_block.dataSize);
    return place;
  }
  // A sub-block lies in its chain's data, which follows the chain's 12-byte header; its
  // fields, and so its name, may run up to the end of that data.
  place.start = cBlockCursor::Advance(cBlockCursor::Advance(m_blockStart, 12), m_subHeaderAt);
  place.label = Label(m_subBlock.type, named(m_subBlock.type), data, m_subStart, m_block.dataSize);
  place.within = L" (inside " + Label(m_block.type, true, data, 0, m_block.dataSize) + L" at byte " +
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

void TQOVAReader::Overrun(const cBlockCursor& where, eField field) {
  if (!m_context) return;
  // Inside a sub-block the bound is the cursor's (the chain's data, or the sub-block's
  // metadata); at top level the block's data, though a read may run on into its metadata.
  const uint64_t bound = m_inSubChunk ? where.End() : m_block.dataSize;
  m_context->Message(nullptr, zqStr(field == eField::kString ? kTextStringOverrun : kTextFieldOverrun),
                     zqStr(m_inSubChunk ? kTextInSubBlock : kTextInBlock), Shown(where.Position()), Shown(bound),
                     static_cast<unsigned>(Frame().type));
}

const uint8_t* TQOVAReader::_GetBytes(unsigned n, bool warn) { return Cursor().Bytes(n, warn); }
uint8_t TQOVAReader::GetU8() { return Cursor().U8(); }
uint16_t TQOVAReader::GetU16() { return Cursor().U16(); }
uint32_t TQOVAReader::GetU32(bool warn) { return Cursor().U32(warn); }
int32_t TQOVAReader::GetI32() { return Cursor().I32(); }
uint64_t TQOVAReader::GetU64() { return Cursor().U64(); }
float TQOVAReader::GetF32() { return Cursor().F32(); }
double TQOVAReader::GetF64() { return Cursor().F64(); }
sString* TQOVAReader::GetString() { return Cursor().String().release(); }
