// Bone weight modifiers and skins: the weights decoded for the mesh (the implied last weight,
// positions without weights, a modifier read before its mesh's declaration), the modifiers
// refused with a message, streams that end early, one budget for all of an import's weights;
// and the skin that assembly makes from them, which stops at the first bone beyond the
// skeleton. Each seen on the skin of the node the modifier names.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/fixture/motionwriter.h"
#include "tests/fixture/nodewriter.h"
#include "tests/import/mesh_files.h"
#include "tests/import/scene_lookup.h"

using namespace u3dfix;
using restest::ImportResult;
using scenovar::HostMesh;
using scenovar::HostSkin;

namespace {

// The chain of model node "Model", which shows mesh "MeshA", with these modifiers after it.
Chain ModelWith(const std::vector<Block>& modifiers, const std::string& node = "Model") {
  Chain c;
  c.name = node;
  c.modifiers = {ModelNode(node, {Parent{}}, "MeshA")};
  c.modifiers.insert(c.modifiers.end(), modifiers.begin(), modifiers.end());
  return c;
}

// Mesh "MeshA" has this many positions, each of which a weight may name.
constexpr uint32_t kMeshAPositions = 8;

// The chain of mesh "MeshA"'s declaration: its positions and a skeleton of `bones` bones in a
// row, b0 first.
Chain MeshA(uint32_t bones = 3) {
  meshtest::Decl d;
  d.name = "MeshA";
  d.positions = kMeshAPositions;
  d.maxResolution = kMeshAPositions;
  for (uint32_t i = 0; i < bones; ++i) d.bones.push_back({"b" + std::to_string(i), i ? "b" + std::to_string(i - 1) : ""});
  Chain c;
  c.name = "MeshA";
  c.chainType = 1;
  c.modifiers = {Block{kCLODMeshDeclaration, meshtest::DeclarationData(d), {}}};
  return c;
}

// The base mesh block giving "MeshA" its positions (all at the origin, no faces).
// Mesh "MeshA" declared, then given its positions by a base mesh block (all at the origin,
// no faces), written raw for a file without compression.
File& AddMeshA(File& f, bool raw = false) {
  ClodBaseMesh points;
  points.positions.assign(kMeshAPositions, {0.0f, 0.0f, 0.0f});
  points.shadings = {ClodShading{}};
  return f.AddChain(MeshA()).Add(kCLODBaseMesh, meshtest::BaseBlock("MeshA", WriteClodBaseMesh(points, raw)));
}

// The model chain with the modifiers, then the mesh.
Bytes WeightsFile(const std::vector<Block>& modifiers, const Header& header = Header{}) {
  File f(header);
  f.AddChain(ModelWith(modifiers));
  return AddMeshA(f).Build();
}

struct Weight {
  unsigned vertex;
  std::wstring bone;
  float weight;
  bool operator==(const Weight&) const = default;
};

void PrintTo(const Weight& w, std::ostream* os) {
  *os << "(" << w.vertex << ", " << scenovar::ToUtf8(w.bone) << ", " << w.weight << ")";
}

// The weights of the skin over the node's mesh; a node without a skin has none.
std::vector<Weight> WeightsOf(const ImportResult& r, const wchar_t* node = L"Model") {
  std::vector<Weight> out;
  if (HostSkin* skin = restest::ObjectOf<HostSkin>(r, node))
    for (const scenovar::SkinWeight& w : skin->m_weights) out.push_back({w.vertex, w.bone->m_name.GetCStr(), w.weight});
  return out;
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

const std::vector<Weight> kSampleWeights = {
    {0, L"b0", 1.0f}, {1, L"b1", 0.25f}, {1, L"b2", 0.5f}, {1, L"b0", 0.25f}, {3, L"b2", 1.0f}};

}  // namespace

TEST(BoneWeights, WeightsReachTheSkinWithTheLastOneImplied) {
  // The declaration may come before the modifier or after it, which then finds its weights.
  for (bool raw : {false, true})
    for (bool declarationFirst : {false, true}) {
      SCOPED_TRACE(testing::Message() << (raw ? "raw" : "coded") << (declarationFirst ? ", declared first" : ""));
      BoneWeightModifier b = Sample();
      b.noCompression = raw;
      Header header;
      header.profile = raw ? 4 : 0;
      File f(header);
      if (declarationFirst) AddMeshA(f, raw);
      f.AddChain(ModelWith({BoneWeights(b)}));
      if (!declarationFirst) AddMeshA(f, raw);
      const ImportResult r = u3dtest::Import(f.Build());
      ASSERT_TRUE(r.ok);
      EXPECT_TRUE(r.log->messages.empty());
      // The bones are the declaration's, whichever came first.
      EXPECT_EQ(WeightsOf(r), kSampleWeights);
    }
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
    const wchar_t* said;
  } cases[] = {
      {"no node of the name", nobody, L"The bone weights \"Nobody\" name no node or hold too many weights."},
      {"a node without a mesh", named, L"The bone weights \"Lamp\" name no node or hold too many weights."},
      {"a weight count beyond what a modifier holds", tooMany,
       L"The bone weights \"Model\" name no node or hold too many weights."},
      {"a position count beyond the budget", tooManyPositions,
       L"Bone weights \"Model\": 4294967295 weighted positions are more than the import may still hold; the "
       L"modifier is left out."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Chain lamp;
    lamp.name = "Lamp";
    lamp.modifiers = {GroupNode("Lamp", {Parent{}})};
    File f(Header{});
    f.AddChain(lamp).AddChain(ModelWith({BoneWeights(c.modifier)}));
    const ImportResult r = u3dtest::Import(AddMeshA(f).Build());
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.log->messages.size(), 1u);
    EXPECT_EQ(r.log->messages[0].text, c.said);
    // No skin over the mesh, and nothing on the lamp.
    EXPECT_NE(restest::ObjectOf<HostMesh>(r, L"Model"), nullptr);
    EXPECT_EQ(restest::NodeNamed(r, L"Model")->m_flags & ZQ_NF_SKINNED, 0u);
    EXPECT_EQ(restest::NodeNamed(r, L"Lamp")->m_object, nullptr);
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
  const ImportResult r = u3dtest::Import(WeightsFile({BoneWeights(b)}, header));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.log->messages.empty());
  EXPECT_EQ(WeightsOf(r), kSampleWeights);

