// Scene assembly through the plug-in and the stand-in host: which node shows which mesh
// (shared, or copied with its materials exchanged), levels of detail as groups, subdivision
// objects, point-only meshes, the warnings for resources named by no node or naming nothing,
// the back-visible models' faces next to nodes that share their meshes, and the real files'
// model nodes with the meshes and materials they name.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/harness/loaded.h"
#include "tests/fixture/blockwalk.h"
#include "tests/fixture/clodwriter.h"
#include "tests/fixture/nodewriter.h"
#include "tests/fixture/pointlinewriter.h"
#include "tests/fixture/resourcewriter.h"
#include "tests/import/mesh_files.h"

using namespace u3dfix;

namespace {

using Corners = std::vector<std::array<uint32_t, 3>>;

Chain NodeChain(const std::string& name, const std::string& resource, uint32_t visibility = 1,
                const std::vector<Parent>& parents = {Parent{}}, std::vector<Block> more = {}) {
  Chain c;
  c.name = name;
  c.modifiers = {ModelNode(name, parents, resource, visibility)};
  for (Block& b : more) c.modifiers.push_back(std::move(b));
  return c;
}

Block ShadingOf(const std::string& node, const std::vector<std::vector<std::string>>& lists) {
  ShadingModifier s;
  s.name = node;
  s.lists = lists;
  return Shading(s);
}

// A shader named like its material, and the material.
void AddShaderAndMaterial(File& f, const std::string& name) {
  LitTextureShader s;
  s.name = name;
  s.material = name;
  f.Add(kLitTextureShader, ShaderData(s));
  MaterialResource m;
  m.name = name;
  f.Add(kMaterialResource, MaterialData(m));
}

struct Imported {
  u3dtest::LoadedHost host;
  scenovar::ImportResult r;

  explicit Imported(const Bytes& file, const std::map<std::string, int>& options = {}) {
    for (const auto& [k, v] : options) host.SetOption(k, v);
    if (host.Loaded()) r = host.Import(file, "assemble.u3d");
  }

  zq_SCENE* Scene() { return r.scene.get(); }
  zq_NODE* Node(const std::wstring& name) {
    for (int i = 0; r.scene && i < Scene()->GetNodeCount(); ++i)
      if (std::wstring(Scene()->GetNode(i)->m_name.GetCStr()) == name) return Scene()->GetNode(i);
    return nullptr;
  }
  zq_MESH* MeshOf(const std::wstring& node) {
    zq_NODE* n = Node(node);
    return n ? n->GetMesh() : nullptr;
  }
  int Messages(int number) const {
    int n = 0;
    for (const auto& m : r.log->messages) n += m.number == number;
    return n;
  }
};

Corners FacesOf(const zq_FACE* faces, uint32_t count) {
  Corners out;
  for (uint32_t i = 0; faces && i < count; ++i) out.push_back({faces[i][0], faces[i][1], faces[i][2]});
  return out;
}

Corners Reversed(Corners c) {
  for (auto& f : c) std::swap(f[1], f[2]);
  return c;
}

std::wstring NameOf(const zq_GENERIC* g) { return g ? std::wstring(g->m_name.GetCStr()) : L"(none)"; }

// A 2 x 1 grid whose faces alternate between two shadings, so that the host mesh has a
// material per face.
ClodBaseMesh TwoShadingGrid() {
  ClodBaseMesh m = MakeClodGrid(2, 1);
  m.shadings = {ClodShading{}, ClodShading{}};
  for (size_t i = 0; i < m.faces.size(); ++i) m.faces[i].shading = static_cast<uint32_t>(i % 2);
  return m;
}

// The declaration chain and the base mesh of `mesh` named "mesh", after the given blocks.
File WithMesh(File f, const ClodBaseMesh& mesh) {
  const meshtest::Decl d = meshtest::DeclFor(mesh, "mesh");
  Chain decl;
  decl.name = "mesh";
  decl.chainType = 1;
  decl.modifiers = {Block{meshtest::DeclarationType(0), meshtest::DeclarationData(d), {}}};
  f.AddChain(decl);
  f.Add(kCLODBaseMesh, meshtest::BaseBlock("mesh", WriteClodBaseMesh(mesh)));
  return f;
}

}  // namespace

