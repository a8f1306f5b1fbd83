/*
 * Builds typed values, text lines, chunks and object references out of the Read, Write, Seek,
 * GetPos and GetSize that a concrete stream supplies. Words, longs and floats pass through
 * _ReadData and _WriteData, where the byte order is applied. Open chunks form a stack in m_chunk:
 * NewChunk and OpenChunk push a record, CloseChunk pops it, so the calls have to nest. Put and Get
 * share the table m_objects: Put writes an object's content the first time and a bare index
 * afterwards, while Get looks objects up in a table that must already hold them.
 */
#include "runtime/stream.h"

#include <strings.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "runtime/collection.h"
#include "runtime/context.h"
#include "runtime/format.h"
#include "runtime/hostservices.h"
#include "runtime/memory.h"
#include "runtime/memstream.h"
#include "runtime/string.h"
#include "runtime/filestream.h"

namespace {

// Mode 1 is little-endian whatever the machine; only a big-endian machine has to turn bytes.
constexpr bool kBigEndianMachine = std::endian::native == std::endian::big;

void ReverseItem(unsigned char* p, int size) { std::reverse(p, p + size); }

// Failed allocation gives null here. A stream that was built but reports a failure is caught in
// CreateW through GetStatus.
zq_STREAM* NewFileStream(const wchar_t* name, unsigned flags) {
  return new (std::nothrow) ZQ_FILESTREAM(name, flags);
}

// Raw reads and writes of any length, in pieces that the int-sized slots can carry.
int64_t ReadAll(zq_STREAM* s, unsigned char* p, int64_t total) {
  // Answers the bytes that arrived, so a caller finds a short transfer by comparing the answer
  // with total. A total of 3 GiB goes through in three pieces of 1 GiB.
  int64_t done = 0;
  while (done < total) {
    int piece = static_cast<int>(std::min<int64_t>(total - done, 1 << 30));
    int got = s->Read(p + done, piece);
    if (got <= 0) break;
    done += got;
    // A piece that comes back short is taken as the end of the data, and no further read is tried.
    if (got < piece) break;
  }
  return done;
}

int64_t WriteAll(zq_STREAM* s, const unsigned char* p, int64_t total) {
  int64_t done = 0;
  while (done < total) {
    int piece = static_cast<int>(std::min<int64_t>(total - done, 1 << 30));
    int put = s->Write(p + done, piece);
    if (put <= 0) break;
    // The smaller of the two is counted, so done cannot pass total even if Write answers more than
    // it was given.
    done += std::min(put, piece);
    if (put < piece) break;
  }
  return done;
}

// Largest piece StreamCopyTo moves at once: 50000 bytes go as 24576, 24576 and 848.
constexpr int kCopyBuffer = 24576;

}  // namespace

zq_STREAM::~zq_STREAM() {
  if (m_context != nullptr) m_context->Release();
  m_context = nullptr;
  // Chunks still open are dropped without going through CloseChunk, so the size field of one being
  // written keeps the 0 that NewChunk put there.
  while (m_chunk != nullptr) {
    zq_CHUNKRECORD* parent = m_chunk->parent;
    delete m_chunk;
    m_chunk = parent;
  }
  // Put enters an object here once for each AddRef it makes, so the releases balance exactly
  // those.
  for (zq_REFSOURCE* object : m_taken) object->Release();
  m_taken.clear();
  if (m_objects != nullptr) m_objects->Release();
  m_objects = nullptr;
}

const char* zq_STREAM::GetInterfaceName() { return "zq_stream"; }
int zq_STREAM::GetInterfaceVersion() { return 0; }

bool zq_STREAM::IsTypeOf(const char* name) { return name != nullptr && strcasecmp(name, "zq_STREAM") == 0; }

void* zq_STREAM::GetHANDLE() { return nullptr; }
void* zq_STREAM::GetMemoryBase() { return nullptr; }
unsigned zq_STREAM::GetStatus() { return m_status; }

// Clears the status without moving the position. It matters after ReadLn has met the end, since
// CanReadChunk refuses to go on while m_status is set.
int zq_STREAM::Reset() {
  m_status = 0;
  return 1;
}

