// The CLOD decoder on progressive blocks: one triangle split by hand-worked updates (new
// faces, moves, predictions and normals), colour and texture indices with their reuse, the
// refusals of bad positions, members, counts and out-of-order blocks, what it keeps of other
// bad values and of short blocks, and the budgets.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "geometry/clod/clod.h"
#include "tests/fixture/clodwriter.h"

namespace {

using namespace u3dfix;
using Bytes = std::vector<uint8_t>;
using A3 = std::array<uint32_t, 3>;

std::array<float, 3> Vec(const IFXVector3& v) { return {v.XC(), v.YC(), v.ZC()}; }

// The triangle (0,0,0) (1,0,0) (0,1,0) as the base mesh; normals or diffuse colours.
struct Scene {
  ClodBaseMesh base;
  IFXCLODDeclaration decl;
};

// A strip's base mesh under a declaration of its faces and positions, growing from its three
// base positions to `top`, normals excluded.
Scene StripScene(const ClodStrip& strip, uint32_t faces, uint32_t positions, uint32_t top) {
  Scene s;
  s.base = strip.base;
  s.decl.NumFaces = faces;
  s.decl.NumPositions = positions;
  s.decl.MinResolution = 3;
  s.decl.MaxResolution = top;
  s.decl.ExcludeNormals = true;
  s.decl.Shadings.resize(1);
  return s;
}

Scene WithNormals() {
  Scene s;
  s.base.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  s.base.normals = {{0, 0, 1}};
  s.base.shadings = {{0, 0}};
  ClodFace f;
  f.position = {0, 1, 2};
  s.base.faces = {f};
  s.decl.NumFaces = 2;
  s.decl.NumPositions = 4;
  s.decl.NumNormals = 5;
  s.decl.MinResolution = 3;
  s.decl.MaxResolution = 4;
  s.decl.PositionIQ = 0.5f;
  s.decl.NormalIQ = 0.5f;
  s.decl.Shadings.resize(1);
  return s;
}

Scene WithColors() {
  Scene s;
  s.base.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  s.base.diffuse = {{1, 0, 0, 1}, {0, 0, 1, 1}};
  s.base.shadings = {{1, 0}};
  s.base.excludeNormals = true;
  ClodFace f;
  f.position = {0, 1, 2};
  f.diffuse = {0, 1, 1};
  s.base.faces = {f};
  s.decl.NumFaces = 3;
  s.decl.NumPositions = 5;
  s.decl.NumDiffuseColors = 3;
  s.decl.MinResolution = 3;
  s.decl.MaxResolution = 5;
  s.decl.ExcludeNormals = true;
  s.decl.PositionIQ = 0.5f;
  s.decl.DiffuseIQ = 1.0f / 256;
  s.decl.Shadings.resize(1);
  s.decl.Shadings[0].Attributes = 1;
  return s;
}

void DecodeBase(_IFXAuthorCLODDecoder& dec, const Scene& s) {
  ASSERT_EQ(dec.InitializeX(s.decl), IFX_OK);
  const Bytes b = WriteClodBaseMesh(s.base);
  uint32_t positions = 0;
  ASSERT_EQ(dec.DecodeBaseBlock(b.data(), b.size(), 0, positions), IFX_OK);
  ASSERT_EQ(positions, 3u);
}

// Position 3 splits position 1: a new face (new, split, third 2) on the right, and face 0
// moves its corner at 1 to 3. Each position around the new one gets one normal.
ClodUpdate SplitWithNormals() {
  ClodUpdate u;
  u.split = 1;
  ClodNewFace f;
  f.orientation = 2;
  f.thirdType = 1;
  f.third = 0;  // member 0 of the split's neighbours {2, 0}: position 2
  u.newFaces = {f};
  // Face 0 holds the split at B; C (2) is a right third position: prediction 1.
  u.decisions = {{1, 1}};
  u.moved = {ClodMovedFace{}};
  u.position = {0x02, {1, 2, 0, 0}};  // (1, 0, 0) + (0.5, -1, 0)
  ClodDelta reverse{0x01, {}};        // the correction (-1, 0, 0, 0): the prediction reversed
  ClodDelta identity{};
  ClodDelta turn{0x00, {1, 0, 0, 0}};  // x 0.5: a quarter of the way round
  // Positions 3, 2, 1, 0 (descending); faces {1, 0}, {1, 0}, {1}, {0}.
  u.normals = {{{reverse}, {0, 0}}, {{identity}, {0, 0}}, {{identity}, {0}}, {{turn}, {0}}};
  return u;
}

TEST(ClodProgressive, SplitsAPositionWithNewFacesMovesAndNormals) {
  const Scene s = WithNormals();
  _IFXAuthorCLODDecoder dec;
  DecodeBase(dec, s);
  const Bytes block = WriteClodUpdates(3, {SplitWithNormals()}, false);
  ASSERT_EQ(dec.DecodeProgressiveBlock(block.data(), block.size(), 0, 3, 4), IFX_OK);
  EXPECT_EQ(dec.GetBitStream()->GetOverrunCount(), 0u);
  EXPECT_EQ(dec.GetBitStream()->GetBadCodeCount(), 0u);

  IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
  EXPECT_EQ(mesh->GetResolution(), 4u);
  const IFXAuthorMeshDesc& d = *mesh->GetMeshDesc();
  EXPECT_EQ(d.NumFaces, 2u);
  EXPECT_EQ(d.NumNormals, 5u);
  IFXVector3 v;
  mesh->GetPosition(3, &v);
  EXPECT_EQ(Vec(v), (std::array<float, 3>{1.5f, -1.0f, 0.0f}));
  IFXAuthorFace f;
  mesh->GetPositionFace(0, &f);
  EXPECT_EQ((A3{f.VertexA(), f.VertexB(), f.VertexC()}), (A3{0, 3, 2}));
  mesh->GetPositionFace(1, &f);
  EXPECT_EQ((A3{f.VertexA(), f.VertexB(), f.VertexC()}), (A3{3, 1, 2}));
  // The new face's normal corners were set at once; the old face's through records.
  mesh->GetNormalFace(1, &f);
  EXPECT_EQ((A3{f.VertexA(), f.VertexB(), f.VertexC()}), (A3{1, 3, 2}));
  mesh->GetNormalFace(0, &f);
  EXPECT_EQ((A3{f.VertexA(), f.VertexB(), f.VertexC()}), (A3{4, 1, 2}));
  mesh->GetNormal(1, &v);
  EXPECT_EQ(Vec(v), (std::array<float, 3>{0, 0, -1}));
  mesh->GetNormal(2, &v);
  EXPECT_EQ(Vec(v), (std::array<float, 3>{0, 0, 1}));
  mesh->GetNormal(4, &v);
  EXPECT_EQ(Vec(v), (std::array<float, 3>{0, 0.5f, sqrtf(0.75f)}));

  IFXAuthorVertexUpdate2 vu;
  ASSERT_EQ(mesh->GetVertexUpdate(3, &vu), IFX_OK);
  EXPECT_EQ(vu.NumNewFaces, 1u);
  EXPECT_EQ(vu.NumNewNormals, 4u);
  ASSERT_EQ(vu.NumFaceUpdates, 4u);
  const uint32_t want[4][5] = {{0, 1, 1, 3, 1}, {0, 1, 2, 1, 0}, {0, 2, 2, 2, 0}, {0, 0, 2, 4, 0}};
  for (int i = 0; i < 4; ++i) {
    const IFXAuthorFaceUpdate2& u = vu.FaceUpdates[i];
    EXPECT_EQ((std::array<uint32_t, 5>{u.FaceIndex, u.Corner, u.Attribute, u.IncrValue, u.DecrValue}),
              (std::array<uint32_t, 5>{want[i][0], want[i][1], want[i][2], want[i][3], want[i][4]}))
        << i;
  }

  // Back below the update, the old face is as the base mesh had it.
  EXPECT_EQ(mesh->SetResolution(3), 3u);
  EXPECT_EQ(mesh->GetMeshDesc()->NumFaces, 1u);
  mesh->GetPositionFace(0, &f);
  EXPECT_EQ((A3{f.VertexA(), f.VertexB(), f.VertexC()}), (A3{0, 1, 2}));
  mesh->GetNormalFace(0, &f);
  EXPECT_EQ((A3{f.VertexA(), f.VertexB(), f.VertexC()}), (A3{0, 0, 0}));
}

// The normal predictions: with two normals at a position its two least alike face normals
// seed them; a degenerate face takes no part (its corner still reads an index), and a
// position whose faces are all degenerate predicts, and so decodes, zero.
TEST(ClodProgressive, PredictsNormalsFromTheFacesAround) {
  const IFXVector3 n1 = IFXVector3(1, 1, 0).Normalize(), n0 = IFXVector3(-1, 0, 1).Normalize();
  struct Case {
    const char* what;
    ClodDelta position;  // from (1, 0, 0), in halves
    std::vector<std::pair<uint32_t, IFXVector3>> want;
  };
  const Case cases[] = {
      // New position (1, 0, 1): face 1 (3, 1, 2) faces n1, face 0 (0, 3, 2) faces n0.
      {"out of the plane", {0, {0, 0, 2, 0}}, {{1, n1}, {2, n0}}},
      // New position (2, -1, 0) on the line through 1 and 2: face 1 is degenerate.
      {"degenerate new face", {0x02, {2, 2, 0, 0}}, {{1, {0, 0, 1}}, {2, {0, 0, 1}}, {4, {0, 0, 0}}, {5, {0, 0, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s = WithNormals();
    s.decl.NumNormals = 6;
    ClodUpdate u = SplitWithNormals();
    u.position = c.position;
    // Positions 3 (two normals; face 1 takes the first, face 0 the second), 2, 1, 0.
    u.normals = {{{{}, {}}, {0, 1}}, {{{}}, {0, 0}}, {{{}}, {0}}, {{{}}, {0}}};
    _IFXAuthorCLODDecoder dec;
    DecodeBase(dec, s);
    const Bytes block = WriteClodUpdates(3, {u}, false);
    ASSERT_EQ(dec.DecodeProgressiveBlock(block.data(), block.size(), 0, 3, 4), IFX_OK);
    for (const auto& [index, normal] : c.want) {
      IFXVector3 v;
      ASSERT_EQ(dec.GetAuthorMesh()->GetNormal(index, &v), IFX_OK);
      EXPECT_EQ(Vec(v), Vec(normal)) << index;
    }
    IFXAuthorFace f;
    dec.GetAuthorMesh()->GetNormalFace(1, &f);  // (3, 1, 2): normals of 3, 1, 2
    EXPECT_EQ((A3{f.VertexA(), f.VertexB(), f.VertexC()}), (A3{1, 4, 3}));
  }
}

// A base mesh after progressive blocks replaces the positions under the faces: the normals
// of the next block are predicted from the faces as they now stand, also from a face that
// the update neither makes nor moves (face 1, around positions 2 and 0), as a decoder that
// saw only the second base mesh predicts them. With room for a position more than the
// blocks bring, the decoder keeps what it knew of the faces between the blocks; without,
// it lets that go after the last position and learns it anew.
TEST(ClodProgressive, ABaseMeshAfterProgressiveBlocksPredictsFromItsOwnPositions) {
  // Position 4 splits position 1 as SplitWithNormals does; identity corrections, so that each
  // normal is its prediction. Positions 4, 2, 1, 0 have faces {2, 0}, {2, 1, 0}, {2}, {1, 0}.
  ClodUpdate u = SplitWithNormals();
  u.normals = {{{{}}, {0, 0}}, {{{}}, {0, 0, 0}}, {{{}}, {0}}, {{{}}, {0, 0}}};
  const Bytes block = WriteClodUpdates(4, {u}, false);
  auto decode = [&](_IFXAuthorCLODDecoder& dec, const Scene& s) {
    const Bytes b = WriteClodBaseMesh(s.base);
    uint32_t positions = 0;
    ASSERT_EQ(dec.DecodeBaseBlock(b.data(), b.size(), 0, positions), IFX_OK);
    ASSERT_EQ(dec.DecodeProgressiveBlock(block.data(), block.size(), 0, 4, 5), IFX_OK);
  };
  auto normals = [](_IFXAuthorCLODDecoder& dec) {
    std::vector<std::array<float, 3>> out;
    IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
    for (uint32_t i = 0; i < mesh->GetMeshDesc()->NumNormals; ++i) {
      IFXVector3 v;
      EXPECT_EQ(mesh->GetNormal(i, &v), IFX_OK);
      out.push_back(Vec(v));
    }
    return out;
  };
  for (uint32_t room : {0u, 1u}) {
    SCOPED_TRACE(room);
    auto base = [room](float z) {
      Scene s = WithNormals();
      s.base.positions.push_back({-1, 0, z});
      ClodFace f;
      f.position = {0, 2, 3};
      s.base.faces.push_back(f);
      s.decl.NumFaces = 3 + room;
      s.decl.NumPositions = s.decl.MaxResolution = 5 + room;
      s.decl.NumNormals = 8;
      s.decl.MinResolution = 4;
      return s;
    };
    const Scene first = base(1), second = base(-1);
    _IFXAuthorCLODDecoder again, once;
    ASSERT_EQ(again.InitializeX(first.decl), IFX_OK);
    decode(again, first);
    const auto before = normals(again);
    decode(again, second);
    ASSERT_EQ(once.InitializeX(second.decl), IFX_OK);
    decode(once, second);
    ASSERT_EQ(normals(once).size(), 5u);
    EXPECT_EQ(normals(again), normals(once));
    EXPECT_NE(before, normals(once));  // face 1 turned with position 3
  }
}

// Update 3: a new diffuse colour predicted from the split's colours, a new face whose corners
// take a member of a set, the new colour and another member; the moved face takes the new
// colour. Update 4: a new face that reuses the last indices (flags 0x07) and no moves.
std::vector<ClodUpdate> ColorUpdates() {
  ClodUpdate u;
  u.split = 1;
  u.newDiffuse = {{0x01, {0, 128, 0, 0}}};  // the split's colour (0, 0, 1, 1) plus (-0, 0.5, 0, 0)
  ClodNewFace f;
  f.orientation = 1;
  f.thirdType = 0;
  f.third = 2;  // a global position
  f.diffuse = ClodNewFaceIndices{0, {{{2, 0}, {0, 2}, {2, 0}}}};
  u.newFaces = {f};
  u.decisions = {{2, 1}};  // face 0: B holds the split, C (2) is a left third position
  ClodMovedFace m;
  m.diffuse = ClodChange{1, 1, 0};  // this update's first new colour
  u.moved = {m};
  u.position = {0, {0, 2, 0, 0}};  // (1, 0, 0) + (0, 1, 0)

  ClodUpdate w;
  w.split = 3;
  ClodNewFace g;
  g.thirdType = 1;
  g.third = 0;  // the largest neighbour of 3: position 2
  g.diffuse = ClodNewFaceIndices{0x07, {}};
  w.newFaces = {g};
  w.decisions = {{2, 0}, {2, 0}};  // faces 1 and 0 stay
  w.position = {};
  return {u, w};
}

TEST(ClodProgressive, DecodesNewColoursAndTheColourIndicesOfNewAndMovedFaces) {
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw);
    const Scene s = WithColors();
    _IFXAuthorCLODDecoder dec;
    DecodeBase(dec, s);
    const Bytes block = WriteClodUpdates(3, ColorUpdates(), true, raw);
    ASSERT_EQ(dec.DecodeProgressiveBlock(block.data(), block.size(), raw, 3, 5), IFX_OK);
    IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
    EXPECT_EQ(mesh->GetResolution(), 5u);
    uint32_t c = 0;
    mesh->GetDiffuseColor(2, &c);
    EXPECT_EQ(c, 0xFF007FFFu);
    IFXAuthorFace f;
    mesh->GetDiffuseFace(0, &f);
    EXPECT_EQ((A3{f.VertexA(), f.VertexB(), f.VertexC()}), (A3{0, 2, 1}));
    mesh->GetDiffuseFace(1, &f);  // (split 1, new 3, third 2)
    EXPECT_EQ((A3{f.VertexA(), f.VertexB(), f.VertexC()}), (A3{1, 2, 1}));
    mesh->GetDiffuseFace(2, &f);  // the same roles again, from the last indices
    EXPECT_EQ((A3{f.VertexA(), f.VertexB(), f.VertexC()}), (A3{1, 2, 1}));
    mesh->GetPositionFace(2, &f);
    EXPECT_EQ((A3{f.VertexA(), f.VertexB(), f.VertexC()}), (A3{3, 4, 2}));
    IFXVector3 v;
    mesh->GetPosition(4, &v);
    EXPECT_EQ(Vec(v), (std::array<float, 3>{1, 1, 0}));  // predicted from the split, 3

    IFXAuthorVertexUpdate2 vu;
    mesh->GetVertexUpdate(3, &vu);
    ASSERT_EQ(vu.NumFaceUpdates, 2u);
    EXPECT_EQ(vu.FaceUpdates[1].Attribute, 3u);
    EXPECT_EQ(vu.FaceUpdates[1].IncrValue, 2u);
    EXPECT_EQ(vu.FaceUpdates[1].DecrValue, 1u);
    mesh->GetVertexUpdate(4, &vu);
    EXPECT_EQ(vu.NumFaceUpdates, 0u);

    EXPECT_EQ(mesh->SetResolution(3), 3u);
    mesh->GetDiffuseFace(0, &f);
    EXPECT_EQ((A3{f.VertexA(), f.VertexB(), f.VertexC()}), (A3{0, 1, 1}));
    EXPECT_EQ(mesh->GetMeshDesc()->NumDiffuseColors, 2u);
  }
}

// Specular colours and two texture layers on the triangle: one shading with both.
Scene SpecularAndLayers() {
  Scene s;
  s.base.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  s.base.specular = {{0, 0, 0, 1}};
  s.base.texCoords = {{0.25f, 0.5f, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 0}};
  s.base.shadings = {{2, 2}};
  s.base.excludeNormals = true;
  ClodFace face;
  face.position = {0, 1, 2};
  face.tex = {{0, 1, 0}, {2, 2, 2}};
  s.base.faces = {face};
  s.decl.NumFaces = 2;
  s.decl.NumPositions = 4;
  s.decl.NumSpecularColors = 2;
  s.decl.NumTexCoords = 4;
  s.decl.MinResolution = 3;
  s.decl.MaxResolution = 4;
  s.decl.ExcludeNormals = true;
  s.decl.SpecularIQ = 1.0f / 256;
  s.decl.TexCoordIQ = 0.5f;
  s.decl.Shadings.resize(1);
  s.decl.Shadings[0].Attributes = 2;
  s.decl.Shadings[0].NumTexLayers = 2;
  return s;
}

// Position 3 splits position 1 with a new specular colour and texture coordinate; the new
// face's last layer reuses the indices the layer before it left, and the moved face's layer 1
// takes the new coordinate.
ClodUpdate SpecularAndLayersUpdate() {
  ClodUpdate u;
  u.split = 1;
  u.newSpecular = {{0, {64, 0, 0, 0}}};     // (0, 0, 0, 1) + (0.25, 0, 0, 0)
  u.newTexCoords = {{0x02, {1, 1, 0, 0}}};  // layer 0's (1, 1, 0, 0) + (0.5, -0.5, 0, 0)
  ClodNewFace f;
  f.third = 0;  // position 2
  f.specular = ClodNewFaceIndices{0x04, {{{2, 0}, {0, 1}, {}}}};
  f.tex = {ClodNewFaceIndices{0, {{{2, 0}, {0, 3}, {2, 0}}}}, ClodNewFaceIndices{0x07, {}}};
  u.newFaces = {f};
  u.decisions = {{2, 1}};
  ClodMovedFace m;
  m.specular = ClodChange{0};
  m.tex = {ClodChange{0}, ClodChange{1, 1, 0}};
  u.moved = {m};
  return u;
}

// New values predicted (texture coordinates from layer 0 alone), the moved face's layer 1
// changed, the new face's last layer reusing the indices the layer before it left.
TEST(ClodProgressive, DecodesSpecularColoursAndTextureLayers) {
  const Scene s = SpecularAndLayers();
  const ClodUpdate u = SpecularAndLayersUpdate();
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw);
    _IFXAuthorCLODDecoder dec;
    DecodeBase(dec, s);
    const Bytes block = WriteClodUpdates(3, {u}, true, raw);
    ASSERT_EQ(dec.DecodeProgressiveBlock(block.data(), block.size(), raw, 3, 4), IFX_OK);
    IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
    uint32_t c = 0;
    mesh->GetSpecularColor(1, &c);
    EXPECT_EQ(c, 0xFF3F0000u);
    IFXVector4 t;
    mesh->GetTexCoord(3, &t);
    EXPECT_EQ((std::array<float, 4>{t[0], t[1], t[2], t[3]}), (std::array<float, 4>{1.5f, 0.5f, 0, 0}));
    IFXAuthorFace fc;
    mesh->GetSpecularFace(1, &fc);
    EXPECT_EQ((A3{fc.VertexA(), fc.VertexB(), fc.VertexC()}), (A3{0, 1, 0}));
    mesh->GetTexFace(0, 1, &fc);
    EXPECT_EQ((A3{fc.VertexA(), fc.VertexB(), fc.VertexC()}), (A3{1, 3, 0}));
    mesh->GetTexFace(1, 1, &fc);
    EXPECT_EQ((A3{fc.VertexA(), fc.VertexB(), fc.VertexC()}), (A3{1, 3, 0}));
    mesh->GetTexFace(1, 0, &fc);
    EXPECT_EQ((A3{fc.VertexA(), fc.VertexB(), fc.VertexC()}), (A3{2, 3, 2}));
    mesh->GetTexFace(0, 0, &fc);
    EXPECT_EQ((A3{fc.VertexA(), fc.VertexB(), fc.VertexC()}), (A3{0, 1, 0}));  // layer 0 unchanged
  }
}

TEST(ClodProgressive, StartEqualToEndDecodesNothing) {
  const Scene s = WithColors();
  _IFXAuthorCLODDecoder dec;
  DecodeBase(dec, s);
  EXPECT_EQ(dec.DecodeProgressiveBlock(nullptr, 0, 0, 3, 3), IFX_OK);
  EXPECT_EQ(dec.GetAuthorMesh()->GetResolution(), 3u);
}

// Uncompressed, every value is raw, so any of them can be spoilt. These fail the block: a
// position that does not exist yet, a member past its set, a count the update's 16-bit
// records cannot hold or the declaration bounds, a block out of order.
TEST(ClodProgressive, RefusesBadPositionsMembersCountsAndBlocks) {
  struct Case {
    const char* what;
    bool normals;  // the normals scene, else the colours scene
    std::function<void(std::vector<ClodUpdate>&)> spoil;
    uint32_t start = 3, end = 0;  // end 0: as many as the updates
    IFXRESULT want = IFX_E_DECODE_FAILED;
  };
  const Case cases[] = {
      // Unspoilt, both decode: the failures below are the spoilt value's.
      {"nothing spoilt, colours", false, [](auto&) {}, 3, 0, IFX_OK},
      {"nothing spoilt, normals", true, [](auto&) {}, 3, 0, IFX_OK},
      {"split position not there yet", false, [](auto& u) { u[0].split = 3; }},
      {"global third position not there yet", false, [](auto& u) { u[0].newFaces[0].third = 3; }},
      {"local third position beyond the neighbours", false,
       [](auto& u) {
         u[0].newFaces[0].thirdType = 1;
         u[0].newFaces[0].third = 2;
       }},
      {"more than 65535 new faces", false, [](auto& u) { u[1].newFaces.resize(65536, u[1].newFaces[0]); }},
      {"moved face colour member past the set", false,
       [](auto& u) { *u[0].moved[0].diffuse = ClodChange{1, 2, 1}; }},
      {"new face colour member past the set", false,
       [](auto& u) { u[0].newFaces[0].diffuse->corner[0] = ClodCornerIndex{2, 1}; }},
      {"new diffuse colours past the declaration", false, [](auto& u) { u[0].newDiffuse.resize(2); }},
      {"more normals than faces around", true, [](auto& u) { u[0].normals[2].normals.resize(2); }},
      {"end past the declared positions", false, [](auto&) {}, 3, 6},
      {"start other than the mesh's resolution", false, [](auto&) {}, 2, 4},
      {"start after end", false, [](auto&) {}, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Scene s = c.normals ? WithNormals() : WithColors();
    std::vector<ClodUpdate> updates = c.normals ? std::vector<ClodUpdate>{SplitWithNormals()} : ColorUpdates();
    const uint32_t end = c.end ? c.end : c.start + uint32_t(updates.size());
    c.spoil(updates);
    _IFXAuthorCLODDecoder dec;
    DecodeBase(dec, s);
    const Bytes block = WriteClodUpdates(c.start, updates, !c.normals, true);
    EXPECT_EQ(dec.DecodeProgressiveBlock(block.data(), block.size(), 1, c.start, end), c.want);
    if (c.want != IFX_OK) { EXPECT_NE(dec.FailureReason(), nullptr); }
  }
}

// What a mesh can hold of a bad value it keeps: indices past their arrays as read, a shading
// that names no material (the face then carries no colour or texture indices), and the faces,
// specular colours and texture coordinates past their declared counts read and dropped, the
// update counting only those kept. The block decodes whole, and says what it dropped.
TEST(ClodProgressive, KeepsWhatTheMeshCanHoldAndCountsWhatItDrops) {
  struct Case {
    const char* what;
    std::function<void(std::vector<ClodUpdate>&)> spoil;
    std::function<void(IFXAuthorCLODMesh&)> check;  // at the top resolution
    IFXCLODBlockNotes notes;
  };
  auto face = [](IFXRESULT (IFXAuthorMesh::*get)(uint32_t, IFXAuthorFace*), uint32_t i, A3 want) {
    return [=](IFXAuthorCLODMesh& m) {
      IFXAuthorFace f;
      ASSERT_EQ((m.*get)(i, &f), IFX_OK);
      EXPECT_EQ((A3{f.VertexA(), f.VertexB(), f.VertexC()}), want);
    };
  };
  const Case cases[] = {
      {"moved face colour past this update's colours",
       [](auto& u) { u[0].moved[0].diffuse->index = 1; }, face(&IFXAuthorMesh::GetDiffuseFace, 0, {0, 3, 1}), {}},
      {"moved face colour index past the colours", [](auto& u) { *u[0].moved[0].diffuse = ClodChange{1, 0, 7}; },
       face(&IFXAuthorMesh::GetDiffuseFace, 0, {0, 7, 1}), {}},
      {"new face colour past the colours", [](auto& u) { u[0].newFaces[0].diffuse->corner[1].index = 3; },
       face(&IFXAuthorMesh::GetDiffuseFace, 1, {1, 3, 1}), {}},
      {"new face shading past the materials",
       [](auto& u) {
         u[0].newFaces[0].shading = 1;
         u[0].newFaces[0].diffuse.reset();  // a face of no material carries no colour indices
       },
       [](IFXAuthorCLODMesh& m) {
         uint32_t id = 0;
         ASSERT_EQ(m.GetFaceMaterial(1, &id), IFX_OK);
         EXPECT_EQ(id, 1u);
         IFXAuthorFace f;
         ASSERT_EQ(m.GetDiffuseFace(1, &f), IFX_OK);
         EXPECT_EQ((A3{f.VertexA(), f.VertexB(), f.VertexC()}), (A3{0, 0, 0}));
       },
       {}},
      {"new faces past the declared faces", [](auto& u) { u[1].newFaces.resize(3, u[1].newFaces[0]); },
       [](IFXAuthorCLODMesh& m) { EXPECT_EQ(m.GetMeshDesc()->NumFaces, 3u); }, {0, 2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Scene s = WithColors();
    std::vector<ClodUpdate> updates = ColorUpdates();
    c.spoil(updates);
    _IFXAuthorCLODDecoder dec;
    DecodeBase(dec, s);
    const Bytes block = WriteClodUpdates(3, updates, true, true);
    ASSERT_EQ(dec.DecodeProgressiveBlock(block.data(), block.size(), 1, 3, 5), IFX_OK);
    const IFXCLODBlockNotes& n = dec.GetBlockNotes();
    EXPECT_EQ(n.readsPastEnd, 0u);  // every value dropped was read
    EXPECT_EQ(n.facesDropped, c.notes.facesDropped);
    c.check(*dec.GetAuthorMesh());
  }
}

// A normal index past the normals that exist is stored as read: base + local, where the base
// is the first new normal of its position.
TEST(ClodProgressive, KeepsANormalIndexPastTheNormalsAsRead) {
  const Scene s = WithNormals();
  ClodUpdate u = SplitWithNormals();
  u.normals[3].locals[0] = 6;  // position 0, whose normal is the update's fourth: 1 + 3 + 6
  _IFXAuthorCLODDecoder dec;
  DecodeBase(dec, s);
  const Bytes block = WriteClodUpdates(3, {u}, false, true);
  ASSERT_EQ(dec.DecodeProgressiveBlock(block.data(), block.size(), 1, 3, 4), IFX_OK);
  IFXAuthorFace f;
  dec.GetAuthorMesh()->GetNormalFace(0, &f);
  EXPECT_EQ((A3{f.VertexA(), f.VertexB(), f.VertexC()}), (A3{10, 1, 2}));
  EXPECT_EQ(dec.GetAuthorMesh()->GetMeshDesc()->NumNormals, 5u);
}

// Specular colours and texture coordinates past their declared counts are read and dropped;
// what follows them decodes as written.
TEST(ClodProgressive, DropsSpecularColoursAndTextureCoordinatesPastTheirDeclaration) {
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which == 0 ? "specular" : "texture coordinates");
    Scene s = SpecularAndLayers();
    ClodUpdate u = SpecularAndLayersUpdate();
    if (which == 0)
      u.newSpecular.push_back({0, {255, 255, 255, 255}});
    else
      u.newTexCoords.push_back({0, {9, 9, 9, 9}});
    _IFXAuthorCLODDecoder dec;
    DecodeBase(dec, s);
    const Bytes block = WriteClodUpdates(3, {u}, true, true);
    ASSERT_EQ(dec.DecodeProgressiveBlock(block.data(), block.size(), 1, 3, 4), IFX_OK);
    IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
    EXPECT_EQ(dec.GetBlockNotes().specularDropped, which == 0 ? 1u : 0u);
    EXPECT_EQ(dec.GetBlockNotes().texCoordsDropped, which == 1 ? 1u : 0u);
    EXPECT_EQ(mesh->GetMeshDesc()->NumSpecularColors, 2u);
    EXPECT_EQ(mesh->GetMeshDesc()->NumTexCoords, 4u);
    uint32_t c = 0;
    mesh->GetSpecularColor(1, &c);
    EXPECT_EQ(c, 0xFF3F0000u);
    IFXAuthorFace fc;
    mesh->GetTexFace(1, 0, &fc);
    EXPECT_EQ((A3{fc.VertexA(), fc.VertexB(), fc.VertexC()}), (A3{2, 3, 2}));
    IFXVector3 v;
    mesh->GetPosition(3, &v);
    EXPECT_EQ(v.XC(), 1.0f);
  }
}

// A progressive block whose range the budget cannot pay for is refused before it decodes
// anything; so is one whose updates visit more faces than the work budget allows, which grows
// with what the updates keep.
TEST(ClodProgressive, RefusesWhatTheBudgetsCannotPayFor) {
  const ClodStrip strip = MakeClodStrip(200);
  const Scene s = StripScene(strip, 201, 203, 203);
  const Bytes block = WriteClodUpdates(3, strip.updates, true);
  struct Case {
    const char* what;
    uint64_t memory, work;
    uint64_t workPerKeptItem;
    IFXRESULT want;
    uint32_t resolution;  // where the mesh stands afterwards
  };
  const uint64_t share = ImportLimits().meshWorkPerKeptItem;
  const Case cases[] = {
      {"both enough", 1 << 20, 1 << 20, share, IFX_OK, 203},
      {"memory for the base mesh only", 2048, 1 << 20, share, IFX_E_OVER_BUDGET, 3},
      // The base mesh's arrays take 64 bytes; what only progressive blocks use (the faces
      // around each position, the vertex updates, the marks) is charged when the first comes.
      {"memory for the base mesh but not what progressive blocks add to it", 128, 1 << 20, share, IFX_E_OVER_BUDGET,
       3},
      {"work for some 50 updates, and none for what they keep", 1 << 20, 50 * 20, 0, IFX_E_OVER_BUDGET, 0},
      // However densely the block codes its updates, what they keep pays for their work.
      {"work for some 50 updates, and its share for what they keep", 1 << 20, 50 * 20, share, IFX_OK, 203},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Restore {
      uint64_t was = ImportLimits().meshWorkPerKeptItem;
      ~Restore() { ImportLimits().meshWorkPerKeptItem = was; }
    } restore;
    ImportLimits().meshWorkPerKeptItem = c.workPerKeptItem;
    cImportBudget memory(c.memory), work(c.work);
    _IFXAuthorCLODDecoder dec;
    ASSERT_EQ(dec.InitializeX(s.decl, IFXCLODBudget{&memory, &work}), IFX_OK);
    const Bytes base = WriteClodBaseMesh(s.base);
    uint32_t positions = 0;
    ASSERT_EQ(dec.DecodeBaseBlock(base.data(), base.size(), 0, positions), IFX_OK);
    EXPECT_EQ(dec.DecodeProgressiveBlock(block.data(), block.size(), 0, 3, 203), c.want);
    if (c.want != IFX_OK) { EXPECT_NE(dec.FailureReason(), nullptr); }
    const uint32_t at = dec.GetAuthorMesh()->GetResolution();
    if (c.resolution) {
      EXPECT_EQ(at, c.resolution);
    } else {
      EXPECT_GT(at, 3u);  // part of the way
      EXPECT_LT(at, 203u);
    }
  }
}

// A generated strip over several blocks: each block continues where the last stopped, the
// mesh grows past what the base block sized it for, and it steps down and up again.
TEST(ClodProgressive, DecodesAGrowingStripOverSeveralBlocks) {
  const ClodStrip strip = MakeClodStrip(300);
  const Scene s = StripScene(strip, 301, 303, 303);
  _IFXAuthorCLODDecoder dec;
  DecodeBase(dec, s);
  for (uint32_t from = 3; from < 303; from += 100) {
    const std::vector<ClodUpdate> part(strip.updates.begin() + (from - 3), strip.updates.begin() + (from - 3 + 100));
    const Bytes block = WriteClodUpdates(from, part, true);
    ASSERT_EQ(dec.DecodeProgressiveBlock(block.data(), block.size(), 0, from, from + 100), IFX_OK) << from;
  }
  IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
  EXPECT_EQ(mesh->GetResolution(), 303u);
  EXPECT_EQ(mesh->GetMeshDesc()->NumFaces, 301u);
  IFXAuthorFace f;
  mesh->GetPositionFace(300, &f);
  EXPECT_EQ((A3{f.VertexA(), f.VertexB(), f.VertexC()}), (A3{301, 302, 300}));
  IFXVector3 v;
  // Each position is its split's (the one before) with x - 1 at odd steps, + 1 at even ones,
  // from position 2's x of 0.
  mesh->GetPosition(301, &v);
  EXPECT_EQ(v.XC(), -1.0f);
  mesh->GetPosition(302, &v);
  EXPECT_EQ(v.XC(), 0.0f);
  EXPECT_EQ(mesh->SetResolution(100), 100u);
  EXPECT_EQ(mesh->GetMeshDesc()->NumFaces, 98u);
  EXPECT_EQ(mesh->SetResolution(303), 303u);
  EXPECT_EQ(mesh->GetMeshDesc()->NumFaces, 301u);
  // The adjacency of the final mesh: position 150 lies in the faces of steps 150 to 152.
  ASSERT_NE(dec.GetAdjacency(), nullptr);
  EXPECT_EQ(dec.GetAdjacency()->Faces(150), (std::vector<uint32_t>{150, 149, 148}));
}

// A mesh that grows takes its declared counts at once when the budget can pay for them, so
// that its arrays are made once at their final size; when it cannot, it grows by doubling from
// what the block needs and decodes the same.
TEST(ClodProgressive, GrowsToTheDeclaredCountsWhenTheBudgetAllows) {
  const ClodStrip strip = MakeClodStrip(300);
  const std::vector<ClodUpdate> first(strip.updates.begin(), strip.updates.begin() + 100);
  const Bytes block = WriteClodUpdates(3, first, true);
  struct Case {
    const char* what;
    uint32_t declaredPositions, declaredFaces;
    uint64_t largestArray;              // 0: as the limits have it
    uint32_t wantPositions, wantFaces;  // room held after the first block
  };
  const Case cases[] = {
      {"a declaration the budget can pay for", 303, 301, 0, 303, 301},
      // 2^22 positions would take far more than the budget: their room grows from 3 to the
      // 103 the block needs, while the faces, which it can pay for, take their declared 301.
      {"a declaration past the budget", 1u << 22, 301, 0, 103, 301},
      // 2000 faces are more than an array may hold: their room doubles as the block needs
      // it, and the file that sends fewer than it declares decodes whole.
      {"a declaration past the largest array", 303, 2000, 8192, 303, 128},
  };
  const uint64_t largest = ImportLimits().meshLargestArrayBytes;
  struct Restore {
    uint64_t was;
    ~Restore() { ImportLimits().meshLargestArrayBytes = was; }
  } restore{largest};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportLimits().meshLargestArrayBytes = c.largestArray ? c.largestArray : largest;
    const Scene s = StripScene(strip, c.declaredFaces, c.declaredPositions, 303);
    cImportBudget memory(1 << 20), work(1 << 20);
    _IFXAuthorCLODDecoder dec;
    ASSERT_EQ(dec.InitializeX(s.decl, IFXCLODBudget{&memory, &work}), IFX_OK);
    const Bytes base = WriteClodBaseMesh(s.base);
    uint32_t positions = 0;
    ASSERT_EQ(dec.DecodeBaseBlock(base.data(), base.size(), 0, positions), IFX_OK);
    ASSERT_EQ(dec.DecodeProgressiveBlock(block.data(), block.size(), 0, 3, 103), IFX_OK);
    IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
    EXPECT_EQ(mesh->GetMaxMeshDesc()->NumPositions, c.wantPositions);
    EXPECT_EQ(mesh->GetMaxMeshDesc()->NumFaces, c.wantFaces);
    EXPECT_EQ(mesh->GetResolution(), 103u);
    EXPECT_EQ(mesh->GetMeshDesc()->NumFaces, 101u);
    IFXAuthorFace f;
    mesh->GetPositionFace(100, &f);
    EXPECT_EQ((A3{f.VertexA(), f.VertexB(), f.VertexC()}), (A3{101, 102, 100}));
  }
}

// Once the mesh has its blocks, what only their decode uses goes; the vertex updates stay
// while they are kept, so that the mesh still steps down and up. A block after it decodes
// as the first progressive block does, to the same mesh.
TEST(ClodProgressive, EndingTheDecodeLetsGoOfWhatOnlyItUses) {
  const ClodStrip strip = MakeClodStrip(300);
  const Scene s = StripScene(strip, 301, 303, 303);
  const std::vector<ClodUpdate> first(strip.updates.begin(), strip.updates.begin() + 100);
  const std::vector<ClodUpdate> rest(strip.updates.begin() + 100, strip.updates.end());
  const Bytes a = WriteClodUpdates(3, first, true), b = WriteClodUpdates(103, rest, true);
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "updates kept" : "updates not kept");
    _IFXAuthorCLODDecoder dec;
    DecodeBase(dec, s);
    dec.KeepFaceUpdates(keep);
    ASSERT_EQ(dec.DecodeProgressiveBlock(a.data(), a.size(), 0, 3, 103), IFX_OK);
    dec.EndDecode();
    EXPECT_EQ(dec.GetAdjacency(), nullptr);
    IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
    IFXAuthorVertexUpdate2 vu;
    EXPECT_EQ(mesh->GetVertexUpdate(50, &vu), keep ? IFX_OK : IFX_E_OUT_OF_RANGE);
    ASSERT_EQ(dec.DecodeProgressiveBlock(b.data(), b.size(), 0, 103, 303), IFX_OK);
    EXPECT_EQ(dec.GetAdjacency()->Faces(150), (std::vector<uint32_t>{150, 149, 148}));
    dec.EndDecode();
    EXPECT_EQ(mesh->GetResolution(), 303u);
    IFXAuthorFace f;
    mesh->GetPositionFace(300, &f);
    EXPECT_EQ((A3{f.VertexA(), f.VertexB(), f.VertexC()}), (A3{301, 302, 300}));
    EXPECT_EQ(mesh->SetResolution(250), keep ? 250u : 303u);
    EXPECT_EQ(mesh->GetMeshDesc()->NumFaces, keep ? 248u : 301u);
  }
}

