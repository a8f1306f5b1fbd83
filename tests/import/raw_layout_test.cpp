// Motion resources and bone weight modifiers laid out field by field in an uncompressed file
// (every coded value is then its plain little-endian bytes), in the field order of the file
// format: written without our block writers, so that an order they share with the readers
// cannot hide here.
#include <gtest/gtest.h>

#include <vector>

#include "tests/fixture/u3dwriter.h"
#include "tests/import/motion_fakes.h"

using namespace u3dfix;
using motiontest::Harness;

namespace {

Header Uncompressed() {
  Header h;
  h.profile = 4;
  return h;
}

TEST(RawLayout, MotionTrackWithPlainEndsAndOneCodedKeyFrame) {
  Fields m;
  m.Str("Walk").U32(1).F32(0.5f).F32(0.25f);  // name, tracks, time and rotation quantization
  m.Str("t").U32(3).F32(0.125f).F32(0.5f);    // track name, key frames, displacement and scale
  m.F32(0).F32(1).F32(2).F32(3).F32(1).F32(0).F32(0).F32(0).F32(1).F32(1).F32(1);
  m.U8(0).U32(1);                  // time +0.5
  m.U8(0x02).U32(8).U32(8).U32(0);  // displacement (+1, -1, 0)
  m.U8(0).U32(0).U32(0).U32(0);    // no turn
  m.U8(0x01).U32(1).U32(2).U32(0);  // scale (-0.5, +1, 0)
  m.F32(2).F32(7).F32(8).F32(9).F32(0).F32(1).F32(0).F32(0).F32(2).F32(2).F32(2);
  Harness h(File(Uncompressed()).Add(kMotionResource, m).Build());
  ASSERT_EQ(h.ReadBlocks(), 0);
  const auto motions = h.Motions();
  ASSERT_EQ(motions.size(), 1u);
  ASSERT_EQ(motions[0]->keyFrameCount, 3u);
  const sKeyFrame* f = motions[0]->keyFrames;
  EXPECT_EQ(f[1].time, 0.5f);
  EXPECT_EQ((std::array<float, 3>{f[1].displacement.x, f[1].displacement.y, f[1].displacement.z}),
            (std::array<float, 3>{2, 1, 3}));
  EXPECT_EQ((std::array<float, 3>{f[1].scale.x, f[1].scale.y, f[1].scale.z}), (std::array<float, 3>{0.5f, 2, 1}));
  EXPECT_EQ((std::array<float, 4>{f[1].rotation.w, f[1].rotation.x, f[1].rotation.y, f[1].rotation.z}),
            (std::array<float, 4>{1, 0, 0, 0}));
  EXPECT_EQ(f[2].time, 2.0f);
  EXPECT_EQ((std::array<float, 4>{f[2].rotation.w, f[2].rotation.x, f[2].rotation.y, f[2].rotation.z}),
            (std::array<float, 4>{0, 1, 0, 0}));
  EXPECT_EQ(f[2].displacement.z, 9.0f);
  EXPECT_EQ(f[2].scale.y, 2.0f);
}

TEST(RawLayout, BoneWeightsGiveEachPositionItsBonesThenAllButTheLastWeight) {
  Fields w;
  w.Str("Model").U32(0).U32(0).F32(0.25f).U32(4);  // name, chain index, attributes, quant, positions
  w.U32(1).U32(0);                                  // one weight on bone 0
  w.U32(3).U32(1).U32(2).U32(0).U32(1).U32(2);      // bones 1, 2, 0; weights 0.25, 0.5
  w.U32(0);                                         // none
  w.U32(1).U32(2);
  Chain c;
  c.name = "Model";
  Block block;
  block.type = 0xFFFFFF44;
  block.data = w;
  c.modifiers = {block};
  Harness h(File(Uncompressed()).AddChain(c).Build());
  h.scene.Add(L"Model", nullptr, nullptr, "MeshA");
  ASSERT_EQ(h.ReadBlocks(), 0);
  zq_STRING name(L"MeshA");
  const sMeshParams* p = h.Reader().FindMeshParams(name);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->weightedPositionCount, 4u);
  EXPECT_EQ(std::vector<uint32_t>(p->weightsPerPosition, p->weightsPerPosition + 4),
            (std::vector<uint32_t>{1, 3, 0, 1}));
  const auto* bones = static_cast<const uint32_t*>(p->boneIndices);
  const auto* weights = static_cast<const float*>(p->boneWeights);
  EXPECT_EQ(std::vector<uint32_t>(bones, bones + 5), (std::vector<uint32_t>{0, 1, 2, 0, 2}));
  EXPECT_EQ(std::vector<float>(weights, weights + 5), (std::vector<float>{1.0f, 0.25f, 0.5f, 0.25f, 1.0f}));
}

}  // namespace
