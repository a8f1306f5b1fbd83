// cMeshChunkDecoder: one value stream of the compressed mesh block.
#include <new>

#include "geometry/meshchunk/meshchunk.h"
#include "import/bitstream/bitstream.h"
#include "import/host/api.h"
#include "import/host/scene.h"

// Remembers the stream's overrun count, so overruns that happened before this decoder was made are
// not charged to it. With a null stream the first Read fails the decoder.
cMeshChunkDecoder::cMeshChunkDecoder(_IFXBitStreamX* stream, unsigned range) : m_stream(stream), m_range(range) {
  if (m_stream) m_overrunsAtStart = m_stream->GetOverrunCount();
}

// Leaves the stream at the byte after this payload, where the next decoder expects its header.
// After a failure SkipRest reads nothing.
cMeshChunkDecoder::~cMeshChunkDecoder() {
  m_payloadStream.reset();
  if (m_method != kNoHeader && m_consumed < m_length) {
    if (g_pContext)
      g_pContext->Message(nullptr, zqStr(kTextValueStreamUsed), unsigned(m_method), unsigned(m_consumed),
                          unsigned(m_length));
    SkipRest();
  }
}

uint32_t cMeshChunkDecoder::Read(unsigned n) {
  if (!m_ok || !m_stream) {
    m_ok = false;
    return 0;
  }
  // Header and length bytes are read while m_method is still kNoHeader, so they do not count as
  // payload. m_consumed never exceeds m_length, so the subtraction below cannot wrap, whereas
  // m_consumed + n could.
  if (m_method != kNoHeader) {
    // The payload's length bounds every read: the next stream starts right after it.
    if (n > m_length - m_consumed) {
      m_ok = false;
      return 0;
    }
    m_consumed += n;
  }
  uint32_t v = 0;
  // The lowest byte comes first: bytes 0x34, 0x12 give 0x1234.
  for (unsigned i = 0; i < n; ++i) {
    uint8_t b = 0;
    m_stream->ReadU8X(b);
    v |= uint32_t(b) << (8 * i);
  }
  // A payload the block does not hold: what was read is zeros, not values.
  if (m_stream->GetOverrunCount() != m_overrunsAtStart) {
    m_ok = false;
    return 0;
  }
  return v;
}

void cMeshChunkDecoder::SkipRest() {
  while (m_ok && m_consumed < m_length) Read(1);
}

void cMeshChunkDecoder::ReadHeader() {
  const uint32_t header = Read(1);
  // The top two header bits give the width of the length and the low six the method: 0x47 means a
  // 2-byte length and method 7.
  m_length = Read((header >> 6) + 1);
  m_valueIndex = 0;
  // Set after the length has been read, because from here on Read counts bytes against m_length.
  // The mask keeps the method at 63 or below, so it can never equal kNoHeader (0x40).
  m_method = uint8_t(header & 63);
  if (!m_ok) return;
  switch (m_method) {
    case 1:
      m_base = Read(4);
      break;
    case 8:
    case 9: {
      m_context = m_method == 8 ? m_range + _IFXBitStreamX::kStaticFull : 1;
      // Grown as bytes arrive, so a length beyond the block never sizes an allocation.
      try {
        while (m_ok && m_consumed < m_length) {
          const uint8_t b = uint8_t(Read(1));
          if (m_ok) m_payload.push_back(b);
        }
        // A failed decoder leaves m_payloadStream null; ReadValue checks m_ok before it uses that
        // pointer.
        if (!m_ok) return;
        m_payloadStream = std::make_unique<_IFXBitStreamX>(0);
      } catch (const std::bad_alloc&) {
        m_ok = false;
        return;
      }
      m_payloadStream->SetDataBlock(m_payload.data(), unsigned(m_payload.size()));
      break;
    }
    case 10:
      // Seeds the history so that GetBackValue(k) answers k before any value is decoded: with the
      // head at 0, k = 1 looks in slot 31, which holds 1.
      for (unsigned k = 0; k < 32; ++k) m_backValues[(0u - k) & 31] = k;
      for (int32_t& d : m_backDeltas) d = 1;
      m_valueHead = 0;
      m_deltaHead = 0;
      m_current = 0;
      m_repeatCount = 0;
      break;
    default:
      if (m_method > 10) {
        if (g_pContext) g_pContext->Message(nullptr, zqStr(kTextValueStreamMethod), unsigned(m_method));
        SkipRest();
      }
      break;
  }
}

