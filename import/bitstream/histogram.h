// The frequency table of one adaptive bit-stream context. It starts knowing only the escape
// symbol 0 and learns every symbol it is given. Every count and the halving rule are exact,
// because the coded values depend on them.
//
// Most contexts see a handful of small symbols (a sign, a flag, a short count), so while every
// symbol counted lies below kLinearExtent the counts are scanned in order. Once a larger one
// arrives, the counts of groups of four symbols are also kept in a binary indexed tree, so that
// adding a symbol and the search by frequency take time logarithmic in the symbols: a hostile
// stream that repeats a large symbol costs no more per read than a small one. The arrays
// double when a symbol lies beyond them, which keeps what is already there as it stands.
//
// Decode answers the symbol of a coder interval directly, as the bounds it scales to. Those
// bounds are floor(cum * width / total); the division by the total is a multiplication by a
// reciprocal from a table, exact for every total up to kMaxDecodeTotal and every cum * width.
// While the table knows at most kSmallExtent symbols, the symbol is found by comparing the
// code's offset with each scaled bound: no division at all, and no branch on the symbol; from
// kVectorFrom to kVectorExtent symbols, the same comparison is made for sixteen bounds at once.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class IFXOSHistogramDynamic {
 public:
  // Symbols at or above this are never counted: counts and sums are 16-bit.
  static constexpr uint32_t kSymbolCeiling = 0x10000;
  // The symbol slots a table reports (GetSymbolSlots): 100 at first, and a symbol beyond them
  // makes them that symbol + 100. Counts beyond the highest symbol learnt are 0 whatever the
  // slots, so the slots decide no decoded value.
  static constexpr uint32_t kInitialSlots = 100;
  static constexpr uint32_t kGrowStep = 100;
  // Symbols below this are searched by a scan of their counts; the tree starts above it.
  static constexpr uint32_t kLinearExtent = 32;
  // Up to this many symbols (0 to 3), Decode compares the code with every bound.
  static constexpr uint32_t kSmallExtent = 4;
  // From kVectorFrom to kVectorExtent symbols (up to 0 to 16: a sign of four bits and the
  // escape), Decode compares the code with the bounds of all sixteen above the escape at
  // once. Below, the scan of few counts is as quick.
  static constexpr uint32_t kVectorFrom = 9;
  static constexpr uint32_t kVectorExtent = 17;
  // The highest total Decode takes: tables whose limit is at most this never exceed it.
  static constexpr uint32_t kMaxDecodeTotal = 0x1FFF;

  // `limit` is the total at which all counts halve; it is kept below 65536 so that the
  // 16-bit sums cannot wrap.
  explicit IFXOSHistogramDynamic(unsigned limit);
  ~IFXOSHistogramDynamic();
  IFXOSHistogramDynamic(const IFXOSHistogramDynamic&) = delete;
  IFXOSHistogramDynamic& operator=(const IFXOSHistogramDynamic&) = delete;

  uint32_t GetSymbolFreq(unsigned s) const { return s < m_uCapacity ? m_puCount[s] : 0; }

  // The sum of the counts of all symbols below s.
  uint32_t GetCumSymbolFreq(unsigned s) const {
    if (s >= m_uExtent) return m_uTotal;
    uint32_t cum = 0, i = 0;
    if (m_uGroups != 0) {
      cum = GroupPrefix(s >> 2);
      i = s & ~3u;
    }
    for (; i < s; ++i) cum += m_puCount[i];
    return cum;
  }

  uint32_t GetTotalSymbolFreq() const { return m_uTotal; }

  // The symbol whose cumulative range holds f; 0 when f is not below the total.
  uint32_t GetSymbolFromFreq(unsigned f) const {
    if (f >= m_uTotal) return 0;
    uint32_t cum, count;
    return FindSymbol(f, cum, count);
  }

  // The symbol whose cumulative range holds f (below the total), with the counts below it and
  // its own: what one decode needs, in one pass.
  uint32_t FindSymbol(uint32_t f, uint32_t& cum, uint32_t& count) const {
    const uint16_t* const counts = m_puCount;
    uint32_t symbol = 0, rest = f;
    if (m_uGroups != 0) [[unlikely]] {
      // Down the tree: the whole groups whose counts together stay at or below f. The top
      // node holds the total, which f is below, so the descent starts under it.
      const uint16_t* const tree = m_puTree.get();
      uint32_t group = 0;
      for (uint32_t step = m_uGroups >> 1; step != 0; step >>= 1) {
        const uint32_t next = group + step;
        if (tree[next] <= rest) {
          group = next;
          rest -= tree[next];
        }
      }
      symbol = group << 2;
    } else {
      // Groups of four counts at a time, summed in one multiplication (a sum is at most the
      // total, so no lane carries into the next); the group that holds f lies below the
      // highest symbol, inside the counts.
      for (;;) {
        uint64_t four;
        std::memcpy(&four, counts + symbol, 8);
        if constexpr (std::endian::native == std::endian::big) four = __builtin_bswap64(four);
        const uint32_t sum = uint32_t((four * 0x0001000100010001ull) >> 48);
        if (rest < sum) break;
        rest -= sum;
        symbol += 4;
      }
    }
    while (rest >= counts[symbol]) rest -= counts[symbol++];
    cum = f - rest;
    count = counts[symbol];
    return symbol;
  }

  // Counts one occurrence of s, halving first when the total has reached the limit.
  void AddSymbol(unsigned s) {
    if (s >= kSymbolCeiling) return;
    if (s >= m_uExtent) [[unlikely]] {
      if (m_uTotal >= m_uLimit) Halve();
      Extend(s);
    }
    AddKnownSymbol(s);
  }

  // AddSymbol for a symbol at or below the highest one counted, such as any FindSymbol
  // answers: the table needs no room for it.
  void AddKnownSymbol(unsigned s) {
    if (m_uTotal >= m_uLimit) [[unlikely]] Halve();
    ++m_puCount[s];
    ++m_uTotal;
    if (m_uGroups != 0) [[unlikely]] AddToTree(s);
  }

  // A decoded symbol and its part [lo, hi - 1] of the coder's interval.
  struct Part {
    uint32_t symbol, lo, hi;
  };

  // The symbol of a coder interval of `width` (1 to 65536) whose code lies `offset` (below the
  // width) above its low end, with its bounds within the interval; the symbol is then counted,
  // as AddKnownSymbol does. Only for tables whose limit is at most kMaxDecodeTotal.
  [[gnu::always_inline]] Part Decode(uint32_t offset, uint32_t width) {
    if (m_uExtent > kSmallExtent) [[unlikely]] {
#if defined(__SSE2__)
      if (m_uExtent - kVectorFrom <= kVectorExtent - kVectorFrom) return DecodeVector(offset, width);
#endif
      return DecodeSearch(offset, width);
    }
    // The bounds of symbols 0 to 4: the cumulative counts times the width over the total.
    // A symbol beyond the highest counted, or one whose count has halved to 0, has the bound
    // of the next, so the offset never picks it; past the highest the bound is the width,
    // which no offset reaches. The symbol is the count of the bounds at or below the offset:
    // no branch on it, which a mesh's data makes unpredictable.
    const uint16_t* const counts = m_uInline;  // so few symbols are always there
    uint32_t total = m_uTotal;
    const uint64_t scale = kReciprocal[total] * width;
    const uint32_t c1 = counts[0], q1 = Scaled(c1, scale);
    Part part;
    if (m_uExtent <= 2) {
      // The escape and one value (a context that has only ever seen one): one bound, and
      // the part below or above it.
      const uint32_t above = 0u - uint32_t(offset >= q1);
      part = {above & 1, q1 & above, q1 + ((width - q1) & above)};
    } else {
      const uint32_t c2 = c1 + counts[1], c3 = c2 + counts[2];
      const uint32_t bound[5] = {0, q1, Scaled(c2, scale), Scaled(c3, scale), width};
      const uint32_t symbol = uint32_t(offset >= q1) + uint32_t(offset >= bound[2]) + uint32_t(offset >= bound[3]);
      part = {symbol, bound[symbol], bound[symbol + 1]};
    }
    LearnInline(part.symbol, total);
    return part;
  }

  // Symbol slots in use (symbols 0 to slots - 1 can have a count).
  uint32_t GetSymbolSlots() const { return m_uNumSymbols; }
  uint32_t GetLimit() const { return m_uLimit; }

 private:
  static constexpr uint32_t kInlineCounts = kLinearExtent;

  // ceil(2^47 / t). For n = cum * width with cum <= t <= 8191 and width <= 65536, n * it is
  // below 2^64 and (n * it) >> 47 is floor(n / t): the error of the rounding up, n times less
  // than t, stays under 2^42, far below the 2^47 one unit of the quotient takes. As the
  // product is below 2^64, it may be formed in any order: the reciprocal times the width
  // first, once per decode, then times each cumulative count.
  static constexpr std::array<uint64_t, kMaxDecodeTotal + 1> kReciprocal = [] {
    std::array<uint64_t, kMaxDecodeTotal + 1> t{};
    for (uint64_t d = 1; d <= kMaxDecodeTotal; ++d) t[d] = ((uint64_t(1) << 47) + d - 1) / d;
    return t;
  }();
  // floor(cum * width / total), from the reciprocal of the total times the width.
  static uint32_t Scaled(uint32_t cum, uint64_t scale) { return uint32_t((cum * scale) >> 47); }
  void AddToTree(uint32_t s) {
    uint16_t* const tree = m_puTree.get();
    const uint32_t groups = m_uGroups;
    for (uint32_t i = (s >> 2) + 1; i <= groups; i += i & (0u - i)) ++tree[i];
  }
  // Decode for the tables the comparisons do not serve.
  [[gnu::always_inline]] Part DecodeSearch(uint32_t offset, uint32_t width) {
    const uint32_t total = m_uTotal;
    uint32_t cum, count;
    const uint32_t symbol = FindSymbol(((offset + 1) * total - 1) / width, cum, count);
    const uint64_t scale = kReciprocal[total] * width;
    const Part part{symbol, Scaled(cum, scale), Scaled(cum + count, scale)};
    AddKnownSymbol(symbol);
    return part;
  }

