// The bit-stream decoder: literal bit layouts, hand-computed coded streams, round trips
// through the fixture encoder over every context kind, and hostile input.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "import/bitstream/bitstream.h"
#include "tests/fixture/bitwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A stream over its own copy of the bytes.
struct Stream {
  explicit Stream(Bytes b, unsigned char noCompression = 0) : bytes(std::move(b)), bs(noCompression) {
    bs.SetDataBlock(bytes.data(), unsigned(bytes.size()));
  }
  uint32_t Bits() const {
    uint32_t bits;
    bs.GetBitCount(bits);
    return bits;
  }
  uint32_t U32(unsigned context) {
    uint32_t v;
    bs.ReadCompressedU32X(context, v);
    return v;
  }
  Bytes bytes;
  _IFXBitStreamX bs;
};

// --- raw bits -------------------------------------------------------------------------------

TEST(BitStreamRaw, FieldsAreLittleEndianFromAnIdleCoder) {
  Stream a({0xA5, 0x01});
  uint8_t u8;
  a.bs.ReadU8X(u8);
  EXPECT_EQ(u8, 0xA5);
  a.bs.ReadU8X(u8);
  EXPECT_EQ(u8, 0x01);

  Stream b({0xA5, 0x01});
  uint16_t u16;
  b.bs.ReadU16X(u16);
  EXPECT_EQ(u16, 0x01A5);

  Stream c({0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A, 0x00, 0x00, 0x80, 0x3F, 0xFE, 0xFF, 0xFF, 0xFF});
  uint64_t u64;
  float f;
  int32_t i;
  c.bs.ReadU64X(u64);
  c.bs.ReadF32X(f);
  c.bs.ReadI32X(i);
  EXPECT_EQ(u64, 0x9ABCDEF012345678ull);
  EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(i, -2);
  EXPECT_EQ(c.Bits(), 128u);
  EXPECT_EQ(c.bs.GetOverrunCount(), 0u);
}

// A static context of range 2 from an idle coder takes exactly one bit and leaves the coder
// idle, so 25 such reads put the next raw byte at bit 25, across the first word boundary.
// Byte 3 = 0xA6 (bits 1..7: 1,1,0,0,1,0,1) and byte 4 = 0x03 (bit 0: 1) give 0xD3; the byte
// after takes byte 4's bits 1..7 and one bit past the end: 0x01, and counts one overrun.
TEST(BitStreamRaw, BitsCrossWordsAndTheFiveByteEnd) {
  const Bytes bytes = {0x5A, 0x0F, 0x80, 0xA6, 0x03};
  Stream s(bytes);
  for (uint32_t k = 0; k < 25; ++k) EXPECT_EQ(s.U32(1026), (bytes[k / 8] >> (k % 8)) & 1u) << "bit " << k;
  uint8_t v;
  s.bs.ReadU8X(v);
  EXPECT_EQ(v, 0xD3);
  EXPECT_EQ(s.bs.GetOverrunCount(), 0u);
  s.bs.ReadU8X(v);
  EXPECT_EQ(v, 0x01);
  EXPECT_EQ(s.Bits(), 41u);
  EXPECT_EQ(s.bs.GetOverrunCount(), 1u);

  // Seeking: bits 32 to 39 are the fifth byte, everything after reads as 0.
  s.bs.SeekToBitReadOnly(32);
  s.bs.ReadU8X(v);
  EXPECT_EQ(v, 0x03);
  s.bs.SeekToBitReadOnly(40);
  s.bs.ReadU8X(v);
  EXPECT_EQ(v, 0);
  s.bs.SeekToBitReadOnly(0xFFFFFFF0u);
  uint64_t far;
  s.bs.ReadU64X(far);
  EXPECT_EQ(far, 0u);
  EXPECT_EQ(s.bs.GetOverrunCount(), 3u);
}

