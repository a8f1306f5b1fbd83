// The CLOD decoder on base mesh blocks: a hand-assembled block for the read order, encoder
// round trips for every attribute, the refusals of bad positions, shadings and counts, the
// budgets, and what it keeps of indices past their counts and of short blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "geometry/authormesh/cifxsets.h"
#include "geometry/clod/clod.h"
#include "tests/fixture/clodwriter.h"

namespace {

using u3dfix::ClodBaseMesh;
using u3dfix::ClodFace;
using Bytes = std::vector<uint8_t>;

IFXCLODDeclaration DeclarationOf(const ClodBaseMesh& m) {
  IFXCLODDeclaration d;
  d.NumFaces = uint32_t(m.faces.size());
  d.NumPositions = uint32_t(m.positions.size());
  d.NumNormals = uint32_t(m.normals.size());
  d.NumDiffuseColors = uint32_t(m.diffuse.size());
  d.NumSpecularColors = uint32_t(m.specular.size());
  d.NumTexCoords = uint32_t(m.texCoords.size());
  d.MinResolution = d.MaxResolution = d.NumPositions;
  d.ExcludeNormals = m.excludeNormals;
  for (size_t i = 0; i < m.shadings.size(); ++i) {
    IFXCLODShading s;
    s.Attributes = m.shadings[i].attributes;
    s.NumTexLayers = m.shadings[i].layers;
    for (uint32_t l = 0; l < s.NumTexLayers && l < IFX_MAX_TEXUNITS; ++l) s.TexCoordDimensions[l] = 2 + l;
    s.OriginalShadingID = uint32_t(100 + i);
    d.Shadings.push_back(s);
  }
  return d;
}

struct Decoded {
  IFXRESULT result;
  uint32_t positions;
};

Decoded Decode(_IFXAuthorCLODDecoder& dec, const IFXCLODDeclaration& decl, const Bytes& block,
               unsigned char noCompression = 0) {
  EXPECT_EQ(dec.InitializeX(decl), IFX_OK);
  Decoded out{};
  out.result = dec.DecodeBaseBlock(block.data(), block.size(), noCompression, out.positions);
  return out;
}

std::array<uint32_t, 3> Corners(const IFXAuthorFace& f) { return {f.VertexA(), f.VertexB(), f.VertexC()}; }

// Two shadings: one with diffuse and specular colours and two texture layers, one bare.
ClodBaseMesh RichMesh() {
  ClodBaseMesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5f}};
  m.normals = {{0, 0, 1}, {0, 1, 0}};
  m.diffuse = {{1.5f, 0.5f, -0.2f, 1.0f}, {0.0f, 1.0f, 0.0f, 0.5f}};
  m.specular = {{0.25f, 0.5f, 0.75f, 1.0f}};
  m.texCoords = {{0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f, 0.8f}, {-1, 2, -3, 4}};
  m.shadings = {{3, 2}, {0, 0}};
  ClodFace a;
  a.shading = 0;
  a.position = {0, 1, 2};
  a.normal = {1, 0, 1};
  a.diffuse = {1, 0, 1};
  a.specular = {0, 0, 0};
  a.tex = {{2, 1, 0}, {0, 2, 1}};
  ClodFace b;
  b.shading = 1;
  b.position = {1, 3, 2};
  b.normal = {0, 0, 1};
  m.faces = {a, b};
  return m;
}

