// CLOD base and progressive continuations: a mesh converted once its declared positions are
// reached, levels of detail, what a block loses said once, and the ways a continuation fails
// its block.
#include <gtest/gtest.h>

#include "tests/geometry/clod_whole_mesh.h"
#include "tests/import/mesh_files.h"
#include "tests/import/mesh_scene.h"

using namespace meshtest;
using namespace meshscene;

namespace {

constexpr uint32_t kBase = u3dfix::kCLODBaseMesh;
constexpr uint32_t kProgressive = u3dfix::kCLODProgressiveMesh;

// The declarations, then a node showing each mesh they declare: the continuations follow.
u3dfix::File Declared(const std::vector<Decl>& decls) {
  u3dfix::File f = FileWith(decls);
  std::vector<std::string> names;
  for (const Decl& d : decls)
    if (std::find(names.begin(), names.end(), d.name) == names.end()) names.push_back(d.name);
  return Show(f, names);
}

bool EndsWith(const std::wstring& text, const std::wstring& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(MeshContinuation, BaseMeshConvertsAtOnce) {
  const u3dfix::ClodBaseMesh grid = u3dfix::MakeClodGrid(3, 2);
  const ImportResult r =
      u3dtest::Import(Declared({DeclFor(grid)}).Add(kBase, BaseBlock("mesh", u3dfix::WriteClodBaseMesh(grid))).Build());
  ASSERT_TRUE(r.ok);
  const View v = MeshNamed(r);
  ASSERT_NE(v.mesh, nullptr);
  const HostMesh& m = *v.mesh;
  ASSERT_EQ(m.m_positionCount, grid.positions.size());
  for (size_t i = 0; i < grid.positions.size(); ++i) EXPECT_EQ(Xyz(m.m_positions[i]), grid.positions[i]) << i;
  ASSERT_EQ(m.m_faceCount, grid.faces.size());
  for (size_t f = 0; f < grid.faces.size(); ++f) EXPECT_EQ(Corners(m.m_faces, uint32_t(f)), grid.faces[f].position) << f;
  EXPECT_EQ(m.m_normalCount, grid.normals.size());
  EXPECT_TRUE(v.levels.empty());
  EXPECT_TRUE(Errors(r).empty());
}

// A mesh whose minimum resolution differs from its maximum is progressive: option 102 says so
// (the reader starts it as a set 0), and its position quality comes from its positions.
TEST(MeshContinuation, ProgressiveRangeSetsOptionsOnlyWhenMinimumDiffers) {
  const u3dfix::ClodBaseMesh grid = u3dfix::MakeClodGrid(3, 2);
  for (uint32_t min : {0u, 12u}) {
    Decl d = DeclFor(grid);
    d.minResolution = min;
    d.iq[0] = 1.0f / 4096;
    const ImportResult r =
        u3dtest::Import(Declared({d}).Add(kBase, BaseBlock("mesh", u3dfix::WriteClodBaseMesh(grid))).Build());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Option(r, 102), min == 0 ? 1u : 0u) << min;
    EXPECT_EQ(OptionSet(r, 103), min == 0) << min;
    if (min == 0) { EXPECT_GT(Option(r, 103), 0u); }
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
  // The declaration (and any others), the node, the base block.
  u3dfix::File File(const std::vector<Decl>& others = {}) const {
    std::vector<Decl> decls{decl};
    decls.insert(decls.end(), others.begin(), others.end());
    return Declared(decls).Add(kBase, BaseBlock("mesh", u3dfix::WriteClodBaseMesh(strip.base)));
  }
  u3dfix::ClodStrip strip;
  Decl decl;
};

TEST(MeshContinuation, MeshShortOfItsPositionsWaitsForTheBlockThatCompletesIt) {
  const Strip s(4);  // 7 positions, 5 faces
  {
    // The file ends before the mesh is complete: nothing reaches the host mesh (and the
    // decoder the mesh kept goes with the import).
    const ImportResult r = u3dtest::Import(s.File().Add(kProgressive, s.Updates(3, 5)).Build());
    ASSERT_TRUE(r.ok);
    ASSERT_NE(MeshNamed(r).mesh, nullptr);
    EXPECT_EQ(MeshNamed(r).mesh->m_positionCount, 0u);
  }
  {
    const ImportResult r =
        u3dtest::Import(s.File().Add(kProgressive, s.Updates(3, 5)).Add(kProgressive, s.Updates(5, 7)).Build());
    ASSERT_TRUE(r.ok);
    const HostMesh* m = MeshNamed(r).mesh;
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->m_positionCount, 7u);
    ASSERT_EQ(m->m_faceCount, 5u);
    EXPECT_EQ(Corners(m->m_faces, 4)[2], 4u);  // update 6 adds (5, 6, 4)
    EXPECT_EQ(m->m_normalCount, 0u);
  }
  {
    // A progressive block that does not continue where the mesh stands decodes nothing.
    const ImportResult r = u3dtest::Import(s.File().Add(kProgressive, s.Updates(5, 7)).Build());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(Errors(r), std::vector<int>{kSceneErrFormat});
    EXPECT_TRUE(EndsWith(Stop(r), L"BlockType_GeneratorCLODProgressiveMeshContinuationU3D \"mesh\": a mesh "
                                  L"continuation decoded nothing"))
        << Stop(r);
    ASSERT_NE(MeshNamed(r).mesh, nullptr);
    EXPECT_EQ(MeshNamed(r).mesh->m_positionCount, 0u);
  }
}

// Declared counts far beyond the block allocate nothing for themselves: the mesh is sized by
// what its blocks bring, and waits for the positions it was promised.
TEST(MeshContinuation, HugeDeclaredCountsAllocateOnlyWhatTheBlocksHold) {
  const u3dfix::ClodBaseMesh grid = u3dfix::MakeClodGrid(2, 1);
  Decl d = DeclFor(grid);
  d.faces = d.positions = d.normals = d.texCoords = d.maxResolution = 0x0FFFFFFF;
  const ImportResult r =
      u3dtest::Import(Declared({d}).Add(kBase, BaseBlock("mesh", u3dfix::WriteClodBaseMesh(grid))).Build());
  ASSERT_TRUE(r.ok);
  ASSERT_NE(MeshNamed(r).mesh, nullptr);
  EXPECT_EQ(MeshNamed(r).mesh->m_positionCount, 0u);
}

// Each way a continuation fails its block: the scene error, the message, and where and why the
// import stopped.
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
  const std::wstring neverDeclared = L"a mesh continuation names a mesh that was never declared";
  const std::wstring nothing = L"a mesh continuation decoded nothing";
  const std::wstring base = L"BlockType_GeneratorCLODBaseMeshContinuationU3D";
  const std::wstring progressive = L"BlockType_GeneratorCLODProgressiveMeshContinuationU3D";

