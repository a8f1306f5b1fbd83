// The bit stream against a plain decoder kept here: every step taken one bit or one count at a
// time, the way the coder is defined, with no table, window or shortcut. Many random streams
// (valid ones from the fixture encoder, garbage, stalled coders, streams read past their end,
// seeks and re-pointed data between coded reads) are read by both, and after every read the
// value, the position, the overruns, the bad codes and the adaptive tables must agree. A
// digest of each case, taken from the decoder these shortcuts replaced, pins the values too.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "import/bitstream/bitstream.h"
#include "tests/fixture/bitwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// --- the plain decoder ----------------------------------------------------------------------

class PlainTable {
 public:
  explicit PlainTable(uint32_t limit) : m_limit(limit < 0xFFFF ? limit : 0xFFFF), m_count(100, 0) {
    m_count[0] = 1;
  }
  uint32_t Freq(uint32_t s) const { return s < m_count.size() ? m_count[s] : 0; }
  uint32_t Cum(uint32_t s) const {
    uint32_t cum = 0;
    for (uint32_t i = 0; i < s && i < m_count.size(); ++i) cum += m_count[i];
    return cum;
  }
  uint32_t Total() const { return m_total; }
  uint32_t Slots() const { return uint32_t(m_count.size()); }
  // The last symbol whose cumulative count is at or below f.
  uint32_t FromFreq(uint32_t f) const {
    if (f >= Total()) return 0;
    uint32_t s = 0, cum = m_count[0];
    while (cum <= f) cum += m_count[++s];
    return s;
  }
  void Add(uint32_t s) {
    if (s >= 0x10000) return;
    if (m_total >= m_limit) {
      m_total = 1;
      for (uint32_t& c : m_count) m_total += c /= 2;
      ++m_count[0];
    }
    if (s >= m_count.size()) m_count.resize(s + 100, 0);
    ++m_count[s];
    ++m_total;
  }

 private:
  uint32_t m_limit;
  std::vector<uint32_t> m_count;
  uint32_t m_total = 1;
};

class PlainStream {
 public:
  static constexpr uint32_t kWordCap = 0x7FFFFFFF;

  explicit PlainStream(bool noCompression) : m_noCompression(noCompression) {}

  void SetData(const uint8_t* data, uint32_t bytes) {
    m_data = data;
    m_bytes = data ? bytes : 0;
    m_word = 0;
    m_offset = 0;
  }
  void Seek(uint32_t bit) {
    m_word = bit / 32;
    m_offset = bit % 32;
  }
  uint32_t Bits() const {
    const uint64_t at = At();
    return at > UINT32_MAX ? UINT32_MAX : uint32_t(at);
  }
  uint32_t Overruns() const { return m_overruns; }
  uint32_t BadCodes() const { return m_badCodes; }
  uint32_t Slots() const { return m_slots; }
  PlainTable* Table(uint32_t c) {
    if (c == 0 || c > 1024) return nullptr;
    if (c >= m_slots) m_slots = c + 37;
    auto& t = m_tables[c];
    if (!t) t = std::make_unique<PlainTable>(0x1FFF);
    return t.get();
  }

  uint64_t U8() { return Field(Byte()); }
  uint64_t U16() { return Field(RawU16()); }
  uint64_t U32() { return Field(RawU32()); }
  uint64_t U64() {
    const uint64_t lo = RawU32();
    return Field(lo | uint64_t(RawU32()) << 32);
  }
  uint64_t CU8(uint32_t c) { return Field(Coded(c, &PlainStream::Byte) & 0xFF); }
  uint64_t CU16(uint32_t c) { return Field(Coded(c, &PlainStream::RawU16) & 0xFFFF); }
  uint64_t CU32(uint32_t c) { return Field(Coded(c, &PlainStream::RawU32)); }

 private:
  uint64_t At() const { return uint64_t(m_word) * 32 + m_offset; }
  uint32_t BitAt(uint64_t p) const { return p / 8 < m_bytes ? (m_data[p / 8] >> (p % 8)) & 1 : 0; }
  void Advance(uint64_t n) {
    const uint64_t offset = m_offset + n;
    const uint64_t word = m_word + offset / 32;
    m_word = uint32_t(word > kWordCap ? kWordCap : word);
    m_offset = uint32_t(offset % 32);
  }
  // A field that ends past the data, or whose pending bits reach more than a word past it.
  uint64_t Field(uint64_t v) {
    const uint64_t end = uint64_t(m_bytes) * 8;
    if ((At() > end || At() + m_underflow > end + 32) && m_overruns != UINT32_MAX) ++m_overruns;
    return v;
  }

