#include "import/bitstream/histogram.h"

#include <cstring>

namespace {

// The arrays start at the first 16-byte boundary inside their block.
uint16_t* AlignedArray(uint8_t* block) {
  const uintptr_t p = reinterpret_cast<uintptr_t>(block);
  return reinterpret_cast<uint16_t*>((p + 15) & ~uintptr_t(15));
}

}  // namespace

IFXOSHistogramDynamic::IFXOSHistogramDynamic(unsigned limit)
    : m_uNumSymbols(kInitialSlots), m_uLimit(limit < 0xFFFF ? limit : 0xFFFF) {
  Allocate(m_uNumSymbols, m_pCountBlock, m_puCount, m_pGroupBlock, m_puGroup);
  m_puCount[0] = 1;
  m_puGroup[0] = 1;
}

IFXOSHistogramDynamic::~IFXOSHistogramDynamic() = default;

void IFXOSHistogramDynamic::Allocate(uint32_t n, std::unique_ptr<uint8_t[]>& countBlock,
                                     uint16_t*& counts, std::unique_ptr<uint8_t[]>& groupBlock,
                                     uint16_t*& groups) {
  // n never exceeds kSymbolCeiling + kGrowStep, so the sizes cannot overflow.
  countBlock.reset(new uint8_t[2 * size_t(n) + 16]);
  groupBlock.reset(new uint8_t[2 * size_t(n / 4) + 18]);
  counts = AlignedArray(countBlock.get());
  groups = AlignedArray(groupBlock.get());
  std::memset(counts, 0, 2 * size_t(n));
  std::memset(groups, 0, 2 * (size_t(n / 4) + 1));
}

void IFXOSHistogramDynamic::Halve() {
  const uint32_t n = m_uNumSymbols;
  uint16_t* const counts = m_puCount;
  uint16_t* const groups = m_puGroup;
  std::memset(groups, 0, 2 * (size_t(n / 4) + 1));
  for (uint32_t i = n; i-- > 0;) {
    counts[i] = uint16_t(counts[i] / 2);
    groups[i >> 2] = uint16_t(groups[i >> 2] + counts[i]);
  }
  for (uint32_t g = n / 4; g >= 1; --g) groups[g - 1] = uint16_t(groups[g - 1] + groups[g]);
  // The escape must stay decodable.
  ++counts[0];
  ++groups[0];
}

void IFXOSHistogramDynamic::Grow(unsigned s) {
  const uint32_t n = s + kGrowStep;
  std::unique_ptr<uint8_t[]> countBlock, groupBlock;
  uint16_t* counts;
  uint16_t* groups;
  Allocate(n, countBlock, counts, groupBlock, groups);
  std::memcpy(counts, m_puCount, 2 * size_t(m_uNumSymbols));
  std::memcpy(groups, m_puGroup, 2 * (size_t(m_uNumSymbols / 4) + 1));
  m_pCountBlock = std::move(countBlock);
  m_pGroupBlock = std::move(groupBlock);
  m_puCount = counts;
  m_puGroup = groups;
  m_uNumSymbols = n;
}
