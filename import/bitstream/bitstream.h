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
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "import/bitstream/histogram.h"

// Byte reversal of a 32-bit word.
inline uint32_t InvertU32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

class _IFXBitStreamX {
 public:
  static constexpr unsigned kStaticFull = 1024;      // last adaptive context; static base
  static constexpr unsigned kMaxRange = 0x43FF;      // 17407: first context read raw again
  static constexpr unsigned kTableLimit = 0x1FFF;    // total at which adaptive tables halve
  // Past the end every word reads as 0; holding the word index below this keeps that so
  // (and the index from wrapping) however far a corrupt stream advances. A position held
  // there lies far past the end of any block, so every read from it counts as an overrun.
  static constexpr uint32_t kWordIndexCap = 0x7FFFFFFF;
  // Pending underflow bits that may lie past the data in a whole stream: the coder passes
  // over them without looking, so a writer's final flush need not store them (zeros past the
  // end then stand in for them). A word of them is allowed; more means the coder is decoding
  // bits that are not there.
  static constexpr uint64_t kUnstoredPendingBits = 32;

  static const uint32_t m_puSwap8[16];
  static const uint32_t m_puReadCount[16];
  static const uint32_t m_puFastNotMask[5];

  explicit _IFXBitStreamX(unsigned char noCompression = 0);
  virtual ~_IFXBitStreamX();
  _IFXBitStreamX(const _IFXBitStreamX&) = delete;
  _IFXBitStreamX& operator=(const _IFXBitStreamX&) = delete;

  // Points the stream at one block's bytes (not copied, not owned). The coder state is kept:
  // a stream serves one block.
  void SetDataBlock(const unsigned char* data, unsigned bytes);

  // Raw reads.
  void ReadU8X(uint8_t& value) {
    value = uint8_t(ReadByte());
    CheckEnd();
  }
  void ReadU16X(uint16_t& value) {
    value = ReadRawU16();
    CheckEnd();
  }
  void ReadU32X(uint32_t& value) {
    value = ReadRawU32();
    CheckEnd();
  }
  void ReadU64X(uint64_t& value) {
    const uint64_t lo = ReadRawU32();
    value = lo | uint64_t(ReadRawU32()) << 32;
    CheckEnd();
  }
  void ReadI32X(int32_t& value) {
    value = int32_t(ReadRawU32());
    CheckEnd();
  }
  void ReadF32X(float& value) {
    value = std::bit_cast<float>(ReadRawU32());
    CheckEnd();
  }

  // Coded reads in context `context`.
  void ReadCompressedU8X(unsigned context, uint8_t& value) {
    value = uint8_t(ReadCompressed<&_IFXBitStreamX::ReadByte>(context));
    CheckEnd();
  }
  void ReadCompressedU16X(unsigned context, uint16_t& value) {
    value = uint16_t(ReadCompressed<&_IFXBitStreamX::ReadRawU16>(context));
    CheckEnd();
  }
  void ReadCompressedU32X(unsigned context, uint32_t& value) {
    value = ReadCompressed<&_IFXBitStreamX::ReadRawU32>(context);
    CheckEnd();
  }

  // Position in bits from the start of the data (exact for blocks below 512 MiB; beyond, it
  // saturates rather than wrap, so that bits left computed from it never grow again).
  void GetBitCount(uint32_t& bits) const {
    const uint64_t at = BitPosition();
    bits = at > UINT32_MAX ? UINT32_MAX : uint32_t(at);
  }
  void SeekToBitReadOnly(unsigned bit);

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

 private:
  using RawRead = uint32_t (_IFXBitStreamX::*)();

  // --- position --------------------------------------------------------------------------

  uint64_t BitPosition() const { return uint64_t(m_uWordIndex) * 32 + m_uBitOffset; }

  // A read has ended past the data when the position has, or when the pending underflow
  // bits have. Those are consumed as surely as the position: every code skips them, and the
  // next settled bit takes them. From a code of 1 and then zeros, the middle of the range,
  // every decode straddles the middle, consumes nothing and only adds pending bits; without
  // counting them the position would stand still and such reads would never end a loop.
  void CheckEnd() {
    const uint64_t at = BitPosition();
    if ((at > m_uEndBit || at + m_uUnderflow > m_uEndBit + kUnstoredPendingBits) && m_uOverruns != UINT32_MAX)
      ++m_uOverruns;
  }