  uint32_t Code() {
    const uint64_t at = At();
    uint32_t code = BitAt(at);
    for (uint32_t i = 0; i < 15; ++i) code = code << 1 | BitAt(at + 1 + m_underflow + i);
    if (code < m_low || code > m_high) {
      ++m_badCodes;
      code = code < m_low ? m_low : m_high;
    }
    return code;
  }
  void Renormalise() {
    static const uint32_t readCount[16] = {4, 3, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    static const uint32_t notMask[5] = {0xFFFFFFFF, 0x7FFF7FFF, 0x3FFF3FFF, 0x1FFF1FFF, 0x0FFF0FFF};
    uint32_t w = m_low << 16 | m_high;
    uint32_t n = readCount[((m_low >> 12) ^ (m_high >> 12)) & 15];
    w = ((w & notMask[n]) << n) | ((1u << n) - 1);
    const uint32_t m = readCount[((w >> 12) ^ (w >> 28)) & 15];
    w = ((w & notMask[m]) << m) | ((1u << m) - 1);
    uint64_t consumed = n + m;
    while ((w & 0x80008000u) == 0 || (w & 0x80008000u) == 0x80008000u) {
      w = ((w & 0x7FFF7FFFu) << 1) | 1;
      ++consumed;
    }
    const uint32_t msb = w & 0x80008000u;
    if (consumed > 0) {
      consumed += m_underflow;
      m_underflow = 0;
    }
    while ((w & 0x40004000u) == 0x40000000u) {
      w = ((w & 0x3FFF3FFFu) << 1) | 1;
      ++m_underflow;
    }
    w |= msb;
    m_low = w >> 16;
    m_high = w & 0xFFFF;
    Advance(consumed);
  }
  uint32_t Static(uint32_t range) {
    const uint32_t code = Code();
    const uint32_t width = m_high - m_low + 1;
    const uint32_t s = ((code - m_low + 1) * range - 1) / width;
    const uint32_t low = m_low;
    m_high = low + (s + 1) * width / range - 1;
    m_low = low + s * width / range;
    Renormalise();
    return s + 1;
  }
  uint32_t Dynamic(PlainTable& t) {
    const uint32_t code = Code();
    const uint32_t total = t.Total();
    const uint32_t width = m_high - m_low + 1;
    const uint32_t f = ((code - m_low + 1) * total - 1) / width;
    const uint32_t s = t.FromFreq(f);
    const uint32_t cum = t.Cum(s), count = t.Freq(s);
    const uint32_t low = m_low;
    m_high = low + (cum + count) * width / total - 1;
    m_low = low + cum * width / total;
    t.Add(s);
    Renormalise();
    return s;
  }
  uint32_t Byte() {
    uint32_t v = 0;
    if (m_high == 0xFFFF && m_low == 0 && m_underflow == 0) {
      for (uint32_t i = 0; i < 8; ++i) v |= BitAt(At() + i) << i;
      Advance(8);
      return v;
    }
    const uint32_t s = Static(256) - 1;
    for (uint32_t i = 0; i < 8; ++i) v |= ((s >> i) & 1) << (7 - i);
    return v;
  }
  uint32_t RawU16() {
    const uint32_t lo = Byte();
    return lo | Byte() << 8;
  }
  uint32_t RawU32() {
    const uint32_t lo = RawU16();
    return lo | RawU16() << 16;
  }
  uint32_t Coded(uint32_t c, uint32_t (PlainStream::*raw)()) {
    if (m_noCompression || c == 0 || c >= 0x43FF) return (this->*raw)();
    if (c > 1024) return Static(c - 1024) - 1;
    PlainTable& t = *Table(c);
    const uint32_t s = Dynamic(t);
    if (s != 0) return s - 1;
    const uint32_t v = (this->*raw)();
    t.Add(v + 1);
    return v;
  }

  bool m_noCompression;
  const uint8_t* m_data = nullptr;
  uint32_t m_bytes = 0, m_word = 0, m_offset = 0;
  uint32_t m_low = 0, m_high = 0xFFFF, m_underflow = 0;
  uint32_t m_overruns = 0, m_badCodes = 0, m_slots = 0;
  std::unique_ptr<PlainTable> m_tables[1025];
};

// --- scripts of reads ---------------------------------------------------------------------

enum class Op { U8, U16, U32, U64, I32, F32, CU8, CU16, CU32, Seek, Repoint, Table };
struct Step {
  Op op;
  uint32_t arg;  // context, bit, buffer or table
};

// The same step on both; answers false (with a failure) when they differ.
class Pair {
 public:
  Pair(bool noCompression, std::vector<Bytes> buffers)
      : m_buffers(std::move(buffers)), m_fast(noCompression), m_plain(noCompression) {
    Point(0);
  }
  bool Run(const Step& s, size_t i, uint64_t& digest) {
    uint64_t got = 0, want = 0;
    switch (s.op) {
      case Op::U8: { uint8_t v; m_fast.ReadU8X(v); got = v; want = m_plain.U8(); break; }
      case Op::U16: { uint16_t v; m_fast.ReadU16X(v); got = v; want = m_plain.U16(); break; }
      case Op::U32: { uint32_t v; m_fast.ReadU32X(v); got = v; want = m_plain.U32(); break; }
      case Op::U64: { uint64_t v; m_fast.ReadU64X(v); got = v; want = m_plain.U64(); break; }
      case Op::I32: { int32_t v; m_fast.ReadI32X(v); got = uint32_t(v); want = m_plain.U32(); break; }
      case Op::F32: { float v; m_fast.ReadF32X(v); got = std::bit_cast<uint32_t>(v); want = m_plain.U32(); break; }
      case Op::CU8: { uint8_t v; m_fast.ReadCompressedU8X(s.arg, v); got = v; want = m_plain.CU8(s.arg); break; }
      case Op::CU16: { uint16_t v; m_fast.ReadCompressedU16X(s.arg, v); got = v; want = m_plain.CU16(s.arg); break; }
      case Op::CU32: { uint32_t v; m_fast.ReadCompressedU32X(s.arg, v); got = v; want = m_plain.CU32(s.arg); break; }
      case Op::Seek: m_fast.SeekToBitReadOnly(s.arg); m_plain.Seek(s.arg); break;
      case Op::Repoint: Point(s.arg % m_buffers.size()); break;
      case Op::Table: {
        IFXOSHistogramDynamic* h = nullptr;
        m_fast.GetContext(s.arg, h);
        PlainTable* t = m_plain.Table(s.arg);
        if ((h == nullptr) != (t == nullptr)) return Fail(i, "table presence");
        if (t) {
          got = uint64_t(h->GetTotalSymbolFreq()) << 32 | h->GetSymbolSlots();
          want = uint64_t(t->Total()) << 32 | t->Slots();
          for (uint32_t sym : {0u, 1u, 2u, 5u, 99u, 100u, 1000u, 65535u}) {
            if (h->GetSymbolFreq(sym) != t->Freq(sym)) return Fail(i, "count");
            if (h->GetCumSymbolFreq(sym) != t->Cum(sym)) return Fail(i, "cumulative count");
          }
        }
        break;
      }
    }
    uint32_t bits = 0;
    m_fast.GetBitCount(bits);
    if (got != want) return Fail(i, "value", got, want);
    if (bits != m_plain.Bits()) return Fail(i, "position", bits, m_plain.Bits());
    if (m_fast.GetOverrunCount() != m_plain.Overruns())
      return Fail(i, "overruns", m_fast.GetOverrunCount(), m_plain.Overruns());
    if (m_fast.GetBadCodeCount() != m_plain.BadCodes()) return Fail(i, "bad codes");
    if (m_fast.GetContextSlots() != m_plain.Slots()) return Fail(i, "context slots");
    for (uint64_t x : {got, uint64_t(bits), uint64_t(m_plain.Overruns())}) digest = (digest ^ x) * 0x100000001B3ull;
    return true;
  }

