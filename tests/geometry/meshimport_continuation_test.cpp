// CLOD base and progressive continuations: the decoder kept in the declaration between
// blocks, the conversion once the declared positions are reached, levels of detail, and the
// ways a continuation fails its block.
#include <gtest/gtest.h>

#include "tests/geometry/clod_whole_mesh.h"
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Import in(c.file);
    EXPECT_EQ(in.Read(), c.answer);
    EXPECT_EQ(in.scene.errors, c.errors);
    EXPECT_EQ(in.report.errorKind, c.kind);
    EXPECT_EQ(uint32_t(in.report.blockType), c.block);
    if (c.text > 0) { EXPECT_EQ(in.context.Count(c.text), 1); }
    // A block the decoder refused says why, naming the mesh and the block.
    if (c.answer == kMeshNothingDecoded) {
      ASSERT_FALSE(in.context.messages.empty());
      EXPECT_NE(in.context.messages[0].text.find(L"Mesh \"mesh\", base mesh block: the block was refused: "),
                std::wstring::npos)
          << in.context.messages[0].text;
    }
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

// The whole strip of the decoder's tests (normals past the declaration, colours, two texture
// layers, moving faces) through the reader: the host mesh holds every array the builder made,
// each level of detail the mesh at its resolution, and nothing is said about a valid mesh.
u3dfix::Bytes WholeMeshFile(const wholemesh::Mesh& m) {
  Decl d;
  d.faces = m.declared.faces;
  d.positions = d.maxResolution = m.declared.positions;
  d.normals = m.declared.normals;
  d.diffuse = m.declared.diffuse;
  d.specular = m.declared.specular;
  d.texCoords = m.declared.texCoords;
  d.minResolution = m.declared.minResolution;
  d.shadings.clear();
  for (const u3dfix::ClodShading& s : wholemesh::Shadings())
    d.shadings.push_back(Shading{s.attributes, std::vector<uint32_t>(s.layers, 2), uint32_t(d.shadings.size())});
  const u3dfix::ClodQuant q = wholemesh::Quant();
  const float iq[5] = {q.position, q.normal, q.texCoord, q.diffuse, q.specular};
  std::copy(iq, iq + 5, d.iq);
  u3dfix::File f = FileWith({d});
  if (!m.base.positions.empty()) f.Add(kBase, BaseBlock("mesh", u3dfix::WriteClodBaseMesh(m.base)));
  for (const auto& [start, end] : m.blocks) {
    const std::vector<u3dfix::ClodUpdate> part(m.updates.begin() + (start - m.first),
                                               m.updates.begin() + (end - m.first));
    f.Add(kProgressive, ProgressiveBlock("mesh", start, end).Raw(u3dfix::WriteClodUpdates(start, part, false)));
  }
  return f.Build();
}

void ExpectHostMesh(FakeMesh* host, const u3dfix::ClodMeshState& want) {
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(host->m_positionCount, want.positions.size());
  for (size_t i = 0; i < want.positions.size(); ++i) {
    const POINT3D& p = host->m_positions[i];
    EXPECT_EQ((std::array<float, 3>{p.x, p.y, p.z}), want.positions[i]) << "position " << i;
  }
  ASSERT_EQ(host->m_faceCount, want.faces.size());
  ASSERT_EQ(host->m_normalCount, want.normals.size());
  for (size_t i = 0; i < want.normals.size(); ++i) {
    const POINT3D& n = host->m_normals[i];
    EXPECT_EQ((std::array<float, 3>{n.x, n.y, n.z}), want.normals[i]) << "normal " << i;
  }
  ASSERT_EQ(host->m_colorCount, want.diffuse.size());
  for (size_t i = 0; i < want.diffuse.size(); ++i) {
    const uint32_t c = want.diffuse[i];
    const POINT3D& h = host->m_colors[i];
    EXPECT_EQ(h.x, static_cast<float>(((c >> 16) & 0xFF) / 255.0)) << "colour " << i;
    EXPECT_EQ(h.y, static_cast<float>(((c >> 8) & 0xFF) / 255.0)) << "colour " << i;
    EXPECT_EQ(h.z, static_cast<float>((c & 0xFF) / 255.0)) << "colour " << i;
  }
  for (int l = 0; l < 2; ++l) {
    const auto* uv = host->TexCoords(l);
    ASSERT_NE(uv, nullptr);
    ASSERT_EQ(uv->size(), want.texCoords.size());
    for (size_t i = 0; i < want.texCoords.size(); ++i) {
      EXPECT_EQ((*uv)[i].x, want.texCoords[i][0]) << "layer " << l << " coordinate " << i;
      EXPECT_EQ((*uv)[i].y, 1.0f - want.texCoords[i][1]) << "layer " << l << " coordinate " << i;
    }
  }
  for (uint32_t f = 0; f < want.faces.size(); ++f) {
    SCOPED_TRACE(testing::Message() << "face " << f);
    const u3dfix::ClodMeshFace& w = want.faces[f];
    EXPECT_EQ(FakeMesh::Corners(host->m_faces, f), w.position);
    EXPECT_EQ(FakeMesh::Corners(host->m_normalFaces, f), w.normal);
    EXPECT_EQ(FakeMesh::Corners(host->m_colorFaces, f), w.diffuse);
    for (int l = 0; l < 2; ++l) EXPECT_EQ(FakeMesh::Corners(host->TexFaces(l), f), w.tex[l]) << "layer " << l;
  }
  EXPECT_EQ(host->faceMaterials.size(), want.faces.size());
}

