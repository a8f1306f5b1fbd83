// Bone weight modifiers and skins: the weights decoded into the mesh's declaration record
// (the implied last weight, positions without weights, a record made before its declaration),
// the modifiers that are refused with message 122, streams that end early; and the skin that
// assembly makes from the weights, which stops at the first bone beyond the skeleton.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/fixture/motionwriter.h"
#include "tests/fixture/nodewriter.h"
#include "tests/geometry/meshimport_files.h"
#include "tests/import/motion_fakes.h"

using namespace u3dfix;
using motiontest::Harness;
using motiontest::Node;
using motiontest::Skin;

namespace {

Bytes WeightsFile(const std::vector<Block>& modifiers) {
  Chain c;
  c.name = "Model";
  c.modifiers = modifiers;
  return File(Header{}).AddChain(c).Build();
}

sMeshParams* Record(Harness& h, const wchar_t* mesh) {
  zq_STRING name(mesh);
  return h.Reader().FindMeshParams(name);
}

std::vector<uint32_t> Counts(const sMeshParams* p) {
  return std::vector<uint32_t>(p->weightsPerPosition, p->weightsPerPosition + p->weightedPositionCount);
}

uint64_t Total(const sMeshParams* p) {
  uint64_t n = 0;
  for (uint32_t c : Counts(p)) n += c;
  return n;
}

std::vector<uint32_t> Bones(const sMeshParams* p) {
  const auto* b = static_cast<const uint32_t*>(p->boneIndices);
  return std::vector<uint32_t>(b, b + Total(p));
}

std::vector<float> Weights(const sMeshParams* p) {
  const auto* w = static_cast<const float*>(p->boneWeights);
  return std::vector<float>(w, w + Total(p));
}

void ExpectNoWeights(const sMeshParams* p) {
  EXPECT_EQ(p->weightedPositionCount, 0u);
  EXPECT_EQ(p->weightsPerPosition, nullptr);
  EXPECT_EQ(p->boneIndices, nullptr);
  EXPECT_EQ(p->boneWeights, nullptr);
}

BoneWeightModifier Sample() {
  BoneWeightModifier b;
  b.name = "Model";
  b.inverseQuant = 0.25f;
  b.positions = {
      {{0}, {}},         // one weight: 1
      {{1, 2, 0}, {1, 2}},  // 0.25, 0.5 and what they leave: 0.25
      {{}, {}},          // no weights
      {{2}, {}},
  };
  return b;
}

}  // namespace

TEST(BoneWeights, WeightsReachTheRecordWithTheLastOneImplied) {
  for (bool raw : {false, true}) {
    BoneWeightModifier b = Sample();
    b.noCompression = raw;
    Chain c;
    c.name = "Model";
    c.modifiers = {BoneWeights(b)};
    Header header;
    header.profile = raw ? 4 : 0;
    Harness h(File(header).AddChain(c).Build());
    h.scene.Add(L"Model", nullptr, nullptr, "MeshA");
    ASSERT_EQ(h.ReadBlocks(), 0);
    EXPECT_TRUE(h.context.messages.empty());

    // The declaration comes later: the record is made now, owned by the modifier's node.
    sMeshParams* p = Record(h, L"MeshA");
    ASSERT_NE(p, nullptr) << raw;
    ASSERT_NE(p->nodeName, nullptr);
    EXPECT_STREQ(p->nodeName->geta(), "Model");
    EXPECT_EQ(Counts(p), (std::vector<uint32_t>{1, 3, 0, 1}));
    EXPECT_EQ(Bones(p), (std::vector<uint32_t>{0, 1, 2, 0, 2}));
    EXPECT_EQ(Weights(p), (std::vector<float>{1.0f, 0.25f, 0.5f, 0.25f, 1.0f}));
  }
}

