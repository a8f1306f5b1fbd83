// The read-only decoder of one block's arithmetic-coded bit stream: raw values taken bit by
// bit, and values coded in numbered contexts, static (uniform over a fixed range) or adaptive
// (a frequency table that learns each value). The arithmetic is the format's own, bit for bit:
// coded fields can only be decoded by the same coder state, renormalisation and escapes.
//
// Contexts: 0 is the 8-bit raw context; 1 to 1024 are adaptive; 1024 + r (1025 to 17406) is
// the static context of range r; 17407 and above, and 0, are read raw by the coded reads.
//
// Bad input: the stream never reads outside its block. Bits past the end read as 0 and every
// field read that ends past the end is counted (GetOverrunCount), so that a loop driven by a
// count from the file can stop. The coder's range can never become empty. The stream sets no
// bound on the number of reads: an adaptive context that has learnt one value codes it in a
// fraction of a bit, so a few bytes may rightly carry millions of values; what a block
// decodes is bounded by the import's memory budget (import/limits.h), charged by its readers.
//
// Speed: the coder reads its code from a 64-bit window of the stream's bits in reading order
// (the first bit on top, then the bits after the pending ones), which the renormalisation
// moves along, so a code is one shift; the renormalisation finds the bits it settles and the
// bits it leaves pending with one count of leading bits each, without a branch; raw fields
// read while the coder is idle are copied straight from the bytes, and those read while it is
// busy are decoded a whole field at a time with no division after the first byte. An
// adaptive decode scales the table's counts by a reciprocal of the total (histogram.h), so
// a small alphabet costs no division at all; a coded read in an adaptive context is inline
// at its call, the other kinds one call away. The only work beyond the coding is the check
// of the end after each field.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "import/bitstream/histogram.h"

class _IFXBitStreamX {
 public:
  static constexpr unsigned kStaticFull = 1024;      // last adaptive context; static base
  static constexpr unsigned kMaxRange = 0x43FF;      // 17407: first context read raw again
  static constexpr unsigned kTableLimit = 0x1FFF;    // total at which adaptive tables halve
  static_assert(kTableLimit <= IFXOSHistogramDynamic::kMaxDecodeTotal);
  // However far a corrupt stream advances, the position and its pending bits are held
  // within a window's bits of this, far past the end of any block (whose bits stay below
  // 2^35) even less the most pending bits there can be, so that nothing wraps and every
  // read from there counts as an overrun.
  static constexpr uint64_t kBitPositionCap = uint64_t(0x7FFFFFFF) * 32;
  // Pending underflow bits that may lie past the data in a whole stream: the coder passes
  // over them without looking, so a writer's final flush need not store them (zeros past the
  // end then stand in for them). A word of them is allowed; more means the coder is decoding
  // bits that are not there.
  static constexpr uint64_t kUnstoredPendingBits = 32;

  explicit _IFXBitStreamX(unsigned char noCompression = 0);
  virtual ~_IFXBitStreamX();
  _IFXBitStreamX(const _IFXBitStreamX&) = delete;
  _IFXBitStreamX& operator=(const _IFXBitStreamX&) = delete;

  // Points the stream at one block's bytes (not copied, not owned). The coder state is kept:
  // a stream serves one block.
  void SetDataBlock(const unsigned char* data, unsigned bytes);

  // Raw reads.
  void ReadU8X(uint8_t& value) {
    value = uint8_t(ReadRaw<1>());
    CheckEnd();
  }
  void ReadU16X(uint16_t& value) {
    value = uint16_t(ReadRaw<2>());
    CheckEnd();
  }
  void ReadU32X(uint32_t& value) {
    value = ReadRaw<4>();
    CheckEnd();
  }
  void ReadU64X(uint64_t& value) {
    const uint64_t lo = ReadRaw<4>();
    value = lo | uint64_t(ReadRaw<4>()) << 32;
    CheckEnd();
  }
  void ReadI32X(int32_t& value) {
    value = int32_t(ReadRaw<4>());
    CheckEnd();
  }
  void ReadF32X(float& value) {
    value = std::bit_cast<float>(ReadRaw<4>());
    CheckEnd();
  }