 private:
  void Point(size_t b) {
    const Bytes& d = m_buffers[b];
    m_fast.SetDataBlock(d.empty() ? nullptr : d.data(), unsigned(d.size()));
    m_plain.SetData(d.empty() ? nullptr : d.data(), uint32_t(d.size()));
  }
  static bool Fail(size_t i, const char* what, uint64_t got = 0, uint64_t want = 0) {
    ADD_FAILURE() << "step " << i << ": " << what << " differs (" << got << ", plain " << want << ")";
    return false;
  }
  std::vector<Bytes> m_buffers;
  _IFXBitStreamX m_fast;
  PlainStream m_plain;
};

const uint32_t kStatics[] = {1025,       1026,       1027,       1024 + 7,    1024 + 100,
                             1024 + 255, 1024 + 256, 1024 + 257, 1024 + 5000, 17406};
const uint32_t kRaws[] = {0, 17407, 0xFFFFFFFFu};

// A step with a context of the given kind (0 adaptive, 1 static, 2 raw, 3 uncoded field).
Step RandomRead(std::mt19937& rng, uint32_t kind, uint32_t adaptiveContexts) {
  const Op coded[] = {Op::CU8, Op::CU16, Op::CU32};
  const Op raw[] = {Op::U8, Op::U16, Op::U32, Op::U64, Op::I32, Op::F32};
  switch (kind) {
    case 0: return {coded[rng() % 3], uint32_t(1 + rng() % adaptiveContexts)};
    case 1: return {coded[rng() % 3], kStatics[rng() % 10]};
    case 2: return {coded[rng() % 3], kRaws[rng() % 3]};
    default: return {raw[rng() % 6], 0};
  }
}

// A value the encoder can write for the step: adaptive values mostly from a few small ones,
// some from `alphabet`, a few at the learning edges; or, with an alphabet of 0, values that
// climb one by one (from `step`), so that a table grows many times.
uint64_t RandomValue(std::mt19937& rng, const Step& s, uint32_t alphabet, uint32_t step) {
  const uint64_t mask = s.op == Op::CU8 || s.op == Op::U8 ? 0xFF : s.op == Op::CU16 || s.op == Op::U16 ? 0xFFFF
                        : s.op == Op::U64 ? ~0ull : 0xFFFFFFFF;
  const uint64_t any = uint64_t(rng()) << 32 | rng();
  if (s.op < Op::CU8 || s.arg == 0 || s.arg >= 0x43FF) return any & mask;
  if (s.arg > 1024) return (rng() % (s.arg - 1024)) & mask;
  if (alphabet == 0) return (step / 2) & mask;
  static const uint32_t edges[] = {0, 254, 255, 65534, 65535, 65536, 0xFFFFFFFE, 0xFFFFFFFF};
  const uint32_t r = rng() % 100;
  if (r < 70) return uint32_t(std::countr_zero(uint32_t(rng()) | 0x100u)) % alphabet & mask;  // 0 half the time
  if (r < 97) return (rng() % alphabet) & mask;
  return edges[rng() % 8] & mask;
}

void Write(u3dfix::BitWriter& w, const Step& s, uint64_t v) {
  switch (s.op) {
    case Op::U8: w.WriteU8(uint8_t(v)); break;
    case Op::U16: w.WriteU16(uint16_t(v)); break;
    case Op::U32: case Op::I32: case Op::F32: w.WriteU32(uint32_t(v)); break;
    case Op::U64: w.WriteU64(v); break;
    case Op::CU8: w.WriteCompressedU8(s.arg, uint8_t(v)); break;
    case Op::CU16: w.WriteCompressedU16(s.arg, uint16_t(v)); break;
    case Op::CU32: w.WriteCompressedU32(s.arg, uint32_t(v)); break;
    default: break;
  }
}

struct Script {
  bool noCompression = false;
  std::vector<Bytes> buffers;
  std::vector<Step> steps;
};

// A valid stream of `reads` values, read back with the steps that wrote it and then `past`
// reads more, past its end.
Script Valid(uint32_t seed, uint32_t reads, uint32_t past, uint32_t alphabet, uint32_t contexts, bool noCompression) {
  std::mt19937 rng(seed);
  Script s;
  s.noCompression = noCompression;
  u3dfix::BitWriter w(noCompression);
  for (uint32_t i = 0; i < reads + past; ++i) {
    const uint32_t r = rng() % 10;
    const Step step = RandomRead(rng, r < 5 ? 0 : r < 8 ? 1 : r < 9 ? 2 : 3, contexts);
    if (i < reads) Write(w, step, RandomValue(rng, step, alphabet, i));
    s.steps.push_back(step);
    if (i % 997 == 0) s.steps.push_back({Op::Table, uint32_t(1 + rng() % contexts)});
  }
  s.buffers.push_back(w.Finish());
  return s;
}

// Random bytes read with random steps, seeks anywhere in and past the data, and the data
// re-pointed (an empty block among the choices) while the coder is busy.
Script Garbage(uint32_t seed, uint32_t reads) {
  std::mt19937 rng(seed);
  Script s;
  for (uint32_t b = 0; b < 3; ++b) {
    Bytes d(b == 2 ? 0 : 1 + rng() % (b == 0 ? 1500 : 9));
    for (uint8_t& x : d) x = uint8_t(rng());
    s.buffers.push_back(d);
  }
  for (uint32_t i = 0; i < reads; ++i) {
    const uint32_t r = rng() % 100;
    if (r < 4)
      s.steps.push_back({Op::Seek, uint32_t(rng() % (s.buffers[0].size() * 8 + 96))});
    else if (r < 5)
      s.steps.push_back({Op::Seek, uint32_t(0xFFFFFFFFu - rng() % 64)});
    else if (r < 7)
      s.steps.push_back({Op::Repoint, uint32_t(rng() % 3)});
    else if (r < 8)
      s.steps.push_back({Op::Table, uint32_t(rng() % 1100)});
    else
      s.steps.push_back(RandomRead(rng, r < 50 ? 0 : r < 80 ? 1 : r < 88 ? 2 : 3, 6));
  }
  return s;
}

// A busy coder re-pointed at data whose rest is a 1 and zeros (or nothing at all), so that
// reads straddle the middle of the range and only pile up pending bits, far past the end.
Script Stalled(uint32_t seed) {
  std::mt19937 rng(seed);
  Script s = Valid(seed, 40, 0, 20, 3, false);
  s.buffers.push_back({0x80});
  s.buffers.push_back({0x00, 0x00, 0x01});
  s.steps.push_back({Op::Repoint, uint32_t(1 + rng() % 2)});
  s.steps.push_back({Op::Seek, uint32_t(rng() % 8)});
  for (uint32_t i = 0; i < 3000; ++i) s.steps.push_back(RandomRead(rng, rng() % 4, 3));
  return s;
}

uint64_t RunScript(const Script& sc) {
  Pair p(sc.noCompression, sc.buffers);
  uint64_t digest = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < sc.steps.size(); ++i)
    if (!p.Run(sc.steps[i], i, digest)) return 0;
  return digest;
}

