// CLOD base and progressive continuations: the decoder kept in the declaration between
// blocks, the conversion once the declared positions are reached, levels of detail, and the
// ways a continuation fails its block.
#include <gtest/gtest.h>

#include "tests/geometry/meshimport_files.h"
#include "tests/geometry/meshimport_host.h"

using namespace meshtest;

namespace {

constexpr uint32_t kBase = u3dfix::kCLODBaseMesh;
constexpr uint32_t kProgressive = u3dfix::kCLODProgressiveMesh;

sMeshParams* Record(Import& in, const wchar_t* name) {
  zq_STRING s(name);
  return in.reader->FindMeshParams(s);
}

// The declared host mesh of that name (the first made).
FakeMesh* Declared(Import& in, const wchar_t* name) {
  for (size_t i = 0; i < in.scene.meshes.size(); ++i)
    if (in.scene.Mesh(i)->m_name.Compare(name) == 0) return in.scene.Mesh(i);
  return nullptr;
}

TEST(MeshContinuation, BaseMeshConvertsAtOnce) {
  const u3dfix::ClodBaseMesh grid = u3dfix::MakeClodGrid(3, 2);
  Import in(FileWith({DeclFor(grid)}).Add(kBase, BaseBlock("mesh", u3dfix::WriteClodBaseMesh(grid))).Build());
  ASSERT_EQ(in.Read(), 0);
  FakeMesh* m = Declared(in, L"mesh");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->m_positionCount, grid.positions.size());
  for (size_t i = 0; i < grid.positions.size(); ++i) {
    EXPECT_EQ(m->m_positions[i].x, grid.positions[i][0]);
    EXPECT_EQ(m->m_positions[i].z, grid.positions[i][2]);
  }
  ASSERT_EQ(m->m_faceCount, grid.faces.size());
  for (size_t f = 0; f < grid.faces.size(); ++f)
    EXPECT_EQ(FakeMesh::Corners(m->m_faces, uint32_t(f)), grid.faces[f].position) << f;
  EXPECT_EQ(m->m_normalCount, grid.normals.size());
  EXPECT_EQ(Record(in, L"mesh")->decoderState, nullptr);
  EXPECT_EQ(m->m_lods, nullptr);
  EXPECT_TRUE(in.scene.errors.empty());
}

// A mesh whose minimum resolution differs from its maximum is progressive: option 102 says so
// (the reader starts it as a set 0), and its position quality comes from its positions.
TEST(MeshContinuation, ProgressiveRangeSetsOptionsOnlyWhenMinimumDiffers) {
  const u3dfix::ClodBaseMesh grid = u3dfix::MakeClodGrid(3, 2);
  for (uint32_t min : {0u, 12u}) {
    Decl d = DeclFor(grid);
    d.minResolution = min;
    d.iq[0] = 1.0f / 4096;
    Import in(FileWith({d}).Add(kBase, BaseBlock("mesh", u3dfix::WriteClodBaseMesh(grid))).Build());
    ASSERT_EQ(in.Read(), 0);
    EXPECT_EQ(in.Option(102), min == 0 ? 1u : 0u) << min;
    EXPECT_EQ(in.OptionSet(103), min == 0) << min;
    if (min == 0) { EXPECT_GT(in.Option(103), 0u); }
  }
}

// A strip: the base triangle, then one position and one face per resolution update.
struct Strip {
  explicit Strip(uint32_t updates) : strip(u3dfix::MakeClodStrip(updates)) {
    decl = DeclFor(strip.base);
    decl.positions = decl.maxResolution = 3 + updates;
    decl.faces = 1 + updates;
  }
  u3dfix::Fields Updates(uint32_t start, uint32_t end) const {
    const std::vector<u3dfix::ClodUpdate> part(strip.updates.begin() + (start - 3), strip.updates.begin() + (end - 3));
    u3dfix::Fields f = ProgressiveBlock("mesh", start, end);
    return f.Raw(u3dfix::WriteClodUpdates(start, part, true));
  }
  u3dfix::File File() const {
    return FileWith({decl}).Add(kBase, BaseBlock("mesh", u3dfix::WriteClodBaseMesh(strip.base)));
  }
  u3dfix::ClodStrip strip;
  Decl decl;
};