// An empty stream and a negative size or position count as the end too, so a loop on this test
// stops when the stream cannot tell where it is.
bool zq_STREAM::IsEOF() {
  int64_t size = GetSize();
  int64_t pos = GetPos();
  return size == 0 || pos >= size || size < 0 || pos < 0;
}

// Reads a whole block, cuts it at the first line end and seeks back to where the next line starts.
// With "ab", 13, 10, "cd" at position 0, i is 2 and j becomes 2, so it seeks to 4 and answers 2.
// An empty line answers 0 just as a failed read does; the failed read also sets m_status.
int zq_STREAM::ReadLn(char* buffer, int size) {
  if (buffer == nullptr || size < 1) return 0;
  int64_t pos = GetPos();
  int want = size - 7;
  int n = want > 0 ? Read(buffer, want) : 0;
  if (n < 1) {
    buffer[0] = 0;
    m_status = 1;
    return 0;
  }
  int i = 0;
  while (i < n && buffer[i] != '\r' && buffer[i] != '\n') ++i;
  // No line end in the block: this is the last line or a piece of a longer one. The position stays
  // behind the bytes read, so the next call continues there.
  if (i == n) {
    buffer[n] = 0;
    return n;
  }
  char c = buffer[i];
  buffer[i] = 0;
  // The line end was the last byte read, so the position is already behind it.
  if (i == n - 1) return i;
  // The line end: a run of c, one character of the other kind, then a run of that one.
  int j = 1;
  while (i + j < n && buffer[i + j] == c) ++j;
  char other = c == '\r' ? '\n' : '\r';
  if (i + j < n && buffer[i + j] == other) {
    c = other;
    ++j;
    while (i + j < n && buffer[i + j] == c) ++j;
  }
  // Counted from the position before the read, because Read has gone past this line.
  Seek(pos + i + j, ZQ_SEEK_SET);
  return i;
}

int zq_STREAM::WriteLnA(const char* text) {
  if (text != nullptr) WriteAll(this, reinterpret_cast<const unsigned char*>(text), static_cast<int64_t>(strlen(text)));
  // Low byte first, this word is the two bytes 13, 10.
  WriteWord(0x0A0D);
  return 1;
}

bool zq_STREAM::WriteWord(unsigned short value) { return _WriteData(&value, 1, 2); }

// The value starts at 0, so a read that gets nothing answers 0. zq_STRING::Load relies on this to
// end a text that was cut short.
unsigned short zq_STREAM::ReadWord() {
  unsigned short value = 0;
  _ReadData(&value, 1, 2);
  return value;
}

bool zq_STREAM::WriteLong(unsigned value) { return _WriteData(&value, 1, 4); }

unsigned zq_STREAM::ReadLong() {
  unsigned value = 0;
  _ReadData(&value, 1, 4);
  return value;
}

bool zq_STREAM::WriteFloat(float value) { return _WriteData(&value, 1, 4); }

float zq_STREAM::ReadFloat() {
  float value = 0.0f;
  _ReadData(&value, 1, 4);
  return value;
}

int zq_STREAM::SetBUFFER(int) { return 0; }
void zq_STREAM::_CLOSEFILE() {}

// The position is taken first because StreamCopyTo moves the source. The target is left behind the
// bytes it received.
int64_t zq_STREAM::CopyTo(zq_STREAM* target, int64_t start, int64_t count) {
  int64_t pos = GetPos();
  int64_t copied = StreamCopyTo(this, target, start, count);
  Seek(pos, ZQ_SEEK_SET);
  return copied;
}

// The base class reads no wide lines: it answers -1 and leaves the buffer alone.
int zq_STREAM::ReadLnW(wchar_t*, int) { return -1; }

int zq_STREAM::WriteLnW(const wchar_t* text) {
  // Wide lines go out as 16-bit units in the stream's byte order (characters beyond 16 bits
  // as surrogate pairs), with the line end 13, 10 in the same units.
  if (text != nullptr) {
    std::vector<unsigned short> units;
    for (const wchar_t* p = text; *p != 0; ++p) {
      auto c = static_cast<uint32_t>(*p);
      if (c > 0xFFFF && c <= 0x10FFFF) {
        // For 0x1F600 the rest is 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten
        // bits 0x200 give 0xDE00.
        c -= 0x10000;
        units.push_back(static_cast<unsigned short>(0xD800 + (c >> 10)));
        units.push_back(static_cast<unsigned short>(0xDC00 + (c & 0x3FF)));
      } else {
        units.push_back(static_cast<unsigned short>(c));
      }
    }
    if (!units.empty()) _WriteData(units.data(), static_cast<int>(units.size()), 2);
  }
  // Two separate words, so each character of the line end takes 16 bits like the text; WriteLnA
  // packs both into one.
  WriteWord(13);
  WriteWord(10);
  return 1;
}