// Contexts 0 and 17407 and above, and every context of a stream without compression, read
// raw values, make no adaptive table and never touch the coder.
TEST(BitStreamRaw, RawContextsAndTheNoCompressionFlag) {
  struct Case {
    unsigned context;
    unsigned char noCompression;
  };
  const Case cases[] = {{0, 0}, {17407, 0}, {0xFFFFFFFFu, 0}, {1, 1}, {1024, 1}, {1025, 1}, {17406, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context);
    Stream s({0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0xEF}, c.noCompression);
    uint32_t u32;
    uint16_t u16;
    uint8_t u8;
    s.bs.ReadCompressedU32X(c.context, u32);
    s.bs.ReadCompressedU16X(c.context, u16);
    s.bs.ReadCompressedU8X(c.context, u8);
    EXPECT_EQ(u32, 0x12345678u);
    EXPECT_EQ(u16, 0xABCD);
    EXPECT_EQ(u8, 0xEF);
    EXPECT_EQ(s.Bits(), 56u);
    EXPECT_EQ(s.bs.GetContextSlots(), 0u);
  }
}

// --- coded values, worked out by hand ---------------------------------------------------------

// A raw byte through the busy coder divides (offset * 256 + 255) by the width; where the
// width is an odd number up to 256 shifted, it takes a shift and a reciprocal instead. Every
// such width from 1 to 65536, with every offset below it, against the division.
TEST(BitStreamCoded, ByteQuotientIsTheDivisionByEveryWidthItServes) {
  uint64_t checked = 0;
  for (uint32_t odd = 1; odd <= 255; odd += 2) {
    for (uint32_t zeros = 0; (odd << zeros) <= 0x10000; ++zeros) {
      const uint32_t width = odd << zeros;
      for (uint32_t offset = 0; offset < width; ++offset) {
        const uint32_t n = offset << 8 | 0xFF;
        if (_IFXBitStreamX::ByteQuotient(n >> zeros, odd) != n / width)
          FAIL() << "width " << width << ", offset " << offset;
      }
      checked += width;
    }
  }
  EXPECT_GT(checked, 10'000'000u);
  // After a field's first byte the width is a byte's part, odd or even, shifted: every part
  // with every number its offsets can make.
  for (uint32_t d = 1; d <= 256; ++d)
    for (uint32_t m = 0; m < 256 * d + 256; ++m)
      if (_IFXBitStreamX::ByteQuotient(m, d) != m / d) FAIL() << m << " / " << d;
  // A part of 256 (range 256 over the whole width) and the largest numbers it could see.
  for (uint32_t m : {0u, 255u, 256u, 0xFFFFFFu - 256u, 0xFFFFFFu})
    EXPECT_EQ(_IFXBitStreamX::ByteQuotient(m, 256), m / 256) << m;
  for (uint32_t m = 0xFFFFFFu - 4096u; m <= 0xFFFFFFu; ++m)
    for (uint32_t d : {3u, 7u, 127u, 129u, 251u, 255u})
      ASSERT_EQ(_IFXBitStreamX::ByteQuotient(m, d), m / d) << m << " / " << d;
}

// A static decode divides by its range as a product with the range's reciprocal. The product
// can only come out too high, and within the numbers of one quotient most at the last, just
// below the next multiple: those, and the multiples themselves, for every range and every
// quotient a width of 65536 reaches, are exact.
TEST(BitStreamCoded, StaticQuotientIsTheDivisionByEveryRange) {
  for (uint32_t r = 1; r <= 16382; ++r) {
    auto exact = [r](uint32_t q) {
      const uint32_t x = q * r;
      return _IFXBitStreamX::StaticQuotient(x - 1, r) == q - 1 && _IFXBitStreamX::StaticQuotient(x, r) == q;
    };
    const uint32_t step = r <= 64 ? 1 : 257;  // every quotient of the small ranges, a sample above
    for (uint32_t q = 1; q <= 65536; q += step)
      if (!exact(q)) FAIL() << "range " << r << ", quotient " << q;
    ASSERT_TRUE(exact(65536)) << "range " << r;
    for (uint32_t x : {0u, 1u, r - 1, r * 65536 - r, r * 65536 - 1, r * 65536})
      ASSERT_EQ(_IFXBitStreamX::StaticQuotient(x, r), x / r) << "range " << r << ", " << x;
  }
}

