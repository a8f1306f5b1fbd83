// The CLOD decoder on progressive blocks: one triangle split by hand-worked updates (new
// faces, moves, predictions and normals), colour and texture indices with their reuse, and
// the refusals of bad indices, counts and out-of-order blocks.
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

// Specular colours and two texture layers: new values predicted (texture coordinates from
// layer 0 alone), the moved face's layer 1 changed, the new face's last layer reusing the
// indices the layer before it left.
TEST(ClodProgressive, DecodesSpecularColoursAndTextureLayers) {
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

  ClodUpdate u;
  u.split = 1;
  u.newSpecular = {{0, {64, 0, 0, 0}}};        // (0, 0, 0, 1) + (0.25, 0, 0, 0)
  u.newTexCoords = {{0x02, {1, 1, 0, 0}}};     // layer 0's (1, 1, 0, 0) + (0.5, -0.5, 0, 0)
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

// Uncompressed, every value is raw, so any of them can be spoilt; each fails the block.
TEST(ClodProgressive, RefusesBadIndicesCountsAndBlocks) {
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
      {"new face shading id", false, [](auto& u) { u[0].newFaces[0].shading = 1; }},
      {"global third position not there yet", false, [](auto& u) { u[0].newFaces[0].third = 3; }},
      {"local third position beyond the neighbours", false,
       [](auto& u) {
         u[0].newFaces[0].thirdType = 1;
         u[0].newFaces[0].third = 2;
       }},
      {"new faces past the declaration", false, [](auto& u) { u[1].newFaces.resize(2, u[1].newFaces[0]); }},
      {"moved face colour past this update's colours", false, [](auto& u) { u[0].moved[0].diffuse->index = 1; }},
      {"moved face colour index past the colours", false,
       [](auto& u) { *u[0].moved[0].diffuse = ClodChange{1, 0, 3}; }},
      {"moved face colour member past the set", false,
       [](auto& u) { *u[0].moved[0].diffuse = ClodChange{1, 2, 1}; }},
      {"new face colour past the colours", false, [](auto& u) { u[0].newFaces[0].diffuse->corner[1].index = 3; }},
      {"new colours past the declaration", false, [](auto& u) { u[0].newDiffuse.resize(2); }},
      {"more normals than faces around", true,
       [](auto& u) { u[0].normals[2].normals.resize(2); }},
      {"normal index past the update's normals", true, [](auto& u) { u[0].normals[3].locals[0] = 1; }},
      {"end past the declared positions", false, [](auto&) {}, 3, 6},
      {"start other than the mesh's resolution", false, [](auto&) {}, 2, 4},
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
  }
}

// A generated strip over several blocks: each block continues where the last stopped, the
// mesh grows past what the base block sized it for, and it steps down and up again.
TEST(ClodProgressive, DecodesAGrowingStripOverSeveralBlocks) {
  const ClodStrip strip = MakeClodStrip(300);
  Scene s;
  s.base = strip.base;
  s.decl.NumFaces = 301;
  s.decl.NumPositions = 303;
  s.decl.MinResolution = 3;
  s.decl.MaxResolution = 303;
  s.decl.ExcludeNormals = true;
  s.decl.Shadings.resize(1);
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
  IFXSetX* set = nullptr;
  dec.GetAdjacency()->GetFaceSetX(150, set);
  uint32_t n = 0, first = 0;
  set->GetSizeX(n);
  set->GetMemberX(0, first);
  set->Release();
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(first, 150u);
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
    _IFXAuthorCLODDecoder dec;
    ASSERT_EQ(dec.InitializeX(s.decl), IFX_OK);
    uint32_t positions = 0;
    const IFXRESULT b = dec.DecodeBaseBlock(base.data(), base.size(), raw, positions);
    if (IFXFAILURE(b)) continue;
    const IFXRESULT p = dec.DecodeProgressiveBlock(block.data(), block.size(), raw, 3, normals ? 4 : 5);
    EXPECT_TRUE(p == IFX_OK || p == IFX_E_DECODE_FAILED || p == IFX_E_OUT_OF_MEMORY) << p;
    if (p == IFX_OK) { EXPECT_EQ(dec.GetAuthorMesh()->GetResolution(), normals ? 4u : 5u); }
  }
}

TEST(ClodProgressive, AShortBlockFails) {
  const Scene s = WithColors();
  const Bytes full = WriteClodUpdates(3, ColorUpdates(), true, true);
  const Bytes cut(full.begin(), full.begin() + 12);
  _IFXAuthorCLODDecoder dec;
  DecodeBase(dec, s);
  EXPECT_EQ(dec.DecodeProgressiveBlock(cut.data(), cut.size(), 1, 3, 5), IFX_E_DECODE_FAILED);
  EXPECT_GT(dec.GetBitStream()->GetOverrunCount(), 0u);
}

}  // namespace