// The answer 1 tells that the stream has a name, not that the buffer was filled: with bit 0 clear
// it stays untouched.
int zq_STREAM::GetFileNameA(char* buffer, int size, unsigned flags) {
  const wchar_t* name = _GetFileName(flags);
  if (name == nullptr) return 0;
  // Without bit 0 the short form of the path is wanted, which this platform does not have.
  if ((flags & 1) != 0) WtoAex(name, buffer, size);
  return 1;
}

int zq_STREAM::GetFileNameW(wchar_t* buffer, int size, unsigned flags) {
  const wchar_t* name = _GetFileName(flags);
  if (name == nullptr) return 0;
  if (buffer != nullptr && size > 0) wcsncpy(buffer, name, static_cast<size_t>(size));
  return 1;
}

int zq_STREAM::PrintW(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = zqVFormatW(format, args);
  va_end(args);
  // The text of one call fits 1024 wide characters, terminator included.
  int answer = static_cast<int>(text.size());
  // A longer text is still written up to 1023 characters; the -1 tells that it was cut.
  if (text.size() > 1023) {
    text.resize(1023);
    answer = -1;
  }
  if (!text.empty())
    WriteAll(this, reinterpret_cast<const unsigned char*>(text.data()),
             static_cast<int64_t>(text.size() * sizeof(wchar_t)));
  return answer;
}

int zq_STREAM::PrintA(const char* format, ...) {
  char buffer[4096];
  va_list args;
  va_start(args, format);
  int answer = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // vsnprintf answers the length the full text needs. A text of 5000 bytes therefore writes 4095
  // and answers 5000, and a negative answer writes nothing.
  if (answer > 0) WriteAll(this, reinterpret_cast<unsigned char*>(buffer), std::min(answer, 4095));
  return answer;
}

bool zq_STREAM::ContextGoesOn(zq_CONTEXT* context) {
  if (context == nullptr) return true;
  if (context->m_continue != nullptr && !context->m_continue(context, context->m_continueUser, 0)) return false;
  // Read after the callback, so a callback that sets m_abort but answers true still stops the
  // work.
  return context->m_abort == 0;
}

int zq_STREAM::NewChunk() {
  auto* record = new (std::nothrow) zq_CHUNKRECORD;
  if (record == nullptr) return 0;
  record->start = GetPos();
  record->parent = m_chunk;
  m_chunk = record;
  return 1;
}

// The size is not known yet, so a 0 holds its place until CloseChunk fills it in. The record is
// pushed before anything is written, because its start must be the position of the header.
int zq_STREAM::NewChunk(unsigned short id) {
  if (!NewChunk()) return 0;
  m_chunk->writing = 1;
  m_chunk->id = id;
  WriteWord(id);
  WriteLong(0);
  return 1;
}