TEST(BoneWeights, TheDeclarationThatComesLaterFindsTheRecord) {
  meshtest::Decl d;
  d.name = "MeshA";
  d.positions = 4;
  d.maxResolution = 4;
  Chain c;
  c.name = "Model";
  c.modifiers = {BoneWeights(Sample()), Block{kCLODMeshDeclaration, meshtest::DeclarationData(d), {}}};
  Harness h(File(Header{}).AddChain(c).Build());
  h.scene.Add(L"Model", nullptr, nullptr, "MeshA");
  ASSERT_EQ(h.ReadBlocks(), 0);
  ASSERT_EQ(h.Reader().m_meshDeclarations->Count(), 1);
  sMeshParams* p = Record(h, L"MeshA");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->positionCount, 4u);
  EXPECT_EQ(p->weightedPositionCount, 4u);
}

TEST(BoneWeights, RefusedModifiersGiveOneMessageNamingThem) {
  BoneWeightModifier tooMany = Sample();
  tooMany.positions[1].count = 0x7FFFFFFF;
  BoneWeightModifier tooManyPositions = Sample();
  tooManyPositions.positionCount = 0xFFFFFFFF;
  BoneWeightModifier named = Sample();
  named.name = "Lamp";
  BoneWeightModifier nobody = Sample();
  nobody.name = "Nobody";
  const struct {
    const char* what;
    BoneWeightModifier modifier;
    bool recordKept;  // a record exists, without weights
    int text;         // the host text of the message; 0: the import's budget refused it
  } cases[] = {
      {"no node of the name", nobody, false, 122},
      {"a node without a mesh", named, false, 122},
      {"a weight count beyond what a record counts", tooMany, true, 122},
      {"a position count beyond the budget", tooManyPositions, true, 0},
  };
  for (const auto& c : cases) {
    Harness h(WeightsFile({BoneWeights(c.modifier)}));
    h.scene.Add(L"Model", nullptr, nullptr, "MeshA");
    h.scene.Add(L"Lamp");
    ASSERT_EQ(h.ReadBlocks(), 0) << c.what;
    ASSERT_EQ(h.context.messages.size(), 1u) << c.what;
    if (c.text) {
      EXPECT_EQ(h.context.Count(c.text), 1) << c.what;
    } else {
      EXPECT_NE(h.context.messages[0].text.find(L"more than the import may still hold"), std::wstring::npos);
    }
    EXPECT_NE(h.context.messages[0].text.find(std::wstring(c.modifier.name.begin(), c.modifier.name.end())),
              std::wstring::npos)
        << c.what;
    sMeshParams* p = Record(h, L"MeshA");
    EXPECT_EQ(p != nullptr, c.recordKept) << c.what;
    if (p) ExpectNoWeights(p);
  }
}

TEST(BoneWeights, AStreamThatEndsEarlyKeepsOnlyWholePositions) {
  // A position count far beyond the stream (raw, so that what lies past the data reads as
  // zeros: the padding of the sub-block gives at most one empty position more).
  BoneWeightModifier b = Sample();
  b.positionCount = 1000000;
  b.noCompression = true;
  Header header;
  header.profile = 4;
  Chain c;
  c.name = "Model";
  c.modifiers = {BoneWeights(b)};
  Harness h(File(header).AddChain(c).Build());
  h.scene.Add(L"Model", nullptr, nullptr, "MeshA");
  ASSERT_EQ(h.ReadBlocks(), 0);
  EXPECT_TRUE(h.context.messages.empty());
  sMeshParams* p = Record(h, L"MeshA");
  ASSERT_NE(p, nullptr);
  ASSERT_GE(p->weightedPositionCount, 4u);
  EXPECT_LE(p->weightedPositionCount, 5u);
  EXPECT_EQ(Total(p), 5u);
  EXPECT_EQ(Bones(p), (std::vector<uint32_t>{0, 1, 2, 0, 2}));

  BoneWeightModifier cut = Sample();
  cut.positions[1].count = 200;  // its bones run past the end
  Harness h2(WeightsFile({BoneWeights(cut)}));
  h2.scene.Add(L"Model", nullptr, nullptr, "MeshA");
  ASSERT_EQ(h2.ReadBlocks(), 0);
  p = Record(h2, L"MeshA");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Counts(p), std::vector<uint32_t>{1});
  EXPECT_EQ(Weights(p), std::vector<float>{1.0f});
}

