// The irregular progressive mesh of the benchmarks through the CLOD decoder: sent as a base
// mesh and progressive blocks of uneven length, it decodes to the mesh the fixture builder
// made, and it has what makes real progressive meshes costly (splits all over the mesh,
// faces that move, positions of many valences), which a regular strip lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <set>
#include <vector>

#include "geometry/clod/clod.h"
#include "tests/fixture/clodwriter.h"

namespace {

using namespace u3dfix;
using Bytes = std::vector<uint8_t>;
using A3 = std::array<uint32_t, 3>;

A3 Corners(const IFXAuthorFace& f) { return {f.VertexA(), f.VertexB(), f.VertexC()}; }

// The corners listed at every position, as kept by the decoder and as listed anew from the
// faces of the mesh's resolution: the decoder lists them anew on growth only when a face
// holds a position twice, so for other meshes the two must be the same.
void ExpectListsAsListedAnew(_IFXAuthorCLODDecoder& dec) {
  const IFXCornerAdjacency& kept = *dec.GetAdjacency();
  IFXAuthorCLODMesh& mesh = *dec.GetAuthorMesh();
  const uint32_t faces = mesh.GetMeshDesc()->NumFaces;
  IFXCornerAdjacency anew;
  anew.Reserve(kept.Positions(), mesh.GetMaxMeshDesc()->NumFaces);
  for (uint32_t f = 0; f < faces; ++f) {
    IFXAuthorFace pf;
    ASSERT_EQ(mesh.GetPositionFace(f, &pf), IFX_OK);
    anew.AddFace(f, pf);
  }
  auto corners = [](const IFXCornerAdjacency& adj, uint32_t p) {
    std::vector<uint32_t> out;
    for (const uint32_t c : adj.Corners(p)) out.push_back(c);
    return out;
  };
  for (uint32_t p = 0; p < kept.Positions(); ++p) {
    ASSERT_EQ(corners(kept, p), corners(anew, p)) << "position " << p;
    ASSERT_EQ(kept.Count(p), anew.Count(p)) << "position " << p;
  }
}

// The declaration of an irregular mesh: its top counts, normals declared as given (excluded
// when `excluded`), the base's positions as the least resolution.
IFXCLODDeclaration Declaration(const ClodIrregular& m, uint32_t normals, bool excluded) {
  IFXCLODDeclaration d;
  d.NumFaces = uint32_t(m.top.faces.size());
  d.NumPositions = d.MaxResolution = uint32_t(m.top.positions.size());
  d.NumNormals = normals;
  d.ExcludeNormals = excluded;
  d.MinResolution = uint32_t(m.base.positions.size());
  d.PositionIQ = m.quant.position;
  d.NormalIQ = m.quant.normal;
  d.Shadings.resize(1);
  return d;
}

TEST(ClodIrregular, DecodesToTheBuildersMeshAndIsIrregular) {
  for (bool normals : {true, false}) {
    SCOPED_TRACE(normals ? "with normals" : "normals excluded");
    const ClodIrregular m = MakeClodIrregular(14, 11, 7, normals);
    const uint32_t first = uint32_t(m.base.positions.size()), top = uint32_t(m.top.positions.size());
    ASSERT_EQ(top, 15u * 12u);
    ASSERT_EQ(m.top.faces.size(), 2u * 14u * 11u);
    // The base mesh is what no collapse could take: a few faces.
    EXPECT_LT(first, top / 10);

    const IFXCLODDeclaration d = Declaration(m, uint32_t(m.top.normals.size()), !normals);
    _IFXAuthorCLODDecoder dec;
    ASSERT_EQ(dec.InitializeX(d), IFX_OK);
    const Bytes base = WriteClodBaseMesh(m.base);
    uint32_t positions = 0;
    ASSERT_EQ(dec.DecodeBaseBlock(base.data(), base.size(), 0, positions), IFX_OK);
    ASSERT_EQ(positions, first);
    // Blocks of 1, 2, 4, ... updates, the last what is left.
    for (uint32_t start = first, n = 1; start < top; start += n, n *= 2) {
      n = std::min(n, top - start);
      const std::vector<ClodUpdate> part(m.updates.begin() + (start - first), m.updates.begin() + (start - first + n));
      const Bytes b = WriteClodUpdates(start, part, !normals);
      ASSERT_EQ(dec.DecodeProgressiveBlock(b.data(), b.size(), 0, start, start + n), IFX_OK) << start;
      EXPECT_FALSE(dec.GetBlockNotes().Any()) << start;
      EXPECT_EQ(dec.GetBitStream()->GetBadCodeCount(), 0u) << start;
      ExpectListsAsListedAnew(dec);
    }

    IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
    const IFXAuthorMeshDesc& desc = *mesh->GetMeshDesc();
    ASSERT_EQ(desc.NumPositions, top);
    ASSERT_EQ(desc.NumFaces, m.top.faces.size());
    ASSERT_EQ(desc.NumNormals, m.top.normals.size());
    for (uint32_t i = 0; i < top; ++i) {
      IFXVector3 v;
      ASSERT_EQ(mesh->GetPosition(i, &v), IFX_OK);
      EXPECT_EQ((std::array<float, 3>{v.XC(), v.YC(), v.ZC()}), m.top.positions[i]) << "position " << i;
    }
    for (uint32_t i = 0; i < desc.NumNormals; ++i) {
      IFXVector3 v;
      ASSERT_EQ(mesh->GetNormal(i, &v), IFX_OK);
      EXPECT_EQ((std::array<float, 3>{v.XC(), v.YC(), v.ZC()}), m.top.normals[i]) << "normal " << i;
    }
    for (uint32_t f = 0; f < desc.NumFaces; ++f) {
      IFXAuthorFace a;
      ASSERT_EQ(mesh->GetPositionFace(f, &a), IFX_OK);
      EXPECT_EQ(Corners(a), m.top.faces[f].position) << "face " << f;
      ASSERT_EQ(mesh->GetNormalFace(f, &a), IFX_OK);
      EXPECT_EQ(Corners(a), m.top.faces[f].normal) << "face " << f;
    }

    // Irregular: most updates move faces, splits go to many positions, and the faces around a
    // split position number from a few to a dozen.
    size_t moving = 0;
    std::set<uint32_t> splits, valences;
    for (const ClodUpdate& u : m.updates) {
      moving += std::any_of(u.decisions.begin(), u.decisions.end(), [](const auto& d) { return d.second == 1; });
      splits.insert(u.split);
      valences.insert(uint32_t(u.decisions.size()));
    }
    EXPECT_GT(moving, m.updates.size() * 3 / 4);
    EXPECT_GT(splits.size(), m.updates.size() / 3);
    EXPECT_GE(valences.size(), 5u);
  }
}

// The normal array grows with the updates. With the declared count right it ends at that
// count, not at the next doubling; with it too small the normals still grow past it, whole.
TEST(ClodIrregular, TheNormalArrayStopsAtItsDeclarationWhileTheNormalsFitIn) {
  const ClodIrregular m = MakeClodIrregular(14, 11, 7, true);
  const uint32_t first = uint32_t(m.base.positions.size()), top = uint32_t(m.top.positions.size());
  const uint32_t normals = uint32_t(m.top.normals.size());
  struct Case {
    uint32_t declared;
    bool exact;  // the array ends at the declared count
  } cases[] = {{normals, true}, {normals / 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declared);
    const IFXCLODDeclaration d = Declaration(m, c.declared, false);
    _IFXAuthorCLODDecoder dec;
    ASSERT_EQ(dec.InitializeX(d), IFX_OK);
    const Bytes base = WriteClodBaseMesh(m.base);
    uint32_t positions = 0;
    ASSERT_EQ(dec.DecodeBaseBlock(base.data(), base.size(), 0, positions), IFX_OK);
    const Bytes b = WriteClodUpdates(first, m.updates, false);
    ASSERT_EQ(dec.DecodeProgressiveBlock(b.data(), b.size(), 0, first, top), IFX_OK);
    IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
    ASSERT_EQ(mesh->GetMeshDesc()->NumNormals, normals);
    if (c.exact)
      EXPECT_EQ(mesh->GetMaxMeshDesc()->NumNormals, normals);
    else
      EXPECT_GE(mesh->GetMaxMeshDesc()->NumNormals, normals);
    IFXVector3 v;
    ASSERT_EQ(mesh->GetNormal(normals - 1, &v), IFX_OK);
    EXPECT_EQ((std::array<float, 3>{v.XC(), v.YC(), v.ZC()}), m.top.normals[normals - 1]);
  }
}

// A caller that never steps the mesh back below its decode lets each update's records go
// once the mesh has passed the update: the mesh ends as it does with the records kept, each
// update keeps its counts, the store holds the last update's records alone, and the budget has
// back what the others took (kept, they are charged at what they take packed).
TEST(ClodIrregular, UpdatesLetGoOfTheirRecordsWhenNothingStepsBack) {
  for (bool normals : {true, false}) {
    SCOPED_TRACE(normals ? "with normals" : "normals excluded");
    const ClodIrregular m = MakeClodIrregular(14, 11, 7, normals);
    const uint32_t first = uint32_t(m.base.positions.size()), top = uint32_t(m.top.positions.size());
    const IFXCLODDeclaration d = Declaration(m, uint32_t(m.top.normals.size()), !normals);
    const Bytes base = WriteClodBaseMesh(m.base);
    const Bytes b = WriteClodUpdates(first, m.updates, !normals);
    struct Decoded {
      std::vector<A3> faces, normalFaces;
      std::vector<std::array<uint16_t, 3>> counts;  // new faces, new normals, records
      uint64_t left = 0, records = 0, bytes = 0;
    };
    auto decode = [&](bool keep) {
      Decoded out;
      cImportBudget memory(64 << 20), work(1ull << 40);
      _IFXAuthorCLODDecoder dec;
      EXPECT_EQ(dec.InitializeX(d, IFXCLODBudget{&memory, &work}), IFX_OK);
      dec.KeepFaceUpdates(keep);
      uint32_t positions = 0;
      EXPECT_EQ(dec.DecodeBaseBlock(base.data(), base.size(), 0, positions), IFX_OK);
      EXPECT_EQ(dec.DecodeProgressiveBlock(b.data(), b.size(), 0, first, top), IFX_OK);
      IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
      EXPECT_EQ(mesh->GetResolution(), top);
      for (uint32_t f = 0; f < mesh->GetMeshDesc()->NumFaces; ++f) {
        IFXAuthorFace pf{}, nf{};
        mesh->GetPositionFace(f, &pf);
        mesh->GetNormalFace(f, &nf);
        out.faces.push_back(Corners(pf));
        out.normalFaces.push_back(Corners(nf));
      }
      for (uint32_t r = first; r < top; ++r) {
        IFXAuthorVertexUpdate2 u;
        EXPECT_EQ(mesh->GetVertexUpdate(r, &u), IFX_OK);
        out.counts.push_back({u.NumNewFaces, u.NumNewNormals, u.NumFaceUpdates});
      }
      out.left = memory.Left();
      out.records = dynamic_cast<CIFXAuthorMesh*>(mesh)->FaceUpdateCount();
      out.bytes = dynamic_cast<CIFXAuthorMesh*>(mesh)->FaceUpdateBytes();
      return out;
    };
    const Decoded kept = decode(true), dropped = decode(false);
    EXPECT_EQ(dropped.faces, kept.faces);
    EXPECT_EQ(dropped.normalFaces, kept.normalFaces);
    ASSERT_EQ(dropped.counts.size(), kept.counts.size());
    // Only the last update, the one the decoder may still replay, holds its records.
    uint64_t records = 0;
    const size_t last = kept.counts.size() - 1;
    for (size_t i = 0; i < kept.counts.size(); ++i) {
      EXPECT_EQ(dropped.counts[i][0], kept.counts[i][0]) << i;
      EXPECT_EQ(dropped.counts[i][1], kept.counts[i][1]) << i;
      EXPECT_EQ(dropped.counts[i][2], i == last ? kept.counts[i][2] : 0u) << i;
      records += kept.counts[i][2];
    }
    EXPECT_GT(records, top - first);  // most updates move faces
    EXPECT_EQ(kept.records, records);
    EXPECT_EQ(dropped.records, kept.counts[last][2]);
    EXPECT_EQ(dropped.bytes, dropped.records * sizeof(IFXAuthorFaceUpdate2));
    EXPECT_EQ(dropped.left - kept.left, kept.bytes - dropped.bytes);
    // Packed, a record takes well under the 16 bytes of its unpacked form.
    EXPECT_LT(kept.bytes, records * 10);
  }
}

// A curved mesh, as real ones are and the builder's plane is not: the irregular mesh with its
// new positions moved off the plane, corrections that turn each normal, and positions that
// take no normal, one, two or three. The predictions then take the arc between unlike face
// normals and seed several normals at a position; the normals and normal faces decoded are
// held bit for bit to those the decoder has always made of this mesh.
TEST(ClodIrregular, ACurvedMeshDecodesItsNormalsAsAlways) {
  ClodIrregular m = MakeClodIrregular(14, 11, 7, true);
  uint32_t state = 12345;
  auto next = [&state](uint32_t n) {
    state = state * 1103515245u + 12345u;
    return ((state >> 16) & 0x7FFF) % n;
  };
  std::set<size_t> counts;
  uint32_t normals = 0;
  for (ClodUpdate& u : m.updates) {
    u.position.magnitude[2] = next(5);
    u.position.sign = uint8_t((u.position.sign & ~0x04u) | (next(2) ? 0x04u : 0u));
    for (ClodNormalsAt& at : u.normals) {
      const size_t faces = at.locals.size();
      const uint32_t r = next(8);
      const uint32_t k = r == 0 ? 0 : r <= 2 && faces >= 2 ? 2 : r == 3 && faces >= 3 ? 3 : 1;
      at.normals.resize(k);
      for (ClodDelta& d : at.normals) {
        d.sign = uint8_t(next(16));
        for (unsigned a = 0; a < 3; ++a) d.magnitude[a] = next(9);
      }
      for (uint32_t& local : at.locals) local = k ? next(k) : 0;
      counts.insert(k);
      normals += k;
    }
  }
  ASSERT_EQ(counts, (std::set<size_t>{0, 1, 2, 3}));

  const uint32_t first = uint32_t(m.base.positions.size()), top = uint32_t(m.top.positions.size());
  const IFXCLODDeclaration d = Declaration(m, uint32_t(m.base.normals.size()) + normals, false);
  _IFXAuthorCLODDecoder dec;
  ASSERT_EQ(dec.InitializeX(d), IFX_OK);
  const Bytes base = WriteClodBaseMesh(m.base);
  uint32_t positions = 0;
  ASSERT_EQ(dec.DecodeBaseBlock(base.data(), base.size(), 0, positions), IFX_OK);
  for (uint32_t start = first, n = 1; start < top; start += n, n *= 2) {
    n = std::min(n, top - start);
    const std::vector<ClodUpdate> part(m.updates.begin() + (start - first), m.updates.begin() + (start - first + n));
    const Bytes b = WriteClodUpdates(start, part, false);
    ASSERT_EQ(dec.DecodeProgressiveBlock(b.data(), b.size(), 0, start, start + n), IFX_OK) << start;
    ASSERT_EQ(dec.GetBitStream()->GetBadCodeCount(), 0u) << start;
  }

  IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
  const IFXAuthorMeshDesc& desc = *mesh->GetMeshDesc();
  ASSERT_EQ(desc.NumNormals, d.NumNormals);
  uint64_t hash = 14695981039346656037ull;  // FNV-1a over the bits
  auto mix = [&hash](uint32_t v) {
    for (unsigned b = 0; b < 4; ++b) hash = (hash ^ ((v >> (8 * b)) & 0xFF)) * 1099511628211ull;
  };
  std::set<std::array<float, 3>> distinct;
  for (uint32_t i = 0; i < desc.NumNormals; ++i) {
    IFXVector3 v;
    ASSERT_EQ(mesh->GetNormal(i, &v), IFX_OK);
    for (unsigned a = 0; a < 3; ++a) mix(std::bit_cast<uint32_t>(v[a]));
    distinct.insert({v.XC(), v.YC(), v.ZC()});
  }
  for (uint32_t f = 0; f < desc.NumFaces; ++f) {
    IFXAuthorFace nf;
    ASSERT_EQ(mesh->GetNormalFace(f, &nf), IFX_OK);
    for (unsigned c = 0; c < 3; ++c) mix(nf[c]);
  }
  EXPECT_GT(distinct.size(), size_t(normals) * 9 / 10);  // off the plane, nearly every normal its own
  EXPECT_EQ(hash, 0x7f857fd7893fe18bull);
}

}  // namespace