TEST(BitStreamCoded, StaticRangeOneTakesNoBits) {
  Stream s({0xA5});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.U32(1025), 0u);
  EXPECT_EQ(s.Bits(), 0u);
  uint8_t v;
  s.bs.ReadU8X(v);  // still idle: straight bits
  EXPECT_EQ(v, 0xA5);
}

// Values 1 then 2 in the static context of range 3 (context 1027).
// Encoding: [0, FFFF] -> value 1 is [0 + 65536*1/3, 0 + 65536*2/3 - 1] = [5555, AAA9]; the
// leading bits differ, 01../10.. straddle the middle: one underflow, [2AAA, D553]. Width
// 43690 -> value 2 is [2AAA + 43690*2/3, 2AAA + 43690 - 1] = [9C70, D553]: leading 1 agrees,
// emit 1 and the pending underflow bit 0, giving [38E0, AAA7]. Flush: low < 4000, so emit 0
// and one 1. Bits 1,0,0,1: the single byte 0x09.
// Decoding: code = 1 then bits 1..15 = 0x9000: ((0x9000 + 1) * 3 - 1) / 65536 = 1. Then code
// = bit 0, skip the underflow bit, bits 2..16 = 0xA000: ((0xA000 - 0x2AAA + 1) * 3 - 1) /
// 43690 = 2; the renormalisation consumes the two bits emitted.
TEST(BitStreamCoded, HandComputedStaticStream) {
  Stream s({0x09});
  EXPECT_EQ(s.U32(1027), 1u);
  EXPECT_EQ(s.Bits(), 0u);  // the underflow bit is still pending
  EXPECT_EQ(s.U32(1027), 2u);
  EXPECT_EQ(s.Bits(), 2u);
  EXPECT_EQ(s.bs.GetOverrunCount(), 0u);

  u3dfix::BitWriter w;
  w.WriteCompressedU32(1027, 1);
  w.WriteCompressedU32(1027, 2);
  EXPECT_EQ(w.Finish(), Bytes{0x09});
}

// Value 5 twice in a fresh adaptive context. The table knows only the escape (total 1), whose
// interval is the whole range: nothing is emitted and the coder stays idle, so the raw U32
// follows as plain bytes 05 00 00 00; the table learns the escape and symbol 6. Second time:
// counts {0: 2, 6: 1}, symbol 6 is [65536*2/3, 65535] = [AAAA, FFFF]: emit 1, giving
// [5554, FFFF]; flush: low >= 4000, emit 1 and one 0. Bits 1,1,0 make the fifth byte 0x03.
TEST(BitStreamCoded, HandComputedAdaptiveEscapeThenLearntValue) {
  Stream s({0x05, 0x00, 0x00, 0x00, 0x03});
  EXPECT_EQ(s.U32(1), 5u);
  EXPECT_EQ(s.Bits(), 32u);
  EXPECT_EQ(s.U32(1), 5u);
  EXPECT_EQ(s.Bits(), 33u);
  IFXOSHistogramDynamic* h;
  s.bs.GetContext(1, h);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->GetSymbolFreq(0), 2u);
  EXPECT_EQ(h->GetSymbolFreq(6), 2u);
  EXPECT_EQ(h->GetTotalSymbolFreq(), 4u);

  u3dfix::BitWriter w;
  w.WriteCompressedU32(1, 5);
  w.WriteCompressedU32(1, 5);
  EXPECT_EQ(w.Finish(), (Bytes{0x05, 0x00, 0x00, 0x00, 0x03}));
}