TEST(ClodBaseMesh, DecodesEveryAttributeIntoTheAuthorMesh) {
  const ClodBaseMesh m = RichMesh();
  _IFXAuthorCLODDecoder dec;
  IFXCLODDeclaration decl = DeclarationOf(m);
  decl.MinResolution = 1;
  const Decoded r = Decode(dec, decl, u3dfix::WriteClodBaseMesh(m));
  ASSERT_EQ(r.result, IFX_OK);
  EXPECT_EQ(r.positions, 4u);
  IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
  EXPECT_EQ(dec.GetBitStream()->GetOverrunCount(), 0u);

  const IFXAuthorMeshDesc& d = *mesh->GetMeshDesc();
  EXPECT_EQ(d.NumFaces, 2u);
  EXPECT_EQ(d.NumPositions, 4u);
  EXPECT_EQ(d.NumNormals, 2u);
  EXPECT_EQ(d.NumDiffuseColors, 2u);
  EXPECT_EQ(d.NumSpecularColors, 1u);
  EXPECT_EQ(d.NumTexCoords, 3u);
  EXPECT_EQ(d.NumMaterials, 2u);
  EXPECT_EQ(mesh->GetFinalMaxResolution(), 4u);
  EXPECT_EQ(mesh->GetMaxResolution(), 4u);
  EXPECT_EQ(mesh->GetMinResolution(), 0u);  // below three positions the mesh clamps to 0

  IFXVector3 v;
  ASSERT_EQ(mesh->GetPosition(3, &v), IFX_OK);
  EXPECT_EQ(v.XC(), 1.0f);
  EXPECT_EQ(v.ZC(), 0.5f);
  ASSERT_EQ(mesh->GetNormal(1, &v), IFX_OK);
  EXPECT_EQ(v.YC(), 1.0f);
  uint32_t c = 0;
  ASSERT_EQ(mesh->GetDiffuseColor(0, &c), IFX_OK);
  EXPECT_EQ(c, 0xFFFF7F00u);  // clamped, scaled, truncated, packed alpha-red-green-blue
  ASSERT_EQ(mesh->GetDiffuseColor(1, &c), IFX_OK);
  EXPECT_EQ(c, 0x7F00FF00u);
  ASSERT_EQ(mesh->GetSpecularColor(0, &c), IFX_OK);
  EXPECT_EQ(c, 0xFF3F7FBFu);
  IFXVector4 t;
  ASSERT_EQ(mesh->GetTexCoord(2, &t), IFX_OK);
  EXPECT_EQ(t[0], -1.0f);
  EXPECT_EQ(t[3], 4.0f);  // stored as read: nothing flipped

  IFXAuthorFace f;
  using A3 = std::array<uint32_t, 3>;
  ASSERT_EQ(mesh->GetPositionFace(1, &f), IFX_OK);
  EXPECT_EQ(Corners(f), (A3{1, 3, 2}));
  ASSERT_EQ(mesh->GetNormalFace(0, &f), IFX_OK);
  EXPECT_EQ(Corners(f), (A3{1, 0, 1}));
  ASSERT_EQ(mesh->GetDiffuseFace(0, &f), IFX_OK);
  EXPECT_EQ(Corners(f), (A3{1, 0, 1}));
  ASSERT_EQ(mesh->GetTexFace(0, 0, &f), IFX_OK);
  EXPECT_EQ(Corners(f), (A3{2, 1, 0}));
  ASSERT_EQ(mesh->GetTexFace(1, 0, &f), IFX_OK);
  EXPECT_EQ(Corners(f), (A3{0, 2, 1}));
  uint32_t id = 9;
  ASSERT_EQ(mesh->GetFaceMaterial(1, &id), IFX_OK);
  EXPECT_EQ(id, 1u);

  IFXAuthorMaterial mat;
  ASSERT_EQ(mesh->GetMaterial(0, &mat), IFX_OK);
  EXPECT_TRUE(mat.DiffuseColors);
  EXPECT_TRUE(mat.SpecularColors);
  EXPECT_TRUE(mat.Normals);
  EXPECT_EQ(mat.NumTexLayers, 2u);
  EXPECT_EQ(mat.TexCoordDimensions[1], 3u);
  EXPECT_EQ(mat.OriginalMaterialID, 100u);

  // A mesh sent as a base mesh alone makes neither the faces around its positions nor its
  // vertex updates: only progressive blocks use them.
  EXPECT_EQ(dec.GetAdjacency(), nullptr);
  IFXAuthorVertexUpdate2 update;
  EXPECT_EQ(mesh->GetVertexUpdate(0, &update), IFX_E_OUT_OF_RANGE);
}

