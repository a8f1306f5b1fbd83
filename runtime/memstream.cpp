/*
 * Keeps a stream's bytes at m_base, of which the first m_size are data; m_position stays between 0
 * and m_size, and m_capacity is what the block behind m_handle can hold. Read and Write first call
 * Step, which moves the position and, for a write past the capacity, has Grow enlarge the block;
 * the bytes are copied afterwards. A non-zero m_status makes Read, Write and Truncate refuse, and
 * a successful Seek clears it. ReadLn scans from the position itself, without testing the status.
 */
#include "runtime/memstream.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "runtime/memory.h"

ZQ_MEMSTREAM::ZQ_MEMSTREAM(void* handle) : m_handle(handle), m_flags(kCallersHandle) {
  m_base = static_cast<unsigned char*>(zq_MEM_Lock(handle));
  if (m_base == nullptr) {
    LockFailed();
    return;
  }
  m_size = m_capacity = zq_MEM_Size(handle);
}

ZQ_MEMSTREAM::ZQ_MEMSTREAM(bool own) : m_flags(own ? kOwnsHandle : 0) {
  m_handle = zq_MEM_Alloc(kInitialBlock, false);
  if (m_handle == nullptr) {
    m_status = 1;  // the allocation has told the user
    return;
  }
  m_base = static_cast<unsigned char*>(zq_MEM_Lock(m_handle));
  if (m_base == nullptr) {
    // Freed before LockFailed, which clears m_handle and would lose the block.
    zq_MEM_Free(m_handle);
    LockFailed();
    return;
  }
  m_capacity = zq_MEM_Size(m_handle);
}

// Without a handle the destructor frees nothing, and m_capacity stays 0, so a write past m_size
// ends in Grow, which refuses it.
ZQ_MEMSTREAM::ZQ_MEMSTREAM(void* buffer, int64_t size)
    : m_size(buffer != nullptr ? std::max<int64_t>(size, 0) : 0), m_base(static_cast<unsigned char*>(buffer)) {}

ZQ_MEMSTREAM::ZQ_MEMSTREAM(const char* text, TextOwner own)
    : m_flags(static_cast<uint8_t>(kTextMode | (own == TextOwner::kStream ? kOwnsHandle : 0))) {
  if (text == nullptr) text = "";
  size_t bytes = strlen(text) + 1;
  // The allocator takes a 32-bit size; a longer text would wrap in the cast, so it leaves the
  // handle null and fails below.
  if (bytes <= 0xFFFFFFFFu) m_handle = zq_MEM_Alloc(static_cast<unsigned>(bytes), false);
  if (m_handle != nullptr) m_base = static_cast<unsigned char*>(zq_MEM_Lock(m_handle));
  if (m_base == nullptr) {
    if (m_handle != nullptr) zq_MEM_Free(m_handle);
    LockFailed();
    return;
  }
  std::memcpy(m_base, text, bytes);
  m_size = static_cast<int64_t>(bytes);
  m_capacity = zq_MEM_Size(m_handle);
}

ZQ_MEMSTREAM::ZQ_MEMSTREAM(void*, const wchar_t*, const wchar_t*) { m_status = 1; }

ZQ_MEMSTREAM::~ZQ_MEMSTREAM() {
  if (m_handle != nullptr) {
    zq_MEM_Unlock(m_handle);
    if ((m_flags & kOwnsHandle) != 0) zq_MEM_Free(m_handle);
  }
}

void ZQ_MEMSTREAM::LockFailed() {
  // With a null handle the destructor neither unlocks nor frees.
  m_handle = nullptr;
  m_base = nullptr;
  zqError("Invalid global memory HANDLE");
  m_status = 1;
}

void ZQ_MEMSTREAM::DeleteThis() { delete this; }

bool ZQ_MEMSTREAM::IsTypeOf(const char* name) {
  if (name != nullptr && strcasecmp(name, "ZQ_MEMSTREAM") == 0) return true;
  return zq_STREAM::IsTypeOf(name);
}

int64_t ZQ_MEMSTREAM::Seek(int64_t offset, seek_modes mode) {
  int64_t from = mode == ZQ_SEEK_CUR ? m_position : mode == ZQ_SEEK_END ? m_size : 0;
  int64_t target = 0;
  // The end itself is a valid target, nothing beyond it: with size 10 and position 4, moving by 6
  // gives 10, while moving by 7 answers -1 and leaves the position at 4.
  if (__builtin_add_overflow(from, offset, &target) || target < 0 || target > m_size) return -1;
  m_position = target;
  m_status = 0;
  return target;
}

int64_t ZQ_MEMSTREAM::GetPos() { return m_position; }
int64_t ZQ_MEMSTREAM::GetSize() { return m_size; }
int ZQ_MEMSTREAM::Flush() { return 1; }
void* ZQ_MEMSTREAM::GetHANDLE() { return m_handle; }
void* ZQ_MEMSTREAM::GetMemoryBase() { return m_base; }