// An even index reads a byte and answers its low half, the odd index after it answers the high
// half without reading: 0xB3 gives 3, then 11. Indexes must therefore go up one by one from an
// even number.
uint32_t cMeshChunkDecoder::Nibble(uint32_t index) {
  if ((index & 1) == 0) {
    m_nibbleByte = uint8_t(Read(1));
    return m_nibbleByte & 15u;
  }
  return uint32_t(m_nibbleByte) >> 4;
}

bool cMeshChunkDecoder::StartRun() {
  for (;;) {
    const uint32_t r = Read(1);
    if (!m_ok) return false;
    const uint8_t type = uint8_t((r >> 4) & 7);
    uint32_t count = (r & 15) + 1;
    // The short form holds counts 1 to 16 and the long form goes on from 17. 0x25 is type 2 with 6
    // values; 0x92, 0x05 is type 1 with 512 + 5 + 17 = 534 values.
    if (r & 0x80) count = ((r & 15) << 8) + Read(1) + 17;
    if (!m_ok) return false;
    if (type != 7) {
      m_runType = type;
      m_runCount = count;
      m_valueIndex = 0;
      return true;
    }
    // Type 7 is no run: its count is the byte width of a new m_base, which Read limits to 4. The
    // loop then goes on to the next run byte, and the base stays in force for later runs until
    // replaced.
    if (count > 4) {
      m_ok = false;
      return false;
    }
    m_base = Read(count);
  }
}

uint32_t cMeshChunkDecoder::RunValue() {
  // Here m_valueIndex counts within the run. It and m_runCount are both 0 after the header, so the
  // first value starts a run too.
  if (m_valueIndex == m_runCount && !StartRun()) return 0;
  const uint32_t index = m_valueIndex++;
  switch (m_runType) {
    case 0: return Read(4);
    case 1: return m_base + Nibble(index);
    case 2: return m_base + Read(1);
    case 3: return m_base + Read(2);
    case 4: return Read(2);
    case 5: return m_base;
    default: return Read(1);
  }
}

uint32_t cMeshChunkDecoder::ReadValue() {
  if (m_method == kNoHeader) ReadHeader();
  if (!m_ok) return 0;
  uint32_t v = 0;
  switch (m_method) {
    case 0: break;
    case 1: v = m_base; break;
    case 2: v = Nibble(m_valueIndex); break;
    case 3:
    case 4:
    case 5:
    case 6: v = Read(m_method - 2u); break;
    // Returns directly because RunValue advances m_valueIndex itself; the increment at the end
    // would count the value twice.
    case 7: return m_ok ? RunValue() : 0;
    case 8:
    case 9:
      // The range picks the narrowest coding that holds its values: 256 distinct values still fit
      // a byte, 257 need 16 bits.
      if (m_range <= 256) {
        uint8_t b = 0;
        m_payloadStream->ReadCompressedU8X(m_context, b);
        v = b;
      } else if (m_range <= 0x10000) {
        uint16_t w = 0;
        m_payloadStream->ReadCompressedU16X(m_context, w);
        v = w;
      } else {
        m_payloadStream->ReadCompressedU32X(m_context, v);
      }
      break;
    case 10: {
      // Each of three slots predicts from the value three places back, which for faces is the same
      // corner of the previous face. The slots start at 0xFFFFFFFF, so command byte 0x03 gives 0
      // by wrapping around.
      const unsigned slot = m_valueIndex % 3;
      if (!ReadUIC1Command(m_current, m_predictor[slot])) {
        m_ok = false;
        return 0;
      }
      m_predictor[slot] = m_current;
      v = m_current;
      break;
    }
    default: break;  // an unknown method: its payload is skipped, its values are 0
  }
  ++m_valueIndex;
  return m_ok ? v : 0;
}

