// cBlockCursor: a non-owning read position over the bytes of one block. Positions count from
// the start of the block's buffer, so that a view of a part of the block (a sub-block, the
// metadata) shares the numbers of its parent and a message about either names the same byte.
// A view never reaches past its parent's end, so a lying size inside a block can read no
// further than the block itself.
//
// Reads past the end answer 0, 0.0 or an empty string and still advance the position
// (saturating, so that every later read of the block fails too); when asked, they tell the
// cursor's sink, which says where the read failed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

struct sString;
class cBlockCursor;

// The unsigned little-endian field of n bytes (at most 8) at p.
inline uint64_t ReadLE(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Blocks, and the metadata after a block's data, begin on four-byte boundaries.
constexpr uint64_t RoundUp4(uint64_t v) { return (v + 3) & ~uint64_t(3); }

// Told of every read past the end that asks to be warned about.
class cOverrunSink {
 public:
  enum class eField { kValue, kString };
  virtual void Overrun(const cBlockCursor& where, eField field) = 0;

 protected:
  ~cOverrunSink() = default;
};

class cBlockCursor {
 public:
  // Over nothing: every read fails.
  cBlockCursor() = default;
  // Over size bytes from data (which may be null when size is 0), the position at 0.
  cBlockCursor(const uint8_t* data, uint64_t size, cOverrunSink* sink = nullptr)
      : m_base(data), m_end(data ? size : 0), m_sink(sink) {}

  // The view of size bytes from `from` (a position of this cursor), cut at this one's end; its
  // position is `from`. A view that begins past the end holds nothing.
  cBlockCursor View(uint64_t from, uint64_t size) const;

  uint64_t Position() const { return m_at; }
  uint64_t Begin() const { return m_begin; }
  uint64_t End() const { return m_end; }
  // Bytes from the position to the end; never below zero.
  uint64_t Left() const { return m_at >= m_begin && m_at < m_end ? m_end - m_at : 0; }
  // The position has run past the end (a read failed for lack of bytes).
  bool Overran() const { return m_at > m_end; }
  void Seek(uint64_t at) { m_at = at; }
  void Skip(uint64_t n) { m_at = Advance(m_at, n); }
  // The bytes from the position to the end. When there are none it is empty, its pointer
  // the end's (or null over nothing), so that a pointer taken from it stays in the buffer.
  std::span<const uint8_t> Rest() const;

  // n bytes at the position, or null when they do not all lie before the end; the position
  // advances by n either way.
  const uint8_t* Take(uint64_t n);
  // Like Take, and tells the sink on failure when warn is true.
  const uint8_t* Bytes(uint64_t n, bool warn);
  // Tells the sink of a read that cannot be made at the position (a count its items cannot
  // back, a header that does not fit).
  void Warn() const {
    if (m_sink) m_sink->Overrun(*this, cOverrunSink::eField::kValue);
  }

  // Little-endian fields.
  uint8_t U8(bool warn = true);
  uint16_t U16(bool warn = true);
  uint32_t U32(bool warn = true);
  int32_t I32(bool warn = true);
  uint64_t U64(bool warn = true);
  float F32(bool warn = true);
  double F64(bool warn = true);
  // A U16 byte count and that many bytes, as a new string (never null); past the end an empty
  // one, and the sink is told.
  std::unique_ptr<sString> String();

  // n saturating on overflow: a position past the end only grows, and never wraps to the front.
  static uint64_t Advance(uint64_t at, uint64_t n) { return n > UINT64_MAX - at ? UINT64_MAX : at + n; }

 private:
  const uint8_t* m_base = nullptr;
  uint64_t m_begin = 0;
  uint64_t m_end = 0;
  uint64_t m_at = 0;
  cOverrunSink* m_sink = nullptr;
};
