// Whole progressive meshes through the CLOD decoder, sent as a base mesh and progressive
// blocks, and as progressive blocks alone from resolution 0: both with normals, diffuse and
// specular colours and two texture layers, their normals ending past the declared count.
// Every array is held to the mesh the fixture builder made, at the top, at the minimum
// resolution and back at the top.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/clod/clod.h"
#include "tests/fixture/clodwriter.h"
#include "tests/geometry/clod_whole_mesh.h"

namespace {

using namespace u3dfix;
using Bytes = std::vector<uint8_t>;
using A3 = std::array<uint32_t, 3>;

IFXCLODDeclaration DeclarationOf(const wholemesh::Mesh& m) {
  IFXCLODDeclaration d;
  d.NumFaces = m.declared.faces;
  d.NumPositions = m.declared.positions;
  d.NumNormals = m.declared.normals;
  d.NumDiffuseColors = m.declared.diffuse;
  d.NumSpecularColors = m.declared.specular;
  d.NumTexCoords = m.declared.texCoords;
  d.MinResolution = m.declared.minResolution;
  d.MaxResolution = m.declared.positions;
  const ClodQuant q = wholemesh::Quant();
  d.PositionIQ = q.position;
  d.NormalIQ = q.normal;
  d.TexCoordIQ = q.texCoord;
  d.DiffuseIQ = q.diffuse;
  d.SpecularIQ = q.specular;
  for (const ClodShading& s : wholemesh::Shadings()) {
    IFXCLODShading cs;
    cs.Attributes = s.attributes;
    cs.NumTexLayers = s.layers;
    d.Shadings.push_back(cs);
  }
  return d;
}

A3 Corners(const IFXAuthorFace& f) { return {f.VertexA(), f.VertexB(), f.VertexC()}; }

// Every array of the author mesh at its current resolution against the builder's mesh.
void ExpectMesh(IFXAuthorCLODMesh* mesh, const ClodMeshState& want) {
  const IFXAuthorMeshDesc& d = *mesh->GetMeshDesc();
  ASSERT_EQ(d.NumPositions, want.positions.size());
  ASSERT_EQ(d.NumFaces, want.faces.size());
  ASSERT_EQ(d.NumNormals, want.normals.size());
  ASSERT_EQ(d.NumDiffuseColors, want.diffuse.size());
  ASSERT_EQ(d.NumSpecularColors, want.specular.size());
  ASSERT_EQ(d.NumTexCoords, want.texCoords.size());
  for (uint32_t i = 0; i < d.NumPositions; ++i) {
    IFXVector3 v;
    ASSERT_EQ(mesh->GetPosition(i, &v), IFX_OK);
    EXPECT_EQ((std::array<float, 3>{v.XC(), v.YC(), v.ZC()}), want.positions[i]) << "position " << i;
  }
  for (uint32_t i = 0; i < d.NumNormals; ++i) {
    IFXVector3 v;
    ASSERT_EQ(mesh->GetNormal(i, &v), IFX_OK);
    EXPECT_EQ((std::array<float, 3>{v.XC(), v.YC(), v.ZC()}), want.normals[i]) << "normal " << i;
  }
  for (uint32_t i = 0; i < d.NumDiffuseColors; ++i) {
    uint32_t c = 0;
    ASSERT_EQ(mesh->GetDiffuseColor(i, &c), IFX_OK);
    EXPECT_EQ(c, want.diffuse[i]) << "diffuse " << i;
  }
  for (uint32_t i = 0; i < d.NumSpecularColors; ++i) {
    uint32_t c = 0;
    ASSERT_EQ(mesh->GetSpecularColor(i, &c), IFX_OK);
    EXPECT_EQ(c, want.specular[i]) << "specular " << i;
  }
  for (uint32_t i = 0; i < d.NumTexCoords; ++i) {
    IFXVector4 t;
    ASSERT_EQ(mesh->GetTexCoord(i, &t), IFX_OK);
    EXPECT_EQ((std::array<float, 4>{t[0], t[1], t[2], t[3]}), want.texCoords[i]) << "texture coordinate " << i;
  }
  for (uint32_t f = 0; f < d.NumFaces; ++f) {
    SCOPED_TRACE(testing::Message() << "face " << f);
    const ClodMeshFace& w = want.faces[f];
    IFXAuthorFace a;
    ASSERT_EQ(mesh->GetPositionFace(f, &a), IFX_OK);
    EXPECT_EQ(Corners(a), w.position);
    ASSERT_EQ(mesh->GetNormalFace(f, &a), IFX_OK);
    EXPECT_EQ(Corners(a), w.normal);
    ASSERT_EQ(mesh->GetDiffuseFace(f, &a), IFX_OK);
    EXPECT_EQ(Corners(a), w.diffuse);
    ASSERT_EQ(mesh->GetSpecularFace(f, &a), IFX_OK);
    EXPECT_EQ(Corners(a), w.specular);
    for (uint32_t l = 0; l < w.tex.size(); ++l) {
      ASSERT_EQ(mesh->GetTexFace(l, f, &a), IFX_OK);
      EXPECT_EQ(Corners(a), w.tex[l]) << "layer " << l;
    }
    uint32_t id = 99;
    ASSERT_EQ(mesh->GetFaceMaterial(f, &id), IFX_OK);
    EXPECT_EQ(id, w.shading);
  }
}

TEST(ClodWholeMesh, BaseAndProgressiveBlocksOrProgressiveBlocksAloneStepDownAndUp) {
  for (bool withBase : {true, false}) {
    for (bool raw : {false, true}) {
      SCOPED_TRACE(testing::Message() << (withBase ? "base and progressive" : "progressive alone")
                                      << (raw ? ", uncompressed" : ""));
      const wholemesh::Mesh m = wholemesh::Make(withBase);
      _IFXAuthorCLODDecoder dec;
      ASSERT_EQ(dec.InitializeX(DeclarationOf(m)), IFX_OK);
      if (withBase) {
        const Bytes b = WriteClodBaseMesh(m.base, raw);
        uint32_t positions = 0;
        ASSERT_EQ(dec.DecodeBaseBlock(b.data(), b.size(), raw, positions), IFX_OK);
        EXPECT_EQ(positions, 3u);
      }
      for (const auto& [start, end] : m.blocks) {
        const std::vector<ClodUpdate> part(m.updates.begin() + (start - m.first), m.updates.begin() + (end - m.first));
        const Bytes b = WriteClodUpdates(start, part, false, raw);
        ASSERT_EQ(dec.DecodeProgressiveBlock(b.data(), b.size(), raw, start, end), IFX_OK) << start;
        EXPECT_FALSE(dec.GetBlockNotes().Any()) << start;
        EXPECT_EQ(dec.GetBitStream()->GetBadCodeCount(), 0u);
      }
      IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
      const ClodMeshState& top = m.builder.Mesh();
      // Worked by hand, not by the builder: one normal per position around each new one (3, 3,
      // 3, 4, 4 from step 3 on, 3 at step 2), the step 4 normal (0, 0, 1) turned by (-w, x, y, z)
      // with x = y = z = 2/8, the last position two halves right of its split, and the first
      // colour (255, 0, 0, 255) / 256 packed.
      EXPECT_EQ(mesh->GetMeshDesc()->NumNormals, withBase ? 18u : 20u);
      IFXVector3 v;
      mesh->GetNormal(withBase ? 4 : 6, &v);
      EXPECT_EQ((std::array<float, 3>{v.XC(), v.YC(), v.ZC()}), (std::array<float, 3>{-0.25f, 0.25f, -sqrtf(0.8125f)}));
      mesh->GetPosition(7, &v);
      EXPECT_EQ((std::array<float, 3>{v.XC(), v.YC(), v.ZC()}), (std::array<float, 3>{6, 2, 0}));
      if (!withBase) {
        uint32_t c = 0;
        mesh->GetDiffuseColor(0, &c);
        EXPECT_EQ(c, 0xFEFE0000u);
      }
      ExpectMesh(mesh, top);
      EXPECT_EQ(mesh->GetMinResolution(), m.declared.minResolution);
      EXPECT_EQ(mesh->SetResolution(0), m.declared.minResolution);
      {
        SCOPED_TRACE("at the minimum resolution");
        ExpectMesh(mesh, m.builder.At(m.declared.minResolution));
      }
      EXPECT_EQ(mesh->SetResolution(m.declared.positions), m.declared.positions);
      {
        SCOPED_TRACE("back at the top");
        ExpectMesh(mesh, top);
      }
    }
  }
}

}  // namespace