// An escaped 0xFFFF would be symbol 0x10000, which a table never learns: both reads escape.
TEST(BitStreamCoded, EscapedU16OfFFFFIsNotLearnt) {
  Stream s({0xFF, 0xFF, 0xFF, 0xFF});
  uint16_t v;
  for (int i = 0; i < 2; ++i) {
    s.bs.ReadCompressedU16X(7, v);
    EXPECT_EQ(v, 0xFFFF);
  }
  IFXOSHistogramDynamic* h;
  s.bs.GetContext(7, h);
  EXPECT_EQ(h->GetTotalSymbolFreq(), 3u);  // the initial escape and two escapes
  EXPECT_EQ(h->GetSymbolSlots(), 100u);
}

// --- round trips through the fixture encoder --------------------------------------------------

enum class Op { U8, U16, U32, U64, F32, CU8, CU16, CU32 };
struct Item {
  Op op;
  unsigned context;
  uint64_t value;
};

void WriteItem(u3dfix::BitWriter& w, const Item& it) {
  switch (it.op) {
    case Op::U8: w.WriteU8(uint8_t(it.value)); break;
    case Op::U16: w.WriteU16(uint16_t(it.value)); break;
    case Op::U32: w.WriteU32(uint32_t(it.value)); break;
    case Op::U64: w.WriteU64(it.value); break;
    case Op::F32: {
      float f;
      const uint32_t bits = uint32_t(it.value);
      std::memcpy(&f, &bits, 4);
      w.WriteF32(f);
      break;
    }
    case Op::CU8: w.WriteCompressedU8(it.context, uint8_t(it.value)); break;
    case Op::CU16: w.WriteCompressedU16(it.context, uint16_t(it.value)); break;
    case Op::CU32: w.WriteCompressedU32(it.context, uint32_t(it.value)); break;
  }
}

uint64_t ReadItem(_IFXBitStreamX& bs, const Item& it) {
  switch (it.op) {
    case Op::U8: { uint8_t v; bs.ReadU8X(v); return v; }
    case Op::U16: { uint16_t v; bs.ReadU16X(v); return v; }
    case Op::U32: { uint32_t v; bs.ReadU32X(v); return v; }
    case Op::U64: { uint64_t v; bs.ReadU64X(v); return v; }
    case Op::F32: { float v; bs.ReadF32X(v); uint32_t b; std::memcpy(&b, &v, 4); return b; }
    case Op::CU8: { uint8_t v; bs.ReadCompressedU8X(it.context, v); return v; }
    case Op::CU16: { uint16_t v; bs.ReadCompressedU16X(it.context, v); return v; }
    case Op::CU32: { uint32_t v; bs.ReadCompressedU32X(it.context, v); return v; }
  }
  return 0;
}

void ExpectRoundTrip(const std::vector<Item>& items, bool noCompression = false) {
  u3dfix::BitWriter w(noCompression);
  for (const Item& it : items) WriteItem(w, it);
  const uint64_t emitted = w.BitCount();
  Stream s(w.Finish(), noCompression);
  size_t wrong = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const uint64_t got = ReadItem(s.bs, items[i]);
    if (got != items[i].value && wrong++ < 5)
      ADD_FAILURE() << "item " << i << " context " << items[i].context << ": got " << got << ", wrote "
                    << items[i].value;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(s.bs.GetOverrunCount(), 0u);
  EXPECT_EQ(s.bs.GetBadCodeCount(), 0u);
  // The decoder consumes exactly the bits the encoder emitted, pending underflow aside.
  EXPECT_EQ(s.Bits(), emitted);
}