// A position count and weight counts that an adaptive context codes in a fraction of a bit:
// a rigid skin of many positions fits in a few hundred bytes and comes in whole.
TEST(BoneWeights, ARigidSkinOfManyPositionsComesInWhole) {
  const uint32_t positions = 100000;
  const Bytes file = RigidSkinFile(positions);
  Harness h(file);
  h.scene.Add(L"Skin", nullptr, nullptr, "SkinMesh");
  ASSERT_EQ(h.ReadBlocks(), 0);
  sMeshParams* p = Record(h, L"SkinMesh");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->weightedPositionCount, positions);
  EXPECT_EQ(Total(p), positions);
  const std::vector<uint32_t> bones = Bones(p);
  const std::vector<float> weights = Weights(p);
  for (uint32_t v = 0; v < positions; ++v) {
    ASSERT_EQ(bones[v], 0u) << v;
    ASSERT_EQ(weights[v], 1.0f) << v;
  }
  EXPECT_EQ(h.context.Count(122), 0);
  EXPECT_EQ(h.context.Count(114), 0);
}

// One budget for the whole import: modifiers that each fit on their own are refused once
// together they would take more, each with one message naming it.
TEST(BoneWeights, ManyModifiersShareOneBudget) {
  motiontest::ScopedLimits limits;
  const uint32_t modifiers = 8, positions = 2000;
  const uint64_t each = positions * (sizeof(uint32_t) + sizeof(uint32_t) + sizeof(float) + ImportLimits().hostBytesPerSkinWeight);
  motiontest::ScopedLimits::Budget(each * 9 / 2);  // room for four and a half
  Harness h(ManyRigidSkinsFile(modifiers, positions));
  for (uint32_t i = 0; i < modifiers; ++i) {
    const std::string n = std::to_string(i);
    h.scene.Add((L"Skin" + std::wstring(n.begin(), n.end())).c_str(), nullptr, nullptr, ("SkinMesh" + n).c_str());
  }
  ASSERT_EQ(h.ReadBlocks(), 0);
  for (uint32_t i = 0; i < modifiers; ++i) {
    const std::string n = std::to_string(i);
    sMeshParams* p = Record(h, (L"SkinMesh" + std::wstring(n.begin(), n.end())).c_str());
    ASSERT_NE(p, nullptr) << i;
    if (i < 4) {
      EXPECT_EQ(p->weightedPositionCount, positions) << i;
      EXPECT_EQ(Total(p), positions) << i;
    } else {
      ExpectNoWeights(p);
    }
  }
  // The weights decoded up to a refusal stay charged: the skeletons declared after it find
  // the budget used up too, and say so on their own.
  std::vector<std::wstring> refused;
  for (const auto& m : h.context.messages)
    if (m.text.rfind(L"Bone weights", 0) == 0) refused.push_back(m.text);
  ASSERT_EQ(refused.size(), 4u);
  for (uint32_t i = 4; i < modifiers; ++i) {
    const std::wstring& text = refused[i - 4];
    EXPECT_NE(text.find(L"\"Skin" + std::to_wstring(i) + L"\""), std::wstring::npos) << i;
    EXPECT_NE(text.find(L"more than the import may still hold"), std::wstring::npos) << i;
  }
}

// --- skins -------------------------------------------------------------------------------

namespace {

// A model node showing mesh "MeshA" with weights read from the modifier, and a skeleton of
// `bones` bone nodes in the record as the declaration leaves it.
struct Skinned {
  explicit Skinned(const BoneWeightModifier& b, uint32_t bones) : h(WeightsFile({BoneWeights(b)})) {
    model = h.scene.Add(L"Model", nullptr, nullptr, "MeshA");
    EXPECT_EQ(h.ReadBlocks(), 0);
    params = Record(h, L"MeshA");
    if (!params) return;
    params->boneCount = bones;
    params->boneNodes = new zq_NODE*[bones ? bones : 1];
    for (uint32_t i = 0; i < bones; ++i)
      params->boneNodes[i] = h.scene.Add((L"bone" + std::to_wstring(i)).c_str(), model);
    mesh = new motiontest::Mesh(L"MeshA");
    mesh->m_positionCount = 8;  // every position the weights name
    model->SetObject(mesh);
  }
  ~Skinned() {
    if (mesh) mesh->Release();
  }
  Skin* SkinOf() { return dynamic_cast<Skin*>(model->m_object); }

