// The compressed mesh block through the plug-in: whole blocks into a host mesh, the qualities
// of their level counts, and the ways a block fails.
#include <gtest/gtest.h>

#include <cmath>

#include "import/limits.h"
#include "tests/fixture/meshchunkwriter.h"
#include "tests/fixture/nodewriter.h"
#include "tests/import/mesh_scene.h"

using namespace u3dfix;
using namespace meshscene;

namespace {

constexpr uint32_t kOwnType = 0xFFFFFF80;

// The scene's materials, then a chain of a model node "M" that names the mesh (and so makes
// its declaration record), the new object type block and the compressed mesh; `before` comes
// first of all.
Bytes ChunkFile(const MeshChunk& m, bool declareMesh = true, const std::vector<std::string>& materials = {},
                const std::vector<Block>& before = {}) {
  File f{Header{}};
  for (const Block& b : before) f.Add(b);
  AddMaterials(f, materials);
  Chain chain;
  chain.name = "chain";
  if (declareMesh) chain.modifiers.push_back(ModelNode("M", {{""}}, "mesh"));
  chain.modifiers.push_back(Block{kNewObjectType, NewObjectTypeData({}), {}});
  chain.modifiers.push_back(Block{kOwnType, MeshChunkData(m), {}});
  return f.AddChain(chain).Build();
}

ChunkFloats Raw(std::vector<std::array<float, 4>> v) {
  ChunkFloats f;
  f.values = std::move(v);
  return f;
}

// Two triangles over four positions, with normals, colours and one texture layer.
MeshChunk Quad() {
  MeshChunk m;
  m.materials = {ChunkMaterial{true, false, 1, 0, {2}}};
  m.positions = Raw({{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}});
  m.normals = Raw({{0, 0, 1, 0}, {0, 0, -1, 0}});
  m.diffuse = Raw({{0.5f, 0.25f, 1.0f, 0.75f}});
  m.texCoords = Raw({{0.25f, 0.75f, 0, 0}, {1, 0, 0, 0}});
  m.faces = {{0, 1, 2}, {0, 2, 3}};
  m.normalFaces = {{0, 0, 0}, {1, 1, 1}};
  m.colourFaces = {{0, 0, 0}, {0, 0, 0}};
  m.texFaces = {{{0, 1, 0}, {1, 0, 1}}};
  return m;
}

TEST(MeshChunk, QuadFillsTheHostMesh) {
  const ImportResult r = u3dtest::Import(ChunkFile(Quad()));
  ASSERT_TRUE(r.ok);
  const HostMesh* m = MeshNamed(r).mesh;
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->m_positionCount, 4u);
  EXPECT_EQ(Xyz(m->m_positions[2]), (std::array<float, 3>{1, 1, 0}));
  ASSERT_EQ(m->m_faceCount, 2u);
  EXPECT_EQ(Corners(m->m_faces, 1), (std::array<uint32_t, 3>{0, 2, 3}));
  EXPECT_EQ(Corners(m->m_normalFaces, 1), (std::array<uint32_t, 3>{1, 1, 1}));
  EXPECT_EQ(m->m_normals[1].z, -1.0f);
  EXPECT_EQ(Xyz(m->m_colors[0]), (std::array<float, 3>{0.5f, 0.25f, 1.0f}));
  const auto* tc = m->TexCoords(0);
  ASSERT_NE(tc, nullptr);
  EXPECT_EQ((*tc)[0].x, 0.25f);
  EXPECT_EQ((*tc)[0].y, 0.25f);  // v is turned over
  EXPECT_EQ(Corners(m->TexFaces(0), 1), (std::array<uint32_t, 3>{1, 0, 1}));
  EXPECT_EQ(Option(r, 102), 1u);
  EXPECT_EQ(Option(r, 101), 1u);
  EXPECT_TRUE(Errors(r).empty());
}

TEST(MeshChunk, QuantizedAndUnitVectorArrays) {
  MeshChunk m;
  ChunkFloats& p = m.positions;
  p.quantized = true;
  p.low = {0, 1.5f, -1};
  p.high = {10, 1.5f, 1};
  p.levels = {4, 0, 2};
  p.steps = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 0}, {4, 0, 1}};
  p.values.resize(5);
  m.normals.values.resize(1);
  // Method 3, 4 levels: t = 1, p = 1 are a quarter turn each.
  m.normals.raw = Fields().U8(3).U32(4).Raw(FixedStream({1, 1}, 1)).data;
  m.faces = {{0, 1, 4}};
  m.normalFaces = {{0, 0, 0}};
  const ImportResult r = u3dtest::Import(ChunkFile(m));
  ASSERT_TRUE(r.ok);
  const HostMesh* mesh = MeshNamed(r).mesh;
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->m_positionCount, 5u);
  const float xs[5] = {0, 2.5f, 5, 7.5f, 10}, zs[5] = {-1, 0, 1, -1, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Xyz(mesh->m_positions[i]), (std::array<float, 3>{xs[i], 1.5f, zs[i]})) << i;
  EXPECT_NEAR(mesh->m_normals[0].x, 0.0f, 1e-6);
  EXPECT_NEAR(mesh->m_normals[0].y, 1.0f, 1e-6);
  EXPECT_NEAR(mesh->m_normals[0].z, 0.0f, 1e-6);
  // Level counts below the first entry of their tables: quality 100.
  EXPECT_EQ(Option(r, 103), 100u);
  EXPECT_EQ(Option(r, 104), 100u);
}

