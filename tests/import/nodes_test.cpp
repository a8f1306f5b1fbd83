// Node blocks through the plug-in and the stand-in host: the tree they build (parents, late
// parents, classes, transforms, visibility), what a hostile or careless file cannot do to it
// (loops, huge parent counts), the copies of nodes with several parents, and the cut of names
// at "##".
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "import/limits.h"
#include "tests/fixture/nodewriter.h"
#include "tests/fixture/pointlinewriter.h"
#include "tests/fixture/resourcewriter.h"
#include "tests/harness/inprocess.h"
#include "tests/import/host_doubles.h"
#include "tests/import/import_checks.h"
#include "tests/import/mesh_files.h"

using namespace u3dfix;
using nlohmann::json;
using scenovar::ImportResult;

namespace {

json Import(const std::vector<Block>& blocks, std::initializer_list<std::pair<const char*, int>> options = {}) {
  return u3dtest::Import(SceneFile(blocks).Build(), options).Json();
}

const json& Nodes(const json& doc) {
  static const json none = json::array();
  if (!doc.is_object() || !doc["scene"].is_object()) return none;
  return doc["scene"]["nodes"];
}

std::string ParentOf(const json& doc, const std::string& name) {
  const json* n = NodeNamed(doc, name);
  if (!n) return "<missing>";
  return (*n)["parent"].is_null() ? "" : (*n)["parent"].get<std::string>();
}

// Every node's parent chain, by name, reaches the root within as many steps as there are nodes.
bool TreeHasNoLoop(const json& doc) {
  std::map<std::string, std::string> parent;
  for (const json& n : Nodes(doc)) parent[n["name"]] = n["parent"].is_null() ? "" : n["parent"].get<std::string>();
  for (const auto& [name, p] : parent) {
    std::string at = name;
    size_t steps = 0;
    while (!at.empty() && steps++ <= parent.size()) at = parent.count(at) ? parent[at] : "";
    if (!at.empty()) return false;
  }
  return true;
}

bool IsIdentity(const json& node) {
  const json& m = node["matrix"];
  if (m.is_null()) return true;
  for (int k = 0; k < 16; ++k)
    if (m[k].get<double>() != (k % 5 == 0 ? 1.0 : 0.0)) return false;
  return true;
}

}  // namespace

TEST(Nodes, BuildTheTreeWithClassesAndTransforms) {
  Matrix16 m = Translation16(1.5f, -2.0f, 3.25f);
  m[1] = 0.5f;  // row 0, column 1: values go in row by row
  ViewFields view;
  view.resource = "ViewRes";
  const json doc = Import({
      GroupNode("G", {{"", m}}),
      ModelNode("M", {{"G", Translation16(0, 0, 7)}}, "MeshRes"),
      LightNode("L", {{"G"}}, "LightRes"),
      ViewNode("V", {}, view),
      GroupNode("Root2", {{""}}),
  });
  ASSERT_EQ(doc["result"], 1);
  ASSERT_EQ(Nodes(doc).size(), 5u);

  struct Want {
    const char* name;
    const char* parent;
    const char* cls;
  } wants[] = {{"G", "", "zq_node"}, {"M", "G", "zq_node"}, {"L", "G", "zq_node"}, {"V", "", "zq_camera"}, {"Root2", "", "zq_node"}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    const json* n = NodeNamed(doc, w.name);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(ParentOf(doc, w.name), w.parent);
    EXPECT_EQ((*n)["class"], w.cls);
  }
  const json& g = (*NodeNamed(doc, "G"))["matrix"];
  ASSERT_TRUE(g.is_array());
  for (int k = 0; k < 16; ++k) EXPECT_EQ(g[k].get<double>(), double(m[k])) << "value " << k;
  EXPECT_EQ((*NodeNamed(doc, "M"))["matrix"][14].get<double>(), 7.0);
  // No parent at all, or an empty first parent name: the root, and the identity.
  EXPECT_TRUE(IsIdentity(*NodeNamed(doc, "V")));
  EXPECT_TRUE(IsIdentity(*NodeNamed(doc, "Root2")));
  EXPECT_EQ((*NodeNamed(doc, "V"))["object"]["type"], "camera");
}

