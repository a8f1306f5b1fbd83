// Mesh, line-set and point-set declarations, seen through the meshes and sets they describe:
// the counts and shadings a base mesh is held to, the host meshes they make, the quality
// preferences they store and the skeleton they build.
#include <gtest/gtest.h>

#include "tests/fixture/clodwriter.h"
#include "tests/fixture/pointlinewriter.h"
#include "tests/import/mesh_files.h"
#include "tests/import/mesh_scene.h"

using namespace meshtest;
using namespace meshscene;

namespace {

// A box of five positions and three faces: shading 0 has both colours and ten texture layers,
// of which a mesh keeps eight; shading 1 has none. The shadings' original ids (1, then 0) name
// the scene's materials m1 and m0. Normals are excluded.
struct Box {
  Box() {
    decl.name = "box";
    decl.attributes = 1;
    decl.faces = 3;
    decl.positions = 5;
    decl.diffuse = 2;
    decl.specular = 1;
    decl.texCoords = 4;
    // All ten dimensions are read, so the original id is the word after the tenth (not 9).
    decl.shadings = {Shading{3, {1, 2, 3, 4, 1, 2, 3, 4, 9, 9}, 1}, Shading{0, {}, 0}};
    decl.minResolution = 2;
    decl.maxResolution = 5;

    mesh.shadings = {u3dfix::ClodShading{3, 8}, u3dfix::ClodShading{0, 0}};
    mesh.excludeNormals = true;
    for (int i = 0; i < 5; ++i) mesh.positions.push_back({float(i), float(i % 2), 0.5f});
    mesh.diffuse = {{0.5f, 0.5f, 0.5f, 1}, {1, 0, 0, 1}};
    mesh.specular = {{1, 1, 1, 1}};
    mesh.texCoords = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}};
    mesh.faces.resize(3);
    mesh.faces[0].shading = 0;
    mesh.faces[0].position = {0, 1, 2};
    mesh.faces[0].diffuse = {0, 1, 1};
    mesh.faces[1].shading = 1;
    mesh.faces[1].position = {0, 2, 3};
    mesh.faces[2].shading = 0;
    mesh.faces[2].position = {2, 3, 4};
    mesh.faces[2].diffuse = {1, 0, 1};
    for (uint32_t l = 0; l < 8; ++l) {
      mesh.faces[0].tex.push_back({l % 4, (l + 1) % 4, (l + 2) % 4});
      mesh.faces[2].tex.push_back({(l + 3) % 4, l % 4, 1});
    }
  }
  u3dfix::Bytes File() const {
    u3dfix::File f{u3dfix::Header{}};
    AddMaterials(f, {"m0", "m1"}).AddChain(DeclarationChain({decl}));
    Show(f, {"box"});
    return f.Add(u3dfix::kCLODBaseMesh, BaseBlock("box", u3dfix::WriteClodBaseMesh(mesh))).Build();
  }
  Decl decl;
  u3dfix::ClodBaseMesh mesh;
};