  struct Case {
    const char* what;
    u3dfix::Bytes file;
    std::vector<int> errors;
    std::wstring stop;  // the end of the message that says where and why
    int text;           // a host text said once, or -1
  } cases[] = {
      {"no such mesh", Declared({DeclFor(grid)}).Add(kBase, BaseBlock("other", payload)).Build(),
       {kSceneErrMemory}, base + L" \"other\": " + neverDeclared, 112},
      {"point-set declaration", Declared({points}).Add(kBase, BaseBlock("mesh", payload)).Build(),
       {kSceneErrFormat}, base + L" \"mesh\": " + neverDeclared, 113},
      {"line-set declaration", Declared({lines}).Add(kProgressive, ProgressiveBlock("mesh", 0, 9)).Build(),
       {kSceneErrFormat}, progressive + L" \"mesh\": " + neverDeclared, 113},
      // Refused without a scene error or a reason of its own.
      {"end beyond the declaration", Declared({DeclFor(grid)}).Add(kProgressive, ProgressiveBlock("mesh", 0, 10)).Build(),
       {}, progressive + L" \"mesh\": the file could not be read", 116},
      {"counts beyond the declaration",
       Declared({DeclFor(grid)}).Add(kBase, BaseBlock("mesh", u3dfix::WriteClodBaseMesh(tooMany))).Build(),
       {kSceneErrFormat}, base + L" \"mesh\": " + nothing, -1},
      {"no payload", Declared({DeclFor(grid)}).Add(kBase, BaseBlock("mesh", {})).Build(), {kSceneErrFormat},
       base + L" \"mesh\": " + nothing, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImportResult r = u3dtest::Import(c.file);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(Errors(r), c.errors);
    EXPECT_TRUE(EndsWith(Stop(r), c.stop)) << Stop(r);
    if (c.text > 0) { EXPECT_EQ(Count(r, c.text), 1); }
    // A block the decoder refused says why, naming the mesh and the block.
    if (c.stop.find(nothing) != std::wstring::npos) {
      const std::vector<std::wstring> said = Said(r, L"Mesh \"mesh\", base mesh block: the block was refused: ");
      EXPECT_EQ(said.size(), 1u) << testing::PrintToString(u3dtest::MessageTexts(r));
    }
    // Nothing reaches the host mesh.
    const std::vector<View> shown = Views(r, L"mesh");
    ASSERT_FALSE(shown.empty());
    for (const View& v : shown) EXPECT_EQ(v.mesh->m_positionCount, 0u);
  }
}

// Levels range from the base mesh to the declared maximum; each level's resolution is worked
// out in single precision.
TEST(MeshContinuation, LevelsOfDetailFollowTheUserOptions) {
  struct Case {
    uint32_t updates;  // of a strip whose base mesh has 3 positions
    int lod, minVertices, levels, minFileVertices, minVerticesCase2;
    uint32_t pointSet;            // positions of a point set declared besides the mesh
    std::vector<uint32_t> lower;  // positions of the lower levels; empty: none
  } cases[] = {
      {12, 0, 5000, 2, 50000, 200, 0, {}},
      {12, 1, 5000, 2, 50000, 200, 0, {}},  // 15 < 5000, and the file declares fewer than 50000 positions
      {12, 1, 15, 2, 50000, 200, 0, {6}},   // 3 + 12 * 0.3
      {12, 1, 16, 2, 50000, 200, 0, {}},
      {12, 1, 5000, 2, 15, 15, 0, {6}},
      {12, 1, 5000, 2, 16, 15, 0, {}},
      // The positions every declaration of the file declares count, a point set's too.
      {12, 1, 5000, 2, 20, 15, 5, {6}},
      {12, 1, 5000, 2, 21, 15, 5, {}},
      {12, 1, 15, 1, 50000, 200, 0, {}},
      {12, 1, 15, 3, 50000, 200, 0, {4, 9}},      // 0.1, 0.5
      {12, 1, 15, 4, 50000, 200, 0, {4, 7, 11}},  // 0.1, 0.4, 0.7
      {12, 1, 15, 5, 50000, 200, 0, {5, 7, 10, 12}},
      // 90 * 0.7f is 63 in floats; in doubles 3 + 62.9999989 would truncate to 65.
      {90, 1, 15, 4, 50000, 200, 0, {12, 39, 66}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    const Strip s(c.updates);
    const uint32_t top = 3 + c.updates;
    std::vector<Decl> others;
    if (c.pointSet) {
      Decl points;
      points.name = "points";
      points.kind = kMeshKindPointSet;
      points.positions = c.pointSet;
      others.push_back(points);
    }
    const ImportResult r = u3dtest::Import(s.File(others).Add(kProgressive, s.Updates(3, top)).Build(),
                                           {{"LOD", c.lod},
                                            {"LODMinVertices", c.minVertices},
                                            {"LODLevels", c.levels},
                                            {"LODMinFileVerticesForCase2", c.minFileVertices},
                                            {"LODMinVerticesCase2", c.minVerticesCase2}});
    ASSERT_TRUE(r.ok);
    const std::vector<View> shown = Views(r, L"mesh");
    ASSERT_EQ(shown.size(), 1u);
    const View& v = shown[0];
    EXPECT_EQ(v.mesh->m_positionCount, top);
    EXPECT_EQ(v.mesh->m_faceCount, top - 2);
    ASSERT_EQ(v.levels.size(), c.lower.size());
    if (c.lower.empty()) continue;
    EXPECT_EQ(v.mesh->LodFraction(), 1.0f);
    for (size_t i = 0; i < c.lower.size(); ++i) {
      const HostMesh* level = v.levels[i];
      ASSERT_NE(level, nullptr);
      EXPECT_EQ(level->m_positionCount, c.lower[i]);
      EXPECT_EQ(level->m_faceCount, c.lower[i] - 2);
      EXPECT_TRUE(level->HasLodFraction());
      EXPECT_EQ(level->LodFraction(), float(c.lower[i]) / float(top));
    }
  }
}

// A mesh sent whole in its base block has no lower level its faces could be shown at.
TEST(MeshContinuation, WholeBaseMeshMakesNoLevels) {
  const u3dfix::ClodBaseMesh grid = u3dfix::MakeClodGrid(3, 2);
  const ImportResult r =
      u3dtest::Import(Declared({DeclFor(grid)}).Add(kBase, BaseBlock("mesh", u3dfix::WriteClodBaseMesh(grid))).Build(),
                      {{"LOD", 1}, {"LODMinVertices", 3}});
  ASSERT_TRUE(r.ok);
  const View v = MeshNamed(r);
  ASSERT_NE(v.mesh, nullptr);
  EXPECT_EQ(v.mesh->m_positionCount, 12u);
  EXPECT_TRUE(v.levels.empty());
}

// The whole strip of the decoder's tests (normals past the declaration, colours, two texture
// layers, moving faces) through the plug-in: the host mesh holds every array the builder made,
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
  u3dfix::File f = Declared({d});
  if (!m.base.positions.empty()) f.Add(kBase, BaseBlock("mesh", u3dfix::WriteClodBaseMesh(m.base)));
  for (const auto& [start, end] : m.blocks) {
    const std::vector<u3dfix::ClodUpdate> part(m.updates.begin() + (start - m.first),
                                               m.updates.begin() + (end - m.first));
    f.Add(kProgressive, ProgressiveBlock("mesh", start, end).Raw(u3dfix::WriteClodUpdates(start, part, false)));
  }
  return f.Build();
}

void ExpectHostMesh(const HostMesh* host, const u3dfix::ClodMeshState& want) {
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(host->m_positionCount, want.positions.size());
  for (size_t i = 0; i < want.positions.size(); ++i) EXPECT_EQ(Xyz(host->m_positions[i]), want.positions[i]) << i;
  ASSERT_EQ(host->m_faceCount, want.faces.size());
  ASSERT_EQ(host->m_normalCount, want.normals.size());
  for (size_t i = 0; i < want.normals.size(); ++i) EXPECT_EQ(Xyz(host->m_normals[i]), want.normals[i]) << i;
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
  ASSERT_TRUE(host->m_normalFaces && host->m_colorFaces && host->TexFaces(0) && host->TexFaces(1));
  for (uint32_t f = 0; f < want.faces.size(); ++f) {
    SCOPED_TRACE(testing::Message() << "face " << f);
    const u3dfix::ClodMeshFace& w = want.faces[f];
    EXPECT_EQ(Corners(host->m_faces, f), w.position);
    EXPECT_EQ(Corners(host->m_normalFaces, f), w.normal);
    EXPECT_EQ(Corners(host->m_colorFaces, f), w.diffuse);
    for (int l = 0; l < 2; ++l) EXPECT_EQ(Corners(host->TexFaces(l), f), w.tex[l]) << "layer " << l;
  }
  // Two shadings: a material per face.
  EXPECT_NE(host->m_faceMaterials, nullptr);
}

TEST(MeshContinuation, WholeProgressiveMeshReachesTheHostAtEveryLevel) {
  for (bool withBase : {true, false}) {
    SCOPED_TRACE(withBase ? "base and progressive blocks" : "progressive blocks alone");
    const wholemesh::Mesh m = wholemesh::Make(withBase);
    // Three levels: from the base mesh (or from nothing) to the top.
    const ImportResult r = u3dtest::Import(WholeMeshFile(m), {{"LOD", 1}, {"LODMinVertices", 8}, {"LODLevels", 3}});
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(Errors(r).empty());
    for (const std::wstring& text : u3dtest::MessageTexts(r)) EXPECT_EQ(text.find(L"mesh"), std::wstring::npos) << text;
    const View v = MeshNamed(r);
    ExpectHostMesh(v.mesh, m.builder.Mesh());
    EXPECT_GT(v.mesh->m_normalCount, m.declared.normals);
    const std::vector<uint32_t> lower = withBase ? std::vector<uint32_t>{3, 5} : std::vector<uint32_t>{4};
    ASSERT_EQ(v.levels.size(), lower.size());
    for (size_t i = 0; i < lower.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "level at " << lower[i]);
      ExpectHostMesh(v.levels[i], m.builder.At(lower[i]));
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
       Declared({DeclFor(grid)}).Add(kBase, BaseBlock("mesh", {payload.begin(), payload.begin() + 40})).Build(),
       {L"Mesh \"mesh\", base mesh block: "}},
      {"new faces past the declaration", s.File().Add(kProgressive, crowded(3, 7)).Build(),
       {L"Mesh \"mesh\", progressive block of resolutions 3 to 7: 3 new faces past the 5 declared were dropped."}},
      {"new faces past the declaration in the second block",
       s.File().Add(kProgressive, s.Updates(3, 5)).Add(kProgressive, crowded(5, 7)).Build(),
       {L"Mesh \"mesh\", progressive block of resolutions 5 to 7: 3 new faces past the 5 declared were dropped."}},
      {"shadings past the materials", unknown.File().Add(kProgressive, unknownShading).Build(),
       {L"Mesh \"mesh\", progressive block of resolutions 3 to 7: 2 faces name a shading past the mesh's materials "
        L"and were given the last."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImportResult r = u3dtest::Import(c.file);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(Errors(r).empty());
    const View v = MeshNamed(r);
    ASSERT_NE(v.mesh, nullptr);
    EXPECT_GT(v.mesh->m_positionCount, 0u);
    const std::vector<std::wstring> said = Said(r, L"Mesh \"mesh\"");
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
    const ImportResult r = u3dtest::Import(cases[0].file);
    ASSERT_TRUE(r.ok);
    const std::vector<std::wstring> said = Said(r, L"Mesh \"mesh\"");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(L"reads past the end of its data answered 0."), std::wstring::npos) << said[0];
    const HostMesh* m = MeshNamed(r).mesh;
    ASSERT_EQ(m->m_faceCount, grid.faces.size());
    EXPECT_EQ(Corners(m->m_faces, uint32_t(grid.faces.size() - 1)), (std::array<uint32_t, 3>{0, 0, 0}));
  }
}

// A mesh that would take more memory or decoding work than the import may is refused with a
// message that says so, as an allocation that failed: the scene's memory error.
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
    u3dtest::ScopedLimits limits(small);
    const ImportResult r = u3dtest::Import(file);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(Errors(r), std::vector<int>{kSceneErrMemory});
    EXPECT_TRUE(EndsWith(Stop(r), L"BlockType_GeneratorCLODProgressiveMeshContinuationU3D \"mesh\": a count or size "
                                  L"in a block is out of range"))
        << Stop(r);
    const std::vector<std::wstring> said =
        Said(r, L"Mesh \"mesh\", progressive block of resolutions 3 to 203: the block was refused: ");
    ASSERT_EQ(said.size(), 1u) << testing::PrintToString(u3dtest::MessageTexts(r));
    EXPECT_NE(said[0].find(c.why), std::wstring::npos) << said[0];
    EXPECT_EQ(MeshNamed(r).mesh->m_positionCount, 0u);
  }
  // Within the budgets, the same file imports whole.
  const ImportResult r = u3dtest::Import(file);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(MeshNamed(r).mesh->m_positionCount, 203u);
}

}  // namespace