TEST(Nodes, LateParentsAdoptEveryNodeWaitingForThem) {
  // P adopts the two nodes waiting for it while it waits itself, and is adopted in turn.
  const json doc = Import({
      GroupNode("C1", {{"P"}}),
      GroupNode("Other", {{"Q"}}),
      ModelNode("C2", {{"P"}}, ""),
      GroupNode("Lost", {{"Nobody"}}),
      GroupNode("P", {{"X"}}),
      GroupNode("Q", {{""}}),
      GroupNode("X", {{""}}),
  });
  ASSERT_EQ(doc["result"], 1);
  EXPECT_EQ(ParentOf(doc, "C1"), "P");
  EXPECT_EQ(ParentOf(doc, "C2"), "P");
  EXPECT_EQ(ParentOf(doc, "Other"), "Q");
  EXPECT_EQ(ParentOf(doc, "P"), "X");
  // A parent that never comes leaves the node at the root, with one warning.
  EXPECT_EQ(ParentOf(doc, "Lost"), "");
  ASSERT_EQ(MessageCount(doc, 101), 1);
  for (const json& m : doc["messages"]) {
    if (m["number"] == 101) {
      EXPECT_EQ(m["text"], "The parent \"Nobody\" of the node \"Lost\" never appeared; the node stays at the scene root.");
    }
  }
}