TEST(MeshDeclaration, ClodDeclarationDescribesItsMesh) {
  const Box box;
  const ImportResult r = u3dtest::Import(box.File());
  ASSERT_TRUE(r.ok) << testing::PrintToString(u3dtest::MessageTexts(r));
  const View v = MeshNamed(r, L"box");
  ASSERT_NE(v.mesh, nullptr);
  const HostMesh& m = *v.mesh;
  ASSERT_EQ(m.m_positionCount, 5u);
  ASSERT_EQ(m.m_faceCount, 3u);
  EXPECT_EQ(m.m_normalCount, 0u);
  ASSERT_EQ(m.m_colorCount, 2u);
  ASSERT_NE(m.m_colorFaces, nullptr);
  EXPECT_EQ(Corners(m.m_colorFaces, 0), (std::array<uint32_t, 3>{0, 1, 1}));
  EXPECT_EQ(Corners(m.m_colorFaces, 2), (std::array<uint32_t, 3>{1, 0, 1}));
  // Eight layers of the ten, each with its own faces.
  ASSERT_EQ(m.TexLayerCount(), 8);
  for (uint32_t l = 0; l < 8; ++l) {
    SCOPED_TRACE(testing::Message() << "layer " << l);
    ASSERT_NE(m.TexCoords(int(l)), nullptr);
    EXPECT_EQ(m.TexCoords(int(l))->size(), 4u);
    const zq_FACE* tf = m.TexFaces(int(l));
    ASSERT_NE(tf, nullptr);
    EXPECT_EQ(Corners(tf, 0), box.mesh.faces[0].tex[l]);
    EXPECT_EQ(Corners(tf, 2), box.mesh.faces[2].tex[l]);
  }
  // Each face's material is the scene material of its shading's original id.
  ASSERT_NE(m.m_faceMaterials, nullptr);
  const std::wstring want[3] = {L"m1", L"m0", L"m1"};
  for (int f = 0; f < 3; ++f) EXPECT_TRUE(Named(m.m_faceMaterials[f], want[f])) << f;
  // Normals excluded, and a minimum resolution below the maximum: a progressive mesh.
  EXPECT_EQ(Option(r, 101), 0u);
  EXPECT_EQ(Option(r, 102), 1u);
}

// Each declared count bounds its own array: one more of any in the base block is refused.
TEST(MeshDeclaration, EachCountBoundsItsOwnArray) {
  const char* names[6] = {"faces", "positions", "normals", "diffuse colours", "specular colours",
                          "texture coordinates"};
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(names[k]);
    Box box;
    std::array<uint32_t, 6> counts{3, 5, 0, 2, 1, 4};
    ++counts[k];
    box.mesh.counts = counts;
    const ImportResult r = u3dtest::Import(box.File());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(Said(r, L"Mesh \"box\""),
              std::vector<std::wstring>{
                  L"Mesh \"box\", base mesh block: the block was refused: its base mesh holds more than its declaration."});
    const View v = MeshNamed(r, L"box");
    ASSERT_NE(v.mesh, nullptr);
    EXPECT_EQ(v.mesh->m_positionCount, 0u);
  }
}

TEST(MeshDeclaration, PointAndLineSetsKeepWhatIsNotTheirs) {
  Decl clod;
  clod.name = "a";
  clod.faces = 5;
  clod.positions = 3;
  clod.minResolution = 1;
  clod.maxResolution = 3;
  Decl points = clod;
  points.kind = kMeshKindPointSet;
  points.faces = 99;  // the point count: read and dropped
  points.positions = 4;
  points.boneCount = 3;  // not read for a point set
  Decl lines;
  lines.name = "b";
  lines.kind = kMeshKindLineSet;
  lines.faces = 6;
  lines.positions = 2;
  u3dfix::File f = FileWith({clod, points, lines});
  Show(f, {"a", "a", "b"});
  // The record refilled by the point set takes the set's four positions.
  f.Add(u3dfix::kPointSetContinuation,
        u3dfix::PointLineContinuation("a", 0, 4, u3dfix::WritePointLineSteps(false, 0, std::vector<u3dfix::PLStep>(4), {{}})));
  u3dfix::PLStep six;
  six.items.resize(6);
  f.Add(u3dfix::kLineSetContinuation,
        u3dfix::PointLineContinuation("b", 0, 2, u3dfix::WritePointLineSteps(true, 0, {u3dfix::PLStep{}, six}, {{}})));
  const ImportResult r = u3dtest::Import(f.Build());
  ASSERT_TRUE(r.ok) << testing::PrintToString(u3dtest::MessageTexts(r));
  EXPECT_EQ(Count(r, 116), 0);

  // One record of the name, and a host mesh for each of its two declarations: the first
  // holds the set.
  const std::vector<View> a = Views(r, L"a");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_NE(a[0].mesh, a[1].mesh);
  EXPECT_EQ(a[0].mesh->m_positionCount, 4u);
  EXPECT_EQ(a[1].mesh->m_positionCount, 0u);
  const View b = MeshNamed(r, L"b");
  ASSERT_NE(b.mesh, nullptr);
  EXPECT_EQ(b.mesh->m_lineCount, 6u);
  // The point set's bone count is no skeleton.
  EXPECT_TRUE(Bones(r).empty());
}