  Harness h;
  Node* model = nullptr;
  sMeshParams* params = nullptr;
  motiontest::Mesh* mesh = nullptr;
};

}  // namespace

TEST(Skin, EachWeightReachesTheSkinOverTheMesh) {
  Skinned s(Sample(), 3);
  ASSERT_NE(s.params, nullptr);
  s.h.Reader().AttachBoneWeights(s.mesh, s.model);

  Skin* skin = s.SkinOf();
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->m_input, s.mesh);
  EXPECT_EQ(skin->finished, 1);
  EXPECT_EQ(skin->binds, 1);
  EXPECT_EQ(skin->bind.m[0][0], 1.0);
  EXPECT_EQ(skin->bind.m[3][0], 0.0);
  ASSERT_NE(s.model->m_bindMatrix, nullptr);
  EXPECT_EQ(s.model->m_bindMatrix->m[1][1], 1.0);
  EXPECT_TRUE(s.model->m_flags & ZQ_NF_SKINNED);

  const struct {
    unsigned vertex;
    uint32_t bone;
    float weight;
  } expected[] = {{0, 0, 1.0f}, {1, 1, 0.25f}, {1, 2, 0.5f}, {1, 0, 0.25f}, {3, 2, 1.0f}};
  ASSERT_EQ(skin->weights.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(skin->weights[i].vertex, expected[i].vertex) << i;
    EXPECT_EQ(skin->weights[i].bone, s.params->boneNodes[expected[i].bone]) << i;
    EXPECT_EQ(skin->weights[i].weight, expected[i].weight) << i;
  }

  // A node whose object is already a skin keeps it.
  s.h.Reader().AttachBoneWeights(s.mesh, s.model);
  EXPECT_EQ(s.model->objectsAdded, 1);
  EXPECT_EQ(skin->finished, 2);
}

TEST(Skin, ABoneBeyondTheSkeletonEndsTheWeighting) {
  // Positions 0 to 4 weigh on bones 0 and 1; position 5 names bone 3 of three at its third
  // weight; position 6 would be fine, but the weighting has ended.
  BoneWeightModifier b;
  b.name = "Model";
  b.inverseQuant = 0.25f;
  for (int v = 0; v < 5; ++v) b.positions.push_back({{0, 1}, {2}});
  b.positions.push_back({{0, 1, 3, 2}, {1, 1, 1}});
  b.positions.push_back({{2}, {}});
  Skinned s(b, 3);
  ASSERT_NE(s.params, nullptr);
  s.h.Reader().AttachBoneWeights(s.mesh, s.model);
  Skin* skin = s.SkinOf();
  ASSERT_NE(skin, nullptr);
  ASSERT_EQ(skin->weights.size(), 12u);
  EXPECT_EQ(skin->weights[11].vertex, 5u);
  EXPECT_EQ(skin->weights[11].bone, s.params->boneNodes[1]);
  EXPECT_EQ(skin->finished, 1);
}

// The first skin of a record's weights was paid for when they were read; a further node
// showing the same mesh is charged, and refused with a message past the budget.
TEST(Skin, FurtherSkinsOfTheSameWeightsAreCharged) {
  for (bool room : {false, true}) {
    Skinned s(Sample(), 3);
    ASSERT_NE(s.params, nullptr);
    Node* twin = s.h.scene.Add(L"Twin", nullptr, nullptr, "MeshA");
    const uint64_t skin = 5 * ImportLimits().hostBytesPerSkinWeight;
    s.h.Reader().m_budget = cImportBudget(room ? skin : skin - 1);
    s.h.Reader().AttachBoneWeights(s.mesh, s.model);
    s.h.Reader().AttachBoneWeights(s.mesh, twin);
    ASSERT_NE(s.SkinOf(), nullptr);
    EXPECT_EQ(s.SkinOf()->weights.size(), 5u);
    auto* twinSkin = dynamic_cast<Skin*>(twin->m_object);
    EXPECT_EQ(twinSkin != nullptr, room);
    if (twinSkin) { EXPECT_EQ(twinSkin->weights.size(), 5u); }
    ASSERT_EQ(s.h.context.messages.size(), room ? 0u : 1u);
    if (!room) { EXPECT_NE(s.h.context.messages[0].text.find(L"Twin"), std::wstring::npos); }
  }
}