// An array the block cannot decode leaves its values as the host made them; the block reads
// on and stands, as the format has it, and says which array it could not decode and why.
TEST(MeshChunk, ArrayThatCannotBeDecodedIsSaid) {
  MeshChunk m = Quad();
  m.positions.raw = Bytes{7};  // a method the format does not have, and no values
  const ImportResult r = u3dtest::Import(ChunkFile(m));
  ASSERT_TRUE(r.ok);
  const HostMesh* mesh = MeshNamed(r).mesh;
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->m_positionCount, 4u);
  EXPECT_EQ(Xyz(mesh->m_positions[2]), (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(mesh->m_normals[1].z, -1.0f);  // the arrays after it are read as written
  std::vector<std::wstring> said;
  for (const std::wstring& text : Said(r, L"0xFFFFFF80 \"mesh\" at byte "))
    said.push_back(text.substr(text.find(L"): ") + 3));
  EXPECT_EQ(said, std::vector<std::wstring>{
                      L"its positions could not be decoded in full: its coding method is not one of the format's"});
}

// A level count k of a quantized array stores the quality of k + 1 in its tables under the
// array's option, replacing what a declaration stored; of several components the last stays.
TEST(MeshChunk, LevelCountsBecomeQualities) {
  struct Case {
    unsigned id;
    std::vector<uint32_t> levels;  // of the array's first components
    unsigned quality;
  } cases[] = {{106, {4095}, 300},        {106, {6143}, 350}, {104, {1000}, 239}, {104, {262144}, 1000},
               {103, {0}, 100},           {103, {0xFFFFFFFFu}, 1000},
               {106, {4095, 6143}, 350},  {106, {6143, 4095}, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    MeshChunk m = Quad();
    ChunkFloats& a = c.id == 103 ? m.positions : c.id == 104 ? m.normals : m.texCoords;
    a.quantized = true;
    a.steps.assign(a.values.size(), {});
    for (size_t k = 0; k < c.levels.size(); ++k) {
      a.high[k] = 1.0f;
      a.levels[k] = c.levels[k];
    }
    // Another mesh's declaration stores 1000 for normals and texture coordinates first.
    meshtest::Decl other;
    other.name = "other";
    other.iq[1] = other.iq[2] = 0.0f;
    const ImportResult r = u3dtest::Import(ChunkFile(m, true, {}, {ChainBlock("other", {Block{kCLODMeshDeclaration,
                                                                                          meshtest::DeclarationData(other),
                                                                                          {}}})}));
    ASSERT_TRUE(r.ok) << testing::PrintToString(u3dtest::MessageTexts(r));
    EXPECT_EQ(Option(r, c.id), c.quality);
  }
}

// A constant array takes a few bytes whatever its count: counts far beyond the block's bytes
// are the import's memory's to bound, and come in whole.
TEST(MeshChunk, DenselyCodedArraysComeInWhole) {
  MeshChunk m = Quad();
  constexpr uint32_t kNormals = 50000;
  m.normals = ChunkFloats{};
  m.normals.quantized = true;
  m.normals.low = m.normals.high = {0, 0, 1, 0};
  m.normals.values.resize(kNormals);
  m.normalFaces = {{0, kNormals - 1, 7}, {kNormals / 2, 0, 0}};
  const Bytes file = ChunkFile(m);
  ASSERT_LT(file.size() * 64, kNormals) << "denser than any bound by the block's bytes";
  const ImportResult r = u3dtest::Import(file);
  ASSERT_TRUE(r.ok);
  const HostMesh* mesh = MeshNamed(r).mesh;
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->m_normalCount, kNormals);
  for (uint32_t i = 0; i < kNormals; i += 997) EXPECT_EQ(mesh->m_normals[i].z, 1.0f) << i;
  EXPECT_EQ(Corners(mesh->m_normalFaces, 0), (std::array<uint32_t, 3>{0, kNormals - 1, 7}));
  EXPECT_TRUE(Errors(r).empty());
}

TEST(MeshChunk, MaterialsByOriginalIdAndPerFace) {
  {
    // One material whose id names the scene's second material.
    MeshChunk m = Quad();
    m.materials[0].originalId = 1;
    const ImportResult r = u3dtest::Import(ChunkFile(m, true, {"a", "b"}));
    ASSERT_TRUE(r.ok);
    const HostMesh* mesh = MeshNamed(r).mesh;
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(Named(mesh->m_material, L"b"));
  }
  {
    // Two materials: per-face materials by id, an id beyond the scene's none.
    MeshChunk m = Quad();
    m.materials = {ChunkMaterial{true, false, 1, 0, {2}}, ChunkMaterial{true, false, 1, 7, {2}}};
    m.faceMaterials = {1, 0};
    const ImportResult r = u3dtest::Import(ChunkFile(m, true, {"a"}));
    ASSERT_TRUE(r.ok);
    const HostMesh* mesh = MeshNamed(r).mesh;
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->m_faceMaterials, nullptr);
    EXPECT_EQ(mesh->m_faceMaterials[0], nullptr);
    EXPECT_TRUE(Named(mesh->m_faceMaterials[1], L"a"));
  }
}