// Read option 101 says whether normals are present: only CLOD declarations write it.
TEST(MeshDeclaration, OnlyClodDeclarationsWriteTheNormalsOption) {
  struct Case {
    std::vector<std::pair<int, uint32_t>> decls;  // kind, attributes
    unsigned expected;
  } cases[] = {
      {{{kMeshKindCLOD, 0}}, 1},
      {{{kMeshKindCLOD, 1}}, 0},
      {{{kMeshKindCLOD, 0}, {kMeshKindLineSet, 1}}, 1},
      {{{kMeshKindCLOD, 0}, {kMeshKindPointSet, 1}}, 1},
  };
  for (const Case& c : cases) {
    std::vector<Decl> decls;
    for (auto [kind, attributes] : c.decls) {
      Decl d;
      d.name = "m" + std::to_string(decls.size());
      d.kind = kind;
      d.attributes = attributes;
      decls.push_back(d);
    }
    const ImportResult r = u3dtest::Import(FileWith(decls).Build());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Option(r, 101), c.expected) << c.decls.size() << " declarations";
  }
}

// Quality preferences from the inverse quantization factors; 0.0 is never stored, and 107 is
// never derived.
TEST(MeshDeclaration, QualityPreferencesFromFactors) {
  struct Case {
    int kind;
    float iq[5];                                   // position, normal, texture coordinate, diffuse, specular
    std::vector<std::pair<unsigned, int>> expect;  // id, value (-1: unset)
  } cases[] = {
      // q = 64 for normals: 857.14 - 857 + 0.5 -> 0.64, stored as 0.
      {kMeshKindCLOD, {1, 1.0f / 64, 1, 1, 1}, {{104, 0}, {105, -1}, {106, -1}, {107, -1}, {108, -1}}},
      // A factor of 0 gives q = infinity: 1000; 2^13 and 2^14 are at the top of their scales.
      {kMeshKindCLOD, {1, 0.0f, 1.0f / 8192, 0.0f, 1}, {{104, 1000}, {105, 1000}, {106, 1000}}},
      {kMeshKindCLOD, {1, 1, 1, 1.0f / 16384, 1}, {{105, 1000}, {104, -1}}},
      // A negative factor answers 1000 for every id, 108 included.
      {kMeshKindCLOD, {-1, 1, 1, 1, 1}, {{108, 1000}}},
      // The same through the line and point scale: 1000 for 108 maps to 0.
      {kMeshKindLineSet, {-1, 0.0f, 1, 0.0f, 1}, {{108, 0}, {104, 1000}, {105, 1000}, {106, -1}, {107, -1}}},
  };
  for (const Case& c : cases) {
    Decl d;
    d.kind = c.kind;
    std::copy(std::begin(c.iq), std::end(c.iq), d.iq);
    const ImportResult r = u3dtest::Import(FileWith({d}).Build());
    ASSERT_TRUE(r.ok);
    for (auto [id, value] : c.expect) {
      SCOPED_TRACE(testing::Message() << "case " << (&c - cases) << " id " << id);
      EXPECT_EQ(OptionSet(r, id), value >= 0);
      if (value >= 0) { EXPECT_EQ(Option(r, id), unsigned(value)); }
    }
  }
}