unsigned short zq_STREAM::OpenChunk(unsigned* payloadSize) {
  if (!NewChunk()) return 0;
  zq_CHUNKRECORD* record = m_chunk;
  unsigned short id = 0;
  unsigned size = 0;
  // The header is read as raw bytes so that a cut one shows up; ReadWord and ReadLong would answer
  // plain zeros for it.
  unsigned char header[6] = {};
  bool complete = Read(header, 2) == 2 && Read(header + 2, 4) == 4;
  if (complete) {
    std::memcpy(&id, header, 2);
    std::memcpy(&size, header + 2, 4);
    if (m_swap && kBigEndianMachine) {
      R_UINT16(id);
      R_UINT32(size);
    }
  } else {
    // Without a full header the record becomes an empty chunk with id 0, which the caller can
    // still close.
    id = 0;
    size = zq_CHUNKRECORD::kHeaderSize;
  }
  record->writing = 0;
  bool invalid = false;
  // A chunk covers at least its own header, so that closing it always moves the reader on,
  // and never reaches beyond the chunk that holds it.
  if (size < zq_CHUNKRECORD::kHeaderSize) {
    invalid = true;
    size = zq_CHUNKRECORD::kHeaderSize;
  }
  zq_CHUNKRECORD* parent = record->parent;
  // A parent being written has no final size, so it sets no limit. If the parent ends at 20 and a
  // chunk at 14 claims 10 bytes, 24 is too far: the room is 6, which leaves the header and no
  // payload. The sum is 64-bit, so a huge size does not wrap.
  if (parent != nullptr && !parent->writing && record->start + size > parent->End()) {
    invalid = true;
    int64_t room = parent->End() - record->start;
    size = static_cast<unsigned>(std::max<int64_t>(room, zq_CHUNKRECORD::kHeaderSize));
  }
  record->id = id;
  record->size = size;
  if (payloadSize != nullptr) *payloadSize = size - zq_CHUNKRECORD::kHeaderSize;
  // The message does not stop the reading: the chunk stays open with its corrected size.
  if (invalid && m_context != nullptr) m_context->Message(nullptr, L"Invalid CHUNK");
  return id;
}

// Serves as the loop condition for reading the chunks inside an open one. With no chunk open, or
// with one being written, it answers false.
bool zq_STREAM::CanReadChunk() {
  if (m_chunk == nullptr || m_chunk->writing) return false;
  int64_t pos = GetPos();
  // Also stops at the end of the data, where a chunk that claims more than is there would
  // otherwise be opened again and again without moving.
  if (pos < 0 || pos >= m_chunk->End() || pos >= GetSize()) return false;
  return m_status == 0 && ContextGoesOn(m_context);
}

int zq_STREAM::CloseChunk() {
  // When the context stops the work the record stays on the stack, and the destructor frees it.
  if (!ContextGoesOn(m_context)) return 0;
  zq_CHUNKRECORD* record = m_chunk;
  if (record == nullptr) return 0;
  if (record->writing) {
    int64_t end = GetPos();
    // Skips the 2-byte id to reach the size field. A chunk at 100 with 10 payload bytes ends at
    // 116, so 16 is written at 102 and the position goes back to 116.
    Seek(record->start + 2, ZQ_SEEK_SET);
    WriteLong(static_cast<unsigned>(end - record->start));
    Seek(end, ZQ_SEEK_SET);
  } else {
    // The reader lands at the end of the chunk however much it consumed, so a payload read in part
    // is skipped. Reading too far is reported and the position is pulled back.
    int64_t end = record->End();
    int64_t pos = GetPos();
    if (pos != end) {
      if (pos > end)
        zqShowMessage(L"Invalid chunk usage. ID: 0x%x, size:%d", static_cast<unsigned>(record->id),
                      static_cast<int>(record->size));
      Seek(end, ZQ_SEEK_SET);
    }
  }
  m_chunk = record->parent;
  delete record;
  return 1;
}

unsigned zq_STREAM::GetCurrentChunkSize() {
  if (m_chunk == nullptr) return 0xFFFFFFFFu;
  // A chunk being written has the payload written so far.
  if (m_chunk->writing) {
    int64_t written = GetPos() - m_chunk->start - zq_CHUNKRECORD::kHeaderSize;
    return written > 0 ? static_cast<unsigned>(written) : 0;
  }
  return m_chunk->size - zq_CHUNKRECORD::kHeaderSize;
}

unsigned short zq_STREAM::GetCurrentChunkID() { return m_chunk != nullptr ? m_chunk->id : 0; }

int zq_STREAM::SetBinaryMode(ZQ_STREAM_BINARY_MODE mode) {
  m_binaryMode = mode;
  // m_swap has an effect on big-endian machines alone; elsewhere both modes give the same bytes.
  // Data already written is not converted.
  m_swap = mode == ZQ_BINARY_LITTLE_ENDIAN ? 1 : 0;
  return 1;
}

ZQ_STREAM_BINARY_MODE zq_STREAM::GetBinaryMode() { return m_binaryMode; }