TEST(Nodes, NodesNamingThemselvesOrEachOtherAsParentsMakeNoLoop) {
  struct Case {
    const char* what;
    std::vector<Block> blocks;
    std::multiset<std::string> names;
  } cases[] = {
      {"itself", {GroupNode("A", {{"A"}})}, {"A"}},
      {"each other", {GroupNode("A", {{"B"}}), GroupNode("B", {{"A"}})}, {"A", "B"}},
      {"a ring of three", {GroupNode("A", {{"C"}}), GroupNode("B", {{"A"}}), GroupNode("C", {{"B"}})}, {"A", "B", "C"}},
      // The further parent is the node itself: one copy of it, inside it.
      {"itself, as a further parent too", {GroupNode("A", {{"A"}, {"A"}})}, {"A", "A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const json doc = Import(c.blocks);
    ASSERT_EQ(doc["result"], 1);
    std::multiset<std::string> names;
    for (const json& n : Nodes(doc)) names.insert(n["name"]);
    EXPECT_EQ(names, c.names);
    // Without copies the names are unique, so the parent chains can be followed by name.
    if (std::set<std::string>(names.begin(), names.end()).size() == names.size()) { EXPECT_TRUE(TreeHasNoLoop(doc)); }
    // The reader itself never asks the host for a move that would close a loop (the host
    // would refuse it, and say so), and the node that waits in vain is reported.
    EXPECT_FALSE(doc.contains("hostNotes")) << doc["hostNotes"].dump();
    EXPECT_EQ(MessageCount(doc, 101), 1);
  }
}

TEST(Nodes, ParentCountIsBoundedByTheBlock) {
  // Four billion parents announced, room for none: the node is made, nothing more is read.
  Fields f;
  f.Str("Huge").U32(0xFFFFFFFFu);
  Block huge{kGroupNode, f, {}};
  const json doc = Import({huge, GroupNode("After", {{"Huge"}})});
  ASSERT_EQ(doc["result"], 1);
  EXPECT_EQ(ParentOf(doc, "Huge"), "");
  EXPECT_EQ(ParentOf(doc, "After"), "Huge");
  EXPECT_EQ(Nodes(doc).size(), 2u);
}

TEST(Nodes, ModelVisibility) {
  struct Case {
    uint32_t visibility;
    bool hidden;
    bool doubleSided;
  } cases[] = {{0, true, false}, {1, false, false}, {2, false, false}, {3, false, true}, {4, false, false}, {0xFFFFFFFFu, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.visibility);
    const json doc = Import({ModelNode("M", {{""}}, "", c.visibility)});
    const json* n = NodeNamed(doc, "M");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ((*n)["hidden"], c.hidden);
    EXPECT_EQ(n->value("doubleSided", false), c.doubleSided);
  }
}

TEST(Nodes, ViewFieldsByProjection) {
  struct Case {
    uint32_t attributes;
    std::vector<float> projection;
    float viewport[2];
    const char* projectionName;
    double fov;     // radians; < 0: not checked
    double aspect;  // < 0: not set
    double zoom;    // < 0: not set
  } cases[] = {
      {0, {90.0f}, {800, 400}, "perspective", 1.5707963705062866, 2.0, -1},
      {1, {180.0f}, {800, 0}, "perspective", 3.1415927410125732, -1, -1},
      {3, {200.0f}, {800, 400}, "orthographic", -1, 2.0, 0.5},
      {5, {0.0f, 0.0f, 90.0f}, {300, 600}, "perspective", 1.5707963705062866, 0.5, -1},
      // No projection value: the viewport is the next four values.
      {8, {}, {100, 50}, "perspective", -1, 2.0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    ViewFields v;
    v.resource = "Cam";
    v.attributes = c.attributes;
    v.projection = c.projection;
    v.viewport[0] = c.viewport[0];
    v.viewport[1] = c.viewport[1];
    const json doc = Import({ViewNode("V", {{""}}, v)});
    const json* n = NodeNamed(doc, "V");
    ASSERT_NE(n, nullptr);
    ASSERT_TRUE((*n)["object"].is_object()) << n->dump();
    const json& cam = doc["scene"]["cameras"][(*n)["object"]["camera"].get<size_t>()];
    EXPECT_EQ(cam["name"], "Cam");
    EXPECT_EQ(cam["projection"], c.projectionName) << cam.dump();
    if (c.fov >= 0) { EXPECT_DOUBLE_EQ(cam["fov"].get<double>(), c.fov) << cam.dump(); }
    // Values not set keep the host's 1.0.
    EXPECT_DOUBLE_EQ(cam["aspect"].get<double>(), c.aspect >= 0 ? c.aspect : 1.0) << cam.dump();
    EXPECT_DOUBLE_EQ(cam["zoom"].get<double>(), c.zoom >= 0 ? c.zoom : 1.0) << cam.dump();
  }
}

TEST(Nodes, NodesWithSeveralParentsAreCopiedUnderEachFurtherParent) {
  const json doc = Import({
      GroupNode("A", {{""}}),
      GroupNode("B", {{""}}),
      GroupNode("X", {{"", Translation16(1, 0, 0)}, {"A", Translation16(2, 0, 0)}, {"B", Translation16(3, 0, 0)}}),
      GroupNode("Y", {{"X", Translation16(0, 5, 0)}}),
  });
  ASSERT_EQ(doc["result"], 1);
  // The original, and one copy with its child under each further parent.
  std::map<std::string, std::vector<const json*>> byName;
  for (const json& n : Nodes(doc)) byName[n["name"]].push_back(&n);
  ASSERT_EQ(byName["X"].size(), 3u);
  ASSERT_EQ(byName["Y"].size(), 3u);
  std::map<std::string, double> xUnder;
  for (const json* x : byName["X"]) xUnder[(*x)["parent"].is_null() ? "" : (*x)["parent"].get<std::string>()] = (*x)["matrix"][12];
  EXPECT_EQ(xUnder, (std::map<std::string, double>{{"", 1.0}, {"A", 2.0}, {"B", 3.0}}));
  for (const json* y : byName["Y"]) {
    EXPECT_EQ((*y)["parent"], "X");
    EXPECT_EQ((*y)["matrix"][13].get<double>(), 5.0);
  }
  // The copying is said while it lasts.
  EXPECT_EQ(doc["status"], (json{"Reading U3D blocks...", "", "Copying nodes with several parents...", ""}));
  EXPECT_EQ(doc["messages"], json::array());
}

TEST(Nodes, CopiesIntoTheirOwnSubtreeEnd) {
  struct Case {
    const char* what;
    std::vector<Block> blocks;
    size_t nodes;
  } cases[] = {
      // X under the root and under itself: one copy, inside the original.
      {"under itself", {GroupNode("X", {{""}, {"X"}})}, 2},
      // X under its own child Y: the copy holds X's subtree as it was before copying.
      {"under its child", {GroupNode("X", {{""}, {"Y"}}), GroupNode("Y", {{"X"}})}, 4},
      // Two nodes named Q, one inside X: each gets one copy, the copies receive none.
      {"under a node of its subtree named like the parent",
       {GroupNode("P", {{""}}), GroupNode("Q", {{""}}), GroupNode("X", {{"P"}, {"Q"}}), GroupNode("Q", {{"X"}})},
       8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const json doc = Import(c.blocks);
    ASSERT_EQ(doc["result"], 1);
    EXPECT_EQ(Nodes(doc).size(), c.nodes);
  }
}

TEST(Nodes, SubdivisionNamingNoNodeWarns) {
  const json doc = Import({GroupNode("G", {{""}}), Subdivision("G", 2), Subdivision("Nobody", 2)});
  ASSERT_EQ(doc["result"], 1);
  EXPECT_EQ(MessageCount(doc, 117), 1);
}

TEST(Nodes, NamesAreCutAtDoubleHashWhenAsked) {
  const std::vector<Block> blocks{GroupNode("Box##1", {{""}}), GroupNode("a#b##c##d", {{""}}), GroupNode("plain", {{""}}),
                                  GroupNode("##lead", {{""}}), GroupNode("Child", {{"Box##1"}})};
  const json off = Import(blocks);
  EXPECT_NE(NodeNamed(off, "Box##1"), nullptr);
  const json on = Import(blocks, {{"ParseNonUnique", 1}});
  ASSERT_EQ(on["result"], 1);
  std::vector<std::string> names;
  for (const json& n : Nodes(on)) names.push_back(n["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Box", "a#b", "plain", "", "Child"}));
  // Parents were found by their full names while reading.
  EXPECT_EQ(ParentOf(on, "Child"), "Box");
}

namespace {

int CopiesLeftOut(const scenovar::HostLog& log) {
  int n = 0;
  for (const scenovar::LoggedMessage& m : log.messages)
    n += m.text.find(L"Copies of nodes with several parents left out") != std::wstring::npos;
  return n;
}

// Limits under which the import may take `bytes` whatever the file's size, so that a small
// fixture reaches them.
sImportLimits MemoryOf(uint64_t bytes) {
  sImportLimits l;
  l.memoryFixed = bytes;
  l.memoryPerFileByte = 0;
  return l;
}

// The host's API object, whose collections count the reads of their items.
struct CountingApi final : hostdouble::ApiWrapper {
  CountingApi() : ApiWrapper(u3dtest::InProcessHost().Api()) {}
  zq_COLLECTION* CreateCollection() override { return new hostdouble::CountingCollection(&reads); }
  int64_t reads = 0;
};

// An import whose scene's node collection and the reader's own collections count the reads of
// their items.
struct CountedImport : hostdouble::DirectImport {
  CountedImport() {
    scene->m_nodes->Release();
    scene->m_nodes = new hostdouble::CountingCollection(&nodeReads);
  }
  intptr_t Run(const Bytes& file) {
    hostdouble::ApiInUse counting(&countingApi);
    return DirectImport::Run(file);
  }
  int64_t Reads() const { return nodeReads + countingApi.reads; }

  int64_t nodeReads = 0;
  CountingApi countingApi;
};

}  // namespace

TEST(Nodes, NameLookupsDoNotWalkTheScene) {
  // Each node block looks its parent up, and each new node looks for the orphans waiting for
  // it: with the scene's or the orphans' collection walked each time, the reads of their items
  // grow with the square of the nodes.
  constexpr int kNodes = 2000;
  struct Case {
    const char* what;
    std::vector<Block> blocks;
    const wchar_t* node;
    const wchar_t* parent;  // of that node, after the import; null: the root
    int reported;           // orphans reported as the reader ends
  } cases[] = {
      {"each naming the one before", ParentChain(kNodes), L"n1999", L"n1998", 0},
      {"each waiting for a parent that never comes", WaitingGroups(kNodes, false), L"w5", nullptr, kNodes},
      {"each waiting for the one after it", WaitingGroups(kNodes, true), L"w5", L"w6", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountedImport run;
    ASSERT_EQ(run.Run(FileOf(c.blocks).Build()), 1);
    EXPECT_LT(run.Reads(), 20 * kNodes) << "item reads of the scene's and the reader's collections";
    const zq_NODE* node = importcheck::Node(run.scene.get(), c.node);
    ASSERT_NE(node, nullptr);
    if (c.parent) {
      ASSERT_NE(node->m_parent, nullptr);
      EXPECT_EQ(node->m_parent->m_name, c.parent);
    } else {
      EXPECT_EQ(node->m_parent, run.scene.get());
    }
    int reported = 0;
    for (const scenovar::LoggedMessage& m : run.log.messages) reported += m.number == 101;
    EXPECT_EQ(reported, c.reported);
  }
}

TEST(Nodes, ResourceLookupsDoNotWalkTheResources) {
  // Every point set continuation looks its mesh up among the resources: 2000 of them, each
  // found once in the reverse order of their making, and two of one name, of which the first
  // made is the one found (and the one a node naming it shows). A light of a mesh's name is
  // not a mesh.
  constexpr int kMeshes = 2000;
  Chain sets;
  sets.name = "sets";
  auto declare = [&](const std::string& name) {
    meshtest::Decl d;
    d.name = name;
    d.kind = 2;
    d.positions = 1;
    d.faces = 1;
    sets.modifiers.push_back(Block{meshtest::DeclarationType(2), meshtest::DeclarationData(d), {}});
  };
  for (int i = 0; i < kMeshes; ++i) declare("m" + std::to_string(i));
  declare("m7");
  sets.modifiers.push_back(ModelNode("N7", {{""}}, "m7"));
  File f{Header{}};
  f.AddChain(sets);
  LightResource lamp;
  lamp.name = "Lamp";
  f.Add(kLightResource, LightData(lamp));
  PLStep onePoint;
  onePoint.items.assign(1, PLItem{});
  const Bytes payload = WritePointLineSteps(false, 0, {onePoint}, {PLShading{}});
  for (int i = kMeshes - 1; i >= 0; --i)
    f.Add(kPointSetContinuation, PointLineContinuation("m" + std::to_string(i), 0, 1, payload));
  f.Add(kPointSetContinuation, PointLineContinuation("Lamp", 0, 1, payload));

  CountedImport run;
  ASSERT_EQ(run.Run(f.Build()), 1);
  EXPECT_LT(run.Reads(), 20 * kMeshes) << "item reads of the scene's and the reader's collections";
  std::vector<std::wstring> unknown;
  for (const scenovar::LoggedMessage& m : run.log.messages)
    if (m.number == 119) unknown.push_back(m.text);
  EXPECT_EQ(unknown, std::vector<std::wstring>{L"A point or line set continuation names the unknown mesh \"Lamp\"."});
  scenovar::HostNode* n7 = importcheck::Node(run.scene.get(), L"N7");
  ASSERT_NE(n7, nullptr);
  ASSERT_NE(n7->m_object, nullptr);
  ASSERT_EQ(n7->m_object->GetType(), ZQ_T_MESH);
  EXPECT_EQ(static_cast<zq_MESH*>(n7->m_object)->m_positionCount, 1u);
}

TEST(Nodes, CopiesPayForTheirNames) {
  // Eight doubling levels over a leaf of a 5000-character name: unbounded, 256 copies of the
  // leaf. Each costs the import its node and its name.
  const u3dtest::ScopedLimits limits(MemoryOf(1 << 20));
  const std::string leaf(5000, 'n');
  const ImportResult r = u3dtest::Import(FileOf(DoublingChain(8, leaf.size())).Build());
  ASSERT_EQ(r.answer, 1);
  const sImportLimits& l = ImportLimits();
  const uint64_t leafCost = l.nodeCopyBytes + (leaf.size() + 1) * l.nodeCopyNameCharBytes;
  const std::wstring leafName(leaf.begin(), leaf.end());
  int leaves = 0;
  for (int i = 0; i < r.scene->GetNodeCount(); ++i) leaves += r.scene->GetNode(i)->m_name == leafName.c_str();
  EXPECT_GT(leaves, 2) << "copies that fit are made";
  EXPECT_LE(uint64_t(leaves - 1), (1u << 20) / leafCost);
  EXPECT_EQ(CopiesLeftOut(*r.log), 1);
}

TEST(Nodes, RefusedCopyWalksUseUpTheBudget) {
  // X holds 40 children and names the root 300 times more: each copy of X is larger than all
  // the import may take, so each walk over X ends refused, said once.
  const u3dtest::ScopedLimits limits(MemoryOf(64 << 10));
  std::vector<Block> nodes;
  for (int i = 0; i < 40; ++i) nodes.push_back(GroupNode("c" + std::to_string(i), {{"X"}}));
  nodes.push_back(GroupNode("X", std::vector<Parent>(301, Parent{})));
  const ImportResult r = u3dtest::Import(FileOf({ChainBlock("chain", nodes)}).Build());
  ASSERT_EQ(r.answer, 1);
  EXPECT_EQ(r.scene->GetNodeCount(), 41) << "no copy fits";
  EXPECT_EQ(CopiesLeftOut(*r.log), 1);
}

TEST(Nodes, CopyWalkEndsOnALoopInTheHostsLinks) {
  // A scene that holds, before the import, a node Z whose child's sibling link runs back to
  // the child: the walk over Z's subtree, to copy it under a further parent the file gives a
  // node of Z's name, ends with the budget, and nothing is copied.
  const u3dtest::ScopedLimits limits(MemoryOf(64 << 10));
  hostdouble::DirectImport run;
  zq_NODE* z = run.scene->NewNode(nullptr, nullptr, nullptr);
  z->SetName(L"Z");
  zq_NODE* child = z->NewNode(nullptr, nullptr, nullptr);
  child->m_next = child;
  run.afterImport = [&] { child->m_next = nullptr; };
  ASSERT_EQ(run.Run(FileOf({ChainBlock("chain", {GroupNode("Z", {{""}, {""}})})}).Build()), 1);
  EXPECT_EQ(run.scene->GetNodeCount(), 3) << "Z, its child and the file's Z";
  EXPECT_EQ(CopiesLeftOut(run.log), 1);
}

namespace {

// Seeds for the import fuzz target: a small tree that takes every node path (late parent,
// several parents, a loop, a view), and a chain that a writer left loose.
std::vector<std::pair<std::string, Bytes>> Seeds() {
  ViewFields view;
  view.resource = "Cam";
  const File tree = SceneFile({
      GroupNode("Child", {{"Root", Translation16(1, 2, 3)}, {"Other"}}),
      GroupNode("Root", {{""}}),
      GroupNode("Other", {{"Root"}}),
      ModelNode("Box", {{"Child"}}, "BoxMesh", 3),
      LightNode("Lamp", {{"Root"}}, "LampRes"),
      ViewNode("View", {{""}}, view),
      GroupNode("Loop", {{"Loop"}}),
      Subdivision("Box", 1),
  });
  Chain loose;
  loose.name = "loose";
  loose.attributes = 3;
  loose.sphere[3] = 5.0f;
  loose.box[0] = -1.0f;
  loose.box[5] = 2.0f;
  loose.modifiers = {GroupNode("G", {{""}}), Block{kModifierChain, ChainData(Chain{}), {}}, ModelNode("M", {{"G"}}, "")};
  loose.extraCount = 2;
  loose.trailing = 4;
  return {
      {"fuzz/corpus/import/node-tree.u3d", tree.Build()},
      {"fuzz/corpus/import/loose-chain.u3d", File(Header{}).AddChain(loose).Build()},
  };
}

}  // namespace

// With U3D_WRITE_EXAMPLES=1 the seeds are written; otherwise those in the tree are checked.
TEST(Nodes, FuzzSeedsAreTheWritersOwn) {
  const char* write = std::getenv("U3D_WRITE_EXAMPLES");
  for (const auto& [path, bytes] : Seeds()) {
    const std::string full = std::string(U3D_SOURCE_DIR) + "/" + path;
    if (write && std::string(write) == "1") {
      std::ofstream out(full, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      ASSERT_TRUE(out.good()) << full;
      continue;
    }
    std::ifstream in(full, std::ios::binary);
    if (!in) GTEST_SKIP() << full << " is not there";
    const Bytes have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(have, bytes) << path << " differs from what the writer makes (U3D_WRITE_EXAMPLES=1 rewrites it)";
  }
}