TEST(BitStreamReference, EveryReadAgreesWithThePlainDecoder) {
  struct Case {
    const char* name;
    Script script;
    uint64_t digest;  // of the values, positions and overruns, recorded from the first decoder;
                      // the streams come from std::mt19937 alone, the same everywhere
  };
  const Case cases[] = {
      {"valid, small alphabets", Valid(1, 40000, 200, 12, 6, false), 0xd7ab0ebdbd831153ull},
      {"valid, wide alphabet", Valid(2, 20000, 50, 3000, 2, false), 0xadcbf27d1a061a0dull},
      {"valid, climbing values", Valid(9, 30000, 50, 0, 1, false), 0x2b92213742a582ebull},
      {"valid, large values", Valid(3, 6000, 50, 65536, 3, false), 0xba416394a461a6c2ull},
      {"valid, no compression", Valid(4, 5000, 50, 40, 4, true), 0xc380906e61350996ull},
      {"garbage 1", Garbage(5, 8000), 0x13ae0abb0ae1b325ull},
      {"garbage 2", Garbage(6, 8000), 0x12300491ac6b18f7ull},
      {"stalled 1", Stalled(7), 0x5ebab97bcabc2bc8ull},
      {"stalled 2", Stalled(8), 0x576e16f94f740085ull},
  };
  // Raw bytes through the busy coder count leading zeros in one step where the processor
  // can, else by a bit scan: both ways.
  const bool counts = _IFXBitStreamX::s_bCountLeadingZeros;
  for (const bool zeros : {counts, false}) {
    _IFXBitStreamX::s_bCountLeadingZeros = zeros;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const uint64_t digest = RunScript(c.script);
      ASSERT_NE(digest, 0u);
      EXPECT_EQ(digest, c.digest) << std::hex << "0x" << digest;
    }
  }
  _IFXBitStreamX::s_bCountLeadingZeros = counts;
}

// Many short random streams, each a few dozen reads of mixed kinds, so that every pairing of
// coder state and read kind meets the end of the data at every bit offset.
TEST(BitStreamReference, ShortStreamsAtEveryEnd) {
  std::mt19937 rng(12);
  for (uint32_t round = 0; round < 3000; ++round) {
    Script s = round % 2 ? Valid(100 + round, rng() % 24, 10, 30, 3, false) : Garbage(100 + round, 40);
    ASSERT_NE(RunScript(s), 0u) << "round " << round;
  }
}

}  // namespace
