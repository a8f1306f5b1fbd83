#include "import/bitstream/histogram.h"

#include <algorithm>
#include <bit>
#include <cstring>

IFXOSHistogramDynamic::IFXOSHistogramDynamic(unsigned limit)
    : m_uLimit(limit < 0xFFFF ? limit : 0xFFFF), m_puCount(m_uInline) {}

IFXOSHistogramDynamic::~IFXOSHistogramDynamic() = default;

// The arrays are reached through locals here and in the header's loops: the build does not
// assume strict aliasing, so each 16-bit store would otherwise reload the members.
void IFXOSHistogramDynamic::BuildTree() {
  const uint32_t groups = m_uCapacity / 4;
  if (groups != m_uGroups) m_puTree.reset(new uint16_t[groups + 1]);
  m_uGroups = groups;
  uint16_t* const tree = m_puTree.get();
  const uint16_t* const counts = m_puCount;
  // The counts past the highest symbol are 0, up to the capacity of four per group.
  tree[0] = 0;
  for (uint32_t g = 0; g < groups; ++g)
    tree[g + 1] = uint16_t(counts[4 * g] + counts[4 * g + 1] + counts[4 * g + 2] + counts[4 * g + 3]);
  // Each node passes its sum on to the node that covers it.
  for (uint32_t i = 1; i <= groups; ++i) {
    const uint32_t parent = i + (i & (0u - i));
    if (parent <= groups) tree[parent] = uint16_t(tree[parent] + tree[i]);
  }
}

void IFXOSHistogramDynamic::Halve() {
  uint16_t* const counts = m_puCount;
  const uint32_t extent = m_uExtent;
  uint32_t total = 0;
  for (uint32_t i = 0; i < extent; ++i) {
    const uint32_t half = counts[i] >> 1u;
    counts[i] = uint16_t(half);
    total += half;
  }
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