// Values for an adaptive context: mostly a few small values, some from a wide alphabet that
// makes the table grow, and the values at the learning limits.
uint32_t AdaptiveValue(std::mt19937& rng, uint32_t alphabet) {
  static const uint32_t edges[] = {0, 65533, 65534, 65535, 65536, 0x7FFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
  const uint32_t r = rng() % 100;
  if (r < 60) return std::geometric_distribution<uint32_t>(0.3)(rng) % alphabet;
  if (r < 97) return rng() % alphabet;
  return edges[rng() % 8];
}

TEST(BitStreamRoundTrip, MixedContextKindsAndRawFields) {
  const unsigned statics[] = {1025, 1026, 1027, 1024 + 100, 1024 + 255, 1024 + 256, 1024 + 257, 17406};
  const unsigned adaptives[] = {1, 2, 77, 1023, 1024};
  const unsigned raws[] = {0, 17407, 0x80000000u};
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::vector<Item> items;
    for (int i = 0; i < 60000; ++i) {
      const uint32_t kind = rng() % 10;
      const Op coded[] = {Op::CU8, Op::CU16, Op::CU32};
      const Op op = coded[rng() % 3];
      const uint64_t mask = op == Op::CU8 ? 0xFF : op == Op::CU16 ? 0xFFFF : 0xFFFFFFFF;
      if (kind < 5) {
        const unsigned c = adaptives[rng() % 5];
        items.push_back({op, c, AdaptiveValue(rng, c == 2 ? 3000 : 40) & mask});
      } else if (kind < 8) {
        const unsigned c = statics[rng() % 8];
        items.push_back({op, c, (rng() % (c - 1024)) & mask});
      } else if (kind < 9) {
        items.push_back({op, raws[rng() % 3], rng() & mask});
      } else {
        const Op rawOps[] = {Op::U8, Op::U16, Op::U32, Op::U64, Op::F32};
        const uint64_t v = uint64_t(rng()) << 32 | rng();
        const Op r = rawOps[rng() % 5];
        items.push_back({r, 0, r == Op::U8 ? v & 0xFF : r == Op::U16 ? v & 0xFFFF : r == Op::U64 ? v : v & 0xFFFFFFFF});
      }
    }
    ExpectRoundTrip(items);
  }
}

// One adaptive context driven through growth to the top of the 16-bit symbols and through
// many halvings, with values that repeat enough to be decoded from the table.
TEST(BitStreamRoundTrip, AdaptiveTableGrowthAndHalving) {
  std::mt19937 rng(9);
  std::vector<Item> items;
  for (int i = 0; i < 100000; ++i) {
    const uint32_t r = rng() % 10;
    const uint32_t v = r < 7 ? rng() % 8 : r < 9 ? rng() % 600 : 65000 + rng() % 600;
    items.push_back({Op::CU32, 5, v});
  }
  ExpectRoundTrip(items);
}

// Long runs of one symbol push the coder into long chains of pending underflow bits.
TEST(BitStreamRoundTrip, SkewedRunsAndUnderflowChains) {
  std::mt19937 rng(4);
  std::vector<Item> items;
  for (int i = 0; i < 50000; ++i) {
    if (rng() % 50 == 0)
      items.push_back({Op::CU32, 1024 + 3, 1});
    else
      items.push_back({Op::CU32, 3, rng() % 1000 == 0 ? 1u : 0u});
    if (rng() % 500 == 0) items.push_back({Op::U8, 0, rng() & 0xFF});
  }
  ExpectRoundTrip(items);
}

TEST(BitStreamRoundTrip, NoCompressionWritesEverythingRaw) {
  std::mt19937 rng(5);
  std::vector<Item> items;
  for (int i = 0; i < 5000; ++i) items.push_back({Op::CU32, unsigned(1 + rng() % 20000), rng()});
  u3dfix::BitWriter w(true);
  for (const Item& it : items) WriteItem(w, it);
  EXPECT_EQ(w.Finish().size(), items.size() * 4);
  ExpectRoundTrip(items, true);
}

TEST(BitStreamWriter, RefusesValuesOutsideAStaticRange) {
  u3dfix::BitWriter w;
  EXPECT_THROW(w.WriteCompressedU32(1024 + 10, 10), std::invalid_argument);
  w.Finish();
  EXPECT_THROW(w.WriteU8(1), std::logic_error);
}