TEST(MeshContinuation, MeshShortOfItsPositionsWaitsForTheBlockThatCompletesIt) {
  const Strip s(4);  // 7 positions, 5 faces
  {
    // The file ends before the mesh is complete: the record keeps the decoder, the reader's
    // end destroys it.
    Import in(s.File().Add(kProgressive, s.Updates(3, 5)).Build());
    ASSERT_EQ(in.Read(), 0);
    EXPECT_NE(Record(in, L"mesh")->decoderState, nullptr);
    EXPECT_EQ(Declared(in, L"mesh")->m_positionCount, 0u);
  }
  {
    Import in(s.File().Add(kProgressive, s.Updates(3, 5)).Add(kProgressive, s.Updates(5, 7)).Build());
    ASSERT_EQ(in.Read(), 0);
    EXPECT_EQ(Record(in, L"mesh")->decoderState, nullptr);
    FakeMesh* m = Declared(in, L"mesh");
    ASSERT_EQ(m->m_positionCount, 7u);
    ASSERT_EQ(m->m_faceCount, 5u);
    EXPECT_EQ(FakeMesh::Corners(m->m_faces, 4)[2], 4u);  // update 6 adds (5, 6, 4)
    EXPECT_EQ(m->m_normalCount, 0u);
  }
  {
    // A progressive block that does not continue where the mesh stands decodes nothing.
    Import in(s.File().Add(kProgressive, s.Updates(5, 7)).Build());
    EXPECT_EQ(in.Read(), kMeshNothingDecoded);
    EXPECT_EQ(in.scene.errors, std::vector<int>{kSceneErrFormat});
    EXPECT_EQ(Record(in, L"mesh")->decoderState, nullptr);
  }
}

// Declared counts far beyond the block allocate nothing for themselves: the mesh is sized by
// what its blocks bring, and waits for the positions it was promised.
TEST(MeshContinuation, HugeDeclaredCountsAllocateOnlyWhatTheBlocksHold) {
  const u3dfix::ClodBaseMesh grid = u3dfix::MakeClodGrid(2, 1);
  Decl d = DeclFor(grid);
  d.faces = d.positions = d.normals = d.texCoords = d.maxResolution = 0x0FFFFFFF;
  Import in(FileWith({d}).Add(kBase, BaseBlock("mesh", u3dfix::WriteClodBaseMesh(grid))).Build());
  ASSERT_EQ(in.Read(), 0);
  EXPECT_NE(Record(in, L"mesh")->decoderState, nullptr);
  EXPECT_EQ(Declared(in, L"mesh")->m_positionCount, 0u);
}