TEST(MeshDeclaration, SkeletonChainsBindMatricesAndSkipsNonBoneParents) {
  Decl d;
  d.name = "skin";
  d.positions = 4;
  Bone root;
  root.name = "root";
  root.length = 2.0f;
  root.displacement[0] = 1.0f;
  Bone child;
  child.name = "child";
  child.parent = "root";
  child.attributes = 0xC0;  // link and joint fields present, read and dropped
  child.length = 1.0f;
  child.displacement[1] = 3.0f;
  Bone stray;
  stray.name = "stray";
  stray.parent = "skin-node";  // names a node that is not a bone
  stray.displacement[2] = 5.0f;
  d.bones = {root, child, stray};
  // A plain node of the name the stray bone asks for, before the declaration.
  u3dfix::File f{u3dfix::Header{}};
  f.Add(u3dfix::ChainBlock("skin-node", {u3dfix::GroupNode("skin-node", {u3dfix::Parent{}})}));
  f.AddChain(DeclarationChain({d}));
  const ImportResult r = u3dtest::Import(Shown(f, {"skin"}));
  ASSERT_TRUE(r.ok);

  const std::vector<zq_NODE*> bones = Bones(r);
  ASSERT_EQ(bones.size(), 3u);
  zq_NODE* rt = bones[0];
  zq_NODE* c = bones[1];
  zq_NODE* s = bones[2];
  EXPECT_TRUE(Named(rt, L"root"));
  EXPECT_TRUE(Named(c, L"child"));
  EXPECT_TRUE(Named(s, L"stray"));
  scenovar::HostBone* bone = BoneOf(c);
  EXPECT_EQ(bone->m_index, 1u);
  EXPECT_EQ(bone->m_end.x, 1.0f);
  EXPECT_EQ(bone->m_flags & ZQ_BF_LENGTH, ZQ_BF_LENGTH);
  const View skin = MeshNamed(r, L"skin");
  ASSERT_NE(skin.mesh, nullptr);
  EXPECT_EQ(bone->Mesh(), skin.mesh);
  EXPECT_EQ(c->m_parent, rt);
  EXPECT_EQ(s->m_parent, static_cast<zq_NODE*>(r.scene.get()));  // no record node: left where the scene put it
  // Identity rotations: the child's bind translation is its own, the parent's length along x
  // and the parent's bind; the stray bone's is its own alone.
  ASSERT_TRUE(rt->m_bindMatrix && c->m_bindMatrix && s->m_bindMatrix && c->m_matrix);
  EXPECT_DOUBLE_EQ(c->m_bindMatrix->m[3][0], 1.0 + 2.0);
  EXPECT_DOUBLE_EQ(c->m_bindMatrix->m[3][1], 3.0);
  EXPECT_DOUBLE_EQ(rt->m_bindMatrix->m[3][0], 1.0);
  EXPECT_DOUBLE_EQ(s->m_bindMatrix->m[3][2], 5.0);
  EXPECT_DOUBLE_EQ(s->m_bindMatrix->m[3][0], 0.0);
  EXPECT_DOUBLE_EQ(c->m_matrix->m[3][0], 3.0);
}

// A model node that names the mesh before its declaration gives the declaration its node:
// bones without a bone parent go under it.
TEST(MeshDeclaration, BonesWithoutBoneParentGoUnderTheNodeThatNamedTheMesh) {
  Decl d;
  d.name = "skin";
  Bone stray;
  stray.name = "stray";
  stray.parent = "owner";  // the mesh's node, not a bone
  d.bones = {stray};
  u3dfix::File f{u3dfix::Header{}};
  f.Add(u3dfix::ChainBlock("owner", {u3dfix::ModelNode("owner", {u3dfix::Parent{}}, "skin")}));
  f.AddChain(DeclarationChain({d}));
  const ImportResult r = u3dtest::Import(f.Build());
  ASSERT_TRUE(r.ok);
  const std::vector<zq_NODE*> bones = Bones(r);
  ASSERT_EQ(bones.size(), 1u);
  zq_NODE* owner = NodeNamed(r, L"owner");
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(bones[0]->m_parent, owner);
}