// --- hostile input ----------------------------------------------------------------------------

// Reads from an empty block answer 0 and count, so a loop driven by a count from the file
// can stop instead of running to that count.
TEST(BitStreamHostile, ReadsPastTheEndAnswerZeroAndCount) {
  _IFXBitStreamX bs;
  bs.SetDataBlock(nullptr, 0);
  uint32_t v = 1;
  bs.ReadU32X(v);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(bs.GetOverrunCount(), 1u);

  const uint32_t fileCount = 0xFFFFFFFFu;
  uint32_t done = 0;
  Bytes four = {1, 2, 3, 4};
  _IFXBitStreamX bs2;
  bs2.SetDataBlock(four.data(), 4);
  for (uint32_t i = 0; i < fileCount && !bs2.IsOverrun(); ++i) {
    bs2.ReadCompressedU32X(1024 + 1000, v);
    ++done;
  }
  EXPECT_LT(done, 10u);
}

// Only adaptive context numbers reach the table array: a number from the file can never size
// an allocation.
TEST(BitStreamHostile, OnlyAdaptiveContextsMakeTables) {
  _IFXBitStreamX bs;
  IFXOSHistogramDynamic* h = reinterpret_cast<IFXOSHistogramDynamic*>(1);
  for (unsigned c : {0u, 1025u, 17407u, 0xFFFFFFDBu, 0xFFFFFFFFu}) {
    bs.GetContext(c, h);
    EXPECT_EQ(h, nullptr) << c;
  }
  EXPECT_EQ(bs.GetContextSlots(), 0u);
  bs.GetContext(1024, h);
  EXPECT_NE(h, nullptr);
  EXPECT_EQ(bs.GetContextSlots(), 1024u + 37u);
}

// Random bytes decoded with random contexts, with seeks and re-pointed data in the middle of
// coded reads (which leave the code outside the coder's range): static values stay in range,
// nothing reads outside the block, and the coder's range never becomes empty (a division by
// zero would stop the test under the sanitizers).
TEST(BitStreamHostile, GarbageNeverBreaksTheCoder) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    Bytes data(1 + rng() % 64);
    for (uint8_t& b : data) b = uint8_t(rng());
    Bytes other(1 + rng() % 8);
    for (uint8_t& b : other) b = uint8_t(rng());
    _IFXBitStreamX bs;
    bs.SetDataBlock(data.data(), unsigned(data.size()));
    for (int i = 0; i < 3000; ++i) {
      const uint32_t r = rng() % 100;
      uint32_t v;
      if (r < 40) {
        const unsigned c = 1 + rng() % 1024;
        bs.ReadCompressedU32X(c, v);
      } else if (r < 80) {
        const unsigned range = 1 + rng() % 16382;
        bs.ReadCompressedU32X(1024 + range, v);
        ASSERT_LT(v, range);
      } else if (r < 90) {
        uint8_t b;
        bs.ReadU8X(b);
      } else if (r < 97) {
        bs.SeekToBitReadOnly(rng() % (data.size() * 8 + 64));
      } else if (r < 99) {
        bs.SetDataBlock(other.data(), unsigned(other.size()));
      } else {
        bs.SetDataBlock(data.data(), unsigned(data.size()));
      }
    }
  }
}

// --- adaptive tables ----------------------------------------------------------------------