  // Coded reads in context `context`; inline at every call, so that a read in a made adaptive
  // context costs no call at all and any other kind one.
  [[gnu::always_inline]] void ReadCompressedU8X(unsigned context, uint8_t& value) {
    value = uint8_t(ReadCompressed<1>(context));
    CheckEnd();
  }
  [[gnu::always_inline]] void ReadCompressedU16X(unsigned context, uint16_t& value) {
    value = uint16_t(ReadCompressed<2>(context));
    CheckEnd();
  }
  [[gnu::always_inline]] void ReadCompressedU32X(unsigned context, uint32_t& value) {
    value = ReadCompressed<4>(context);
    CheckEnd();
  }

  // Position in bits from the start of the data (exact for blocks below 512 MiB; beyond, it
  // saturates rather than wrap, so that bits left computed from it never grow again).
  void GetBitCount(uint32_t& bits) const {
    const uint64_t pos = Position();
    bits = pos > UINT32_MAX ? UINT32_MAX : uint32_t(pos);
  }
  void SeekToBitReadOnly(unsigned bit) {
    m_c.reach = uint64_t(bit) + m_c.underflow;
    m_c.codeBits = 0;
  }

  // The adaptive table of context c (made on first use); null for every context that is not
  // adaptive, whose number then never sizes an allocation.
  void GetContext(unsigned c, IFXOSHistogramDynamic*& table) {
    table = (c < m_uContextSlots && c != 0) ? m_ppContexts[c].get() : nullptr;
    if (!table) table = MakeContext(c);
  }
  uint32_t GetContextSlots() const { return m_uContextSlots; }

  // Field reads that ended past the last bit of the data.
  uint32_t GetOverrunCount() const { return m_uOverruns; }
  bool IsOverrun() const { return m_uOverruns != 0; }
  // Decodes that found the code value outside the coder's range. A stream read straight
  // through never does; seeking or re-pointing the data in the middle of coded reads can.
  uint32_t GetBadCodeCount() const { return m_uBadCodes; }

  unsigned char NoCompression() const { return m_bNoCompression; }

  // Where the processor counts leading zeros in one step, the raw bytes through the busy
  // coder take that step for the renormalisation's two counts in place of a bit scan and a
  // correction: both are in the dependent chain of every byte. Set once at start from the
  // processor; tests clear it to take the other path as well.
  static bool s_bCountLeadingZeros;

 private:
  // The coder's state and where it reads. A whole raw field through the busy coder works on
  // a copy of it, which can then stay in registers.
  struct Coder {
    // The position (the bit read next) plus the pending underflow bits: the bit before
    // those the code takes after its first. Every bit the coder takes out moves it on by one.
    uint64_t reach = 0;
    uint64_t code = 0;     // the code window (LoadCode), in reading order from the top
    int32_t codeBits = 0;  // how many of its bits are right; below 16, it is loaded again
    uint32_t low = 0;      // low << 16
    uint32_t width = 0x10000;
    uint32_t underflow = 0;
  };

  // --- bits -----------------------------------------------------------------------------

  // The 8 bytes from byte `at` on as a little-endian value; bytes past the data read as 0.
  uint64_t Load64(uint64_t at) const {
    uint64_t v;
    if (at + 8 <= m_uByteCount) [[likely]] {
      std::memcpy(&v, m_pData + at, 8);
      if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
      return v;
    }
    return LoadTail(at);
  }
  uint64_t LoadTail(uint64_t at) const;

  // The stream's bits from bit p on in reading order, the first as the top bit; 57 at least
  // are right, the rest 0.
  uint64_t WindowAt(uint64_t p) const { return ReverseBits(Load64(p >> 3)) << (p & 7); }
  static uint64_t ReverseBits(uint64_t v) {
    v = __builtin_bswap64(v);
    v = (v >> 4 & 0x0F0F0F0F0F0F0F0Full) | (v & 0x0F0F0F0F0F0F0F0Full) << 4;
    v = (v >> 2 & 0x3333333333333333ull) | (v & 0x3333333333333333ull) << 2;
    return (v >> 1 & 0x5555555555555555ull) | (v & 0x5555555555555555ull) << 1;
  }

  // `bits` (8 to 32) raw bits from the position, the first as bit 0: a copy of the bytes,
  // read only while the coder is idle, with no pending bits, so that its code window holds
  // the bits from the position on and moves with them.
  uint32_t CopyBits(uint32_t bits) {
    const uint64_t v = Load64(m_c.reach >> 3) >> (m_c.reach & 7);
    if (int32_t(bits) < m_c.codeBits) {
      m_c.code <<= bits;
      m_c.codeBits -= int32_t(bits);
    } else {
      m_c.codeBits = 0;
    }
    const uint64_t to = m_c.reach + bits;
    m_c.reach = to < kBitPositionCap ? to : kBitPositionCap;
    return uint32_t(v & (~0ull >> (64 - bits)));
  }