// Corrupted blocks, base and progressive, compressed and raw: every decode answers a code
// (under the sanitizers: without a fault, a leak or an exception).
TEST(ClodProgressive, CorruptedBlocksAnswerWithoutFaults) {
  std::mt19937 rng(7);
  const Scene scenes[] = {WithNormals(), WithColors()};
  for (int i = 0; i < 400; ++i) {
    const bool normals = i % 2 == 0, raw = i % 4 >= 2;
    const Scene& s = scenes[normals ? 0 : 1];
    Bytes base = WriteClodBaseMesh(s.base, raw);
    Bytes block = WriteClodUpdates(3, normals ? std::vector<ClodUpdate>{SplitWithNormals()} : ColorUpdates(),
                                   !normals, raw);
    Bytes& target = (i % 8 < 2) ? base : block;
    const int flips = 1 + int(rng() % 4);
    for (int k = 0; k < flips; ++k) target[rng() % target.size()] ^= uint8_t(1u << (rng() % 8));
    if (rng() % 4 == 0) target.resize(rng() % target.size());
    // Budgets of a small file: a corrupted count is refused soon, not decoded for long.
    cImportBudget memory(1 << 20), work(1 << 16);
    _IFXAuthorCLODDecoder dec;
    ASSERT_EQ(dec.InitializeX(s.decl, IFXCLODBudget{&memory, &work}), IFX_OK);
    uint32_t positions = 0;
    const IFXRESULT b = dec.DecodeBaseBlock(base.data(), base.size(), raw, positions);
    if (IFXFAILURE(b)) continue;
    const IFXRESULT p = dec.DecodeProgressiveBlock(block.data(), block.size(), raw, 3, normals ? 4 : 5);
    EXPECT_TRUE(p == IFX_OK || p == IFX_E_DECODE_FAILED || p == IFX_E_OVER_BUDGET || p == IFX_E_OUT_OF_MEMORY) << p;
    if (p == IFX_OK) { EXPECT_EQ(dec.GetAuthorMesh()->GetResolution(), normals ? 4u : 5u); }
  }
}

