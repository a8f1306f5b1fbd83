// Quality values from quantization factors, position extents and compressed-mesh level
// counts, and the resolution of each level of detail, against worked numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/geometry/meshimport_host.h"

using namespace meshtest;

namespace {

TEST(MeshQuality, DerivationFromFactors) {
  // An empty file is enough, because the reader's methods are called directly and only the option
  // store is inspected afterwards.
  Import in({});
  TQOVAReader& r = *in.reader;
  EXPECT_NEAR(r.DeriveQuantPreferenceValueFromFileInput(104, 1.0 / 64, 1.0, nullptr), 0.642857, 1e-5);
  EXPECT_NEAR(r.DeriveQuantPreferenceValueFromFileInput(106, 1.0 / 8192, 1.0, nullptr), 1000.0, 0.0);
  EXPECT_EQ(r.DeriveQuantPreferenceValueFromFileInput(104, 0.0, 1.0, nullptr), 1000.0);
  // For id 105 a finer factor means a higher quality: 1/16384 reaches the top of the scale, 1000,
  // while a factor of 1.0 on the next line falls to 0.
  EXPECT_EQ(r.DeriveQuantPreferenceValueFromFileInput(105, 1.0 / 16384, 1.0, nullptr), 1000.0);
  EXPECT_EQ(r.DeriveQuantPreferenceValueFromFileInput(105, 1.0, 1.0, nullptr), 0.0);
  EXPECT_EQ(r.DeriveQuantPreferenceValueFromFileInput(107, 0.5, 1.0, nullptr), 0.0);
  // Not positive: 1000 for every id, and 108 then remembers nothing.
  zq_STRING name(L"m");
  EXPECT_EQ(r.DeriveQuantPreferenceValueFromFileInput(108, -2.0, 1.0, &name), 1000.0);
  EXPECT_FALSE(in.options.ComparePositionQuantObjectNameIdentical(&name));
  // A positive factor for 108 yields no quality, so -1 comes back. The call works through what it
  // remembers: the name, and an extent of 2.0 for a factor of 0.5.
  EXPECT_EQ(r.DeriveQuantPreferenceValueFromFileInput(108, 0.5, 1.0, &name), -1.0);
  EXPECT_TRUE(in.options.ComparePositionQuantObjectNameIdentical(&name));
  EXPECT_EQ(in.options.GetValueMaxVertexQuantPreExtentCameFromMeshPointLine(), 2.0);
}

TEST(MeshQuality, SettersKeepTheFirstValueAndMapLinesOntoTheMeshScale) {
  Import in({});
  TQOVAReader& r = *in.reader;
  r.SetQuantizationForMeshes(104, 640.9);
  // The first call truncated 640.9 to 640. This one must change nothing, since an option already
  // set is kept.
  r.SetQuantizationForMeshes(104, 10.0);
  EXPECT_EQ(in.Option(104), 640u);
  r.SetQuantizationForMeshes(105, 1e300);  // far beyond the scale: 1000, no overflow
  EXPECT_EQ(in.Option(105), 1000u);

  // Expected values follow a linear map cut off at the ends. For 105, 200 maps to 0 and 300 to
  // 1000, so 299 gives (299 - 200) * 10 = 990. For 104, 998.9 fits (998.9 - 500) * 2 = 997.8,
  // truncated to 997. For 103, 999 already counts as the full 1000.
  struct Case {
    int id;
    double x;
    unsigned stored;
  } cases[] = {{103, 999.0, 1000}, {104, 998.9, 997}, {106, 500.0, 0},    {106, 400.0, 0},
               {105, 299.0, 990},  {105, 200.0, 0},   {105, 300.0, 1000}, {107, 800.0, 0}};
  for (const Case& c : cases) {
    // Ids repeat in the table and a stored value is kept, so each case needs its own import.
    Import fresh({});
    fresh.reader->SetQuantizationForLinesAndPoints(c.id, c.x);
    EXPECT_EQ(fresh.Option(c.id), c.stored) << c.id << " " << c.x;
    // A quality of 0 must still be stored, which differs from leaving the option unset.
    EXPECT_TRUE(fresh.OptionSet(c.id));
  }
}

// Levels between powers of two count: 4095 + 1 is 2^12 and gives 300, while 6143 + 1 is 1.5 * 2^12
// and gives 350. The largest 32-bit count must end at 1000 and not wrap round to a low quality.
TEST(MeshQuality, CompressedMeshLevelCounts) {
  struct Case {
    unsigned id, levels, quality;
  } cases[] = {{106, 4095, 300},    {106, 6143, 350}, {104, 1000, 239},
               {104, 262144, 1000}, {103, 0, 100},    {103, 0xFFFFFFFFu, 1000}};
  for (const Case& c : cases) {
    cReadOptions o;
    o.Set(c.id, 5);  // replaced whatever was there
    TranslateQMMeshQuantizationToU3DGeneralSettings(c.id, c.levels, &o);
    EXPECT_EQ(o.Get(c.id, nullptr), c.quality) << c.id << " " << c.levels;
  }
}

TEST(MeshQuality, PositionQualityFromTheFirstMatchingMesh) {
  zq_STRING name(L"m"), other(L"n");
  // Both steps are needed before a position array can match: the flag says which kind of set the
  // extent came from, and the 108 derivation remembers the name.
  auto prepared = [&](Import& in, bool fromMesh) {
    in.options.SetMaxVertexQuantPreExtentCameFromMesh(fromMesh);
    in.reader->DeriveQuantPreferenceValueFromFileInput(108, 1.0, 1.0, &name);  // q = 1
  };
  // Far apart: t beyond 2^18 gives 1000.
  POINT3D wide[2] = {{-300000, 0, 0}, {300000, 0, 0}};
  {
    Import in({});
    prepared(in, true);
    in.reader->SetPositionQuantizationFromPositionArray(2, wide, false, &name);  // wrong kind
    EXPECT_FALSE(in.OptionSet(103));
    in.reader->SetPositionQuantizationFromPositionArray(2, wide, true, &other);  // wrong name
    EXPECT_FALSE(in.OptionSet(103));
    // Kind and name both match now. The two refused calls before it must have left the remembered
    // name alone, or this one would store nothing.
    in.reader->SetPositionQuantizationFromPositionArray(2, wide, true, &name);
    EXPECT_EQ(in.Option(103), 1000u);
  }
  // A radius of 2^6 / 1.00765^50 gives t = 2^6: about 0.5 -> 0 stored.
  {
    Import in({});
    prepared(in, true);
    // The power is about 1.464, so r is about 43.7. The resulting 0.5 lies well away from a whole
    // number, so rounding r to float cannot change the truncated 0.
    const float r = static_cast<float>(64.0 / std::pow(1.007653760410504, 50));
    POINT3D pts[2] = {{-r, 0, 0}, {r, 0, 0}};
    in.reader->SetPositionQuantizationFromPositionArray(2, pts, true, &name);
    EXPECT_TRUE(in.OptionSet(103));
    EXPECT_EQ(in.Option(103), 0u);
  }
  // All positions equal: nothing stored, and the remembered name is forgotten.
  {
    Import in({});
    prepared(in, true);
    POINT3D same[3] = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}};
    in.reader->SetPositionQuantizationFromPositionArray(3, same, true, &name);
    EXPECT_FALSE(in.OptionSet(103));
    EXPECT_FALSE(in.options.ComparePositionQuantObjectNameIdentical(&name));
  }
  // Option 108 stored (a non-positive position factor) stops every position derivation.
  {
    Import in({});
    // Kind, name and extent all fit here, so the stored option 108 is the only thing left that can
    // block the derivation.
    prepared(in, false);
    in.options.Set(108, 0);
    in.reader->SetPositionQuantizationFromPositionArray(2, wide, false, &name);
    EXPECT_FALSE(in.OptionSet(103));
  }
}

TEST(MeshLevels, ResolutionOfEachLevelInSinglePrecision) {
  struct Case {
    // The share of the range depends on level and level count: 0.3 for the first of two, 0.1 and
    // 0.5 for the first two of three, 0.1, 0.4 and 0.7 for four. It is added to min, so 100 to 200
    // at 0.1 gives 110, and the last level gives max itself.
    unsigned min, max, level, levels, expected;
  } cases[] = {
      {0, 10000, 1, 2, 3000},
      {0, 10000, 2, 2, 10000},
      {0, 7, 1, 5, 1},
      {0, 7, 2, 5, 2},
      {0, 7, 3, 5, 4},
      {0, 7, 4, 5, 5},
      {0, 7, 5, 5, 7},
      {0, 1000, 1, 3, 100},
      {0, 1000, 2, 3, 500},
      {0, 1000, 2, 4, 400},
      {100, 200, 1, 4, 110},
      // 90 * 0.7f is 63.0000015 in floats; in doubles it would truncate to 62.
      {0, 90, 3, 4, 63},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TQOVAReader::EvaluateLODVertexCount(c.min, c.max, c.level, c.levels), c.expected)
        << c.min << " " << c.max << " " << c.level << "/" << c.levels;
}

}  // namespace