  uint64_t Position() const { return m_c.reach - m_c.underflow; }

  // A read has ended past the data when the position has, or when the pending underflow
  // bits have. Those are consumed as surely as the position: every code skips them, and the
  // next settled bit takes them. From a code of 1 and then zeros, the middle of the range,
  // every decode straddles the middle, consumes nothing and only adds pending bits; without
  // counting them the position would stand still and such reads would never end a loop.
  void CheckEnd() {
    // Both lie at or below the position plus the pending bits: one comparison while the
    // reads are inside the data.
    if (m_c.reach > m_uEndBit) [[unlikely]]
      CountOverrun();
  }
  void CountOverrun() {
    if ((Position() > m_uEndBit || m_c.reach > m_uEndBit + kUnstoredPendingBits) && m_uOverruns != UINT32_MAX)
      ++m_uOverruns;
  }

  // --- arithmetic decoder -----------------------------------------------------------------

  // The coder's interval [low, high] (16-bit bounds) is held as low << 16 and its width
  // (1 to 65536), which the renormalisation doubles with every bit it takes out.
  bool Idle() const { return Idle(m_c); }
  static bool Idle(const Coder& c) { return (c.low | c.underflow | (c.width ^ 0x10000)) == 0; }

  // The coder reads its code from a window of its own: the bit at the position on top, then
  // the bits after the pending underflow bits, which it skips. The renormalisation moves
  // the window with the bits it settles and leaves pending, so a code is one shift.
  void LoadCode() { LoadCode(m_c); }
  [[gnu::always_inline]] void LoadCode(Coder& c) const {
    // The renormalisation moves the reach by at most the 16 bits a window holds for a code,
    // so it stays within a window of the cap.
    if (c.reach > kBitPositionCap) [[unlikely]] c.reach = kBitPositionCap;
    const uint64_t rest = c.reach + 1;
    c.code = (WindowAt(c.reach - c.underflow) >> 63 << 63) | WindowAt(rest) >> 1;
    c.codeBits = 64 - int32_t(rest & 7);
  }

  // How far the 16-bit code at the position lies above low: its first bit, the pending
  // underflow bits skipped, then 15 bits. Nothing is consumed; the renormalisation consumes.
  // The code is kept inside the interval, so that every decoded part is non-empty and the
  // range never reaches zero.
  [[gnu::always_inline]] uint32_t CodeOffset(uint32_t width) {
    if (m_c.codeBits < 16) [[unlikely]]
      LoadCode();
    return CodeOffset(m_c, width);
  }
  [[gnu::always_inline]] uint32_t CodeOffset(const Coder& c, uint32_t width) {
    const uint32_t code = uint32_t(c.code >> 48);
    const uint32_t low = c.low >> 16;
    uint32_t offset = code - low;
    if (offset >= width) [[unlikely]] {
      ++m_uBadCodes;
      offset = code < low ? 0 : width - 1;
    }
    return offset;
  }

  // Takes the coder to the part [low + lo, low + hi - 1] of its interval and settles it: the
  // leading bits on which low and high agree are shifted out (low takes zeros, high ones),
  // each with the pending underflow bits behind it; then while the interval straddles the
  // middle without holding it (low 01..., high 10...) the second bits are dropped and become
  // pending. No branch: either step may shift by nothing.
  [[gnu::always_inline]] void Narrow(uint32_t low, uint32_t lo, uint32_t hi) { Narrow(m_c, low, lo, hi); }
  // Answers the bits taken out: the width is now (hi - lo) shifted by them.
  [[gnu::always_inline]] static uint32_t Narrow(Coder& c, uint32_t low, uint32_t lo, uint32_t hi) {
    // low and high as 32-bit values: low with zeros below, high with ones below.
    const uint32_t l = low + (lo << 16), h = low + (hi << 16) - 1;
    // The leading bits on which they agree; the ones below the 16 bits make the count 16
    // when they agree throughout.
    const uint32_t k = uint32_t(__builtin_clz(l ^ h));
    // Then low is 0 and high 1; the pending bits are where low is 1 and high 0 after that:
    // the leading ones of low & ~high from there (the zeros shifted in end the count).
    const uint32_t u = uint32_t(__builtin_clz(~((l & ~h) << (k + 1))));
    // Both steps shift by nothing as readily as by some bits: no branch. Low keeps its top
    // bit 0, and the pending bits' places below it go.
    c.low = (l << (k + u)) & 0x7FFFFFFF;
    c.width = (hi - lo) << (k + u);
    // The pending bits go behind the first settled bit, if any, so the reach moves on by
    // every bit taken out. The code window keeps the bit that is now first on top and drops
    // the bits taken out after it (16 at most: the window held 16 right bits for the code).
    c.underflow = (k != 0 ? 0 : c.underflow) + u;
    c.reach += k + u;
    const uint64_t code = c.code;
    c.code = (code << k >> 63 << 63) | (code << (k + u) << 1 >> 1);
    c.codeBits -= int32_t(k + u);
    return k + u;
  }