  // The stored word at `index` as a little-endian value; a word reaching past the last byte
  // is completed with zeros, words wholly past it read as 0.
  uint32_t GetSingleU32FromDataArray(uint64_t index) const {
    if (index < m_uWordCount) {
      uint32_t w;
      std::memcpy(&w, m_pData + index * 4, 4);
      if constexpr (std::endian::native == std::endian::big) w = InvertU32(w);
      return w;
    }
    return index == m_uWordCount ? m_uTailWord : 0;
  }

  void IncrementPositionReadOnly() {
    if (m_uWordIndex < kWordIndexCap) ++m_uWordIndex;
    m_uCurrentWord = m_uNextWord;
    m_uNextWord = GetSingleU32FromDataArray(uint64_t(m_uWordIndex) + 1);
  }

  void Advance(uint64_t bits) {
    const uint64_t offset = m_uBitOffset + bits;
    if (offset < 32) {
      m_uBitOffset = uint32_t(offset);
    } else if (offset < 64) {
      m_uBitOffset = uint32_t(offset - 32);
      IncrementPositionReadOnly();
    } else {
      JumpWords(offset);
    }
  }
  void JumpWords(uint64_t offset);

  // The next 15 bits, the first of them as bit 14.
  static uint32_t Reverse15(uint32_t v) {
    v <<= 1;
    return m_puSwap8[v & 15] << 12 | m_puSwap8[(v >> 4) & 15] << 8 | m_puSwap8[(v >> 8) & 15] << 4 |
           m_puSwap8[(v >> 12) & 15];
  }
  static void SwapBits8(uint32_t& value) {
    value = m_puSwap8[value & 15] << 4 | m_puSwap8[(value >> 4) & 15];
  }

  // --- arithmetic decoder -----------------------------------------------------------------

  // The 16-bit code at the current position: one bit, the pending underflow bits skipped,
  // then 15 bits. Nothing is consumed; the renormalisation consumes.
  uint32_t PeekCode() const {
    const uint32_t first = (m_uCurrentWord >> m_uBitOffset) & 1;
    uint64_t at = uint64_t(m_uBitOffset) + 1 + m_uUnderflow;
    uint32_t lo, hi;
    if (at < 32) {
      lo = m_uCurrentWord;
      hi = m_uNextWord;
    } else if (at < 64) {
      lo = m_uNextWord;
      hi = GetSingleU32FromDataArray(uint64_t(m_uWordIndex) + 2);
      at -= 32;
    } else {
      const uint64_t word = uint64_t(m_uWordIndex) + at / 32;
      lo = GetSingleU32FromDataArray(word);
      hi = GetSingleU32FromDataArray(word + 1);
      at %= 32;
    }
    uint32_t v = lo >> at;
    if (at > 17) v |= hi << (32 - at);
    return first << 15 | Reverse15(v);
  }

  // Keeps the code inside [low, high], so that every decoded interval is non-empty and the
  // coder's range never reaches zero.
  uint32_t GuardedCode() {
    uint32_t code = PeekCode();
    if (code < m_uLow || code > m_uHigh) [[unlikely]] {
      ++m_uBadCodes;
      code = code < m_uLow ? m_uLow : m_uHigh;
    }
    m_uCode = code;
    return code;
  }

  void Renormalise() {
    uint32_t w = m_uLow << 16 | m_uHigh;
    uint32_t n = m_puReadCount[((m_uLow >> 12) ^ (m_uHigh >> 12)) & 15];
    w = ((w & m_puFastNotMask[n]) << n) | ((1u << n) - 1);
    const uint32_t m = m_puReadCount[((w >> 12) ^ (w >> 28)) & 15];
    w = ((w & m_puFastNotMask[m]) << m) | ((1u << m) - 1);
    uint64_t consumed = n + m;
    // The rest of the agreeing leading bits in one shift rather than one at a time: low takes
    // zeros, high ones, so the count is that of the leading zeros of low ^ high (16 at most).
    const uint32_t k = uint32_t(std::countl_zero(uint16_t((w >> 16) ^ w)));
    if (k != 0) {
      w = ((w & ((0xFFFFu >> k) * 0x10001u)) << k) | ((1u << k) - 1);
      consumed += k;
    }
    const uint32_t msb = w & 0x80008000u;
    if (consumed > 0) {
      consumed += m_uUnderflow;
      m_uUnderflow = 0;
    }
    while ((w & 0x40004000u) == 0x40000000u) {
      w = ((w & 0x3FFF3FFFu) << 1) | 1;
      ++m_uUnderflow;
    }
    w |= msb;
    m_uLow = w >> 16;
    m_uHigh = w & 0xFFFF;
    Advance(consumed);
  }