TEST(Histogram, NewTableAndFirstSymbols) {
  IFXOSHistogramDynamic h(0x1FFF);
  EXPECT_EQ(h.GetTotalSymbolFreq(), 1u);
  EXPECT_EQ(h.GetSymbolFromFreq(0), 0u);
  EXPECT_EQ(h.GetCumSymbolFreq(1), 1u);
  EXPECT_EQ(h.GetSymbolFreq(100), 0u);  // n = 100 slots

  h.AddSymbol(5);
  EXPECT_EQ(h.GetSymbolFreq(0), 1u);
  EXPECT_EQ(h.GetSymbolFreq(5), 1u);
  EXPECT_EQ(h.GetTotalSymbolFreq(), 2u);
  EXPECT_EQ(h.GetSymbolFromFreq(1), 5u);
  EXPECT_EQ(h.GetSymbolFromFreq(2), 0u);  // at the total

  h.AddSymbol(65536);
  EXPECT_EQ(h.GetTotalSymbolFreq(), 2u);

  h.AddSymbol(250);  // grows to 350 slots, keeping the counts
  EXPECT_EQ(h.GetSymbolSlots(), 350u);
  EXPECT_EQ(h.GetSymbolFreq(5), 1u);
  EXPECT_EQ(h.GetSymbolFreq(250), 1u);
  EXPECT_EQ(h.GetCumSymbolFreq(250), 2u);
  EXPECT_EQ(h.GetCumSymbolFreq(351), 3u);
  EXPECT_EQ(h.GetSymbolFromFreq(2), 250u);
}

// At a total of 8191 the next add halves first: counts of 1 vanish, the escape keeps 1 plus
// its halved count.
TEST(Histogram, HalvesWhenTheTotalReachesTheLimit) {
  IFXOSHistogramDynamic h(0x1FFF);
  for (int i = 0; i < 4; ++i) h.AddSymbol(0);  // escape: 5
  h.AddSymbol(9);                              // 1
  for (int i = 0; i < 8191 - 6; ++i) h.AddSymbol(3);
  ASSERT_EQ(h.GetTotalSymbolFreq(), 8191u);
  h.AddSymbol(40);
  EXPECT_EQ(h.GetSymbolFreq(0), 5u / 2 + 1);
  EXPECT_EQ(h.GetSymbolFreq(9), 0u);
  EXPECT_EQ(h.GetSymbolFreq(3), (8191u - 6) / 2);
  EXPECT_EQ(h.GetSymbolFreq(40), 1u);
  EXPECT_EQ(h.GetTotalSymbolFreq(), 3u + (8191u - 6) / 2 + 1);
  EXPECT_EQ(h.GetCumSymbolFreq(4), 3u + (8191u - 6) / 2);
}

// The grouped sums and the search against plain counts, over tables of every shape the
// decoder meets: sparse, dense, grown once or step by step, halved.
TEST(Histogram, SearchAgreesWithPlainCounts) {
  std::mt19937 rng(3);
  for (int round = 0; round < 30; ++round) {
    IFXOSHistogramDynamic h(0x1FFF);
    std::vector<uint32_t> plain(1, 1);
    uint32_t total = 1;
    const uint32_t alphabet = round % 3 == 1 ? 20 : 3000;
    for (int i = 0; i < 3000 + round * 700; ++i) {
      // every third round the symbols climb, so that the table grows many times
      const uint32_t s = round % 3 == 2 ? uint32_t(i / 3) % alphabet : rng() % alphabet;
      // the same add on the plain counts
      if (total >= 0x1FFF) {
        total = 1;
        for (uint32_t& c : plain) total += c /= 2;
        ++plain[0];
      }
      ++total;
      if (s >= plain.size()) plain.resize(s + 1, 0);
      ++plain[s];
      h.AddSymbol(s);
    }
    uint32_t cum = 0;
    for (uint32_t s = 0; s < plain.size(); ++s) {
      ASSERT_EQ(h.GetCumSymbolFreq(s), cum) << s;
      ASSERT_EQ(h.GetSymbolFreq(s), plain[s]) << s;
      for (uint32_t f = cum; f < cum + plain[s]; ++f) ASSERT_EQ(h.GetSymbolFromFreq(f), s) << f;
      cum += plain[s];
    }
    EXPECT_EQ(h.GetTotalSymbolFreq(), cum);
    EXPECT_EQ(h.GetSymbolFromFreq(cum), 0u);
    EXPECT_EQ(h.GetCumSymbolFreq(h.GetSymbolSlots() + 5), cum);
  }
}

