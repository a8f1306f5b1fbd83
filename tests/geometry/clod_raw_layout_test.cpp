// CLOD base and progressive blocks laid out byte by byte, uncompressed (every coded value is
// then its plain little-endian bytes), in the field order of the file format: written without
// our fixture writer, so that a field order shared by writer and reader cannot hide here.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/clod/clod.h"

namespace {

using A3 = std::array<uint32_t, 3>;

struct Raw {
  std::vector<uint8_t> b;
  Raw& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Raw& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
  Raw& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
  Raw& f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return u32(v);
  }
};

A3 Face(const IFXAuthorFace& f) { return {f.VertexA(), f.VertexB(), f.VertexC()}; }
std::array<float, 3> Vec(const IFXVector3& v) { return {v.XC(), v.YC(), v.ZC()}; }

// The triangle (0,0,0) (1,0,0) (0,1,0) as a base mesh: the six counts, the positions, the
// extra attributes, then per face the shading id and per corner its indices.
Raw BaseTriangle(bool normal, bool twoColours) {
  Raw r;
  r.u32(1).u32(3).u32(normal ? 1 : 0).u32(twoColours ? 2 : 0).u32(0).u32(0);
  for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) r.f32(v);
  if (normal) r.f32(0).f32(0).f32(1);
  if (twoColours)
    for (float v : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f}) r.f32(v);
  r.u32(0);                              // shading id
  const uint32_t colour[3] = {0, 1, 1};  // diffuse index per corner
  for (uint32_t c = 0; c < 3; ++c) {
    r.u32(c);  // position
    if (normal) r.u32(0);
    if (twoColours) r.u32(colour[c]);
  }
  return r;
}

// Position 3 splits position 1: one new face, right of the split, whose third position is
// the first neighbour of the split (2); face 0 moves; each position around 3 gets a normal.
TEST(ClodRawLayout, AnUpdateWithANewFaceAMoveAndNormals) {
  IFXCLODDeclaration decl;
  decl.NumFaces = 2;
  decl.NumPositions = 4;
  decl.NumNormals = 5;
  decl.MinResolution = 3;
  decl.MaxResolution = 4;
  decl.PositionIQ = 0.5f;
  decl.NormalIQ = 0.5f;
  decl.Shadings.resize(1);
  _IFXAuthorCLODDecoder dec;
  ASSERT_EQ(dec.InitializeX(decl), IFX_OK);
  const Raw base = BaseTriangle(true, false);
  uint32_t positions = 0;
  ASSERT_EQ(dec.DecodeBaseBlock(base.b.data(), base.b.size(), 1, positions), IFX_OK);
  ASSERT_EQ(positions, 3u);

  Raw u;
  u.u32(1);                    // split position
  u.u16(0).u16(0).u16(0);      // new diffuse, specular colours, texture coordinates
  u.u32(1);                    // new faces
  u.u32(0).u8(2).u8(1).u32(0);  // shading id, orientation right, local third, member 0
  u.u8(1);                     // face 0 moves
  u.u8(0x02).u32(1).u32(2).u32(0);  // the new position: (1, 0, 0) + (0.5, -1, 0)
  // Normals of positions 3, 2, 1, 0: the count, each normal's sign and three magnitudes,
  // then a local index per face around the position.
  u.u32(1).u8(0x01).u32(0).u32(0).u32(0).u32(0).u32(0);  // the prediction reversed
  u.u32(1).u8(0x00).u32(0).u32(0).u32(0).u32(0).u32(0);
  u.u32(1).u8(0x00).u32(0).u32(0).u32(0).u32(0);
  u.u32(1).u8(0x00).u32(1).u32(0).u32(0).u32(0);  // turned by x 0.5
  ASSERT_EQ(dec.DecodeProgressiveBlock(u.b.data(), u.b.size(), 1, 3, 4), IFX_OK);
  EXPECT_EQ(dec.GetBitStream()->GetOverrunCount(), 0u);
  uint32_t bits = 0;
  dec.GetBitStream()->GetBitCount(bits);
  EXPECT_EQ(bits, u.b.size() * 8);  // every byte laid out was read, no more

  IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
  EXPECT_EQ(mesh->GetResolution(), 4u);
  IFXVector3 v;
  mesh->GetPosition(3, &v);
  EXPECT_EQ(Vec(v), (std::array<float, 3>{1.5f, -1.0f, 0.0f}));
  IFXAuthorFace f;
  mesh->GetPositionFace(0, &f);
  EXPECT_EQ(Face(f), (A3{0, 3, 2}));
  mesh->GetPositionFace(1, &f);
  EXPECT_EQ(Face(f), (A3{3, 1, 2}));
  mesh->GetNormalFace(1, &f);
  EXPECT_EQ(Face(f), (A3{1, 3, 2}));
  mesh->GetNormalFace(0, &f);
  EXPECT_EQ(Face(f), (A3{4, 1, 2}));
  mesh->GetNormal(1, &v);
  EXPECT_EQ(Vec(v), (std::array<float, 3>{0, 0, -1}));
  mesh->GetNormal(4, &v);
  EXPECT_EQ(Vec(v), (std::array<float, 3>{0, 0.5f, sqrtf(0.75f)}));
}