#if defined(__SSE2__)
  // Decode for tables of kVectorFrom to kVectorExtent symbols, by the comparison with every
  // bound, sixteen at a time. The offset lies at or above the bound of symbol j exactly when
  // cum_j * width < (offset + 1) * total (the bound is floor(cum_j * width / total)), and
  // both sides stay below 2^29: so the symbol is the count of the cumulative counts whose
  // product with the width is below the code's, with no division and no branch on the
  // symbol. Counts past the highest symbol are 0, their cumulative counts the total, whose
  // product is never below; a count halved to 0 gives its symbol the bound of the next.
  [[gnu::always_inline]] Part DecodeVector(uint32_t offset, uint32_t width) {
    uint32_t total = m_uTotal;
    // The cumulative counts of symbols 1 to 16, the sums of the counts below them.
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_uInline));
    __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_uInline + 8));
    low = _mm_add_epi16(low, _mm_slli_si128(low, 2));
    high = _mm_add_epi16(high, _mm_slli_si128(high, 2));
    low = _mm_add_epi16(low, _mm_slli_si128(low, 4));
    high = _mm_add_epi16(high, _mm_slli_si128(high, 4));
    low = _mm_add_epi16(low, _mm_slli_si128(low, 8));
    high = _mm_add_epi16(high, _mm_slli_si128(high, 8));
    high = _mm_add_epi16(high, _mm_shuffle_epi32(_mm_shufflehi_epi16(low, 0xFF), 0xFF));
    alignas(16) uint16_t cum[24];
    cum[0] = 0;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cum + 1), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cum + 9), high);
    cum[17] = uint16_t(total);  // no symbol above 16 has a count
    // cum * width as cum * (width - 1) + cum, all 16-bit factors, in 32-bit lanes.
    const __m128i less = _mm_set1_epi16(int16_t(width - 1)), zero = _mm_setzero_si128();
    const __m128i code = _mm_set1_epi32(int32_t((offset + 1) * total));
    auto below = [&](__m128i c) {
      const __m128i lo = _mm_mullo_epi16(c, less), hi = _mm_mulhi_epu16(c, less);
      const __m128i a = _mm_add_epi32(_mm_unpacklo_epi16(lo, hi), _mm_unpacklo_epi16(c, zero));
      const __m128i b = _mm_add_epi32(_mm_unpackhi_epi16(lo, hi), _mm_unpackhi_epi16(c, zero));
      return _mm_packs_epi32(_mm_cmplt_epi32(a, code), _mm_cmplt_epi32(b, code));
    };
    // The cumulative counts rise with the symbol, so the lanes below are the first ones.
    const uint32_t mask = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(below(low), below(high))));
    const uint32_t symbol = uint32_t(std::countr_zero(~mask));
    const uint64_t scale = kReciprocal[total] * width;
    const Part part{symbol, Scaled(cum[symbol], scale), Scaled(cum[symbol + 1], scale)};
    LearnInline(symbol, total);
    return part;
  }