bool zq_STREAM::_ReadData(void* p, int count, int size) {
  if (p == nullptr || count < 0 || size < 0) return false;
  // Multiplied in 64 bits, as count times size may exceed an int.
  int64_t total = static_cast<int64_t>(count) * size;
  auto* bytes = static_cast<unsigned char*>(p);
  bool complete = ReadAll(this, bytes, total) == total;
  if (m_swap && kBigEndianMachine && size > 1)
    for (int i = 0; i < count; ++i) ReverseItem(bytes + static_cast<int64_t>(i) * size, size);
  return complete;
}

bool zq_STREAM::_WriteData(const void* p, int count, int size) {
  if (p == nullptr || count < 0 || size < 0) return false;
  int64_t total = static_cast<int64_t>(count) * size;
  auto* bytes = static_cast<const unsigned char*>(p);
  // Without turning, the whole array goes out as one block.
  if (!(m_swap && kBigEndianMachine) || size <= 1) return WriteAll(this, bytes, total) == total;
  // Each item is turned in a buffer of its own size, whatever that size is.
  std::vector<unsigned char> item(static_cast<size_t>(size));
  for (int i = 0; i < count; ++i) {
    std::memcpy(item.data(), bytes + static_cast<int64_t>(i) * size, static_cast<size_t>(size));
    ReverseItem(item.data(), size);
    // Items before the failing one are already in the stream.
    if (WriteAll(this, item.data(), size) != size) return false;
  }
  return true;
}

int zq_STREAM::SetVersion(unsigned version) {
  m_version = version;
  return 1;
}

unsigned zq_STREAM::GetVersion() { return m_version; }

// The table of references stays balanced by the early return for an unchanged context. A new
// context also refreshes m_totalSize, and null detaches the present one.
int zq_STREAM::SetContext(zq_CONTEXT* context) {
  if (context == m_context) return 1;
  if (m_context != nullptr) m_context->Release();
  m_context = context;
  if (m_context != nullptr) {
    m_context->AddRef();
    m_totalSize = GetSize();
  }
  return 1;
}

// Writes a signed index, then the content if the object is new to the table. Index 2 is written as
// -3 with the content the first time and as 3 alone afterwards, so 0 is not used for an object.
int zq_STREAM::Put(zq_REFSOURCE* object, zq_CONTEXT* context, unsigned short chunkId) {
  if (!ContextGoesOn(context)) return -1;
  if (object == nullptr) return -1;
  if (m_objects == nullptr) {
    zq_HOSTSERVICES* host = zqHostServices();
    m_objects = host != nullptr ? host->CreateCollection() : zq_COLLECTION::Create(32, 16);
    if (m_objects == nullptr) return -1;
  }
  int idx = m_objects->IndexOf(object);
  // Kept to check afterwards that the object's Save closed as many chunks as it opened.
  zq_CHUNKRECORD* remembered = m_chunk;
  if (chunkId != 0) NewChunk(chunkId);
  int answer;
  if (idx < 0) {
    // Inserted before Save runs, so an object that refers back to itself is found in the table and
    // written as an index, not saved again without end.
    int n = m_objects->Insert(object);
    if (n < 0) {
      answer = -1;
    } else {
      object->AddRef();
      m_taken.push_back(object);
      WriteLong(~static_cast<unsigned>(n));
      answer = object->Save(this, context);
    }
  } else {
    WriteLong(static_cast<unsigned>(idx) + 1);
    answer = 1;
  }
  // Also reached when the insertion failed, so the chunk opened above is closed.
  if (chunkId != 0) CloseChunk();
  if (m_chunk != remembered && context != nullptr)
    context->Message(nullptr, L"NewChunk/CloseChunk - do not match in %hs::Save", object->GetInterfaceName());
  return answer;
}

// Undoes the numbering of Put: -3 gives index 2 and calls Load, 3 gives index 2 without loading,
// and 0 gives -1. The table must hold the objects at the indices used when writing. Without a
// table nothing is read.
zq_REFSOURCE* zq_STREAM::Get(zq_CONTEXT* context) {
  if (m_objects == nullptr) return nullptr;
  auto v = static_cast<int32_t>(ReadLong());
  // A reference read from the stream is checked against the table, not trusted.
  int index = v < 0 ? ~v : v - 1;
  if (!m_objects->IsIndexValid(index)) return nullptr;
  auto* object = static_cast<zq_REFSOURCE*>(m_objects->At(index));
  if (object == nullptr) return nullptr;
  if (v < 0 && object->Load(this, context) == -12) {
    if (zq_HOSTSERVICES* host = zqHostServices()) host->SetError(-12);
    if (context != nullptr) context->SetState(2);
  }
  // This reference is the caller's to release.
  object->AddRef();
  return object;
}

