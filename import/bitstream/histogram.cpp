#include "import/bitstream/histogram.h"

#include <algorithm>
#include <bit>
#include <cstring>

IFXOSHistogramDynamic::IFXOSHistogramDynamic(unsigned limit)
    : m_uLimit(limit < 0xFFFF ? limit : 0xFFFF), m_puCount(m_uInline) {}

IFXOSHistogramDynamic::~IFXOSHistogramDynamic() = default;

void IFXOSHistogramDynamic::BuildTree() {
  m_uGroups = m_uCapacity / 4;
  m_puTree.reset(new uint16_t[m_uGroups + 1]());
  for (uint32_t s = 0; s < m_uExtent; ++s) m_puTree[(s >> 2) + 1] = uint16_t(m_puTree[(s >> 2) + 1] + m_puCount[s]);
  // Each node passes its sum on to the node that covers it.
  for (uint32_t i = 1; i <= m_uGroups; ++i) {
    const uint32_t parent = i + (i & (0u - i));
    if (parent <= m_uGroups) m_puTree[parent] = uint16_t(m_puTree[parent] + m_puTree[i]);
  }
}

void IFXOSHistogramDynamic::Halve() {
  uint16_t* const counts = m_puCount;
  uint32_t total = 0;
  for (uint32_t i = 0; i < m_uExtent; ++i) total += counts[i] = uint16_t(counts[i] / 2);
  // The escape must stay decodable.
  ++counts[0];
  m_uTotal = total + 1;
  if (m_uGroups != 0) BuildTree();
}

void IFXOSHistogramDynamic::Extend(unsigned s) {
  if (s >= m_uNumSymbols) m_uNumSymbols = s + kGrowStep;  // s < kSymbolCeiling: no overflow
  if (s >= m_uCapacity) {
    // s < kSymbolCeiling, so the counts never pass 65536 entries.
    const uint32_t capacity = std::max(m_uCapacity * 2, std::bit_ceil(uint32_t(s) + 1));
    std::unique_ptr<uint16_t[]> counts(new uint16_t[capacity]());
    std::memcpy(counts.get(), m_puCount, 2 * size_t(m_uExtent));
    if (m_uGroups != 0) {
      // A tree over a power of two of groups keeps every node when it doubles: the new nodes
      // cover only empty groups, but for the powers of two, which cover all of them.
      const uint32_t groups = capacity / 4;
      std::unique_ptr<uint16_t[]> tree(new uint16_t[groups + 1]());
      std::memcpy(tree.get(), m_puTree.get(), 2 * (size_t(m_uGroups) + 1));
      for (uint32_t i = m_uGroups * 2; i <= groups; i *= 2) tree[i] = m_puTree[m_uGroups];
      m_puTree = std::move(tree);
      m_uGroups = groups;
    }
    m_puHeapCount = std::move(counts);
    m_puCount = m_puHeapCount.get();
    m_uCapacity = capacity;
  }
  m_uExtent = s + 1;
  if (m_uGroups == 0 && m_uExtent > kLinearExtent) BuildTree();
}