#endif

  // The counts of the groups below g.
  uint32_t GroupPrefix(uint32_t g) const {
    uint32_t sum = 0;
    for (uint32_t i = g; i != 0; i &= i - 1) sum += m_puTree[i];
    return sum;
  }
  void Halve();
  // AddKnownSymbol for a table small enough to keep no tree, with its total at hand.
  [[gnu::always_inline]] void LearnInline(uint32_t symbol, uint32_t total) {
    if (total >= m_uLimit) [[unlikely]] {
      Halve();
      total = m_uTotal;
    }
    ++m_uInline[symbol];
    m_uTotal = total + 1;
  }
  // Makes room for s, the highest symbol so far.
  void Extend(unsigned s);
  // Makes the tree over the groups of the counts as they stand.
  void BuildTree();

  uint32_t m_uNumSymbols = kInitialSlots;
  uint32_t m_uLimit;
  uint32_t m_uTotal = 1;
  uint32_t m_uExtent = 1;  // one past the highest symbol counted; the counts above are 0
  uint32_t m_uCapacity = kInlineCounts;  // entries of m_puCount, a power of two
  uint32_t m_uGroups = 0;  // m_uCapacity / 4 once the tree is kept, else 0
  uint16_t* m_puCount;     // m_uInline, or m_puHeapCount once it is too small
  std::unique_ptr<uint16_t[]> m_puHeapCount;
  std::unique_ptr<uint16_t[]> m_puTree;  // m_uGroups + 1 entries; a node sums at most the total
  uint16_t m_uInline[kInlineCounts] = {1};
};