TEST(MeshDeclaration, SkeletonKeepsTheBonesItsBlockHoldsWholeAndSaysWhatItLeftOut) {
  // Bones past the end of the block are left out, with one message for the block; the bones
  // before them are made with the indices they have in the file.
  Bone a, b, c;
  a.name = "a";
  b.name = "b";
  b.parent = "a";
  c.name = "c";
  c.attributes = 0x80;  // with its joint fields: the longest bone
  struct Case {
    const char* what;
    uint32_t count;
    std::vector<Bone> bones;
    size_t cut;           // bytes cut from the end of the block
    uint32_t kept;        // bones made
    const wchar_t* said;  // the text after the block's place, null for none
  } cases[] = {
      {"all there", 3, {a, b, c}, 0, 3, nullptr},
      {"one missing", 3, {a, b}, 0, 2,
       L"1 of the 3 bones of its skeleton lie past the end of the block and were left out"},
      {"the last cut short", 3, {a, b, c}, 20, 2,
       L"1 of the 3 bones of its skeleton lie past the end of the block and were left out"},
      {"none there", 5, {}, 0, 0, L"the 5 bones of its skeleton lie past the end of the block and were left out"},
      {"the largest count", 0xFFFFF, {a}, 0, 1,
       L"1048574 of the 1048575 bones of its skeleton lie past the end of the block and were left out"},
      // Above it the word is no bone count: the declaration ends, with no skeleton to lose.
      {"beyond the largest count", 0x100000, {a}, 0, 0, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Decl d;
    d.name = "skin";
    d.boneCount = k.count;
    d.bones = k.bones;
    u3dfix::Fields data = DeclarationData(d);
    data.data.resize(data.data.size() - k.cut);
    u3dfix::Chain chain;
    chain.name = "skin";
    chain.chainType = 1;
    chain.modifiers.push_back(u3dfix::Block{u3dfix::kCLODMeshDeclaration, data, {}});
    const ImportResult r = u3dtest::Import(u3dfix::File(u3dfix::Header{}).AddChain(chain).Build());
    ASSERT_TRUE(r.ok);
    const std::vector<zq_NODE*> bones = Bones(r);
    ASSERT_EQ(bones.size(), k.kept);
    for (uint32_t i = 0; i < k.kept; ++i) {
      EXPECT_TRUE(Named(bones[i], std::wstring(1, wchar_t(L'a' + i)))) << i;
      EXPECT_EQ(BoneOf(bones[i])->m_index, i);
    }
    std::vector<std::wstring> said;
    for (const std::wstring& text : u3dtest::MessageTexts(r))
      if (text.find(L"skeleton") != std::wstring::npos) said.push_back(text);
    if (!k.said) {
      EXPECT_TRUE(said.empty());
      continue;
    }
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind(L"BlockType_GeneratorCLODMeshU3D \"skin\" at byte ", 0), 0u) << said[0];
    EXPECT_EQ(said[0].substr(said[0].find(L"): ") + 3), k.said);
  }
}

// Counts that drive loops and allocations are held to what the block holds: a declaration that
// announces billions of shadings or layers imports at once, with a bounded number of warnings.
TEST(MeshDeclaration, HugeShadingAndLayerCountsAreBoundedByTheBlock) {
  Decl shadings;
  shadings.shadingCountOverride = 0xFFFFFFFFu - 1;
  shadings.stopAfterShadings = true;
  // A layer count with no dimensions after it: the one shading by hand.
  u3dfix::Fields layers;
  layers.Str("mesh").U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(1).U32(0).U32(0xFFFFFFF0u);
  u3dfix::Chain chain;
  chain.name = "mesh";
  chain.chainType = 1;
  chain.modifiers.push_back(u3dfix::Block{u3dfix::kCLODMeshDeclaration, layers, {}});
  for (const u3dfix::Bytes& file : {FileWith({shadings}).Build(), u3dfix::File(u3dfix::Header{}).AddChain(chain).Build()}) {
    const ImportResult r = u3dtest::Import(file);
    EXPECT_TRUE(r.ok);
    EXPECT_LT(r.log->messages.size(), 40u);
  }
}

}  // namespace
