// Motion resources and bone weight modifiers laid out field by field in an uncompressed file
// (every coded value is then its plain little-endian bytes), in the field order of the file
// format: written without our block writers, so that an order they share with the readers
// cannot hide here. The nodes that play and wear them come from the writers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/fixture/motionwriter.h"
#include "tests/fixture/nodewriter.h"
#include "tests/import/mesh_files.h"
#include "tests/import/scene_lookup.h"

using namespace u3dfix;
using restest::ImportResult;
using restest::Xyz;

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
  AnimationModifier a;
  a.name = "Hero";
  a.motions = {{"Walk", 0}};
  Chain hero;
  hero.name = "Hero";
  hero.modifiers = {GroupNode("Hero", {Parent{}}), Animation(a)};
  const ImportResult r = u3dtest::Import(File(Uncompressed()).AddChain(hero).Add(kMotionResource, m).Build());
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.log->messages.empty());
  const scenovar::NodeCore* core = scenovar::CoreOf(restest::NodeNamed(r, L"Hero"));
  ASSERT_TRUE(core && core->controller);
  const scenovar::HostTrack& t = *core->controller->Tracks()[0];
  // The node has no turn or stretch of its own: its keys are the key frames, each rotation
  // inverted.
  ASSERT_EQ(t.position.size(), 3u);
  ASSERT_TRUE(t.position.count(0.5f) && t.position.count(2.0f));
  EXPECT_EQ(Xyz(t.position.at(0.5f)->m_point), (std::array<float, 3>{2, 1, 3}));
  const std::array<float, 3> scale = Xyz(t.scale.at(0.5f)->m_point);
  EXPECT_NEAR(scale[0], 0.5f, 1e-6);
  EXPECT_NEAR(scale[1], 2.0f, 1e-6);
  EXPECT_NEAR(scale[2], 1.0f, 1e-6);
  const QUAT still = t.rotation.at(0.5f)->m_quat;
  EXPECT_EQ((std::array<float, 4>{std::fabs(still.w), still.x, still.y, still.z}), (std::array<float, 4>{1, 0, 0, 0}));
  EXPECT_EQ(Xyz(t.position.at(2.0f)->m_point), (std::array<float, 3>{7, 8, 9}));
  EXPECT_NEAR(t.scale.at(2.0f)->m_point.y, 2.0f, 1e-6);
  const QUAT last = t.rotation.at(2.0f)->m_quat;  // (0, 1, 0, 0) inverted, up to its sign
  EXPECT_NEAR(std::fabs(last.x), 1.0f, 1e-6);
  EXPECT_NEAR(last.w, 0.0f, 1e-6);
}

TEST(RawLayout, BoneWeightsGiveEachPositionItsBonesThenAllButTheLastWeight) {
  Fields w;
  w.Str("Model").U32(0).U32(0).F32(0.25f).U32(4);  // name, chain index, attributes, quant, positions
  w.U32(1).U32(0);                                  // one weight on bone 0
  w.U32(3).U32(1).U32(2).U32(0).U32(1).U32(2);      // bones 1, 2, 0; weights 0.25, 0.5
  w.U32(0);                                         // none
  w.U32(1).U32(2);
  Chain model;
  model.name = "Model";
  Block block;
  block.type = 0xFFFFFF44;
  block.data = w;
  model.modifiers = {ModelNode("Model", {Parent{}}, "MeshA"), block};
  meshtest::Decl d;
  d.name = "MeshA";
  d.positions = 4;
  d.maxResolution = 4;
  d.bones = {{"b0", ""}, {"b1", "b0"}, {"b2", "b1"}};
  Chain mesh;
  mesh.name = "MeshA";
  mesh.chainType = 1;
  mesh.modifiers = {Block{kCLODMeshDeclaration, meshtest::DeclarationData(d), {}}};
  // The positions the weights name, sent raw like the rest of the file.
  ClodBaseMesh points;
  points.positions.assign(d.positions, {0.0f, 0.0f, 0.0f});
  points.shadings = {ClodShading{}};
  const ImportResult r = u3dtest::Import(File(Uncompressed())
                                             .AddChain(model)
                                             .AddChain(mesh)
                                             .Add(kCLODBaseMesh, meshtest::BaseBlock("MeshA", WriteClodBaseMesh(points, true)))
                                             .Build());
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.log->messages.empty());
  auto* skin = restest::ObjectOf<scenovar::HostSkin>(r, L"Model");
  ASSERT_NE(skin, nullptr);
  std::vector<unsigned> vertices;
  std::vector<std::wstring> bones;
  std::vector<float> weights;
  for (const scenovar::SkinWeight& sw : skin->m_weights) {
    vertices.push_back(sw.vertex);
    bones.push_back(sw.bone->m_name.GetCStr());
    weights.push_back(sw.weight);
  }
  EXPECT_EQ(vertices, (std::vector<unsigned>{0, 1, 1, 1, 3}));
  EXPECT_EQ(bones, (std::vector<std::wstring>{L"b0", L"b1", L"b2", L"b0", L"b2"}));
  EXPECT_EQ(weights, (std::vector<float>{1.0f, 0.25f, 0.5f, 0.25f, 1.0f}));
}

}  // namespace