TEST(MeshContinuation, WholeProgressiveMeshReachesTheHostAtEveryLevel) {
  for (bool withBase : {true, false}) {
    SCOPED_TRACE(withBase ? "base and progressive blocks" : "progressive blocks alone");
    const wholemesh::Mesh m = wholemesh::Make(withBase);
    // Three levels: from the base mesh (or from nothing) to the top.
    Import in(WholeMeshFile(m), {{"LOD", 1}, {"LODMinVertices", 8}, {"LODLevels", 3}});
    ASSERT_EQ(in.Read(), 0);
    EXPECT_TRUE(in.scene.errors.empty());
    for (const auto& message : in.context.messages) EXPECT_EQ(message.text.find(L"mesh"), std::wstring::npos);
    FakeMesh* top = Declared(in, L"mesh");
    ExpectHostMesh(top, m.builder.Mesh());
    EXPECT_GT(top->m_normalCount, m.declared.normals);
    ASSERT_NE(top->m_lods, nullptr);
    const std::vector<uint32_t> lower = withBase ? std::vector<uint32_t>{3, 5} : std::vector<uint32_t>{4};
    ASSERT_EQ(top->m_lods->Count(), int(lower.size()));
    for (size_t i = 0; i < lower.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "level at " << lower[i]);
      ExpectHostMesh(static_cast<FakeMesh*>(top->m_lods->At(int(i))), m.builder.At(lower[i]));
    }
  }
}