  // Static decode of range R (1 to 16382); answers the symbol 0 to R - 1. The range is the
  // same for many reads, so its two divisions are products with its reciprocal
  // (StaticQuotient), beside the division by the width.
  uint32_t DecodeStatic(uint32_t range) {
    const uint32_t width = m_c.width, low = m_c.low;
    const uint32_t s = ((CodeOffset(width) + 1) * range - 1) / width;
    // (s + 1) * width is at most range * 65536, below 2^30.
    Narrow(low, StaticQuotient(s * width, range), StaticQuotient((s + 1) * width, range));
    return s;
  }

 public:
  // floor(x / r) for r from 1 to 16382 and x up to r * 65536, as (x * ceil(2^44 / r)) >> 44.
  // The reciprocal is 2^44 / r plus e / r with e below r, so the product over 2^44 is x / r
  // plus x * e / (r * 2^44), less than 1 / r since x * e is below r * 2^16 * r < 2^44; x / r,
  // if not whole, lies at least 1 / r below the next whole number, which the sum therefore
  // never reaches. The product stays below 2^61.
  static uint32_t StaticQuotient(uint32_t x, uint32_t r) { return uint32_t((x * kStaticReciprocal[r]) >> 44); }

 private:
  static constexpr std::array<uint64_t, kMaxRange - kStaticFull> kStaticReciprocal = [] {
    std::array<uint64_t, kMaxRange - kStaticFull> t{};
    for (uint64_t r = 1; r < t.size(); ++r) t[r] = ((uint64_t(1) << 44) + r - 1) / r;
    return t;
  }();

  // Adaptive decode with table h; answers the symbol, 0 being the escape.
  [[gnu::always_inline]] uint32_t DecodeAdaptive(IFXOSHistogramDynamic& h) {
    const uint32_t width = m_c.width, low = m_c.low;
    const IFXOSHistogramDynamic::Part part = h.Decode(CodeOffset(width), width);
    Narrow(low, part.lo, part.hi);
    return part.symbol;
  }

  // A raw field of N bytes, low byte first: a copy of the bits while the coder is idle, else
  // the bytes through the coder (BusyBytes).
  template <unsigned N>
  uint32_t ReadRaw() {
    if (Idle()) [[likely]]
      return CopyBits(8 * N);
    return ReadBusyBytes<N>();
  }

  template <unsigned N>
  [[gnu::noinline]] uint32_t ReadBusyBytes() {
#if defined(__x86_64__)
    if (s_bCountLeadingZeros) return BusyBytesCountingZeros<N>();
#endif
    return BusyBytes<N>();
  }
#if defined(__x86_64__)
  template <unsigned N>
  [[gnu::noinline, gnu::target("lzcnt")]] uint32_t BusyBytesCountingZeros() {
    return BusyBytes<N>();
  }
#endif

