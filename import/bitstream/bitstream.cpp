#include "import/bitstream/bitstream.h"

const uint32_t _IFXBitStreamX::m_puSwap8[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
const uint32_t _IFXBitStreamX::m_puReadCount[16] = {4, 3, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
const uint32_t _IFXBitStreamX::m_puFastNotMask[5] = {0xFFFFFFFF, 0x7FFF7FFF, 0x3FFF3FFF, 0x1FFF1FFF,
                                                     0x0FFF0FFF};

_IFXBitStreamX::_IFXBitStreamX(unsigned char noCompression) : m_bNoCompression(noCompression) {}

_IFXBitStreamX::~_IFXBitStreamX() = default;

void _IFXBitStreamX::SetDataBlock(const unsigned char* data, unsigned bytes) {
  if (!data) bytes = 0;
  m_pData = data;
  m_uByteCount = bytes;
  m_uEndBit = uint64_t(bytes) * 8;
  m_uWordCount = bytes / 4;
  m_uTailWord = 0;
  for (uint32_t i = 0; i < bytes % 4; ++i) m_uTailWord |= uint32_t(data[m_uWordCount * 4 + i]) << (8 * i);
  m_uWordIndex = 0;
  m_uBitOffset = 0;
  m_uCurrentWord = GetSingleU32FromDataArray(0);
  m_uNextWord = GetSingleU32FromDataArray(1);
}

void _IFXBitStreamX::SeekToBitReadOnly(unsigned bit) {
  m_uWordIndex = bit / 32;
  m_uBitOffset = bit % 32;
  m_uCurrentWord = GetSingleU32FromDataArray(m_uWordIndex);
  m_uNextWord = GetSingleU32FromDataArray(uint64_t(m_uWordIndex) + 1);
}

void _IFXBitStreamX::JumpWords(uint64_t offset) {
  uint64_t word = m_uWordIndex + offset / 32;
  if (word > kWordIndexCap) word = kWordIndexCap;
  m_uWordIndex = uint32_t(word);
  m_uBitOffset = uint32_t(offset % 32);
  m_uCurrentWord = GetSingleU32FromDataArray(word);
  m_uNextWord = GetSingleU32FromDataArray(word + 1);
}

IFXOSHistogramDynamic* _IFXBitStreamX::MakeContext(unsigned c) {
  // Only adaptive contexts have a table; no other number may size the array.
  if (c == 0 || c > kStaticFull) return nullptr;
  if (c >= m_uContextSlots) {
    const uint32_t slots = c + 37;
    auto grown = std::make_unique<std::unique_ptr<IFXOSHistogramDynamic>[]>(slots);
    for (uint32_t i = 0; i < m_uContextSlots; ++i) grown[i] = std::move(m_ppContexts[i]);
    m_ppContexts = std::move(grown);
    m_uContextSlots = slots;
  }
  auto& entry = m_ppContexts[c];
  if (!entry) entry = std::make_unique<IFXOSHistogramDynamic>(m_uTableLimit);
  return entry.get();
}