// What a block held that the mesh could not keep is said once for the block, naming the mesh,
// the block and each loss with its count, and the mesh is kept: a base block cut short (its
// reads past the end answer 0), progressive blocks whose new faces go past the declaration,
// and faces whose shading names no material (the conversion gives them the last one).
TEST(MeshContinuation, LossesKeepTheMeshAndAreSaidOncePerBlock) {
  const Strip s(4);  // 7 positions, 5 faces
  const u3dfix::ClodBaseMesh grid = u3dfix::MakeClodGrid(2, 2);
  const auto payload = u3dfix::WriteClodBaseMesh(grid);
  struct Case {
    const char* what;
    u3dfix::Bytes file;
    std::vector<std::wstring> said;  // one message each, in order
  };
  // The last update brings three new faces more than the declaration has room for: they are
  // read and dropped, and nothing after them is around a position.
  auto crowded = [&](uint32_t start, uint32_t end) {
    std::vector<u3dfix::ClodUpdate> part(s.strip.updates.begin() + (start - 3), s.strip.updates.begin() + (end - 3));
    part.back().newFaces.resize(4, part.back().newFaces[0]);
    return ProgressiveBlock("mesh", start, end).Raw(u3dfix::WriteClodUpdates(start, part, true));
  };
  Strip unknown(4);
  unknown.decl.faces = 5;
  u3dfix::Fields unknownShading = ProgressiveBlock("mesh", 3, 7);
  {
    std::vector<u3dfix::ClodUpdate> part = unknown.strip.updates;
    part[1].newFaces[0].shading = 4;
    part[3].newFaces[0].shading = 9;
    unknownShading.Raw(u3dfix::WriteClodUpdates(3, part, true));
  }
  const Case cases[] = {
      {"base block cut short",
       FileWith({DeclFor(grid)}).Add(kBase, BaseBlock("mesh", {payload.begin(), payload.begin() + 40})).Build(),
       {L"Mesh \"mesh\", base mesh block: "}},
      {"new faces past the declaration", s.File().Add(kProgressive, crowded(3, 7)).Build(),
       {L"Mesh \"mesh\", progressive block of resolutions 3 to 7: 3 new faces past the 5 declared were dropped."}},
      {"new faces past the declaration in the second block",
       s.File().Add(kProgressive, s.Updates(3, 5)).Add(kProgressive, crowded(5, 7)).Build(),
       {L"Mesh \"mesh\", progressive block of resolutions 5 to 7: 3 new faces past the 5 declared were dropped."}},
      {"shadings past the materials",
       unknown.File().Add(kProgressive, unknownShading).Build(),
       {L"Mesh \"mesh\", progressive block of resolutions 3 to 7: 2 faces name a shading past the mesh's materials "
        L"and were given the last."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Import in(c.file);
    ASSERT_EQ(in.Read(), 0);
    EXPECT_TRUE(in.scene.errors.empty());
    FakeMesh* m = Declared(in, L"mesh");
    EXPECT_GT(m->m_positionCount, 0u);
    EXPECT_EQ(Record(in, L"mesh")->decoderState, nullptr);
    // The mesh's own messages (scene assembly adds its word on a mesh no node shows).
    std::vector<std::wstring> said;
    for (const auto& message : in.context.messages)
      if (message.text.rfind(L"Mesh \"mesh\"", 0) == 0) said.push_back(message.text);
    ASSERT_EQ(said.size(), c.said.size()) << testing::PrintToString(said);
    for (size_t i = 0; i < c.said.size(); ++i) {
      const std::wstring& text = said[i];
      if (c.said[i].back() == L' ')
        EXPECT_EQ(text.rfind(c.said[i], 0), 0u) << text;  // the start; the count depends on the coder
      else
        EXPECT_EQ(text, c.said[i]);
    }
  }
  {
    // The base block cut short: its faces past the cut lie at position 0 with the first shading.
    Import in(cases[0].file);
    ASSERT_EQ(in.Read(), 0);
    const std::wstring& text = in.context.messages.at(0).text;
    EXPECT_NE(text.find(L"reads past the end of its data answered 0."), std::wstring::npos) << text;
    FakeMesh* m = Declared(in, L"mesh");
    ASSERT_EQ(m->m_faceCount, grid.faces.size());
    EXPECT_EQ(FakeMesh::Corners(m->m_faces, uint32_t(grid.faces.size() - 1)), (std::array<uint32_t, 3>{0, 0, 0}));
  }
}

// Limits for one test, put back at its end.
struct LimitsFor {
  explicit LimitsFor(const sImportLimits& l) : saved(ImportLimits()) { ImportLimits() = l; }
  ~LimitsFor() { ImportLimits() = saved; }
  sImportLimits saved;
};

// A mesh that would take more memory or decoding work than the import may is refused with a
// message that says so, as an allocation that failed: the scene's memory error, report kind 4.
TEST(MeshContinuation, MeshPastTheImportsBudgetsIsRefusedWithAMessage) {
  const Strip s(200);
  const u3dfix::Bytes file = s.File().Add(kProgressive, s.Updates(3, 203)).Build();
  struct Case {
    const char* what;
    uint64_t memory, work;
    const wchar_t* why;
  };
  const Case cases[] = {
      {"memory", 16 << 10, 1 << 20, L"it needs more memory than the import may still take"},
      {"work", 64 << 20, 2000, L"it takes more decoding work than the import may"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sImportLimits small;
    small.memoryFixed = c.memory;
    small.memoryPerFileByte = 0;
    small.meshWorkFixed = c.work;
    small.meshWorkPerFileByte = 0;
    small.meshWorkPerKeptItem = 0;
    LimitsFor limits(small);
    Import in(file);
    EXPECT_EQ(in.Read(), kMeshNoAllocation);
    EXPECT_EQ(in.scene.errors, std::vector<int>{kSceneErrMemory});
    EXPECT_EQ(in.report.errorKind, kErrRange);
    EXPECT_EQ(uint32_t(in.report.blockType), kProgressive);
    ASSERT_FALSE(in.context.messages.empty());
    const std::wstring& text = in.context.messages[0].text;
    EXPECT_EQ(text.rfind(L"Mesh \"mesh\", progressive block of resolutions 3 to 203: the block was refused: ", 0), 0u)
        << text;
    EXPECT_NE(text.find(c.why), std::wstring::npos) << text;
    EXPECT_EQ(Record(in, L"mesh")->decoderState, nullptr);
  }
  // Within the budgets, the same file imports whole.
  Import in(file);
  ASSERT_EQ(in.Read(), 0);
  EXPECT_EQ(Declared(in, L"mesh")->m_positionCount, 203u);
}

}  // namespace