  // A raw field's bytes while the coder is busy: each a static symbol of range 256 holding
  // the byte's bits in reverse (DecodeStatic(256), whose two products' divisions are shifts),
  // on a copy of the coder's state that stays in registers for the whole field. The division
  // by the width is a shift and a product (ByteQuotient) where the width is a number up to
  // 256 shifted, as it always is after a byte: its part and the bits taken out are then at
  // hand, off the dependent chain; the first byte of a field finds them from the width's
  // trailing zeros, and divides when what is left is larger. Once the coder is idle again,
  // the rest of the field is a copy of the bits.
  template <unsigned N>
  [[gnu::always_inline]] uint32_t BusyBytes() {
    Coder c = m_c;
    uint32_t v = 0, part = 0, shift = 0;  // the width is part << shift after a byte
    unsigned i = 0;
#pragma GCC unroll 4
    for (; i < N; ++i) {
      if (i != 0 && Idle(c)) break;
      if (c.codeBits < 16) [[unlikely]]
        LoadCode(c);
      const uint32_t width = c.width;
      const uint32_t n = CodeOffset(c, width) << 8 | 0xFF;  // below 2^24
      // floor(n / (part << shift)) is floor((n >> shift) / part).
      uint32_t s;
      if (i != 0) {
        s = ByteQuotient(n >> shift, part);
      } else {
        const uint32_t zeros = uint32_t(__builtin_ctz(width)), odd = width >> zeros;
        s = odd <= 256 ? ByteQuotient(n >> zeros, odd) : n / width;
      }
      const uint32_t lo = s * width >> 8, hi = (s * width + width) >> 8;  // s * width below 2^24
      shift = Narrow(c, c.low, lo, hi);
      part = hi - lo;
      v |= uint32_t(kReverse8[s]) << (8 * i);
    }
    m_c = c;
    if (i < N) v |= CopyBits(8 * (N - i)) << (8 * i);
    return v;
  }

 public:
  // floor(m / d) for m below 2^24 and d from 1 to 256, as (m * ceil(2^32 / d)) >> 32. The
  // reciprocal is 2^32 / d plus e / d with e below d, so the product over 2^32 is m / d plus
  // m * e / (d * 2^32), less than 1 / d since m * e is below 2^24 * 256; m / d, if not whole,
  // lies at least 1 / d below the next whole number, which the sum therefore never reaches.
  static uint32_t ByteQuotient(uint32_t m, uint32_t d) { return uint32_t((m * kByteReciprocal[d]) >> 32); }

 private:
  static constexpr std::array<uint64_t, 257> kByteReciprocal = [] {
    std::array<uint64_t, 257> t{};
    for (uint64_t d = 1; d <= 256; ++d) t[d] = ((uint64_t(1) << 32) + d - 1) / d;
    return t;
  }();

  // A coded read. Adaptive contexts whose table is made take the inline path; the rest
  // (raw and static contexts, a context's first read) one call.
  template <unsigned N>
  [[gnu::always_inline]] uint32_t ReadCompressed(unsigned context) {
    IFXOSHistogramDynamic* const h = context < m_uCodedSlots ? m_ppContexts[context].get() : nullptr;
    if (!h) [[unlikely]]
      return ReadCompressedOther<N>(context);
    const uint32_t symbol = DecodeAdaptive(*h);
    if (symbol == 0) [[unlikely]]
      return Escape<N>(*h);
    return symbol - 1;
  }
  template <unsigned N>
  [[gnu::noinline]] uint32_t ReadCompressedOther(unsigned context) {
    if (m_bNoCompression || context - 1 >= kMaxRange - 1) return ReadRaw<N>();
    if (context > kStaticFull) return DecodeStatic(context - kStaticFull);
    IFXOSHistogramDynamic& h = *MakeContext(context);
    const uint32_t symbol = DecodeAdaptive(h);
    return symbol != 0 ? symbol - 1 : Escape<N>(h);
  }
  // The escape: the value follows raw, and the table learns it (32-bit arithmetic; symbols
  // of 65536 and above are not learnt).
  template <unsigned N>
  [[gnu::noinline]] uint32_t Escape(IFXOSHistogramDynamic& h) {
    const uint32_t value = ReadRaw<N>();
    h.AddSymbol(value + 1);
    return value;
  }

  IFXOSHistogramDynamic* MakeContext(unsigned c);

  // The reversal of the 8 bits of each byte.
  static constexpr std::array<uint8_t, 256> kReverse8 = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v)
      for (unsigned i = 0; i < 8; ++i) t[v] = uint8_t(t[v] | ((v >> i) & 1u) << (7 - i));
    return t;
  }();

  const unsigned char* m_pData = nullptr;
  uint64_t m_uByteCount = 0;
  uint64_t m_uEndBit = 0;  // the data's bits
  Coder m_c;
  uint32_t m_uOverruns = 0;
  uint32_t m_uBadCodes = 0;
  std::unique_ptr<std::unique_ptr<IFXOSHistogramDynamic>[]> m_ppContexts;
  uint32_t m_uContextSlots = 0;
  uint32_t m_uCodedSlots = 0;  // the slots coded reads look in: 0 without compression
  uint32_t m_uTableLimit = kTableLimit;
  unsigned char m_bNoCompression = 0;
};