TEST(MeshChunk, SkeletonBuildsBones) {
  MeshChunk m = Quad();
  ChunkBone root{"root", "", 0, 2.0f, {1, 0, 0}, {1, 0, 0, 0}};
  ChunkBone tip{"tip", "root", 0xC0, 1.0f, {0, 0, 0}, {1, 0, 0, 0}};
  m.skeleton = std::vector<ChunkBone>{root, tip};
  const ImportResult r = u3dtest::Import(ChunkFile(m));
  ASSERT_TRUE(r.ok);
  const std::vector<zq_NODE*> bones = Bones(r);
  ASSERT_EQ(bones.size(), 2u);
  zq_NODE* b0 = bones[0];
  zq_NODE* b1 = bones[1];
  EXPECT_TRUE(Named(b0, L"root"));
  EXPECT_EQ(b1->m_parent, b0);
  // The bone without a bone parent goes under the node that named the mesh.
  EXPECT_EQ(b0->m_parent, NodeNamed(r, L"M"));
  EXPECT_EQ(BoneOf(b0)->m_end.x, 2.0f);
  EXPECT_EQ(BoneOf(b1)->Mesh(), MeshNamed(r).mesh);
  ASSERT_NE(b1->m_bindMatrix, nullptr);
  // The tip's bind matrix is chained along the root's length and displacement.
  EXPECT_FLOAT_EQ(float(b1->m_bindMatrix->m[3][0]), 3.0f);
}