// Decode against the division it replaces: at every edge of every symbol's part, for widths
// from the narrowest to the whole range, on tables of each kind the decoder keeps (the escape
// alone, a few symbols with one halved to 0, a total at the limit, a scanned alphabet and a
// tree). After each decode both count the symbol, so the tables move on as a stream's do.
TEST(Histogram, DecodeGivesTheBoundsOfTheDividedCounts) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> adds;  // symbol, times
  };
  const Case cases[] = {
      {"escape only", {}},
      {"one value", {{1, 3}}},
      {"three values", {{1, 5}, {2, 3}, {3, 7}}},
      {"three values, one halved away", {{1, 2}, {2, 1}, {3, 5}, {1, 8191 - 9}, {3, 1}}},
      {"three values at the limit", {{1, 3000}, {2, 2}, {3, 5188}}},
      {"five symbols", {{4, 2}, {1, 7}, {2, 1}, {3, 30}}},
      {"nine symbols", {{8, 3}, {1, 60}, {5, 2}, {2, 9}}},
      {"sixteen values, as a four-bit sign", {{1, 900}, {16, 3}, {9, 41}, {5, 2}, {12, 700}, {2, 1}, {7, 88}}},
      {"sixteen values at the limit, some halved away",
       {{16, 5}, {3, 2}, {8, 1}, {11, 4}, {1, 8191 - 13}, {16, 1}, {12, 1}}},
      {"one value above the vector's", {{17, 4}, {16, 6}, {1, 3}}},
      {"a scanned alphabet", {{5, 9}, {17, 300}, {1, 40}, {30, 1}}},
      {"a tree", {{700, 3}, {2, 1000}, {2999, 8}, {64, 5000}}},
  };
  const uint32_t widths[] = {1, 3, 257, 0x4001, 0x8000, 0xC001, 0xFFFF, 0x10000};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IFXOSHistogramDynamic h(0x1FFF);
    std::vector<uint32_t> plain(1, 1);
    auto add = [&](uint32_t s) {
      uint32_t total = 0;
      for (uint32_t n : plain) total += n;
      if (total >= 0x1FFF) {
        for (uint32_t& n : plain) n /= 2;
        ++plain[0];
      }
      if (s >= plain.size()) plain.resize(s + 1, 0);
      ++plain[s];
    };
    for (const auto& [symbol, times] : c.adds)
      for (uint32_t i = 0; i < times; ++i) {
        h.AddSymbol(symbol);
        add(symbol);
      }
    for (uint32_t width : widths) {
      SCOPED_TRACE(width);
      for (uint32_t edge = 0; edge < plain.size(); ++edge) {
        for (uint32_t side = 0; side < 2; ++side) {
          // Just below and at the bound of symbol `edge`, as the table stands now.
          const uint32_t total = std::accumulate(plain.begin(), plain.end(), 0u);
          const uint32_t cum = std::accumulate(plain.begin(), plain.begin() + edge, 0u);
          const uint32_t offset = uint32_t(uint64_t(cum) * width / total) - 1 + side;
          if (offset >= width) continue;
          // The symbol by division, as the coder defines it.
          const uint32_t f = ((offset + 1) * total - 1) / width;
          uint32_t s = 0, below = 0;
          while (below + plain[s] <= f) below += plain[s++];
          const IFXOSHistogramDynamic::Part got = h.Decode(offset, width);
          ASSERT_EQ(got.symbol, s) << "offset " << offset;
          EXPECT_EQ(got.lo, uint32_t(uint64_t(below) * width / total));
          EXPECT_EQ(got.hi, uint32_t(uint64_t(below + plain[s]) * width / total));
          add(s);
        }
        if (plain.size() > 40) edge += 97;  // a sample of a wide alphabet's edges
      }
    }
    EXPECT_EQ(h.GetTotalSymbolFreq(), std::accumulate(plain.begin(), plain.end(), 0u));
  }
}

}  // namespace