bool ZQ_MEMSTREAM::Grow(int64_t bytes) {
  // A caller's buffer has no block behind it: a fresh block would not hold the caller's
  // bytes, so such a stream never grows.
  int64_t wanted = (bytes & ~int64_t{0xFFFF}) + 0x10000;
  // The wanted size is the next multiple of 65536 above bytes: 65401 gives 65536, and 65536 gives
  // 131072. Small writes thus seldom resize.
  void* grown = nullptr;
  if (m_handle != nullptr && wanted <= 0xFFFFFFFFll) grown = zq_MEM_Resize(m_handle, static_cast<unsigned>(wanted));
  if (grown == nullptr) {
    m_status = 1;
    return false;
  }
  m_handle = grown;
  m_base = static_cast<unsigned char*>(zq_MEM_Lock(grown));
  m_capacity = wanted;
  return true;
}

int64_t ZQ_MEMSTREAM::Step(int64_t n, bool writing) {
  if (m_status != 0 || n < 0) return -1;
  int64_t end = m_position + n;
  if (end <= m_size) {
    m_position = end;
    return n;
  }
  if (!writing) {
    // A read past the end is cut short: with size 10 and position 8, asking for 5 answers 2. At
    // the end it answers -1, but the status stays 0.
    int64_t left = m_size - m_position;
    m_position = m_size;
    return left >= 1 ? left : -1;
  }
  if (end > m_capacity && !Grow(end)) return -1;
  m_size = end;
  m_position = end;
  return n;
}

int ZQ_MEMSTREAM::Read(void* p, int n) {
  if (p == nullptr || n <= 0) return 0;
  int64_t old = m_position;
  int64_t got = Step(n, false);
  if (got < 0) {
    std::memset(p, 0, static_cast<size_t>(n));
    return 0;
  }
  std::memcpy(p, m_base + old, static_cast<size_t>(got));
  if (got < n) std::memset(static_cast<unsigned char*>(p) + got, 0, static_cast<size_t>(n - got));
  return static_cast<int>(got);
}

int ZQ_MEMSTREAM::Write(const void* p, int n) {
  if (p == nullptr || n <= 0) return 0;
  int64_t old = m_position;
  if (Step(n, true) < 0) return 0;
  // m_base is read only after Step, since Grow may have moved the block; old is the position from
  // before the step.
  std::memcpy(m_base + old, p, static_cast<size_t>(n));
  return n;
}

int ZQ_MEMSTREAM::Truncate() {
  if (m_status != 0) return 0;
  m_size = m_position;
  // Cutting to nothing keeps the block and its capacity for later writes.
  if (m_position == 0) return 1;
  // A caller's buffer is only cut, never reallocated.
  if (m_handle == nullptr) return 1;
  if (m_position > 0xFFFFFFFFll) return 0;
  void* cut = zq_MEM_Resize(m_handle, static_cast<unsigned>(m_position));
  if (cut == nullptr) return 0;
  m_handle = cut;
  m_base = static_cast<unsigned char*>(zq_MEM_Lock(cut));
  m_capacity = m_position;
  return 1;
}

bool ZQ_MEMSTREAM::IsEOF() {
  if ((m_flags & kTextMode) == 0) return zq_STREAM::IsEOF();
  // The stored terminator counts in m_size, so the text "abc" has size 4 but ends at position 3.
  return m_position >= m_size || m_base[m_position] == 0;
}

int ZQ_MEMSTREAM::ReadLn(char* buffer, int size) {
  if (m_position >= m_size) {
    if (buffer != nullptr && size > 0) buffer[0] = 0;
    m_status = 1;
    return 0;
  }
  if (buffer == nullptr || size <= 1) {
    m_status = 1;
    return 0;
  }
  // One place is kept for the terminator: a buffer of 4 takes at most 3 characters.
  int64_t limit = std::min(m_size, m_position + size - 1);
  int64_t k = m_position;
  while (k < limit && m_base[k] != '\r' && m_base[k] != '\n') ++k;
  auto count = static_cast<size_t>(k - m_position);
  std::memcpy(buffer, m_base + m_position, count);
  buffer[count] = 0;
  // No line end was met within the limit: the part read is still answered, with status 1, and the
  // next call goes on from here.
  if (k == limit) {
    m_position = k;
    m_status = 1;
    return static_cast<int>(count);
  }
  // The line end: the run of its character, then a run of the other line-end character.
  unsigned char c = m_base[k];
  // Thus "\r\n" is one line end, and "a\r\n\r\nb" has an empty line in the middle, while "a\n\nb"
  // gives just a and b.
  unsigned char other = c == '\r' ? '\n' : '\r';
  while (k < m_size && m_base[k] == c) ++k;
  while (k < m_size && m_base[k] == other) ++k;
  m_position = k;
  return static_cast<int>(count);
}

void ZQ_MEMSTREAM::Error(const char* text) { zqError(L"MEMORY Stream error:\nCode\t%hs", text ? text : ""); }