// A new diffuse colour, a new face with a global third position, the moved face's change to
// the new colour, and the new face's colour indices: local, global, local.
TEST(ClodRawLayout, AnUpdateWithColours) {
  IFXCLODDeclaration decl;
  decl.NumFaces = 2;
  decl.NumPositions = 4;
  decl.NumDiffuseColors = 3;
  decl.MinResolution = 3;
  decl.MaxResolution = 4;
  decl.ExcludeNormals = true;
  decl.PositionIQ = 0.5f;
  decl.DiffuseIQ = 1.0f / 256;
  decl.Shadings.resize(1);
  decl.Shadings[0].Attributes = 1;
  _IFXAuthorCLODDecoder dec;
  ASSERT_EQ(dec.InitializeX(decl), IFX_OK);
  const Raw base = BaseTriangle(false, true);
  uint32_t positions = 0;
  ASSERT_EQ(dec.DecodeBaseBlock(base.b.data(), base.b.size(), 1, positions), IFX_OK);
  ASSERT_EQ(positions, 3u);

  Raw u;
  u.u32(1);                                                // split position
  u.u16(1).u8(0x01).u32(0).u32(128).u32(0).u32(0);         // (0, 0, 1, 1) + (-0, 0.5, 0, 0)
  u.u16(0).u16(0);                                         // specular, texture coordinates
  u.u32(1);                                                // new faces
  u.u32(0).u8(1).u8(0).u32(2);                             // shading, left, global third 2
  u.u8(1);                                                 // face 0 moves
  u.u8(1).u8(1).u32(0);                                    // its colour: this update's first
  u.u8(0x00).u8(2).u32(0).u8(0).u32(2).u8(2).u32(0);       // new face: split, new, third
  u.u8(0x00).u32(0).u32(2).u32(0);                         // the new position: (1, 1, 0)
  ASSERT_EQ(dec.DecodeProgressiveBlock(u.b.data(), u.b.size(), 1, 3, 4), IFX_OK);
  uint32_t bits = 0;
  dec.GetBitStream()->GetBitCount(bits);
  EXPECT_EQ(bits, u.b.size() * 8);

  IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
  uint32_t c = 0;
  mesh->GetDiffuseColor(2, &c);
  EXPECT_EQ(c, 0xFF007FFFu);
  IFXAuthorFace f;
  mesh->GetPositionFace(1, &f);
  EXPECT_EQ(Face(f), (A3{1, 3, 2}));
  mesh->GetDiffuseFace(0, &f);
  EXPECT_EQ(Face(f), (A3{0, 2, 1}));
  mesh->GetDiffuseFace(1, &f);
  EXPECT_EQ(Face(f), (A3{1, 2, 1}));
  IFXVector3 v;
  mesh->GetPosition(3, &v);
  EXPECT_EQ(Vec(v), (std::array<float, 3>{1, 1, 0}));
  IFXAuthorVertexUpdate2 vu;
  ASSERT_EQ(mesh->GetVertexUpdate(3, &vu), IFX_OK);
  ASSERT_EQ(vu.NumFaceUpdates, 2u);
  EXPECT_EQ(vu.FaceUpdates[1].Attribute, 3u);
  EXPECT_EQ(vu.FaceUpdates[1].IncrValue, 2u);
  EXPECT_EQ(vu.FaceUpdates[1].DecrValue, 1u);
}

}  // namespace
