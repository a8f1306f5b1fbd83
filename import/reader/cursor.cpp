/*
 * Reads little-endian fields from a bounded block of memory. The fixed-size reads go through Bytes
 * to Take, which checks the bounds; a failed number reads as 0, with a warning if the caller asked
 * for one. Strings call Take directly and report a failure to the sink instead.
 */
#include "import/reader/cursor.h"

#include <cstring>

#include "import/reader/records.h"

cBlockCursor cBlockCursor::View(uint64_t from, uint64_t size) const {
  cBlockCursor view = *this;
  const uint64_t end = Advance(from, size);
  // The view cannot reach outside this cursor's bounds, but its position stays at the requested
  // start. If that start lies outside, Take refuses the read.
  view.m_begin = from < m_begin ? m_begin : from;
  view.m_end = end < m_end ? end : m_end;
  if (view.m_begin > view.m_end) view.m_begin = view.m_end;
  view.m_at = from;
  return view;
}

std::span<const uint8_t> cBlockCursor::Rest() const {
  if (!m_base) return {};
  const uint64_t left = Left();
  // Nothing left gives an empty span at the block's end, not a null pointer.
  if (left == 0) return {m_base + m_end, size_t{0}};
  return {m_base + m_at, static_cast<size_t>(left)};
}

const uint8_t* cBlockCursor::Take(uint64_t n) {
  const uint64_t start = m_at;
  // The position moves even when the read fails, so a failed field is still stepped over.
  m_at = Advance(start, n);
  if (!m_base || start < m_begin || m_at > m_end) return nullptr;
  return m_base + start;
}

const uint8_t* cBlockCursor::Bytes(uint64_t n, bool warn) {
  const uint8_t* p = Take(n);
  if (!p && warn) Warn();
  return p;
}

uint8_t cBlockCursor::U8(bool warn) {
  const uint8_t* p = Bytes(1, warn);
  return p ? *p : 0;
}

uint16_t cBlockCursor::U16(bool warn) {
  const uint8_t* p = Bytes(2, warn);
  return p ? static_cast<uint16_t>(ReadLE(p, 2)) : 0;
}

uint32_t cBlockCursor::U32(bool warn) {
  const uint8_t* p = Bytes(4, warn);
  return p ? static_cast<uint32_t>(ReadLE(p, 4)) : 0;
}

int32_t cBlockCursor::I32(bool warn) { return static_cast<int32_t>(U32(warn)); }

uint64_t cBlockCursor::U64(bool warn) {
  const uint8_t* p = Bytes(8, warn);
  return p ? ReadLE(p, 8) : 0;
}

float cBlockCursor::F32(bool warn) {
  const uint8_t* p = Bytes(4, warn);
  if (!p) return 0.0f;
  const uint32_t u = static_cast<uint32_t>(ReadLE(p, 4));
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

double cBlockCursor::F64(bool warn) {
  const uint8_t* p = Bytes(8, warn);
  if (!p) return 0.0;
  const uint64_t u = ReadLE(p, 8);
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

// Reads a 16-bit byte count, then that many bytes: 03 00 is followed by three. A failure in either
// part gives an empty string, so the result is not null.
std::unique_ptr<sString> cBlockCursor::String() {
  if (const uint8_t* length = Take(2)) {
    const unsigned short n = static_cast<unsigned short>(ReadLE(length, 2));
    if (const uint8_t* text = Take(n)) {
      char* buffer = nullptr;
      // Owned before it is filled, so that a failing update leaks nothing.
      std::unique_ptr<sString> s(new sString(n, buffer));
      if (n) std::memcpy(buffer, text, n);
      s->update();
      return s;
    }
  }
  if (m_sink) m_sink->Overrun(*this, cOverrunSink::eField::kString);
  return std::make_unique<sString>(static_cast<const char*>(""));
}
