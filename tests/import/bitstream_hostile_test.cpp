// The bit stream against streams that cost far more to read than their size, and against
// streams whose coder can no longer move: an adaptive context that has learnt one value codes
// it in a fraction of a bit, and the stream reads every such value there is; but reads that
// only pile up pending underflow bits at the end of the data are overruns, so that a loop
// over a count from the file stops.
#include <gtest/gtest.h>

#include <vector>

#include "import/bitstream/bitstream.h"
#include "tests/fixture/bitwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(BitStreamDense, ALearntValueDecodesEveryTimeTheStreamHoldsIt) {
  // Many repeats of one large value in one adaptive context: a few bytes hold them all.
  const uint32_t repeats = 400000, value = 60000;
  u3dfix::BitWriter w;
  for (uint32_t i = 0; i < repeats; ++i) w.WriteCompressedU32(7, value);
  const Bytes bytes = w.Finish();
  ASSERT_LT(bytes.size() * 8 * 64, repeats) << "more than 64 values per bit";

  _IFXBitStreamX bs;
  bs.SetDataBlock(bytes.data(), unsigned(bytes.size()));
  uint32_t v = 0;
  for (uint32_t i = 0; i < repeats; ++i) {
    bs.ReadCompressedU32X(7, v);
    ASSERT_EQ(v, value) << i;
  }
  EXPECT_FALSE(bs.IsOverrun());
  EXPECT_EQ(bs.GetBadCodeCount(), 0u);
}

enum class Read { U8, U32, F32, Static256, Static3, Adaptive };

void Do(_IFXBitStreamX& bs, Read r) {
  uint8_t u8;
  uint32_t u32;
  float f;
  switch (r) {
    case Read::U8: bs.ReadU8X(u8); break;
    case Read::U32: bs.ReadU32X(u32); break;
    case Read::F32: bs.ReadF32X(f); break;
    case Read::Static256: bs.ReadCompressedU32X(1024 + 256, u32); break;
    case Read::Static3: bs.ReadCompressedU32X(1024 + 3, u32); break;
    case Read::Adaptive: bs.ReadCompressedU32X(3, u32); break;
  }
}

// Reads until one counts as an overrun, as a loop over a count from the file does. Each read
// past the data adds a bit or more of pending bits, so a few dozen at the most.
uint32_t ReadsUntilOverrun(_IFXBitStreamX& bs, Read r) {
  uint32_t reads = 0;
  while (!bs.IsOverrun() && reads < 1000000) {
    Do(bs, r);
    ++reads;
  }
  return reads;
}

// With the coder busy and the rest of the data a 1 followed by zeros, every code is the
// middle of the range: each decode straddles it, consumes no bit and only adds pending
// underflow bits, so the position stands still. Those reads are overruns all the same.
TEST(BitStreamStalled, ReadsThatOnlyPileUpPendingBitsAtTheEndAreOverruns) {
  const Read reads[] = {Read::U8, Read::U32, Read::F32, Read::Static256, Read::Static3, Read::Adaptive};

  // A whole stream whose flush leaves exactly that tail: its values read without an overrun.
  u3dfix::BitWriter w;
  w.WriteU8(0x11);
  w.WriteCompressedU32(1024 + 7, 3);
  w.WriteCompressedU32(1, 5);
  const Bytes whole = w.Finish();
  ASSERT_EQ(whole.back(), 0x08) << "the flush ends in a 1 and zeros";

  // The same state one bit before the end of the data: a busy coder re-pointed at a last
  // byte whose only 1 is its last bit.
  const Bytes last = {0x80};

  for (Read r : reads) {
    SCOPED_TRACE(int(r));
    _IFXBitStreamX bs;
    bs.SetDataBlock(whole.data(), unsigned(whole.size()));
    uint8_t u8;
    uint32_t v;
    bs.ReadU8X(u8);
    bs.ReadCompressedU32X(1024 + 7, v);
    EXPECT_EQ(v, 3u);
    bs.ReadCompressedU32X(1, v);
    EXPECT_EQ(v, 5u);
    EXPECT_FALSE(bs.IsOverrun());
    EXPECT_LE(ReadsUntilOverrun(bs, r), 64u);

    _IFXBitStreamX busy;
    busy.SetDataBlock(whole.data(), unsigned(whole.size()));
    busy.ReadCompressedU32X(1024 + 7, v);
    busy.ReadCompressedU32X(1, v);
    busy.SetDataBlock(last.data(), 1);
    busy.SeekToBitReadOnly(7);
    EXPECT_LE(ReadsUntilOverrun(busy, r), 64u);
  }
}

// A writer may leave the pending bits of its last flush unstored: the coder passes over them
// without looking, and zeros past the end stand in for them. Such a stream, here one whose
// every value straddles the middle and so keeps two dozen bits pending to the end, still
// reads whole; the next read past it is an overrun.
TEST(BitStreamStalled, PendingBitsAWriterLeftUnstoredAreNoOverrun) {
  const uint32_t values[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 0, 2, 1, 0, 1, 1};
  u3dfix::BitWriter w;
  for (uint32_t v : values) w.WriteCompressedU32(1024 + 3, v);
  Bytes bytes = w.Finish();
  ASSERT_EQ(bytes, (Bytes{0x01, 0x00, 0x00, 0x00}));
  bytes.resize(1);  // the 1 the flush settles on; its pending zeros are left out

  _IFXBitStreamX bs;
  bs.SetDataBlock(bytes.data(), unsigned(bytes.size()));
  for (uint32_t expected : values) {
    uint32_t v = 0;
    bs.ReadCompressedU32X(1024 + 3, v);
    EXPECT_EQ(v, expected);
  }
  EXPECT_FALSE(bs.IsOverrun());
  EXPECT_EQ(bs.GetBadCodeCount(), 0u);
  EXPECT_LE(ReadsUntilOverrun(bs, Read::Static3), 64u);
}

}  // namespace
