// A decoded CLOD mesh into its host mesh: every array, the materials, the indices past their
// arrays (bounded, counted and said), and a second complete decode of a mesh already converted.
#include <gtest/gtest.h>

#include "tests/fixture/clodwriter.h"
#include "tests/import/mesh_scene.h"

using namespace meshtest;
using namespace meshscene;

namespace {

using A3 = std::array<uint32_t, 3>;

// A channel that packs to k.
float Channel(int k) { return (float(k) + 0.5f) / 255.0f; }

// Two faces over four positions, two normals, two colours, three texture coordinates, sent
// uncompressed so that any index can be written. Both shadings have diffuse colours and two
// texture layers; their original ids, 1 and 2, name the scene's material m1 and none (the
// scene has two).
struct Author {
  explicit Author(uint32_t shadings = 2) {
    mesh.shadings.assign(shadings, u3dfix::ClodShading{1, 2});
    for (uint32_t i = 0; i < 4; ++i) mesh.positions.push_back({float(i), float(2 * i), -1.0f});
    mesh.normals = {{0, 0, 1}, {1, 0, 0}};
    // Alpha makes no difference.
    mesh.diffuse = {{Channel(128), Channel(64), Channel(32), 1.0f}, {Channel(128), Channel(64), Channel(32), 0.0f}};
    mesh.texCoords = {{0.25f, 0.75f, 0, 0}, {0, 0, 0, 0}, {1.0f, 0.5f, 0, 0}};
    mesh.faces.resize(2);
    mesh.faces[0].position = {0, 1, 2};
    mesh.faces[0].normal = {1, 0, 1};
    mesh.faces[0].diffuse = {0, 1, 1};
    mesh.faces[0].tex = {{0, 1, 2}, {0, 1, 2}};
    mesh.faces[1].shading = shadings > 1 ? 1 : 0;
    mesh.faces[1].position = {0, 2, 3};
    mesh.faces[1].normal = {0, 1, 0};
    mesh.faces[1].diffuse = {1, 0, 1};
    mesh.faces[1].tex = {{2, 1, 3}, {2, 1, 3}};  // 3 is the coordinate count: the face stays as the host made it
    decl = DeclFor(mesh, "m");
    for (uint32_t s = 0; s < shadings; ++s) decl.shadings[s].id = s + 1;
  }
  // The scene's materials, the declaration (and the blocks after it in its chain), the node,
  // then the base blocks given (this mesh when none).
  u3dfix::Bytes File(const std::vector<u3dfix::Block>& chained = {},
                     std::vector<u3dfix::ClodBaseMesh> blocks = {}) const {
    u3dfix::Header h;
    h.profile = 0x4;  // no compression
    u3dfix::File f{h};
    AddMaterials(f, {"m0", "m1"});
    u3dfix::Chain chain = DeclarationChain({decl});
    chain.modifiers.insert(chain.modifiers.end(), chained.begin(), chained.end());
    f.AddChain(chain);
    Show(f, {"m"});
    if (blocks.empty()) blocks.push_back(mesh);
    for (const u3dfix::ClodBaseMesh& b : blocks)
      f.Add(u3dfix::kCLODBaseMesh, BaseBlock("m", u3dfix::WriteClodBaseMesh(b, true)));
    return f.Build();
  }
  u3dfix::ClodBaseMesh mesh;
  Decl decl;
};

const wchar_t* const kTexFacesLeft = L"2 texture faces name a coordinate the mesh does not have and were left as made";

TEST(MeshConvert, EveryArrayReachesTheHostMesh) {
  const ImportResult r = u3dtest::Import(Author().File());
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(Errors(r).empty());
  const HostMesh* mp = MeshNamed(r, L"m").mesh;
  ASSERT_NE(mp, nullptr);
  const HostMesh& m = *mp;
  ASSERT_EQ(m.m_positionCount, 4u);
  EXPECT_EQ(m.m_positions[3].y, 6.0f);
  ASSERT_EQ(m.m_faceCount, 2u);
  EXPECT_EQ(Corners(m.m_faces, 1), (A3{0, 2, 3}));
  ASSERT_EQ(m.m_normalCount, 2u);
  EXPECT_EQ(Xyz(m.m_normals[1]), (std::array<float, 3>{1, 0, 0}));
  ASSERT_NE(m.m_normalFaces, nullptr);
  EXPECT_EQ(Corners(m.m_normalFaces, 0), (A3{1, 0, 1}));
  EXPECT_EQ(Corners(m.m_normalFaces, 1), (A3{0, 1, 0}));
  EXPECT_EQ(Option(r, 101), 1u);
  // (128, 64, 32) / 255 whatever the alpha.
  ASSERT_EQ(m.m_colorCount, 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(m.m_colors[i].x, static_cast<float>(128 / 255.0));
    EXPECT_EQ(m.m_colors[i].y, static_cast<float>(64 / 255.0));
    EXPECT_EQ(m.m_colors[i].z, static_cast<float>(32 / 255.0));
  }
  ASSERT_NE(m.m_colorFaces, nullptr);
  EXPECT_EQ(Corners(m.m_colorFaces, 1), (A3{1, 0, 1}));
  // Both layers: (0.25, 0.75) becomes (0.25, 0.25); the face with corner 3 is left alone.
  for (int l = 0; l < 2; ++l) {
    SCOPED_TRACE(testing::Message() << "layer " << l);
    const auto* uv = m.TexCoords(l);
    ASSERT_NE(uv, nullptr);
    ASSERT_EQ(uv->size(), 3u);
    EXPECT_EQ((*uv)[0].x, 0.25f);
    EXPECT_EQ((*uv)[0].y, 0.25f);
    EXPECT_EQ((*uv)[2].y, 0.5f);
    const zq_FACE* tf = m.TexFaces(l);
    ASSERT_NE(tf, nullptr);
    EXPECT_EQ(Corners(tf, 0), (A3{0, 1, 2}));
    EXPECT_EQ(Corners(tf, 1), (A3{0, 0, 0}));
  }
  for (int item : {ZQ_MI_FACES, ZQ_MI_NORMALS, ZQ_MI_COLORS, ZQ_MI_TEXTURE}) {
    const auto it = m.Changes().find(item);
    EXPECT_TRUE(it != m.Changes().end() && it->second == 1) << item;
  }
  // Face materials: scene material 1 for the first, none for id 2 (the scene has two).
  ASSERT_NE(m.m_faceMaterials, nullptr);
  EXPECT_TRUE(Named(m.m_faceMaterials[0], L"m1"));
  EXPECT_EQ(m.m_faceMaterials[1], nullptr);
  // What the conversion left as made is said once, for the block.
  EXPECT_EQ(Said(r, L"Mesh \"m\""),
            std::vector<std::wstring>{std::wstring(L"Mesh \"m\", base mesh block: ") + kTexFacesLeft + L"."});
}

// Normals the mesh holds say that normals are present, though the declaration excluded them.
TEST(MeshConvert, NormalsTheMeshHoldsSetTheNormalsOption) {
  Author a;
  a.mesh.excludeNormals = true;
  a.decl.attributes = 1;
  const ImportResult r = u3dtest::Import(a.File());
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(MeshNamed(r, L"m").mesh->m_normalCount, 2u);
  EXPECT_EQ(Option(r, 101), 1u);
}

TEST(MeshConvert, SingleMaterialUsesShadingOnlyWithOneList) {
  for (unsigned lists : {1u, 2u}) {
    SCOPED_TRACE(testing::Message() << lists << " lists");
    u3dfix::ShadingModifier shading;
    shading.name = "m";
    shading.lists.assign(lists, {"m0"});
    const ImportResult r = u3dtest::Import(Author(1).File({u3dfix::Shading(shading)}));
    ASSERT_TRUE(r.ok);
    const HostMesh* m = MeshNamed(r, L"m").mesh;
    ASSERT_NE(m, nullptr);
    // Two lists for one material: the scene material of the original id (1) instead.
    EXPECT_TRUE(Named(m->m_material, lists == 1 ? L"m0" : L"m1"));
    EXPECT_EQ(m->m_faceMaterials, nullptr);
  }
}

// A normal or colour corner past its array leaves that face's index face as the host made it;
// the mesh converts, and the block's message counts each.
TEST(MeshConvert, OtherIndicesPastTheirArraysAreBoundedAndSaid) {
  struct Case {
    const char* what;
    void (*spoil)(u3dfix::ClodBaseMesh&);
    A3 normal0, colour1;  // the host's faces then
    const wchar_t* said;  // before the texture faces' part
  } cases[] = {
      {"normal", [](u3dfix::ClodBaseMesh& m) { m.faces[0].normal = {1, 2, 0}; }, {0, 0, 0}, {1, 0, 1},
       L"1 faces name a normal the mesh does not have: their normal faces were left as made; "},
      {"diffuse", [](u3dfix::ClodBaseMesh& m) { m.faces[1].diffuse = {0, 2, 0}; }, {1, 0, 1}, {0, 0, 0},
       L"1 faces name a colour the mesh does not have: their colour faces were left as made; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Author a;
    c.spoil(a.mesh);
    const ImportResult r = u3dtest::Import(a.File());
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(Errors(r).empty());
    const HostMesh* m = MeshNamed(r, L"m").mesh;
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->m_faceCount, 2u);
    EXPECT_EQ(Corners(m->m_normalFaces, 0), c.normal0);
    EXPECT_EQ(Corners(m->m_colorFaces, 1), c.colour1);
    EXPECT_EQ(Said(r, L"Mesh \"m\""), std::vector<std::wstring>{std::wstring(L"Mesh \"m\", base mesh block: ") + c.said +
                                                                  kTexFacesLeft + L"."});
  }
}

// A face whose shading is past the mesh's materials takes the last material.
TEST(MeshConvert, ShadingPastTheMaterialsTakesTheLast) {
  const u3dfix::ClodStrip strip = u3dfix::MakeClodStrip(2);  // faces 0 to 2
  Decl d = DeclFor(strip.base);
  d.positions = d.maxResolution = 5;
  d.faces = 3;
  d.shadings = {Shading{0, {}, 0}, Shading{0, {}, 1}};
  std::vector<u3dfix::ClodUpdate> updates = strip.updates;
  updates[1].newFaces[0].shading = 9;
  u3dfix::File f{u3dfix::Header{}};
  AddMaterials(f, {"m0", "m1"}).AddChain(DeclarationChain({d}));
  Show(f, {"mesh"});
  f.Add(u3dfix::kCLODBaseMesh, BaseBlock("mesh", u3dfix::WriteClodBaseMesh(strip.base)));
  f.Add(u3dfix::kCLODProgressiveMesh, ProgressiveBlock("mesh", 3, 5).Raw(u3dfix::WriteClodUpdates(3, updates, true)));
  const ImportResult r = u3dtest::Import(f.Build());
  ASSERT_TRUE(r.ok);
  const HostMesh* m = MeshNamed(r).mesh;
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->m_faceCount, 3u);
  ASSERT_NE(m->m_faceMaterials, nullptr);
  EXPECT_TRUE(Named(m->m_faceMaterials[0], L"m0"));
  EXPECT_TRUE(Named(m->m_faceMaterials[1], L"m0"));
  EXPECT_TRUE(Named(m->m_faceMaterials[2], L"m1"));
  EXPECT_EQ(Said(r, L"Mesh \"mesh\""),
            std::vector<std::wstring>{L"Mesh \"mesh\", progressive block of resolutions 3 to 5: 1 faces name a shading "
                                      L"past the mesh's materials and were given the last."});
}

// A second complete decode of a mesh already converted is refused with host text 111: the mesh
// keeps what the first brought, and the import goes on.
TEST(MeshConvert, SecondCompleteDecodeLeavesTheMeshAsItWas) {
  const Author a;
  u3dfix::ClodBaseMesh moved = a.mesh;
  for (auto& p : moved.positions) p[2] = 9.0f;
  const ImportResult r = u3dtest::Import(a.File({}, {a.mesh, moved}));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(Count(r, 111), 1);
  const HostMesh* m = MeshNamed(r, L"m").mesh;
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->m_positionCount, 4u);
  EXPECT_EQ(m->m_positions[0].z, -1.0f);
  EXPECT_EQ(m->Changes().at(ZQ_MI_FACES), 1);
}

}  // namespace