// Holds a reference to the new table and drops the one to the old. Objects taken by Put stay held
// until the stream is destroyed, even if their table is replaced. Null leaves no table, and the
// next Put creates one.
int zq_STREAM::SetObjectTable(zq_COLLECTION* table) {
  if (table == m_objects) return 0;
  if (m_objects != nullptr) m_objects->Release();
  m_objects = table;
  if (m_objects != nullptr) m_objects->AddRef();
  return 0;
}

// Adds no reference, so a caller that keeps the table must take its own.
zq_COLLECTION* zq_STREAM::GetObjectTable() { return m_objects; }

const wchar_t* zq_STREAM::_GetFileName(unsigned) { return nullptr; }

int zq_STREAM::GetFileTime(long& time) {
  time = 0;
  return -4;
}

zq_STREAM* zq_STREAM::CreateFromMemory(void* buffer, unsigned size) {
  if (buffer == nullptr || size == 0) return nullptr;
  return new (std::nothrow) ZQ_MEMSTREAM(buffer, static_cast<int64_t>(size));
}

zq_STREAM* zq_STREAM::CreateW(void* handle, const wchar_t* name, unsigned flags) {
  zq_STREAM* stream = nullptr;
  switch (flags & 0xFF) {
    case 1:
      stream = NewFileStream(name, flags);
      break;
    case 3:
      // A handle wins over flag 0x200. With neither, no stream is made and null is answered.
      if (handle != nullptr)
        stream = new (std::nothrow) ZQ_MEMSTREAM(handle);
      else if ((flags & 0x200) != 0)
        stream = new (std::nothrow) ZQ_MEMSTREAM((flags & 0x100) != 0);
      break;
    default:
      break;
  }
  if (stream != nullptr && stream->GetStatus() != 0) {
    stream->Release();
    return nullptr;
  }
  return stream;
}

int64_t StreamCopyTo(zq_STREAM* source, zq_STREAM* target, int64_t start, int64_t count) {
  if (source == nullptr || target == nullptr) return 0;
  source->Seek(start, ZQ_SEEK_SET);
  // The size is an upper limit, not the rest after start. With size 100 and start 40, the read of
  // 100 brings 60 bytes, which are written, and the short read ends the loop.
  if (count < 0) count = source->GetSize();
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kCopyBuffer]);
  if (!buffer) return 0;
  int64_t copied = 0;
  while (count > 0 && source->GetStatus() == 0 && target->GetStatus() == 0) {
    int piece = static_cast<int>(std::min<int64_t>(count, kCopyBuffer));
    // Only the bytes that came are written and counted; a short read ends the copy.
    int got = source->Read(buffer.get(), piece);
    if (got <= 0) break;
    got = std::min(got, piece);
    int put = target->Write(buffer.get(), got);
    if (put > 0) copied += std::min(put, got);
    count -= got;
    if (put < got || got < piece) break;
  }
  return copied;
}

// Turns the bytes whatever the machine or mode, unlike _ReadData. With size 2, the bytes 1 2 3 4
// become 2 1 4 3.
bool zq_FlipBytes(void* p, int count, int size) {
  if (p == nullptr) return false;
  if (size <= 1) return true;
  auto* bytes = static_cast<unsigned char*>(p);
  for (int i = 0; i < count; ++i) ReverseItem(bytes + static_cast<int64_t>(i) * size, size);
  return true;
}

void R_UINT16(unsigned short& v) { v = ReverseUINT16(v); }
void R_UINT32(unsigned& v) { v = ReverseUINT32(v); }
// The shift is done in int, and the cast drops what lies above 16 bits: 0x1234 becomes 0x3412.
unsigned short ReverseUINT16(unsigned short v) { return static_cast<unsigned short>((v >> 8) | (v << 8)); }
unsigned ReverseUINT32(unsigned v) {
  return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