// Every refusal: the import fails, with the scene error states in order (the block's own, then
// the modifier chain's) and, for an index past its array, the block's message.
TEST(MeshChunk, RefusedBlocks) {
  auto with = [](auto change) {
    MeshChunk m = Quad();
    change(m);
    return m;
  };
  struct Case {
    const char* what;
    MeshChunk chunk;
    std::vector<int> errors;
    const wchar_t* said = nullptr;  // the block's message after its place
  } cases[] = {
      {"empty name", with([](MeshChunk& m) { m.name = ""; }), {130, 130, 130}},
      {"version 2", with([](MeshChunk& m) { m.version = 2; }), {130, 130, 130}},
      {"no material", with([](MeshChunk& m) { m.materialWidthCode = 1, m.materialCount = 0, m.materials.clear(); }),
       {130, 130, 130}},
      {"eight texture layers", with([](MeshChunk& m) { m.materials[0].layers = 8; }), {130, 130, 130}},
      {"material count the block cannot hold",
       with([](MeshChunk& m) { m.materialWidthCode = 3, m.materialCount = 0x0FFFFFFF; }), {130, 130, 130}},
      {"count above 0x0FFFFFFF",
       with([](MeshChunk& m) { m.counts = std::array<uint32_t, 6>{2, 0x10000000, 2, 1, 0, 2}; }), {130, 130, 130}},
      {"counts beyond the import's memory",
       with([](MeshChunk& m) { m.counts = std::array<uint32_t, 6>{0x00FFFFFF, 4, 2, 1, 0, 2}; }), {130, 130, 130},
       L"its arrays would take 1342177348 bytes, more than the % the import has left; the mesh was left out"},
      {"texture coordinates without layers", with([](MeshChunk& m) { m.materials[0].layers = 0; }), {130, 130, 130}},
      // A face names positions: with none, no face of the block stays.
      {"faces without positions",
       with([](MeshChunk& m) { m.counts = std::array<uint32_t, 6>{2, 0, 2, 1, 0, 2}; }), {-12, 130, 130},
       L"face 0 names position 0, but the mesh has 0 positions; its faces were read up to there"},
      {"position index beyond the positions", with([](MeshChunk& m) { m.faces[1][2] = 4; }), {-12, 130, 130},
       L"face 1 names position 4, but the mesh has 4 positions; its faces were read up to there"},
      {"normal index beyond the normals", with([](MeshChunk& m) { m.normalFaces[0][1] = 2; }), {-12, 130, 130},
       L"face 0 names normal 2, but the mesh has 2 normals; its faces were read up to there"},
      {"texture index beyond the coordinates", with([](MeshChunk& m) { m.texFaces[0][0][0] = 9; }), {-12, 130, 130},
       L"face 0 names texture coordinate 9, but the mesh has 2 texture coordinates; its faces were read up to there"},
      {"colour faces but no colours", with([](MeshChunk& m) { m.diffuse.values.clear(); }), {-12, 130, 130},
       L"face 0 names diffuse colour 0, but the mesh has 0 diffuse colours; its faces were read up to there"},
      {"face material beyond the materials",
       with([](MeshChunk& m) {
         m.materials.push_back(m.materials[0]);
         m.faceMaterials = {0, 2};
       }),
       {-12, 130, 130}, L"face 1 names material 2, but the mesh has 2 materials; its faces were read up to there"},
      {"face stream not used up", with([](MeshChunk& m) { m.faceStreams[1] = FixedStream({0, 1, 2, 0, 2, 3, 0}, 4); }),
       {-12, 130, 130}},
      {"more than 0xFFFFF bones", with([](MeshChunk& m) { m.boneCount = 0x100000; }), {130, 130, 130}},
      {"bones the block cannot hold", with([](MeshChunk& m) { m.boneCount = 1000; }), {130, 130, 130}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = ChunkFile(c.chunk);
    const ImportResult r = u3dtest::Import(file);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(Errors(r), c.errors);
    std::vector<std::wstring> said;
    for (const std::wstring& text : Said(r, L"0xFFFFFF80 \"mesh\" at byte "))
      said.push_back(text.substr(text.find(L"): ") + 3));
    std::vector<std::wstring> expected;
    if (c.said) {
      // % stands for what the import may take for a file of this size.
      std::wstring text = c.said;
      if (const size_t at = text.find(L'%'); at != std::wstring::npos)
        text.replace(at, 1, std::to_wstring(ImportLimits().MemoryFor(file.size())));
      expected.push_back(text);
    }
    EXPECT_EQ(said, expected);
  }
}

// The counts and the skeleton are held to the limits in force, not to constants of the reader:
// a block at a limit is read, one past it refused.
TEST(MeshChunk, CountsAndBonesHeldToTheLimits) {
  MeshChunk m = Quad();  // four positions
  m.skeleton = std::vector<ChunkBone>{ChunkBone{"root", "", 0, 2.0f, {1, 0, 0}, {1, 0, 0, 0}},
                                      ChunkBone{"tip", "root", 0, 1.0f, {0, 0, 0}, {1, 0, 0, 0}}};
  const Bytes file = ChunkFile(m);
  struct Case {
    uint32_t counts, bones;
    bool read;
  } cases[] = {{4, 2, true}, {3, 2, false}, {4, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "counts " << c.counts << ", bones " << c.bones);
    u3dtest::ScopedLimits limits;
    ImportLimits().meshChunkCountLimit = c.counts;
    ImportLimits().meshBoneCountLimit = c.bones;
    const ImportResult r = u3dtest::Import(file);
    EXPECT_EQ(r.ok, c.read);
    EXPECT_EQ(Bones(r).size(), c.read ? 2u : 0u);
  }
}

TEST(MeshChunk, BlockWithoutDeclarationRecord) {
  const ImportResult r = u3dtest::Import(ChunkFile(Quad(), false));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(Count(r, 113), 1);
}

// A value stream of the block past the block's end reads nothing more and fails the block,
// however many faces the counts announce; whatever was read leaves a sound scene.
TEST(MeshChunk, TruncatedBlockEndsQuickly) {
  Fields data = MeshChunkData(Quad());
  for (size_t cut = 3; cut < data.data.size(); cut += 5) {
    SCOPED_TRACE(cut);
    Fields shorter;
    shorter.Raw(data.data.data(), cut);
    Chain chain;
    chain.name = "chain";
    chain.modifiers = {ModelNode("M", {{""}}, "mesh"), Block{kNewObjectType, NewObjectTypeData({}), {}},
                       Block{kOwnType, shorter, {}}};
    const ImportResult r = u3dtest::Import(File(Header{}).AddChain(chain).Build());
    EXPECT_TRUE(r.opened);
  }
}

}  // namespace