  BoneWeightModifier cut = Sample();
  cut.positions[1].count = 200;  // its bones run past the end
  const ImportResult shorter = u3dtest::Import(WeightsFile({BoneWeights(cut)}));
  ASSERT_TRUE(shorter.ok);
  EXPECT_EQ(WeightsOf(shorter), (std::vector<Weight>{{0, L"b0", 1.0f}}));
}

// A position count and weight counts that an adaptive context codes in a fraction of a bit:
// a rigid skin of many positions fits in a few hundred bytes and comes in whole.
TEST(BoneWeights, ARigidSkinOfManyPositionsComesInWhole) {
  const uint32_t positions = 100000;
  const ImportResult r = u3dtest::Import(RigidSkinFile(positions, true));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.log->messages.empty());
  const std::vector<Weight> weights = WeightsOf(r, L"Skin");
  ASSERT_EQ(weights.size(), positions);
  for (uint32_t v = 0; v < positions; ++v) ASSERT_EQ(weights[v], (Weight{v, L"bone", 1.0f})) << v;
}

// One budget for the whole import: modifiers that each fit on their own are refused once
// together they would take more, each with one message naming it.
TEST(BoneWeights, ManyModifiersShareOneBudget) {
  u3dtest::ScopedLimits limits;
  const uint32_t modifiers = 8, positions = 2000;
  const uint64_t each = positions * (sizeof(uint32_t) + sizeof(uint32_t) + sizeof(float) + ImportLimits().hostBytesPerSkinWeight);
  ImportLimits().memoryFixed = each * 9 / 2;  // room for four and a half
  ImportLimits().memoryPerFileByte = 0;
  // The meshes are declared only, so that the budget holds the weights alone: the weights read
  // are then left out, each with a message saying so.
  const ImportResult r = u3dtest::Import(ManyRigidSkinsFile(modifiers, positions));
  ASSERT_TRUE(r.ok);
  auto said = [&r](const std::wstring& start, const std::wstring& part) {
    for (const auto& m : r.log->messages)
      if (m.text.rfind(start, 0) == 0 && m.text.find(part) != std::wstring::npos) return true;
    return false;
  };
  // The weights decoded up to a refusal stay charged: the skeletons declared after it find
  // the budget used up too, and say so on their own.
  size_t refused = 0;
  for (const auto& m : r.log->messages) refused += m.text.rfind(L"Bone weights", 0) == 0;
  EXPECT_EQ(refused, 4u);
  for (uint32_t i = 0; i < modifiers; ++i) {
    SCOPED_TRACE(i);
    const std::wstring node = L"\"Skin" + std::to_wstring(i) + L"\"";
    EXPECT_EQ(said(L"Skin of node " + node, L"2000 weighted positions are past the 0 of its mesh"), i < 4);
    EXPECT_EQ(said(L"Bone weights " + node, L"more than the import may still hold"), i >= 4);
  }
}

// --- skins -------------------------------------------------------------------------------