// Little-endian words, as the raw reads take them when nothing is compressed: every coded
// read is then a raw 32-bit read, so the block below spells out the read order itself.
void Put(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void PutF(Bytes& b, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  Put(b, v);
}

TEST(ClodBaseMesh, ReadsCornerIndicesInOrderPositionNormalDiffuseSpecularLayers) {
  for (bool exclude : {false, true}) {
    SCOPED_TRACE(exclude);
    Bytes b;
    for (uint32_t n : {1u, 3u, 3u, 3u, 3u, 3u}) Put(b, n);  // 1 face, 3 of everything
    for (int i = 0; i < 9 * 2; ++i) PutF(b, float(i));      // positions, normals
    for (int i = 0; i < 12 * 3; ++i) PutF(b, 0.0f);         // diffuse, specular, texture coordinates
    Put(b, 0);                                              // shading id
    // Per corner: position, [normal], diffuse, specular, layer 0, layer 1; corner k uses
    // the values k, (k + 1) % 3, ... so that every attribute's face differs.
    for (uint32_t k = 0; k < 3; ++k) {
      Put(b, k);
      if (!exclude) Put(b, (k + 1) % 3);
      Put(b, (k + 2) % 3);
      Put(b, k);
      Put(b, (k + 1) % 3);
      Put(b, (k + 2) % 3);
    }
    IFXCLODDeclaration decl;
    decl.NumFaces = 1;
    decl.NumPositions = decl.NumNormals = decl.NumDiffuseColors = decl.NumSpecularColors = decl.NumTexCoords = 3;
    decl.MaxResolution = 3;
    decl.ExcludeNormals = exclude;
    IFXCLODShading s;
    s.Attributes = 3;
    s.NumTexLayers = 2;
    decl.Shadings = {s};

    _IFXAuthorCLODDecoder dec;
    const Decoded r = Decode(dec, decl, b, 1);
    ASSERT_EQ(r.result, IFX_OK);
    EXPECT_EQ(dec.GetBitStream()->GetOverrunCount(), 0u);
    uint32_t bits = 0;
    dec.GetBitStream()->GetBitCount(bits);
    EXPECT_EQ(bits, b.size() * 8);  // every word read, none left over
    IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
    IFXAuthorFace f;
    using A3 = std::array<uint32_t, 3>;
    mesh->GetPositionFace(0, &f);
    EXPECT_EQ(Corners(f), (A3{0, 1, 2}));
    if (!exclude) {
      mesh->GetNormalFace(0, &f);
      EXPECT_EQ(Corners(f), (A3{1, 2, 0}));
    }
    mesh->GetDiffuseFace(0, &f);
    EXPECT_EQ(Corners(f), (A3{2, 0, 1}));
    mesh->GetSpecularFace(0, &f);
    EXPECT_EQ(Corners(f), (A3{0, 1, 2}));
    mesh->GetTexFace(0, 0, &f);
    EXPECT_EQ(Corners(f), (A3{1, 2, 0}));
    mesh->GetTexFace(1, 0, &f);
    EXPECT_EQ(Corners(f), (A3{2, 0, 1}));
    IFXAuthorMaterial mat;
    mesh->GetMaterial(0, &mat);
    EXPECT_EQ(mat.Normals, !exclude);
    IFXVector3 n;
    mesh->GetNormal(0, &n);
    EXPECT_EQ(n.XC(), 9.0f);  // normals follow the nine position floats
  }
}

TEST(ClodBaseMesh, IndexCountsOfZeroAndPastTheStaticRangeRoundTrip) {
  // 16383 texture coordinates put their indices past the static contexts (read raw); the
  // normal count of 0 with normals excluded reads none.
  ClodBaseMesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m.excludeNormals = true;
  m.texCoords.resize(16383, {0.5f, 0.5f, 0, 0});
  m.texCoords.back() = {9, 8, 7, 6};
  m.shadings = {{0, 1}};
  ClodFace f;
  f.position = {2, 1, 0};
  f.tex = {{16382, 0, 16382}};
  m.faces = {f};
  _IFXAuthorCLODDecoder dec;
  const Decoded r = Decode(dec, DeclarationOf(m), u3dfix::WriteClodBaseMesh(m));
  ASSERT_EQ(r.result, IFX_OK);
  IFXAuthorFace tf;
  ASSERT_EQ(dec.GetAuthorMesh()->GetTexFace(0, 0, &tf), IFX_OK);
  EXPECT_EQ(tf.VertexA(), 16382u);
  IFXVector4 t;
  dec.GetAuthorMesh()->GetTexCoord(16382, &t);
  EXPECT_EQ(t[0], 9.0f);
}

// A base face's position past the base positions, or its shading at or past the material
// count, refuses the block: the mesh could not show the face. Its other indices are kept as
// read, past their counts too: later blocks may bring what they name, and the conversion
// bounds them where it uses them.
TEST(ClodBaseMesh, RefusesPositionsAndShadingsPastTheirCountsKeepsOtherIndicesAsRead) {
  using A3 = std::array<uint32_t, 3>;
  struct Case {
    const char* what;
    void (*spoil)(ClodFace&);
    IFXRESULT (*read)(IFXAuthorCLODMesh*, IFXAuthorFace*);  // null: the block is refused
    A3 want;
  };
  const Case cases[] = {
      {"position", [](ClodFace& f) { f.position[2] = 4; }, nullptr, {}},
      {"position near 2^32", [](ClodFace& f) { f.position[0] = 0xFFFFFFFF; }, nullptr, {}},
      {"shading id equal to the material count", [](ClodFace& f) { f.shading = 2; }, nullptr, {}},
      {"shading id above 0x10000000", [](ClodFace& f) { f.shading = 0x10000001; }, nullptr, {}},
      {"normal", [](ClodFace& f) { f.normal[1] = 2; },
       [](IFXAuthorCLODMesh* m, IFXAuthorFace* o) { return m->GetNormalFace(0, o); }, {1, 2, 1}},
      {"normal near 2^32", [](ClodFace& f) { f.normal[0] = 0xFFFFFFFF; },
       [](IFXAuthorCLODMesh* m, IFXAuthorFace* o) { return m->GetNormalFace(0, o); }, {0xFFFFFFFF, 0, 1}},
      {"diffuse", [](ClodFace& f) { f.diffuse[0] = 2; },
       [](IFXAuthorCLODMesh* m, IFXAuthorFace* o) { return m->GetDiffuseFace(0, o); }, {2, 0, 1}},
      {"specular", [](ClodFace& f) { f.specular[2] = 1; },
       [](IFXAuthorCLODMesh* m, IFXAuthorFace* o) { return m->GetSpecularFace(0, o); }, {0, 0, 1}},
      {"texture layer 1", [](ClodFace& f) { f.tex[1][1] = 3; },
       [](IFXAuthorCLODMesh* m, IFXAuthorFace* o) { return m->GetTexFace(1, 0, o); }, {0, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClodBaseMesh m = RichMesh();
    c.spoil(m.faces[0]);
    // Uncompressed, every index is written raw, so any value reaches the decoder.
    const Bytes block = u3dfix::WriteClodBaseMesh(m, true);
    _IFXAuthorCLODDecoder dec;
    const Decoded r = Decode(dec, DeclarationOf(m), block, 1);
    if (c.read) {
      ASSERT_EQ(r.result, IFX_OK);
      IFXAuthorFace f;
      ASSERT_EQ(c.read(dec.GetAuthorMesh(), &f), IFX_OK);
      EXPECT_EQ(Corners(f), c.want);
      EXPECT_FALSE(dec.GetBlockNotes().Any());  // nothing lost here; the conversion says what it bounds
      continue;
    }
    EXPECT_EQ(r.result, IFX_E_DECODE_FAILED);
    EXPECT_EQ(r.positions, 0u);
    EXPECT_NE(dec.FailureReason(), nullptr);
    // No adjacency was made, and the mesh is left unlocked.
    EXPECT_EQ(dec.GetAdjacency(), nullptr);
    EXPECT_EQ(dec.GetAuthorMesh()->Lock(), IFX_OK);
  }
  ClodBaseMesh ok = RichMesh();
  ok.faces[1].shading = 1;  // one below the material count
  _IFXAuthorCLODDecoder dec;
  EXPECT_EQ(Decode(dec, DeclarationOf(ok), u3dfix::WriteClodBaseMesh(ok, true), 1).result, IFX_OK);
}

// A base mesh without one of its attributes still reads the faces' indices into it, in step
// with the rest: normals may come with later blocks, so their indices are kept; an attribute
// the declaration does not have either has nowhere to keep them.
TEST(ClodBaseMesh, IndicesIntoAnAttributeTheBaseMeshLacksStayInStep) {
  struct Case {
    const char* what;
    void (*spoil)(ClodBaseMesh&);
  };
  const Case cases[] = {
      {"normals", [](ClodBaseMesh& m) { m.normals.clear(); }},
      {"diffuse", [](ClodBaseMesh& m) { m.diffuse.clear(); }},
      {"specular", [](ClodBaseMesh& m) { m.specular.clear(); }},
  };
  for (const Case& c : cases) {
    for (bool raw : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (raw ? " raw" : " compressed"));
      ClodBaseMesh m = RichMesh();
      c.spoil(m);
      _IFXAuthorCLODDecoder dec;
      const Decoded r = Decode(dec, DeclarationOf(m), u3dfix::WriteClodBaseMesh(m, raw), raw);
      ASSERT_EQ(r.result, IFX_OK);
      IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
      IFXAuthorFace f;
      using A3 = std::array<uint32_t, 3>;
      // The indices after the lacking attribute's decode as written.
      ASSERT_EQ(mesh->GetTexFace(1, 0, &f), IFX_OK);
      EXPECT_EQ(Corners(f), (A3{0, 2, 1}));
      ASSERT_EQ(mesh->GetPositionFace(1, &f), IFX_OK);
      EXPECT_EQ(Corners(f), (A3{1, 3, 2}));
      if (m.normals.empty()) {
        ASSERT_EQ(mesh->GetNormalFace(0, &f), IFX_OK);
        EXPECT_EQ(Corners(f), (A3{1, 0, 1}));
      }
    }
  }
}

// Counts past the declaration refuse the block; counts within a huge declaration are charged
// to the budget before anything is allocated or read, and refused when it cannot pay.
TEST(ClodBaseMesh, RefusesCountsPastTheDeclarationOrTheBudget) {
  const ClodBaseMesh m = RichMesh();
  const IFXCLODDeclaration decl = DeclarationOf(m);
  struct Case {
    const char* what;
    std::array<uint32_t, 6> counts;  // faces, positions, normals, diffuse, specular, tex
    IFXRESULT want;                  // IFX_E_DECODE_FAILED: against the declaration as made
  };
  const Case cases[] = {
      {"faces above the declaration", {3, 4, 2, 2, 1, 3}, IFX_E_DECODE_FAILED},
      {"normals above the declaration", {2, 4, 3, 2, 1, 3}, IFX_E_DECODE_FAILED},
      {"no positions", {2, 0, 2, 2, 1, 3}, IFX_E_DECODE_FAILED},
      {"4 million positions", {2, 4000000, 2, 2, 1, 3}, IFX_E_OVER_BUDGET},
      {"4 million faces", {4000000, 4, 2, 2, 1, 3}, IFX_E_OVER_BUDGET},
      {"texture coordinates near 2^32", {2, 4, 2, 2, 1, 0xFFFFFFF0}, IFX_E_OVER_BUDGET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClodBaseMesh spoilt = m;
    spoilt.counts = c.counts;
    IFXCLODDeclaration big = decl;
    if (c.want == IFX_E_OVER_BUDGET) {
      // A declaration that claims everything: the budget alone must stop the allocation.
      big.NumFaces = big.NumPositions = big.NumNormals = big.NumDiffuseColors = big.NumSpecularColors =
          big.NumTexCoords = big.MaxResolution = 0xFFFFFFFF;
    }
    _IFXAuthorCLODDecoder dec;
    // Uncompressed: the counts are the only change, indices stay writable whatever they say.
    const Decoded r = Decode(dec, big, u3dfix::WriteClodBaseMesh(spoilt, true), 1);
    EXPECT_EQ(r.result, c.want);
    EXPECT_EQ(r.positions, 0u);
    EXPECT_NE(dec.FailureReason(), nullptr);
    EXPECT_EQ(dec.GetAuthorMesh()->GetMaxMeshDesc()->NumPositions, 0u);  // nothing allocated
  }
}

// The memory and the work a base mesh takes come out of the budgets it is given, before the
// mesh is made; one that cannot pay is refused and takes nothing.
TEST(ClodBaseMesh, TheBudgetsPayForTheMeshBeforeItIsMade) {
  const ClodBaseMesh grid = u3dfix::MakeClodGrid(8, 8);
  const Bytes block = u3dfix::WriteClodBaseMesh(grid);
  struct Case {
    const char* what;
    uint64_t memory, work;
    IFXRESULT want;
  };
  const Case cases[] = {
      {"both enough", 1 << 20, 1 << 20, IFX_OK},
      {"memory short", 4096, 1 << 20, IFX_E_OVER_BUDGET},
      {"work short", 1 << 20, 100, IFX_E_OVER_BUDGET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cImportBudget memory(c.memory), work(c.work);
    _IFXAuthorCLODDecoder dec;
    ASSERT_EQ(dec.InitializeX(DeclarationOf(grid), IFXCLODBudget{&memory, &work}), IFX_OK);
    uint32_t positions = 0;
    EXPECT_EQ(dec.DecodeBaseBlock(block.data(), block.size(), 0, positions), c.want);
    if (c.want == IFX_OK) {
      // 81 positions, 128 faces: their arrays alone take more than 81 * 12 + 128 * 12 * 2 bytes,
      // and every face reads a shading and three corners.
      EXPECT_GT(memory.Total() - memory.Left(), 81u * 12 + 128u * 24);
      EXPECT_GT(work.Total() - work.Left(), 128u * 4);
    } else {
      EXPECT_EQ(memory.Left(), memory.Total());
      EXPECT_EQ(dec.GetAuthorMesh()->GetMaxMeshDesc()->NumPositions, 0u);
    }
  }
}

TEST(ClodBaseMesh, SizesTheMeshByTheBlockNotByAHugeDeclaration) {
  const ClodBaseMesh m = RichMesh();
  IFXCLODDeclaration decl = DeclarationOf(m);
  decl.NumFaces = decl.NumPositions = decl.NumNormals = decl.NumTexCoords = decl.MaxResolution = 0xFFFFFFFF;
  decl.MinResolution = 0;
  _IFXAuthorCLODDecoder dec;
  const Decoded r = Decode(dec, decl, u3dfix::WriteClodBaseMesh(m));
  ASSERT_EQ(r.result, IFX_OK);
  EXPECT_EQ(r.positions, 4u);
  const IFXAuthorMeshDesc& max = *dec.GetAuthorMesh()->GetMaxMeshDesc();
  EXPECT_EQ(max.NumPositions, 4u);
  EXPECT_EQ(max.NumFaces, 2u);
  EXPECT_EQ(max.NumTexCoords, 3u);
  EXPECT_EQ(dec.GetAuthorMesh()->GetFinalMaxResolution(), 0xFFFFFFFFu);  // as declared
}

// A block shorter than its counts say reads zeros past its end and keeps the mesh, counting
// the reads: the faces before the end as written, the ones after it all at position 0.
TEST(ClodBaseMesh, AShortBlockReadsZerosPastItsEndAndCountsThem) {
  const ClodBaseMesh grid = u3dfix::MakeClodGrid(8, 8);
  const Bytes full = u3dfix::WriteClodBaseMesh(grid);
  ASSERT_GT(full.size(), 2 * 81 * 12 + 300u);
  const Bytes cut(full.begin(), full.end() - 300);
  _IFXAuthorCLODDecoder dec;
  const Decoded r = Decode(dec, DeclarationOf(grid), cut);
  ASSERT_EQ(r.result, IFX_OK);
  EXPECT_EQ(r.positions, 81u);
  EXPECT_GT(dec.GetBlockNotes().readsPastEnd, 0u);
  EXPECT_EQ(dec.GetBlockNotes().readsPastEnd, dec.GetBitStream()->GetOverrunCount());
  IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
  using A3 = std::array<uint32_t, 3>;
  IFXAuthorFace f;
  ASSERT_EQ(mesh->GetPositionFace(0, &f), IFX_OK);
  EXPECT_EQ(Corners(f), grid.faces[0].position);
  ASSERT_EQ(mesh->GetPositionFace(127, &f), IFX_OK);
  EXPECT_EQ(Corners(f), (A3{0, 0, 0}));
  {
    _IFXAuthorCLODDecoder whole;
    EXPECT_EQ(Decode(whole, DeclarationOf(grid), full).result, IFX_OK);
    EXPECT_FALSE(whole.GetBlockNotes().Any());
  }
}

TEST(ClodBaseMesh, EntriesAnswerFailuresWithoutThrowing) {
  _IFXAuthorCLODDecoder dec;
  uint32_t positions = 7;
  const uint8_t byte = 0;
  EXPECT_LT(dec.DecodeBaseBlock(&byte, 1, 0, positions), 0);  // not initialised
  EXPECT_EQ(positions, 0u);
  IFXCLODDeclaration decl;
  decl.NumPositions = 3;
  EXPECT_EQ(dec.InitializeX(decl), IFX_OK);
  EXPECT_EQ(dec.InitializeX(decl), IFX_E_ALREADY_INITIALIZED);
  EXPECT_EQ(dec.DecodeBaseBlock(nullptr, 0, 0, positions), IFX_E_DECODE_FAILED);  // empty block
  // A block with positions but a declaration without shadings: the allocation's own
  // refusal is answered, so the caller can tell it from bad data.
  ClodBaseMesh m;
  m.positions = {{0, 0, 0}};
  const Bytes b = u3dfix::WriteClodBaseMesh(m);
  EXPECT_EQ(dec.DecodeBaseBlock(b.data(), b.size(), 0, positions), IFX_E_OUT_OF_RANGE);
}

}  // namespace
