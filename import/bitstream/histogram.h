// The frequency table of one adaptive bit-stream context. It starts knowing only the escape
// symbol 0 and learns every symbol it is given. Cumulative counts come from running sums per
// group of four symbols, so that the decoder's per-symbol step stays cheap; every count and
// the halving rule are exact, because the coded values depend on them.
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
    if (s > m_uNumSymbols) return m_puGroup[0];
    const uint32_t first = s & ~3u;
    uint32_t cum = uint32_t(m_puGroup[0]) - m_puGroup[s >> 2];
    for (uint32_t i = first; i < s; ++i) cum += m_puCount[i];
    return cum;
  }

  uint32_t GetTotalSymbolFreq() const { return m_puGroup[0]; }

  // The symbol whose cumulative range holds f; 0 when f is not below the total.
  uint32_t GetSymbolFromFreq(unsigned f) const {
    const uint32_t total = m_puGroup[0];
    if (f >= total) return 0;
    // Groups first, split toward low symbols, which are the common ones.
    uint32_t lo = 0, hi = m_uNumSymbols >> 2;
    while (hi - lo > 4) {
      const uint32_t mid = (3 * lo + hi) >> 2;
      if (f < total - m_puGroup[mid])
        hi = mid;
      else
        lo = mid;
    }
    uint32_t a = lo << 2, b = (hi << 2) + 3;
    while (b - a > 4) {
      const uint32_t mid = (a + b) >> 1;
      if (f < GetCumSymbolFreq(mid))
        b = mid;
      else
        a = mid;
    }
    uint32_t symbol = 0;
    for (uint32_t v = a; v <= b; ++v) {
      if (f < GetCumSymbolFreq(v)) break;
      symbol = v;
    }
    return symbol;
  }

  // Counts one occurrence of s, halving first when the total has reached the limit.
  void AddSymbol(unsigned s) {
    if (s >= kSymbolCeiling) return;
    if (m_puGroup[0] >= m_uLimit) Halve();
    if (s >= m_uNumSymbols) Grow(s);
    ++m_puCount[s];
    uint16_t* const groups = m_puGroup;  // a local, so the loop is not reloading the member
    const uint32_t last = s >> 2;
    for (uint32_t g = 0; g <= last; ++g) ++groups[g];
  }

  // Symbol slots in use (symbols 0 to slots - 1 can have a count).
  uint32_t GetSymbolSlots() const { return m_uNumSymbols; }
  uint32_t GetLimit() const { return m_uLimit; }

 private:
  void Halve();
  void Grow(unsigned s);
  // Makes the two raw blocks for n slots, zeroed, and answers their aligned arrays.
  static void Allocate(uint32_t n, std::unique_ptr<uint8_t[]>& countBlock, uint16_t*& counts,
                       std::unique_ptr<uint8_t[]>& groupBlock, uint16_t*& groups);

  uint32_t m_uNumSymbols;
  uint32_t m_uLimit;
  uint16_t* m_puCount;   // m_uNumSymbols entries, inside m_pCountBlock
  uint16_t* m_puGroup;   // m_uNumSymbols / 4 + 1 entries, inside m_pGroupBlock
  std::unique_ptr<uint8_t[]> m_pCountBlock;
  std::unique_ptr<uint8_t[]> m_pGroupBlock;
};
