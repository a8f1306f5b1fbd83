// The author mesh into a host mesh: every array, the materials, the indices past their arrays
// (a position refused, the others bounded and counted), and the refusals (a mesh that already
// holds positions, a count beyond its limit, an array the host does not give).
#include <gtest/gtest.h>

#include "tests/geometry/mesh_fixture.h"
#include "tests/geometry/meshimport_host.h"

using namespace meshtest;

namespace {

// Two faces over four positions, one normal, two colours, three texture coordinates; each
// material has two texture layers.
struct Author {
  explicit Author(uint32_t materials = 2) {
    d = MeshDesc(2, 4, 1, 2, 0, 3, materials, 0);
    EXPECT_EQ(mesh->Allocate(&d), IFX_OK);
    EXPECT_EQ(mesh->SetMeshDesc(&d), IFX_OK);
    for (uint32_t i = 0; i < 4; ++i) {
      IFXVector3 p(float(i), float(2 * i), -1.0f);
      mesh->SetPosition(i, &p);
    }
    IFXVector3 n(0, 0, 1);
    mesh->SetNormal(0, &n);
    const uint32_t c0 = 0xFF804020u, c1 = 0x00804020u;  // alpha makes no difference
    mesh->SetDiffuseColor(0, &c0);
    mesh->SetDiffuseColor(1, &c1);
    const float uv[3][2] = {{0.25f, 0.75f}, {0.0f, 0.0f}, {1.0f, 0.5f}};
    for (uint32_t i = 0; i < 3; ++i) {
      IFXVector4 t(uv[i][0], uv[i][1], 0, 0);
      mesh->SetTexCoord(i, &t);
    }
    SetFace(&IFXAuthorMesh::SetPositionFace, 0, 0, 1, 2);
    SetFace(&IFXAuthorMesh::SetPositionFace, 1, 0, 2, 3);
    SetFace(&IFXAuthorMesh::SetNormalFace, 0, 0, 0, 0);
    SetFace(&IFXAuthorMesh::SetNormalFace, 1, 0, 0, 0);
    SetFace(&IFXAuthorMesh::SetDiffuseFace, 0, 0, 1, 1);
    SetFace(&IFXAuthorMesh::SetDiffuseFace, 1, 1, 0, 1);
    for (uint32_t l = 0; l < 2; ++l) {
      IFXAuthorFace f;
      f.Set(0, 1, 2);
      mesh->SetTexFace(l, 0, &f);
      f.Set(2, 1, 3);  // 3 is the coordinate count: the face stays as the host made it
      mesh->SetTexFace(l, 1, &f);
    }
    for (uint32_t m = 0; m < materials; ++m) {
      IFXAuthorMaterial mat;
      mat.NumTexLayers = 2;
      mat.OriginalMaterialID = m == 0 ? 1 : 2;  // 2 is the scene's material count: none
      mesh->SetMaterial(m, &mat);
    }
    mesh->SetFaceMaterial(0, 0);
    mesh->SetFaceMaterial(1, materials > 1 ? 1 : 0);
  }
  void SetFace(IFXRESULT (IFXAuthorMesh::*set)(uint32_t, const IFXAuthorFace*), uint32_t i, uint32_t a, uint32_t b,
               uint32_t c) {
    IFXAuthorFace f;
    f.Set(a, b, c);
    EXPECT_EQ((mesh.m->*set)(i, &f), IFX_OK);
  }
  MeshRef mesh;
  IFXAuthorMeshDesc d;
};

struct Target {
  Target() {
    in.scene.NewMaterial(0);
    in.scene.NewMaterial(0);
    mesh = static_cast<FakeMesh*>(in.scene.NewObject("zq_mesh"));
    mesh->SetName(L"m");
  }
  ~Target() { mesh->Release(); }
  int Convert(IFXAuthorCLODMesh* author) { return in.reader->Convert_IFXAuthorMesh_To_zq_MESH(mesh, author, &report); }
  Import in{{}};
  FakeMesh* mesh = nullptr;
  EQOVARReport report;
};

TEST(MeshConvert, EveryArrayReachesTheHostMesh) {
  Author a;
  Target t;
  ASSERT_EQ(t.Convert(a.mesh.m), 0);
  FakeMesh& m = *t.mesh;
  ASSERT_EQ(m.m_positionCount, 4u);
  EXPECT_EQ(m.m_positions[3].y, 6.0f);
  ASSERT_EQ(m.m_faceCount, 2u);
  EXPECT_EQ(FakeMesh::Corners(m.m_faces, 1), (std::array<uint32_t, 3>{0, 2, 3}));
  ASSERT_EQ(m.m_normalCount, 1u);
  EXPECT_EQ(m.m_normals[0].z, 1.0f);
  EXPECT_EQ(FakeMesh::Corners(m.m_normalFaces, 1), (std::array<uint32_t, 3>{0, 0, 0}));
  EXPECT_EQ(t.in.Option(101), 1u);
  // 0xFF804020 and 0x00804020: (128, 64, 32) / 255 whatever the alpha.
  ASSERT_EQ(m.m_colorCount, 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(m.m_colors[i].x, static_cast<float>(128 / 255.0));
    EXPECT_EQ(m.m_colors[i].y, static_cast<float>(64 / 255.0));
    EXPECT_EQ(m.m_colors[i].z, static_cast<float>(32 / 255.0));
  }
  EXPECT_EQ(FakeMesh::Corners(m.m_colorFaces, 1), (std::array<uint32_t, 3>{1, 0, 1}));
  // Both layers: (0.25, 0.75) becomes (0.25, 0.25); the face with corner 3 is left alone.
  for (int l = 0; l < 2; ++l) {
    const auto* uv = m.TexCoords(l);
    ASSERT_NE(uv, nullptr);
    ASSERT_EQ(uv->size(), 3u);
    EXPECT_EQ((*uv)[0].x, 0.25f);
    EXPECT_EQ((*uv)[0].y, 0.25f);
    EXPECT_EQ((*uv)[2].y, 0.5f);
    const zq_FACE* tf = m.TexFaces(l);
    ASSERT_NE(tf, nullptr);
    EXPECT_EQ(FakeMesh::Corners(tf, 0), (std::array<uint32_t, 3>{0, 1, 2}));
    EXPECT_EQ(FakeMesh::Corners(tf, 1), (std::array<uint32_t, 3>{7, 7, 7}));
  }
  for (int item : {ZQ_MI_FACES, ZQ_MI_NORMALS, ZQ_MI_COLORS, ZQ_MI_TEXTURE}) EXPECT_EQ(m.changed[item], 1) << item;
  // Face materials: scene material 1 for the first, none for id 2 (the scene has two).
  ASSERT_EQ(m.faceMaterials.size(), 2u);
  EXPECT_EQ(m.faceMaterials[0], t.in.scene.GetMaterial(1));
  EXPECT_EQ(m.faceMaterials[1], nullptr);
}

TEST(MeshConvert, SingleMaterialUsesShadingOnlyWithOneList) {
  for (unsigned lists : {1u, 2u}) {
    Author a(1);
    Target t;
    auto* record = new sShadingParams("m");
    record->count = lists;
    record->materials = new zq_MATERIAL*[lists]();
    record->materials[0] = t.in.scene.GetMaterial(0);
    t.in.reader->m_shadingRecords->Insert(record);
    ASSERT_EQ(t.Convert(a.mesh.m), 0);
    // Two lists for one material: the scene material of the original id (1) instead.
    EXPECT_EQ(t.mesh->m_material, t.in.scene.GetMaterial(lists == 1 ? 0 : 1)) << lists;
    EXPECT_TRUE(t.mesh->faceMaterials.empty());
  }
}

TEST(MeshConvert, WithoutPositionsNoFacesAreMade) {
  Author a;
  IFXAuthorMeshDesc d = a.d;
  d.NumPositions = 0;
  ASSERT_EQ(a.mesh->SetMeshDesc(&d), IFX_OK);
  Target t;
  ASSERT_EQ(t.Convert(a.mesh.m), 0);
  EXPECT_EQ(t.mesh->m_faceCount, 0u);
  EXPECT_EQ(t.mesh->changed.count(ZQ_MI_FACES), 0u);
  EXPECT_EQ(t.mesh->m_normalCount, 1u);
}

// A position corner past the positions fails the conversion before anything is written: the
// face cannot be shown.
TEST(MeshConvert, PositionPastThePositionsFailsBeforeAnythingIsWritten) {
  Author a;
  a.SetFace(&IFXAuthorMesh::SetPositionFace, 1, 0, 4, 1);
  Target t;
  EXPECT_EQ(t.Convert(a.mesh.m), kMeshBadCount);
  EXPECT_EQ(t.in.scene.errors, std::vector<int>{kSceneErrFormat});
  EXPECT_EQ(t.report.errorKind, kErrRange);
  EXPECT_EQ(t.mesh->m_positionCount, 0u);
}

// A normal or colour corner past its array leaves that face's index face as the host made
// it, a material past the mesh's materials becomes the last one; the mesh converts and the
// notes count each.
TEST(MeshConvert, OtherIndicesPastTheirArraysAreBoundedAndCounted) {
  struct Case {
    const char* what;
    void (*spoil)(Author&);
    sConvertNotes notes;
  } cases[] = {
      {"normal", [](Author& a) { a.SetFace(&IFXAuthorMesh::SetNormalFace, 0, 1, 0, 0); }, {1, 0, 1, 0}},
      {"diffuse", [](Author& a) { a.SetFace(&IFXAuthorMesh::SetDiffuseFace, 1, 0, 2, 0); }, {0, 1, 1, 0}},
      {"material", [](Author& a) { a.mesh->SetFaceMaterial(1, 2); }, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Author a;
    // The second material stands for scene material 0, so that the last one shows.
    IFXAuthorMaterial second;
    a.mesh->GetMaterial(1, &second);
    second.OriginalMaterialID = 0;
    a.mesh->SetMaterial(1, &second);
    c.spoil(a);
    Target t;
    sConvertNotes notes;
    ASSERT_EQ(t.in.reader->Convert_IFXAuthorMesh_To_zq_MESH(t.mesh, a.mesh.m, &t.report, &notes), 0);
    EXPECT_TRUE(t.in.scene.errors.empty());
    EXPECT_EQ(notes.normalFaces, c.notes.normalFaces);
    EXPECT_EQ(notes.colourFaces, c.notes.colourFaces);
    EXPECT_EQ(notes.texFaces, 2u);  // the fixture's face 1 names coordinate 3 in both layers
    EXPECT_EQ(notes.materialFaces, c.notes.materialFaces);
    FakeMesh& m = *t.mesh;
    ASSERT_EQ(m.m_faceCount, 2u);
    using A3 = std::array<uint32_t, 3>;
    const A3 untouched{7, 7, 7}, normal0{0, 0, 0}, colour1{1, 0, 1};
    EXPECT_EQ(FakeMesh::Corners(m.m_normalFaces, 0), c.notes.normalFaces ? untouched : normal0);
    EXPECT_EQ(FakeMesh::Corners(m.m_colorFaces, 1), c.notes.colourFaces ? untouched : colour1);
    EXPECT_EQ(m.faceMaterials[1], t.in.scene.GetMaterial(0));
  }
}

TEST(MeshConvert, Refusals) {
  {
    // A second conversion into a mesh with positions: host text 111, nothing converted.
    Author a;
    Target t;
    ASSERT_EQ(t.Convert(a.mesh.m), 0);
    t.report = EQOVARReport();
    EXPECT_EQ(t.Convert(a.mesh.m), 0);
    EXPECT_EQ(t.in.context.Count(111), 1);
    EXPECT_EQ(t.report.errorKind, kErrRange);
    EXPECT_EQ(t.mesh->changed[ZQ_MI_FACES], 1);
  }
  {
    // The host gives no normal array: out of memory, answer 1; the positions stay.
    Author a;
    Target t;
    t.mesh->refuse = "normals";
    EXPECT_EQ(t.Convert(a.mesh.m), kMeshNoAllocation);
    EXPECT_EQ(t.in.scene.errors, std::vector<int>{kSceneErrMemory});
    EXPECT_EQ(t.mesh->m_positionCount, 4u);
  }
}

}  // namespace