TEST(Skin, NothingHappensWithoutAMeshWithWeights) {
  Skinned s(Sample(), 3);
  ASSERT_NE(s.params, nullptr);
  auto* other = new motiontest::Mesh(L"Other");  // no record of this name
  auto* bone = new motiontest::Bone(0);
  TQOVAReader& r = s.h.Reader();
  r.AttachBoneWeights(nullptr, s.model);
  r.AttachBoneWeights(s.mesh, nullptr);
  r.AttachBoneWeights(other, s.model);
  r.AttachBoneWeights(bone, s.model);
  std::free(s.params->boneWeights);
  s.params->boneWeights = nullptr;
  r.AttachBoneWeights(s.mesh, s.model);
  EXPECT_EQ(s.model->objectsAdded, 0);
  EXPECT_EQ(s.model->m_flags & ZQ_NF_SKINNED, 0u);
  other->Release();
  bone->Release();
}

// --- through the stand-in host -----------------------------------------------------------

TEST(SkinImport, AModelWithASkeletonAndWeightsShowsASkin) {
  meshtest::Decl d;
  d.name = "HeroMesh";
  d.positions = 5;
  d.maxResolution = 5;
  d.bones = {{"b0", ""}, {"b1", "b0"}, {"b2", "b1"}};
  BoneWeightModifier w = Sample();
  w.name = "Hero";
  // One more weight on a bone the skeleton does not have: the weighting ends there.
  w.positions.push_back({{0, 3}, {2}});
  Chain hero;
  hero.name = "Hero";
  hero.modifiers = {ModelNode("Hero", {Parent{}}, "HeroMesh"), BoneWeights(w)};
  Chain mesh;
  mesh.name = "HeroMesh";
  mesh.chainType = 1;
  mesh.modifiers = {Block{kCLODMeshDeclaration, meshtest::DeclarationData(d), {}}};
  // The mesh's positions, each of which a weight may name.
  ClodBaseMesh points;
  points.positions.assign(d.positions, {0.0f, 0.0f, 0.0f});
  points.shadings = {ClodShading{}};

  const nlohmann::json doc = ImportThroughTool(
      File(Header{}).AddChain(hero).AddChain(mesh).Add(kCLODBaseMesh, meshtest::BaseBlock("HeroMesh", WriteClodBaseMesh(points))).Build(),
      U3D_PLUGIN_PATH);
  ASSERT_TRUE(doc.is_object());
  const nlohmann::json* n = NodeNamed(doc, "Hero");
  ASSERT_NE(n, nullptr);
  const nlohmann::json& skin = (*n)["object"];
  EXPECT_EQ(skin["type"], "skin");
  EXPECT_EQ(skin["weights"], 6);  // the five of the sample and the first of the last position
  EXPECT_EQ(skin["finished"], true);
  EXPECT_EQ(skin["input"]["type"], "mesh");
  EXPECT_EQ((*n)["flags"].get<unsigned>() & ZQ_NF_SKINNED, ZQ_NF_SKINNED);
  EXPECT_FALSE((*n)["bindMatrix"].is_null());
  EXPECT_EQ(MessageCount(doc, 122), 0);

  // A rigid skin of many positions, whose weights take a fraction of a bit each, reaches
  // the host whole.
  const nlohmann::json rigid = ImportThroughTool(RigidSkinFile(100000, true), U3D_PLUGIN_PATH);
  ASSERT_TRUE(rigid.is_object());
  const nlohmann::json* r = NodeNamed(rigid, "Skin");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ((*r)["object"]["type"], "skin");
  EXPECT_EQ((*r)["object"]["weights"], 100000);
  EXPECT_TRUE(rigid["messages"].empty()) << rigid["messages"].dump();
}
