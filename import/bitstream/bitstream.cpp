/*
 * Holds the slower paths behind the inline reads: the processor probe run once at start, the
 * switch to a block's bytes, the load near their end, and the making of adaptive tables on first
 * use.
 */
#include "import/bitstream/bitstream.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

bool CountsLeadingZeros() {
#if defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(0x80000001, &a, &b, &c, &d) && (c & bit_LZCNT) != 0;
#else
  return false;
#endif
}

}  // namespace

bool _IFXBitStreamX::s_bCountLeadingZeros = CountsLeadingZeros();

_IFXBitStreamX::_IFXBitStreamX(unsigned char noCompression) : m_bNoCompression(noCompression) {}

_IFXBitStreamX::~_IFXBitStreamX() = default;

void _IFXBitStreamX::SetDataBlock(const unsigned char* data, unsigned bytes) {
  if (!data) bytes = 0;
  m_pData = data;
  m_uByteCount = bytes;
  m_uEndBit = uint64_t(bytes) * 8;
  // A reach equal to the pending bits puts the position at 0; codeBits of 0 makes the next decode
  // reload its window from the new data.
  m_c.reach = m_c.underflow;
  m_c.codeBits = 0;
}

uint64_t _IFXBitStreamX::LoadTail(uint64_t at) const {
  uint64_t v = 0;
  // With 3 bytes left they fill bits 0 to 23, and the rest stay 0.
  for (uint64_t i = at; i < m_uByteCount && i < at + 8; ++i) v |= uint64_t(m_pData[i]) << (8 * (i - at));
  return v;
}

IFXOSHistogramDynamic* _IFXBitStreamX::MakeContext(unsigned c) {
  // Only adaptive contexts have a table; no other number may size the array.
  if (c == 0 || c > kStaticFull) return nullptr;
  if (c >= m_uContextSlots) {
    // A first context of 5 makes 42 slots, so contexts up to 41 need no regrowth.
    const uint32_t slots = c + 37;
    auto grown = std::make_unique<std::unique_ptr<IFXOSHistogramDynamic>[]>(slots);
    for (uint32_t i = 0; i < m_uContextSlots; ++i) grown[i] = std::move(m_ppContexts[i]);
    m_ppContexts = std::move(grown);
    m_uContextSlots = slots;
    // Left at 0, this sends every coded read to the raw path.
    if (!m_bNoCompression) m_uCodedSlots = slots;
  }
  auto& entry = m_ppContexts[c];
  if (!entry) entry = std::make_unique<IFXOSHistogramDynamic>(m_uTableLimit);
  return entry.get();
}