// A hostile shape: a position that is the corner of every face, split again and again. An
// empty block of 20000 updates over a fan of 2000 faces reads zeros, so that every update
// splits position 0 and visits all its faces (40 million visits). The work budget of the
// import stops it after a small share of that, whatever the block's bits.
TEST(ClodProgressive, AHubSplitOnEveryUpdateIsStoppedByTheWorkBudget) {
  constexpr uint32_t kFan = 2000, kUpdates = 20000;
  Scene s;
  s.base.positions.push_back({0, 0, 0});
  for (uint32_t i = 0; i <= kFan; ++i) s.base.positions.push_back({float(i), 1, 0});
  s.base.shadings = {{0, 0}};
  s.base.excludeNormals = true;
  for (uint32_t i = 0; i < kFan; ++i) {
    ClodFace f;
    f.position = {0, i + 1, i + 2};
    s.base.faces.push_back(f);
  }
  s.decl.NumFaces = kFan;
  s.decl.NumPositions = kFan + 2 + kUpdates;
  s.decl.MaxResolution = s.decl.NumPositions;
  s.decl.ExcludeNormals = true;
  s.decl.Shadings.resize(1);
  _IFXAuthorCLODDecoder dec;
  ASSERT_EQ(dec.InitializeX(s.decl), IFX_OK);
  const Bytes base = WriteClodBaseMesh(s.base);
  uint32_t positions = 0;
  ASSERT_EQ(dec.DecodeBaseBlock(base.data(), base.size(), 0, positions), IFX_OK);
  EXPECT_EQ(dec.DecodeProgressiveBlock(nullptr, 0, 0, kFan + 2, kFan + 2 + kUpdates), IFX_E_OVER_BUDGET);
  EXPECT_STREQ(dec.FailureReason(), "it takes more decoding work than the import may");
  EXPECT_LT(dec.GetAuthorMesh()->GetResolution(), kFan + 2 + kUpdates / 10);
}

// A block that ends before its updates do reads zeros past its end: the updates after it
// split position 0 and add nothing but a position, and the reads are counted.
TEST(ClodProgressive, AShortBlockReadsZerosPastItsEnd) {
  const Scene s = WithColors();
  const Bytes full = WriteClodUpdates(3, ColorUpdates(), true, true);
  const Bytes cut(full.begin(), full.begin() + 12);
  _IFXAuthorCLODDecoder dec;
  DecodeBase(dec, s);
  ASSERT_EQ(dec.DecodeProgressiveBlock(cut.data(), cut.size(), 1, 3, 5), IFX_OK);
  EXPECT_GT(dec.GetBlockNotes().readsPastEnd, 0u);
  IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
  EXPECT_EQ(mesh->GetResolution(), 5u);
  IFXVector3 v;
  mesh->GetPosition(4, &v);  // position 0's, unmoved
  EXPECT_EQ(v.XC(), 0.0f);
  EXPECT_EQ(v.YC(), 0.0f);
}

}  // namespace