// The low four bits of a command byte select the operation and the high four are its operand a. On
// false, value and both histories are unchanged.
bool cMeshChunkDecoder::ReadUIC1Command(uint32_t& value, uint32_t predictor) {
  const uint32_t previous = value;
  uint32_t next = previous;
  // A pending repeat takes no bytes from the payload. Its position is looked up anew each time,
  // after the previous result has entered the history.
  if (m_repeatCount > 0) {
    --m_repeatCount;
    next = GetBackValue(m_repeatPos);
  } else {
    const uint32_t c = Read(1);
    if (!m_ok) return false;
    const uint32_t a = c >> 4;
    switch (c & 15) {
      case 0: next = GetBackValue(a); break;
      // Bit 4 is the direction and the upper three bits the step less one: 0x51 adds 3, 0x41
      // subtracts 3.
      case 1: next = (c & 0x10) ? previous + (c >> 5) + 1 : previous - (c >> 5) - 1; break;
      case 2: return false;
      case 3: next = predictor + a + 1; break;
      case 4: next = predictor - a - 1; break;
      case 5: next = GetBackValue(a + 16); break;
      case 6: next = previous + uint32_t(GetBackDelta(a)); break;
      case 7: next = predictor + a + 17; break;
      case 8: next = predictor - a - 17; break;
      case 9: next = previous + 16 * Read(1) + a + 3; break;
      case 10: next = previous - (16 * Read(1) + a) - 3; break;
      case 11: next = 16 * Read(1) + a; break;
      case 12: next = 16 * Read(2) + a; break;
      case 13:
        // Two values from one byte, the second position counted after the first value was added.
        // With 10, 20, 30 as the newest values, 0x5D gives 20, then 10.
        next = GetBackValue(a >> 2);
        m_repeatPos = uint8_t(a & 3);
        m_repeatCount = 1;
        break;
      case 14:
        next = GetBackValue(0);
        m_repeatPos = 0;
        // Together with the value answered now this makes a + 3 equal values, 3 to 18 of them.
        m_repeatCount = a + 2;
        break;
      default: {
        static constexpr uint32_t kFixed[11] = {0, 1, 2, 3, 4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, 0xFFFFFF, 0xFFFFFFFFu};
        if (a <= 10) {
          next = kFixed[a];
        } else if (a == 11) {
          // Three bytes, lowest first; separate statements fix the order of the two reads.
          const uint32_t b = Read(1);
          next = b + (Read(2) << 8);
        } else if (a == 12) {
          next = Read(4);
        } else if (a == 13) {
          m_repeatPos = 0;
          // next keeps the previous value, so the command yields at least 37 equal values.
          m_repeatCount = Read(2) + 36;
        } else {
          return false;
        }
        break;
      }
    }
    // A failed Read gave 0 above, so stop before that false result enters the histories.
    if (!m_ok) return false;
  }
  AddBackValue(next);
  // Unsigned subtraction wraps, so a step from 5 to 3 gives 0xFFFFFFFE, which is stored as -2.
  const uint32_t diff = next - previous;
  // A signed difference that fits: neither 0 nor of magnitude 0x7FFFFFFF and above.
  if (next != previous && (diff < 0x7FFFFFFFu || diff > 0x80000001u)) AddBackDelta(int32_t(diff));
  value = next;
  return true;
}

void cMeshChunkDecoder::ReadFace(zq_FACE& face) {
  // Separate statements keep the corners in stream order; C++ does not fix the order in which call
  // arguments are evaluated.
  const uint32_t a = ReadValue();
  const uint32_t b = ReadValue();
  const uint32_t c = ReadValue();
  face.SetPoints(a, b, c);
}