TEST(Skin, EachWeightReachesTheSkinOverTheMesh) {
  const ImportResult r = u3dtest::Import(WeightsFile({BoneWeights(Sample())}));
  ASSERT_TRUE(r.ok);
  zq_NODE* model = restest::NodeNamed(r, L"Model");
  ASSERT_NE(model, nullptr);
  auto* skin = dynamic_cast<HostSkin*>(model->m_object);
  ASSERT_NE(skin, nullptr);
  ASSERT_NE(skin->m_input, nullptr);
  EXPECT_EQ(skin->m_input->m_name, L"MeshA");
  EXPECT_TRUE(skin->m_finished);
  ASSERT_TRUE(skin->m_hasBindMatrix);
  EXPECT_EQ(skin->m_bindMatrix.m[0][0], 1.0);
  EXPECT_EQ(skin->m_bindMatrix.m[3][0], 0.0);
  ASSERT_NE(model->m_bindMatrix, nullptr);
  EXPECT_EQ(model->m_bindMatrix->m[1][1], 1.0);
  EXPECT_EQ(model->m_bindMatrix->m[3][1], 0.0);
  EXPECT_TRUE(model->m_flags & ZQ_NF_SKINNED);
  EXPECT_EQ(WeightsOf(r), kSampleWeights);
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
  const ImportResult r = u3dtest::Import(WeightsFile({BoneWeights(b)}));
  ASSERT_TRUE(r.ok);
  const std::vector<Weight> weights = WeightsOf(r);
  ASSERT_EQ(weights.size(), 12u);
  EXPECT_EQ(weights[10], (Weight{5, L"b0", 0.25f}));
  EXPECT_EQ(weights[11], (Weight{5, L"b1", 0.25f}));
  EXPECT_TRUE(restest::ObjectOf<HostSkin>(r, L"Model")->m_finished);
}

// The first skin of a modifier's weights was paid for when they were read; a further node
// showing the same mesh is charged, and refused with a message past the budget.
TEST(Skin, FurtherSkinsOfTheSameWeightsAreCharged) {
  const uint32_t positions = 20000;
  BoneWeightModifier b;
  b.name = "Model";
  b.positions.assign(positions, WeightedPosition{{0}, {}});
  const Bytes file = File(Header{}).AddChain(ModelWith({BoneWeights(b)})).AddChain(ModelWith({}, "Twin")).AddChain(MeshA()).Build();
  const sImportLimits& limits = ImportLimits();
  const uint64_t read = positions * (sizeof(uint32_t) + sizeof(uint32_t) + sizeof(float) + limits.hostBytesPerSkinWeight);
  const uint64_t skin = positions * limits.hostBytesPerSkinWeight;
  for (bool room : {false, true}) {
    SCOPED_TRACE(room ? "room" : "no room");
    u3dtest::ScopedLimits scoped;
    ImportLimits().memoryFixed = read + (room ? 2 * skin : skin / 2);
    ImportLimits().memoryPerFileByte = 0;
    // The mesh is declared only, so that the budget holds the weights alone: each skin made
    // leaves its weights out with a message.
    const ImportResult r = u3dtest::Import(file);
    ASSERT_TRUE(r.ok);
    std::vector<std::wstring> texts;
    for (const auto& m : r.log->messages) texts.push_back(m.text);
    const std::wstring past = L"20000 weighted positions are past the 0 of its mesh; their weights were left out.";
    const std::wstring model = L"Skin of node \"Model\": " + past, twin = L"Skin of node \"Twin\": " + past;
    if (room) {
      EXPECT_EQ(texts, (std::vector<std::wstring>{model, twin}));
    } else {
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_EQ(texts[0], model);
      EXPECT_NE(texts[1].find(L"Twin"), std::wstring::npos);
      EXPECT_NE(texts[1].find(L"more than the import may still hold"), std::wstring::npos);
      EXPECT_NE(restest::ObjectOf<HostMesh>(r, L"Twin"), nullptr) << "the node still shows the mesh";
    }
  }
}

TEST(Skin, NothingHappensWithoutAMeshWithWeights) {
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"a mesh without weights", File(Header{}).AddChain(ModelWith({})).AddChain(MeshA()).Build()},
      {"weights without a skeleton", File(Header{}).AddChain(ModelWith({BoneWeights(Sample())})).AddChain(MeshA(0)).Build()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ImportResult r = u3dtest::Import(c.file);
    ASSERT_TRUE(r.ok);
    EXPECT_NE(restest::ObjectOf<HostMesh>(r, L"Model"), nullptr);
    EXPECT_EQ(restest::NodeNamed(r, L"Model")->m_flags & ZQ_NF_SKINNED, 0u);
    EXPECT_EQ(restest::NodeNamed(r, L"Model")->m_bindMatrix, nullptr);
  }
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