// Each way a continuation fails its block, with the scene error, the report and the message.
TEST(MeshContinuation, FailedBlocks) {
  const u3dfix::ClodBaseMesh grid = u3dfix::MakeClodGrid(2, 2);
  const auto payload = u3dfix::WriteClodBaseMesh(grid);
  u3dfix::ClodBaseMesh tooMany = grid;
  tooMany.counts = std::array<uint32_t, 6>{8, 9, 9, 0, 0, 0};
  tooMany.counts->at(1) = 10;  // one position more than declared
  Decl points = DeclFor(grid);
  points.kind = kMeshKindPointSet;
  Decl lines = DeclFor(grid);
  lines.kind = kMeshKindLineSet;

  struct Case {
    const char* what;
    u3dfix::Bytes file;
    int answer;
    std::vector<int> errors;
    int kind;
    uint32_t block;
    int text;
  } cases[] = {
      {"no such mesh",
       FileWith({DeclFor(grid)}).Add(kBase, BaseBlock("other", payload)).Build(),
       kMeshNoSuchMesh,
       {kSceneErrMemory},
       kErrNoDeclaration,
       kBase,
       112},
      {"point-set declaration",
       FileWith({points}).Add(kBase, BaseBlock("mesh", payload)).Build(),
       kMeshNoSuchMesh,
       {kSceneErrFormat},
       kErrNoDeclaration,
       kBase,
       113},
      {"line-set declaration",
       FileWith({lines}).Add(kProgressive, ProgressiveBlock("mesh", 0, 9)).Build(),
       kMeshNoSuchMesh,
       {kSceneErrFormat},
       kErrNoDeclaration,
       kProgressive,
       113},
      {"end beyond the declaration",
       FileWith({DeclFor(grid)}).Add(kProgressive, ProgressiveBlock("mesh", 0, 10)).Build(),
       kMeshBadResolution,
       {},
       -1,
       kProgressive,
       116},
      {"counts beyond the declaration",
       FileWith({DeclFor(grid)}).Add(kBase, BaseBlock("mesh", u3dfix::WriteClodBaseMesh(tooMany))).Build(),
       kMeshNothingDecoded,
       {kSceneErrFormat},
       kErrNothingDecoded,
       kBase,
       -1},
      {"no payload",
       FileWith({DeclFor(grid)}).Add(kBase, BaseBlock("mesh", {})).Build(),
       kMeshNothingDecoded,
       {kSceneErrFormat},
       kErrNothingDecoded,
       kBase,
       -1},
      {"payload cut short",
       FileWith({DeclFor(grid)}).Add(kBase, BaseBlock("mesh", {payload.begin(), payload.begin() + 40})).Build(),
       kMeshNothingDecoded,
       {kSceneErrFormat},
       kErrNothingDecoded,
       kBase,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Import in(c.file);
    EXPECT_EQ(in.Read(), c.answer);
    EXPECT_EQ(in.scene.errors, c.errors);
    EXPECT_EQ(in.report.errorKind, c.kind);
    EXPECT_EQ(uint32_t(in.report.blockType), c.block);
    if (c.text > 0) { EXPECT_EQ(in.context.Count(c.text), 1); }
    // A failed block leaves no decoder behind and nothing in the host mesh.
    if (sMeshParams* p = Record(in, L"mesh")) { EXPECT_EQ(p->decoderState, nullptr); }
    for (zq_MESH* m : in.scene.meshes) EXPECT_EQ(m->m_positionCount, 0u);
  }
}

// Levels range from the base mesh to the declared maximum: a strip of 15 positions whose base
// mesh has 3.
TEST(MeshContinuation, LevelsOfDetailFollowTheUserOptions) {
  const Strip s(12);
  const u3dfix::Bytes file = s.File().Add(kProgressive, s.Updates(3, 15)).Build();
  struct Case {
    std::map<std::string, int> options;
    std::vector<uint32_t> lower;  // positions of the lower levels; empty: no collection
  } cases[] = {
      {{}, {}},
      {{{"LOD", 1}}, {}},                           // 15 < 5000, and the file declares fewer than 50000 positions
      {{{"LOD", 1}, {"LODMinVertices", 15}}, {6}},  // 3 + 12 * 0.3
      {{{"LOD", 1}, {"LODMinVertices", 16}}, {}},
      {{{"LOD", 1}, {"LODMinFileVerticesForCase2", 15}, {"LODMinVerticesCase2", 15}}, {6}},
      {{{"LOD", 1}, {"LODMinFileVerticesForCase2", 16}, {"LODMinVerticesCase2", 15}}, {}},
      {{{"LOD", 1}, {"LODMinVertices", 15}, {"LODLevels", 1}}, {}},
      {{{"LOD", 1}, {"LODMinVertices", 15}, {"LODLevels", 5}}, {5, 7, 10, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    Import in(file, c.options);
    ASSERT_EQ(in.Read(), 0);
    FakeMesh* top = Declared(in, L"mesh");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->m_positionCount, 15u);
    EXPECT_EQ(top->m_faceCount, 13u);
    if (c.lower.empty()) {
      EXPECT_EQ(top->m_lods, nullptr);
      EXPECT_EQ(in.scene.meshes.size(), 1u);
      continue;
    }
    ASSERT_NE(top->m_lods, nullptr);
    ASSERT_EQ(top->m_lods->Count(), int(c.lower.size()));
    EXPECT_EQ(top->lodFraction, 1.0f);
    for (size_t i = 0; i < c.lower.size(); ++i) {
      auto* level = static_cast<FakeMesh*>(top->m_lods->At(int(i)));
      EXPECT_STREQ(level->m_name.GetCStr(), L"mesh");
      EXPECT_EQ(level->m_positionCount, c.lower[i]);
      EXPECT_EQ(level->m_faceCount, c.lower[i] - 2);
      EXPECT_EQ(level->lodFraction, float(c.lower[i]) / 15.0f);
    }
  }
}

// A mesh sent whole in its base block has no lower level its faces could be shown at.
TEST(MeshContinuation, WholeBaseMeshMakesNoLevels) {
  const u3dfix::ClodBaseMesh grid = u3dfix::MakeClodGrid(3, 2);
  Import in(FileWith({DeclFor(grid)}).Add(kBase, BaseBlock("mesh", u3dfix::WriteClodBaseMesh(grid))).Build(),
            {{"LOD", 1}, {"LODMinVertices", 3}});
  ASSERT_EQ(in.Read(), 0);
  FakeMesh* top = Declared(in, L"mesh");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->m_positionCount, 12u);
  EXPECT_EQ(top->m_lods, nullptr);
  EXPECT_EQ(in.scene.meshes.size(), 1u);
}

}  // namespace