TEST(SceneAssembly, NodesNamingOneMeshShareItAndWarningsNameWhatIsMissingOrUnused) {
  File f{Header{}};
  f.AddChain(NodeChain("A", "mesh")).AddChain(NodeChain("B", "mesh")).AddChain(NodeChain("Lost", "nothing"));
  f.AddChain(NodeChain("Empty", ""));  // names nothing: no warning
  Chain light;
  light.name = "L";
  light.modifiers = {LightNode("L", {Parent{}}, "mesh")};  // a light of a mesh's name finds no light
  f.AddChain(light);
  meshtest::Decl spare = meshtest::DeclFor(MakeClodGrid(1, 1), "spare");
  Chain spareChain;
  spareChain.name = "spare";
  spareChain.chainType = 1;
  spareChain.modifiers = {Block{meshtest::DeclarationType(0), meshtest::DeclarationData(spare), {}}};
  f.AddChain(spareChain);
  Imported in(WithMesh(f, MakeClodGrid(2, 2)).Build());
  ASSERT_TRUE(in.r.ok) << in.r.error;

  zq_MESH* a = in.MeshOf(L"A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(in.MeshOf(L"B"), a);
  EXPECT_EQ(a->RefCount(), 2u);  // the two nodes; the importer holds none
  EXPECT_EQ(NameOf(a), L"mesh");
  EXPECT_EQ(a->m_faceCount, 8u);
  EXPECT_EQ(in.Node(L"Lost")->m_object, nullptr);
  EXPECT_EQ(in.Node(L"Empty")->m_object, nullptr);
  EXPECT_EQ(in.Node(L"L")->m_object, nullptr);
  // "nothing" for Lost, and "mesh" wanted as a light by L; "spare" named by no node.
  EXPECT_EQ(in.Messages(105), 2);
  EXPECT_EQ(in.Messages(106), 1);
  for (const auto& m : in.r.log->messages)
    if (m.number == 106) { EXPECT_NE(m.text.find(L"spare"), std::wstring::npos); }
}

TEST(SceneAssembly, NodeWithOtherShadingGetsACopyWithItsMaterials) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> bLists;
    std::vector<std::wstring> bFaces;  // B's face materials, by name
  } cases[] = {
      {"same list count: each face takes B's material of its list",
       {{"MB0"}, {"MB1"}},
       {L"MB0", L"MB1", L"MB0", L"MB1"}},
      {"other list count: the faces keep theirs", {{"MB0"}}, {L"MA0", L"MA1", L"MA0", L"MA1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    File f{Header{}};
    f.AddChain(NodeChain("A", "mesh", 1, {Parent{}}, {ShadingOf("A", {{"MA0"}, {"MA1"}})}));
    f.AddChain(NodeChain("B", "mesh", 1, {Parent{}}, {ShadingOf("B", c.bLists)}));
    f.AddChain(NodeChain("C", "mesh"));  // no shading of its own: shares A's mesh
    for (const char* m : {"MA0", "MA1", "MB0", "MB1"}) AddShaderAndMaterial(f, m);
    Imported in(WithMesh(f, TwoShadingGrid()).Build());
    ASSERT_TRUE(in.r.ok) << in.r.error;

    zq_MESH* a = in.MeshOf(L"A");
    zq_MESH* b = in.MeshOf(L"B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a, b);
    EXPECT_EQ(in.MeshOf(L"C"), a);
    EXPECT_EQ(b->RefCount(), 1u);
    ASSERT_NE(a->m_faceMaterials, nullptr);
    ASSERT_NE(b->m_faceMaterials, nullptr);
    ASSERT_EQ(b->m_faceCount, 4u);
    std::vector<std::wstring> aFaces, bFaces;
    for (uint32_t i = 0; i < 4; ++i) {
      aFaces.push_back(NameOf(a->m_faceMaterials[i]));
      bFaces.push_back(NameOf(b->m_faceMaterials[i]));
    }
    EXPECT_EQ(aFaces, (std::vector<std::wstring>{L"MA0", L"MA1", L"MA0", L"MA1"}));
    EXPECT_EQ(bFaces, c.bFaces);
    EXPECT_EQ(NameOf(b->m_material), L"MB0");  // the node's first list
    EXPECT_EQ(FacesOf(b->m_faces, 4), FacesOf(a->m_faces, 4));
    EXPECT_EQ(in.Messages(105) + in.Messages(106), 0);
  }
}

// A line set's lines carry materials as a mesh's faces do: the copy exchanges them alike.
TEST(SceneAssembly, LineSetCopyTakesTheNodesMaterialsPerLine) {
  meshtest::Decl d;
  d.name = "mesh";
  d.kind = 1;
  d.faces = 2;  // lines
  d.positions = 3;
  d.shadings = {meshtest::Shading{}, meshtest::Shading{}};
  // Position 0; position 1 with the line (0, 1) of shading 0; position 2 with (1, 2) of shading 1.
  const std::vector<PLStep> steps = {PLStep{0, 0, {2, 4, 6}, 0, {}},
                                     PLStep{0, 1, {2, 0, 0}, 0, {PLItem{0, 0, {}}}},
                                     PLStep{1, 0, {0, 0, 2}, 0, {PLItem{1, 1, {}}}}};
  File f{Header{}};
  f.AddChain(NodeChain("A", "mesh", 1, {Parent{}}, {ShadingOf("A", {{"MA0"}, {"MA1"}})}));
  f.AddChain(NodeChain("B", "mesh", 1, {Parent{}}, {ShadingOf("B", {{"MB0"}, {"MB1"}})}));
  for (const char* m : {"MA0", "MA1", "MB0", "MB1"}) AddShaderAndMaterial(f, m);
  Chain decl;
  decl.name = "mesh";
  decl.chainType = 1;
  decl.modifiers = {Block{meshtest::DeclarationType(1), meshtest::DeclarationData(d), {}}};
  f.AddChain(decl);
  f.Add(kLineSetContinuation,
        PointLineContinuation("mesh", 0, 3, WritePointLineSteps(true, 0, steps, {PLShading{}, PLShading{}})));
  Imported in(f.Build());
  ASSERT_TRUE(in.r.ok) << in.r.error;
  zq_MESH* a = in.MeshOf(L"A");
  zq_MESH* b = in.MeshOf(L"B");
  ASSERT_TRUE(a && b);
  ASSERT_NE(a, b);
  ASSERT_EQ(a->m_lineCount, 2u);
  ASSERT_TRUE(a->m_lineMaterials && b->m_lineMaterials);
  EXPECT_EQ(NameOf(a->m_lineMaterials[0]), L"MA0");
  EXPECT_EQ(NameOf(a->m_lineMaterials[1]), L"MA1");
  EXPECT_EQ(NameOf(b->m_lineMaterials[0]), L"MB0");
  EXPECT_EQ(NameOf(b->m_lineMaterials[1]), L"MB1");
}

TEST(SceneAssembly, SubdivisionDepthBecomesASubdivisionObjectOverTheMesh) {
  const struct {
    uint32_t depth;
    int want;  // 0: no subdivision object
  } cases[] = {{0, 0}, {2, 2}, {8, 8}, {9, 8}, {0xFFFFFFFFu, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    File f{Header{}};
    f.AddChain(NodeChain("S", "mesh", 1, {Parent{}}, {Subdivision("S", c.depth)}));
    Imported in(WithMesh(f, MakeClodGrid(1, 1)).Build());
    ASSERT_TRUE(in.r.ok) << in.r.error;
    // A depth beyond the bound is cut, and said once, naming the modifier's block.
    std::vector<std::wstring> cuts;
    for (const auto& m : in.r.log->messages)
      if (m.text.find(L"subdivision depth") != std::wstring::npos) cuts.push_back(m.text);
    if (c.depth > 8) {
      ASSERT_EQ(cuts.size(), 1u);
      EXPECT_EQ(cuts[0].rfind(L"BlockType_ModifierSubdivisionU3D \"S\" at byte ", 0), 0u) << cuts[0];
      EXPECT_NE(cuts[0].find(L"(inside BlockType_FileModifierChainU3D \"S\" at byte "), std::wstring::npos) << cuts[0];
      EXPECT_NE(cuts[0].find(L": a subdivision depth of " + std::to_wstring(c.depth) + L" was cut to 8"),
                std::wstring::npos)
          << cuts[0];
    } else {
      EXPECT_TRUE(cuts.empty());
    }
    zq_NODE* s = in.Node(L"S");
    ASSERT_NE(s->m_object, nullptr);
    ASSERT_NE(s->GetMesh(), nullptr);
    EXPECT_EQ(NameOf(s->GetMesh()), L"mesh");
    if (c.want == 0) {
      EXPECT_EQ(s->m_object, s->GetMesh());
      continue;
    }
    ASSERT_EQ(s->m_object->GetType(), ZQ_T_SUBD);
    EXPECT_EQ(s->m_object->m_input, s->GetMesh());
    int32_t depth = -1;
    s->m_object->GetParam(ZQ_P_SUBDDEPTH, reinterpret_cast<zq_PARAMVALUE>(&depth), ZQ_VT_INT);
    EXPECT_EQ(depth, c.want);
    EXPECT_EQ(s->m_subdivDepth, 0u);
  }
}

TEST(SceneAssembly, MeshOfPositionsOnlyIsShownAsPoints) {
  ClodBaseMesh points;
  points.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  points.shadings = {ClodShading{}};
  points.excludeNormals = true;
  File f{Header{}};
  f.AddChain(NodeChain("P", "mesh"));
  Imported in(WithMesh(f, points).Build());
  ASSERT_TRUE(in.r.ok) << in.r.error;
  zq_NODE* p = in.Node(L"P");
  ASSERT_NE(p->GetMesh(), nullptr);
  ASSERT_EQ(p->GetMesh()->m_positionCount, 3u);
  ASSERT_EQ(p->GetMesh()->m_faceCount, 0u);
  EXPECT_EQ(scenovar::CoreOf(p)->renderMode, ZQ_RM_POINTS);
}

// A strip of 15 positions (13 faces) whose base mesh has 3, with three levels of detail: the
// declared mesh and two lower levels.
struct LodFile {
  meshtest::Decl decl;
  ClodStrip strip = MakeClodStrip(12);

  Bytes Build(uint32_t visibility, bool subdivided) const {
    File f{Header{}};
    Chain group;
    group.name = "G";
    group.modifiers = {GroupNode("G", {Parent{}})};
    f.AddChain(group);
    std::vector<Block> more;
    if (subdivided) more.push_back(Subdivision("M", 2));
    f.AddChain(NodeChain("M", "mesh", visibility, {Parent{"G", Translation16(1, 2, 3)}}, more));
    meshtest::Decl d = meshtest::DeclFor(strip.base, "mesh");
    d.positions = d.maxResolution = 15;
    d.faces = 13;
    Chain decl;
    decl.name = "mesh";
    decl.chainType = 1;
    decl.modifiers = {Block{meshtest::DeclarationType(0), meshtest::DeclarationData(d), {}}};
    f.AddChain(decl);
    f.Add(kCLODBaseMesh, meshtest::BaseBlock("mesh", WriteClodBaseMesh(strip.base)));
    Fields p = meshtest::ProgressiveBlock("mesh", 3, 15);
    p.Raw(WriteClodUpdates(3, strip.updates, true));
    f.Add(kCLODProgressiveMesh, p);
    return f.Build();
  }
  static std::map<std::string, int> Options() { return {{"LOD", 1}, {"LODMinVertices", 15}, {"LODLevels", 3}}; }
};

TEST(SceneAssembly, LevelsOfDetailBecomeAGroupUnderTheNodesParent) {
  const LodFile lod;
  Imported in(lod.Build(1, true), LodFile::Options());
  ASSERT_TRUE(in.r.ok) << in.r.error;
  zq_NODE* parent = in.Node(L"G");
  ASSERT_NE(parent, nullptr);
  zq_NODE* group = parent->m_child;
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->m_next, nullptr);
  EXPECT_EQ(scenovar::CoreOf(group)->nodeClass, "zq_lod");
  EXPECT_EQ(NameOf(group), L"M");
  ASSERT_NE(group->m_matrix, nullptr);
  EXPECT_EQ(group->m_matrix->m[3][0], 1.0);
  EXPECT_EQ(group->m_matrix->m[3][2], 3.0);

  std::vector<zq_NODE*> children;
  for (zq_NODE* c = group->m_child; c; c = c->m_next) children.push_back(c);
  ASSERT_EQ(children.size(), 3u);
  std::vector<uint32_t> positions;
  for (zq_NODE* c : children) {
    EXPECT_EQ(NameOf(c), L"mesh");
    ASSERT_NE(c->GetMesh(), nullptr);
    positions.push_back(c->GetMesh()->m_positionCount);
    EXPECT_TRUE(scenovar::CoreOf(c)->hasLodFraction);
    EXPECT_EQ(scenovar::CoreOf(c)->lodFraction, c->GetMesh()->GetParamF(ZQ_P_LODFRACTION, -1.0f));
  }
  // The levels, coarsest first, then the node itself with the declared mesh.
  EXPECT_LT(positions[0], positions[1]);
  EXPECT_EQ(positions[2], 15u);
  EXPECT_EQ(children[2]->m_matrix, nullptr);
  EXPECT_EQ(scenovar::CoreOf(children[2])->lodFraction, 1.0f);
  // The group stands in for the node: no subdivision object is made over its levels.
  for (zq_NODE* c : children) EXPECT_EQ(c->m_object->GetType(), ZQ_T_MESH);
  // The level collection was given up; each level is held by its node alone.
  EXPECT_EQ(children[2]->GetMesh()->m_lods, nullptr);
  for (zq_NODE* c : children) EXPECT_EQ(c->GetMesh()->RefCount(), 1u);
  EXPECT_EQ(in.Messages(105) + in.Messages(106), 0);
}

// Seen from the back, every level of the model is turned, each once.
TEST(BackVisible, EveryLevelOfDetailOfABackVisibleModelIsTurned) {
  const LodFile lod;
  Imported front(lod.Build(1, false), LodFile::Options());
  Imported back(lod.Build(2, false), LodFile::Options());
  ASSERT_TRUE(front.r.ok && back.r.ok);
  zq_NODE* fg = front.Node(L"G")->m_child;
  zq_NODE* bg = back.Node(L"G")->m_child;
  ASSERT_TRUE(fg && bg);
  zq_NODE* f = fg->m_child;
  zq_NODE* b = bg->m_child;
  int levels = 0;
  for (; f && b; f = f->m_next, b = b->m_next, ++levels) {
    zq_MESH* fm = f->GetMesh();
    zq_MESH* bm = b->GetMesh();
    ASSERT_TRUE(fm && bm);
    EXPECT_EQ(FacesOf(bm->m_faces, bm->m_faceCount), Reversed(FacesOf(fm->m_faces, fm->m_faceCount))) << levels;
  }
  EXPECT_EQ(levels, 3);
}

// A mesh is turned once however many back-visible nodes show it, and a node seen from the
// front never shows turned faces: it keeps the mesh, the back-visible nodes get a turned copy.
TEST(BackVisible, SharedMeshIsTurnedOnceAndOnlyForTheNodesSeenFromTheBack) {
  const ClodBaseMesh grid = MakeClodGrid(2, 2);
  Imported plain(WithMesh(File(Header{}).AddChain(NodeChain("X", "mesh")), grid).Build());
  ASSERT_TRUE(plain.r.ok);
  const zq_MESH* pm = plain.MeshOf(L"X");
  ASSERT_NE(pm, nullptr);
  const Corners faces = FacesOf(pm->m_faces, pm->m_faceCount);
  const Corners normalFaces = FacesOf(pm->m_normalFaces, pm->m_faceCount);
  ASSERT_EQ(faces.size(), 8u);
  ASSERT_EQ(normalFaces.size(), 8u);

  const struct {
    const char* what;
    std::vector<std::pair<std::string, uint32_t>> nodes;  // name, visibility
  } cases[] = {
      {"two back-visible nodes", {{"B1", 2}, {"B2", 2}}},
      {"back, then front", {{"B1", 2}, {"F", 1}}},
      {"front, then back", {{"F", 3}, {"B1", 2}}},
      {"front, back, back", {{"F", 1}, {"B1", 2}, {"B2", 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    File f{Header{}};
    for (const auto& [name, visibility] : c.nodes) f.AddChain(NodeChain(name, "mesh", visibility));
    Imported in(WithMesh(f, grid).Build());
    ASSERT_TRUE(in.r.ok) << in.r.error;
    zq_MESH* turned = nullptr;
    for (const auto& [name, visibility] : c.nodes) {
      zq_MESH* m = in.MeshOf(std::wstring(name.begin(), name.end()));
      ASSERT_NE(m, nullptr) << name;
      EXPECT_EQ(NameOf(m), L"mesh");
      if (visibility != 2) {
        EXPECT_EQ(FacesOf(m->m_faces, m->m_faceCount), faces) << name;
        continue;
      }
      EXPECT_EQ(FacesOf(m->m_faces, m->m_faceCount), Reversed(faces)) << name;
      // Each corner keeps its normal.
      EXPECT_EQ(FacesOf(m->m_normalFaces, m->m_faceCount), Reversed(normalFaces)) << name;
      if (turned) { EXPECT_EQ(m, turned) << "back-visible nodes share one turned mesh"; }
      turned = m;
    }
    EXPECT_EQ(in.Messages(105) + in.Messages(106), 0);
  }
}

// Copies of a back-visible node made for its further parents show what it shows: the turned
// mesh, never the faces of the node seen from the front that shares the declared mesh.
TEST(BackVisible, CopiesForFurtherParentsShowTheTurnedMesh) {
  const ClodBaseMesh grid = MakeClodGrid(2, 1);
  File f{Header{}};
  Chain group;
  group.name = "G";
  group.modifiers = {GroupNode("G", {Parent{}})};
  f.AddChain(group).AddChain(NodeChain("F", "mesh"));
  f.AddChain(NodeChain("M", "mesh", 2, {Parent{}, Parent{"G", Translation16(5, 0, 0)}}));
  Imported in(WithMesh(f, grid).Build());
  ASSERT_TRUE(in.r.ok) << in.r.error;
  zq_MESH* front = in.MeshOf(L"F");
  zq_MESH* back = in.MeshOf(L"M");
  ASSERT_TRUE(front && back);
  ASSERT_NE(front, back);
  const Corners faces = FacesOf(front->m_faces, front->m_faceCount);
  EXPECT_EQ(FacesOf(back->m_faces, back->m_faceCount), Reversed(faces));
  zq_NODE* copy = in.Node(L"G")->m_child;
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(NameOf(copy), L"M");
  EXPECT_EQ(copy->GetMesh(), back);
}

// --- the real files ---------------------------------------------------------------------

namespace {

bool CorpusPresent() {
  std::ifstream in(std::string(U3D_CORPUS_DIR) + "/haru-animal.u3d", std::ios::binary);
  return in.good();
}

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What a well-formed file says about its model nodes: the resource each names and the shader
// of its shading modifier's first list, and the material each shader names.
struct Outline {
  std::map<std::string, std::string> resource, shader, material;
};

Outline Outline_(const Bytes& b) {
  Outline o;
  for (const FramedBlock& block : WalkBlocks(b)) {
    if (block.type == kLitTextureShader) {
      FieldReader r(block.data);
      const std::string name = r.Str();
      r.Skip(28);  // attributes, alpha test value and function, blend, render passes, channels, alpha channels
      o.material[name] = r.Str();
      continue;
    }
    if (block.type != kModifierChain) continue;
    for (const FramedBlock& m : ChainModifiers(block)) {
      FieldReader r(m.data);
      const std::string name = r.Str();
      if (m.type == kModelNode) {
        const uint32_t parents = r.U32();
        for (uint32_t k = 0; k < parents; ++k) {
          r.Str();
          r.Skip(64);  // the transform
        }
        o.resource[name] = r.Str();
      } else if (m.type == kShadingModifier) {
        r.U32();  // chain index
        r.U32();  // attributes
        const uint32_t lists = r.U32();
        const uint32_t shaders = r.U32();  // of the first list
        if (lists > 0 && shaders > 0) o.shader[name] = r.Str();
      }
    }
  }
  return o;
}

class AssembleCorpus : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(AssembleCorpus, EveryModelNodeShowsItsMeshWithItsShadersMaterial) {
  if (!CorpusPresent()) GTEST_SKIP() << "corpus folder absent";
  const Bytes file = ReadAll(std::string(U3D_CORPUS_DIR) + "/" + GetParam());
  const Outline o = Outline_(file);
  ASSERT_FALSE(o.resource.empty());
  Imported in(file);
  ASSERT_TRUE(in.r.ok) << in.r.error;
  EXPECT_EQ(in.Messages(105), 0);
  EXPECT_EQ(in.Messages(106), 0);
  for (const auto& [node, resource] : o.resource) {
    SCOPED_TRACE(node);
    zq_MESH* mesh = in.MeshOf(std::wstring(node.begin(), node.end()));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(NameOf(mesh), std::wstring(resource.begin(), resource.end()));
    EXPECT_GT(mesh->m_faceCount + mesh->m_lineCount, 0u);
    auto shader = o.shader.find(node);
    if (shader == o.shader.end()) continue;
    auto material = o.material.find(shader->second);
    const std::string want = material != o.material.end() ? material->second : shader->second;
    EXPECT_EQ(NameOf(mesh->m_material), std::wstring(want.begin(), want.end()));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, AssembleCorpus, ::testing::Values("haru-animal.u3d", "aspose-Ring.u3d"),
                         [](const auto& info) {
                           std::string n = info.param;
                           return n.substr(0, n.find('-'));
                         });
