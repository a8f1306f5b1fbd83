/*
 * Builds tiny meshes by hand, has the mesh generate their normals, and compares the results with
 * vectors that can be worked out on paper. Each test fills a mesh through Build, calls
 * GenerateNormals, then reads back normals, normal faces and the counts of two descriptions, the
 * allocated maximum and the current resolution. Flat mode makes one normal per face and smooth
 * mode one per position, so the index passed to Normal means a face in one and a position in the
 * other.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/geometry/mesh_fixture.h"

namespace {

// A mesh of the given positions and faces, at full resolution.
void Build(MeshRef& mesh, const std::vector<IFXVector3>& positions, const std::vector<std::array<uint32_t, 3>>& faces) {
  IFXAuthorMeshDesc d = MeshDesc(uint32_t(faces.size()), uint32_t(positions.size()), 0, 0, 0, 0, 1, 0);
  ASSERT_EQ(mesh->Allocate(&d), IFX_OK);
  for (uint32_t i = 0; i < positions.size(); ++i) ASSERT_EQ(mesh->SetPosition(i, &positions[i]), IFX_OK);
  for (uint32_t f = 0; f < faces.size(); ++f) {
    IFXAuthorFace face;
    face.Set(faces[f][0], faces[f][1], faces[f][2]);
    ASSERT_EQ(mesh->SetPositionFace(f, &face), IFX_OK);
  }
  // Done last, once positions and faces are in place, to set the current counts to the allocated
  // ones.
  ASSERT_EQ(mesh->SetMeshDesc(&d), IFX_OK);
}

IFXVector3 Normal(MeshRef& mesh, uint32_t i) {
  // The odd start value keeps a read that wrote nothing from passing as a unit or zero normal.
  IFXVector3 n(-9, -9, -9);
  EXPECT_EQ(mesh->GetNormal(i, &n), IFX_OK);
  return n;
}

TEST(NormalGenerationTest, FlatNormalsOnePerFace) {
  MeshRef mesh;
  // The second face repeats one corner and has no area, so it gets the default (0, 0, 1). The
  // third is the first with its winding reversed, which turns its normal to -z.
  Build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2}, {3, 3, 3}, {0, 2, 1}});
  ASSERT_EQ(mesh->GenerateNormals(IFXAUTHOR_NORMALGEN_FLAT), IFX_OK);
  EXPECT_EQ(mesh->GetMaxMeshDesc()->NumNormals, 3u);
  EXPECT_EQ(mesh->GetMeshDesc()->NumNormals, 3u);
  EXPECT_TRUE(Normal(mesh, 0).IsApproximately(IFXVector3(0, 0, 1), 1e-6f));
  EXPECT_TRUE(Normal(mesh, 1).IsApproximately(IFXVector3(0, 0, 1), 1e-7f));   // degenerate face
  EXPECT_TRUE(Normal(mesh, 2).IsApproximately(IFXVector3(0, 0, -1), 1e-6f));
  IFXAuthorFace nf;
  ASSERT_EQ(mesh->GetNormalFace(2, &nf), IFX_OK);
  // All corners of face 2 point at normal 2, the one made for that face.
  EXPECT_EQ(nf.VertexA(), 2u);
  EXPECT_EQ(nf.VertexC(), 2u);
}

TEST(NormalGenerationTest, SmoothNormalsAverageTheFacesAround) {
  MeshRef mesh;
  // Two triangles on the shared edge (0,0,0)-(0,1,0): one in z = 0, one in x = 0.
  Build(mesh, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {7, 7, 7}}, {{0, 2, 1}, {0, 1, 3}});
  ASSERT_EQ(mesh->GenerateNormals(IFXAUTHOR_NORMALGEN_SMOOTH), IFX_OK);
  // One per position, including position 4, which no face uses.
  EXPECT_EQ(mesh->GetMaxMeshDesc()->NumNormals, 5u);
  const float h = 0.70710677f;
  // (0, 0, 1) from the first face, (-1, 0, 0) from the second.
  EXPECT_TRUE(Normal(mesh, 0).IsApproximately(IFXVector3(-h, 0, h), 1e-6f));
  IFXVector3 n0 = Normal(mesh, 0), n2 = Normal(mesh, 2), n3 = Normal(mesh, 3);
  EXPECT_TRUE(Normal(mesh, 1).IsApproximately(n0, 1e-6f));
  EXPECT_NEAR(n2.CalcMagnitude(), 1.0f, 1e-6f);
  EXPECT_EQ(n2.XC(), 0.0f);  // a single face's normal
  EXPECT_EQ(n3.ZC(), 0.0f);
  EXPECT_TRUE(Normal(mesh, 4).IsApproximately(IFXVector3(0, 0, 0), 1e-7f));  // used by no face
  IFXAuthorFace nf;
  ASSERT_EQ(mesh->GetNormalFace(1, &nf), IFX_OK);
  EXPECT_EQ(nf.VertexC(), 3u);  // normal faces follow the position faces
}

TEST(NormalGenerationTest, ModesAndLock) {
  MeshRef mesh;
  Build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  ASSERT_EQ(mesh->GenerateNormals(IFXAUTHOR_NORMALGEN_FLAT), IFX_OK);
  EXPECT_EQ(mesh->GenerateNormals(IFXAUTHOR_NORMALGEN_NONE), IFX_OK);
  // 4 lies past the known modes. Neither this call nor NONE may touch the one flat normal, as the
  // count below confirms.
  EXPECT_EQ(mesh->GenerateNormals(static_cast<IFXAuthorMeshNormalGen>(4)), IFX_E_BAD_MODE);
  EXPECT_EQ(mesh->GetMaxMeshDesc()->NumNormals, 1u);

  ASSERT_EQ(mesh->Lock(), IFX_OK);
  // The loop includes NONE and the invalid 4, so the lock has to be tested before the mode is
  // looked at.
  for (uint32_t mode = 0; mode < 5; ++mode)
    EXPECT_EQ(mesh->GenerateNormals(static_cast<IFXAuthorMeshNormalGen>(mode)), IFX_E_MESH_LOCKED);
  ASSERT_EQ(mesh->Unlock(), IFX_OK);

  ASSERT_EQ(mesh->GenerateNormals(IFXAUTHOR_NORMALGEN_DROP), IFX_OK);
  EXPECT_EQ(mesh->GetMaxMeshDesc()->NumNormals, 0u);
  EXPECT_EQ(mesh->GetMeshDesc()->NumNormals, 1u);  // the current count is left
  IFXVector3 n;
  IFXAuthorFace nf;
  // Reads are bounded by the allocated count, now 0, and not by the current count, which still
  // says 1.
  EXPECT_EQ(mesh->GetNormal(0, &n), IFX_E_OUT_OF_RANGE);
  EXPECT_EQ(mesh->GetNormalFace(0, &nf), IFX_E_OUT_OF_RANGE);
}

TEST(NormalGenerationTest, CornersBeyondThePositionsAreHarmless) {
  MeshRef mesh;
  // Corner 3000 is stored without complaint although only three positions exist, so the generator
  // has to cope with it. In flat mode that face gets the same default as one without area.
  Build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 1, 3000}});
  ASSERT_EQ(mesh->GenerateNormals(IFXAUTHOR_NORMALGEN_FLAT), IFX_OK);
  EXPECT_TRUE(Normal(mesh, 1).IsApproximately(IFXVector3(0, 0, 1), 1e-7f));
  ASSERT_EQ(mesh->GenerateNormals(IFXAUTHOR_NORMALGEN_SMOOTH), IFX_OK);
  // Index 2 exists only because smooth mode replaced the two flat normals with three. Position 2
  // belongs to the valid face alone.
  EXPECT_TRUE(Normal(mesh, 2).IsApproximately(IFXVector3(0, 0, 1), 1e-6f));
}

}  // namespace
