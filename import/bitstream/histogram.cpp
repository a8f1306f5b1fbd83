#include "import/bitstream/histogram.h"

#include <cstring>

IFXOSHistogramDynamic::IFXOSHistogramDynamic(unsigned limit)
    : m_uNumSymbols(kInitialSlots), m_uLimit(limit < 0xFFFF ? limit : 0xFFFF) {
  m_puCount.reset(new uint16_t[m_uNumSymbols + 4]());
  m_puCount[0] = 1;
  Rebuild();
}

IFXOSHistogramDynamic::~IFXOSHistogramDynamic() = default;

void IFXOSHistogramDynamic::Rebuild() {
  m_uGroups = m_uNumSymbols / 4 + 1;
  m_uTreeTop = 1;
  while (m_uTreeTop * 2 <= m_uGroups) m_uTreeTop *= 2;
  m_puTree.reset(new uint32_t[m_uGroups + 1]());
  m_uTotal = 0;
  for (uint32_t s = 0; s < m_uNumSymbols; ++s) {
    m_puTree[(s >> 2) + 1] += m_puCount[s];
    m_uTotal += m_puCount[s];
  }
  // Each node passes its sum on to the node that covers it.
  for (uint32_t i = 1; i <= m_uGroups; ++i) {
    const uint32_t parent = i + (i & (0u - i));
    if (parent <= m_uGroups) m_puTree[parent] += m_puTree[i];
  }
}

void IFXOSHistogramDynamic::Halve() {
  uint16_t* const counts = m_puCount.get();
  for (uint32_t i = 0; i < m_uNumSymbols; ++i) counts[i] = uint16_t(counts[i] / 2);
  // The escape must stay decodable.
  ++counts[0];
  Rebuild();
}

void IFXOSHistogramDynamic::Grow(unsigned s) {
  const uint32_t n = s + kGrowStep;  // s < kSymbolCeiling: no overflow
  std::unique_ptr<uint16_t[]> counts(new uint16_t[n + 4]());
  std::memcpy(counts.get(), m_puCount.get(), 2 * size_t(m_uNumSymbols));
  m_puCount = std::move(counts);
  m_uNumSymbols = n;
  Rebuild();
}
