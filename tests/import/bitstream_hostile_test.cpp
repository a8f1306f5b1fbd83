// The bit stream against streams that cost far more to read than their size: an adaptive
// context that has learnt one value codes it in a fraction of a bit, so a block can only be
// read so many times over before its reads count as overruns; and a large learnt symbol
// costs its table no more than a small one.
#include <gtest/gtest.h>

#include <vector>

#include "import/bitstream/bitstream.h"
#include "tests/fixture/bitwriter.h"

namespace {

TEST(BitStreamBudget, ReadsPastWhatTheBlockJustifiesAreOverruns) {
  // Many repeats of one large value in one adaptive context: a few bytes hold them all.
  const uint32_t repeats = 400000, value = 60000;
  u3dfix::BitWriter w;
  for (uint32_t i = 0; i < repeats; ++i) w.WriteCompressedU32(7, value);
  const std::vector<uint8_t> bytes = w.Finish();
  const uint64_t budget = uint64_t(bytes.size()) * 8 * _IFXBitStreamX::kCodedReadsPerBit + _IFXBitStreamX::kFreeCodedReads;
  ASSERT_LT(budget, repeats) << "the stream is dense enough to reach the budget";

  _IFXBitStreamX bs;
  bs.SetDataBlock(bytes.data(), unsigned(bytes.size()));
  uint64_t read = 0;
  uint32_t v = 0;
  // Within the budget the values decode and nothing is counted.
  for (; read < budget; ++read) {
    bs.ReadCompressedU32X(7, v);
    ASSERT_EQ(v, value) << read;
  }
  EXPECT_FALSE(bs.IsOverrun());
  // Every read after it is an overrun, raw ones too, so a loop over a count from the file
  // stops.
  for (int i = 0; i < 3; ++i) bs.ReadCompressedU32X(7, v);
  EXPECT_EQ(bs.GetOverrunCount(), 3u);
  uint8_t raw = 0;
  bs.ReadU8X(raw);
  EXPECT_EQ(bs.GetOverrunCount(), 4u);
  EXPECT_EQ(bs.GetCodedReads(), budget + 3);

  // A new block starts a new budget.
  bs.SetDataBlock(bytes.data(), unsigned(bytes.size()));
  EXPECT_EQ(bs.GetCodedReads(), 0u);
}

}  // namespace