  // Static decode of range R (1 to 16382); answers the symbol 1 to R.
  uint32_t ReadSymbolContextStatic(uint32_t range) {
    const uint32_t code = GuardedCode();
    const uint32_t width = m_uHigh - m_uLow + 1;
    const uint32_t s = ((code - m_uLow + 1) * range - 1) / width;
    if (range == 256) {
      m_uHigh = m_uLow + (((s + 1) * width) >> 8) - 1;
      m_uLow = m_uLow + ((s * width) >> 8);
    } else {
      m_uHigh = m_uLow + (s + 1) * width / range - 1;
      m_uLow = m_uLow + s * width / range;
    }
    Renormalise();
    return s + 1;
  }

  // Adaptive decode in context c (1 to 1024); answers the symbol, 0 being the escape.
  uint32_t ReadSymbolContextDynamic(IFXOSHistogramDynamic& h) {
    const uint32_t code = GuardedCode();
    const uint32_t total = h.GetTotalSymbolFreq();
    const uint32_t width = m_uHigh - m_uLow + 1;
    const uint32_t f = ((code - m_uLow + 1) * total - 1) / width;
    const uint32_t symbol = h.GetSymbolFromFreq(f);
    const uint32_t cum = h.GetCumSymbolFreq(symbol);
    const uint32_t count = h.GetSymbolFreq(symbol);
    if (total == 256) {
      m_uHigh = m_uLow + (((cum + count) * width) >> 8) - 1;
      m_uLow = m_uLow + ((cum * width) >> 8);
    } else {
      m_uHigh = m_uLow + (cum + count) * width / total - 1;
      m_uLow = m_uLow + cum * width / total;
    }
    h.AddSymbol(symbol);
    Renormalise();
    return symbol;
  }

  // The raw 8-bit read: straight from the bits while the coder is idle, else through the
  // coder as a static symbol of range 256.
  uint32_t ReadSymbolContext8() {
    if (m_uHigh == 0xFFFF && m_uLow == 0 && m_uUnderflow == 0) {
      uint32_t v = m_uCurrentWord >> m_uBitOffset;
      if (m_uBitOffset > 24) v |= m_uNextWord << (32 - m_uBitOffset);
      Advance(8);
      return v & 0xFF;
    }
    uint32_t s = ReadSymbolContextStatic(256) - 1;
    SwapBits8(s);
    return s;
  }

  uint32_t ReadByte() { return ReadSymbolContext8(); }
  uint32_t ReadRawU16() {
    const uint32_t lo = ReadSymbolContext8();
    return lo | ReadSymbolContext8() << 8;
  }
  uint32_t ReadRawU32() {
    const uint32_t lo = ReadRawU16();
    return lo | ReadRawU16() << 16;
  }

  // One dispatch per read on the context kind; the per-symbol steps are inline.
  template <RawRead raw>
  uint32_t ReadCompressed(unsigned context) {
    if (m_bNoCompression || context == 0 || context >= kMaxRange) return (this->*raw)();
    if (context > kStaticFull) return ReadSymbolContextStatic(context - kStaticFull) - 1;
    IFXOSHistogramDynamic* h;
    GetContext(context, h);
    const uint32_t symbol = ReadSymbolContextDynamic(*h);
    if (symbol != 0) return symbol - 1;
    const uint32_t value = (this->*raw)();
    h->AddSymbol(value + 1);  // 32-bit arithmetic; symbols of 65536 and above are not learnt
    return value;
  }

  IFXOSHistogramDynamic* MakeContext(unsigned c);

  const unsigned char* m_pData = nullptr;
  uint32_t m_uWordCount = 0;
  uint32_t m_uByteCount = 0;
  uint32_t m_uWordIndex = 0;
  uint32_t m_uCurrentWord = 0;
  uint32_t m_uNextWord = 0;
  uint32_t m_uBitOffset = 0;
  uint32_t m_uHigh = 0xFFFF;
  uint32_t m_uCode = 0;
  uint32_t m_uLow = 0;
  uint32_t m_uUnderflow = 0;
  std::unique_ptr<std::unique_ptr<IFXOSHistogramDynamic>[]> m_ppContexts;
  uint32_t m_uContextSlots = 0;
  uint32_t m_uTableLimit = kTableLimit;
  unsigned char m_bNoCompression = 0;
  uint32_t m_uTailWord = 0;  // the partial last word, completed with zeros
  uint32_t m_uOverruns = 0;
  uint32_t m_uBadCodes = 0;
  uint64_t m_uEndBit = 0;  // the data's bits
};
