// The frequency table of one adaptive bit-stream context. It starts knowing only the escape
// symbol 0 and learns every symbol it is given. The counts of groups of four symbols are kept
// in a binary indexed tree, so that adding a symbol, a cumulative count and the search by
// frequency each take time logarithmic in the symbols: a hostile stream that repeats a large
// symbol costs no more per read than a small one. Every count and the halving rule are exact,
// because the coded values depend on them.
#pragma once

#include <cstdint>
#include <memory>

class IFXOSHistogramDynamic {
 public:
  // Symbols at or above this are never counted: counts and sums are 16-bit.
  static constexpr uint32_t kSymbolCeiling = 0x10000;
  static constexpr uint32_t kInitialSlots = 100;
  static constexpr uint32_t kGrowStep = 100;

  // `limit` is the total at which all counts halve; it is kept below 65536 so that the
  // 16-bit sums cannot wrap.
  explicit IFXOSHistogramDynamic(unsigned limit);
  ~IFXOSHistogramDynamic();
  IFXOSHistogramDynamic(const IFXOSHistogramDynamic&) = delete;
  IFXOSHistogramDynamic& operator=(const IFXOSHistogramDynamic&) = delete;

  uint32_t GetSymbolFreq(unsigned s) const { return s < m_uNumSymbols ? m_puCount[s] : 0; }

  // The sum of the counts of all symbols below s.
  uint32_t GetCumSymbolFreq(unsigned s) const {
    if (s >= m_uNumSymbols) return m_uTotal;
    uint32_t cum = GroupPrefix(s >> 2);
    for (uint32_t i = s & ~3u; i < s; ++i) cum += m_puCount[i];
    return cum;
  }

  uint32_t GetTotalSymbolFreq() const { return m_uTotal; }

  // The symbol whose cumulative range holds f; 0 when f is not below the total.
  uint32_t GetSymbolFromFreq(unsigned f) const {
    if (f >= m_uTotal) return 0;
    // Down the tree: the number of whole groups whose counts together stay at or below f.
    uint32_t group = 0, rest = f;
    for (uint32_t step = m_uTreeTop; step != 0; step >>= 1) {
      const uint32_t next = group + step;
      if (next <= m_uGroups && m_puTree[next] <= rest) {
        group = next;
        rest -= m_puTree[next];
      }
    }
    // f lies in that group: the symbol is the one of its four whose range holds the rest.
    uint32_t symbol = group << 2;
    while (rest >= m_puCount[symbol]) rest -= m_puCount[symbol++];
    return symbol;
  }

  // Counts one occurrence of s, halving first when the total has reached the limit.
  void AddSymbol(unsigned s) {
    if (s >= kSymbolCeiling) return;
    if (m_uTotal >= m_uLimit) Halve();
    if (s >= m_uNumSymbols) Grow(s);
    ++m_puCount[s];
    ++m_uTotal;
    for (uint32_t i = (s >> 2) + 1; i <= m_uGroups; i += i & (0u - i)) ++m_puTree[i];
  }

  // Symbol slots in use (symbols 0 to slots - 1 can have a count).
  uint32_t GetSymbolSlots() const { return m_uNumSymbols; }
  uint32_t GetLimit() const { return m_uLimit; }

 private:
  // The counts of the groups below g.
  uint32_t GroupPrefix(uint32_t g) const {
    uint32_t sum = 0;
    for (uint32_t i = g; i != 0; i &= i - 1) sum += m_puTree[i];
    return sum;
  }
  void Halve();
  void Grow(unsigned s);
  // Makes the tree over the counts of m_uNumSymbols slots, and the total.
  void Rebuild();

  uint32_t m_uNumSymbols;
  uint32_t m_uLimit;
  uint32_t m_uTotal = 0;
  uint32_t m_uGroups = 0;   // m_uNumSymbols / 4 + 1: the last may be partly outside the slots
  uint32_t m_uTreeTop = 0;  // the largest power of two not above m_uGroups
  // m_uNumSymbols + 4 entries (the last group's tail reads 0), and m_uGroups + 1 entries.
  std::unique_ptr<uint16_t[]> m_puCount;
  std::unique_ptr<uint32_t[]> m_puTree;
};
