// Node blocks through the stand-in host: the tree they build (parents, late parents, classes,
// transforms, visibility), what a hostile or careless file cannot do to it (loops, huge parent
// counts), the copies of nodes with several parents, and the cut of names at "##".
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
#include "tests/import/reader_fakes.h"

using namespace u3dfix;
using nlohmann::json;

namespace {

json Import(const std::vector<Block>& blocks, const std::vector<std::string>& options = {}) {
  json doc = ImportThroughTool(SceneFile(blocks).Build(), U3D_PLUGIN_PATH, options);
  EXPECT_TRUE(doc.is_object()) << "the importer printed no scene";
  return doc;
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
  const json doc = Import({
      GroupNode("C1", {{"P"}}),
      ModelNode("C2", {{"P"}}, ""),
      GroupNode("Lost", {{"Nobody"}}),
      GroupNode("P", {{""}}),
  });
  ASSERT_EQ(doc["result"], 1);
  EXPECT_EQ(ParentOf(doc, "C1"), "P");
  EXPECT_EQ(ParentOf(doc, "C2"), "P");
  // A parent that never comes leaves the node at the root, with one warning.
  EXPECT_EQ(ParentOf(doc, "Lost"), "");
  EXPECT_EQ(MessageCount(doc, 101), 1);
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
  }
}

// A host that would take any move: adoption itself must refuse to make a loop.
TEST(Nodes, AdoptionNeverPutsANodeUnderItselfOrItsDescendant) {
  struct Case {
    const char* what;
    bool self;  // the orphan is the adopting node itself, else its ancestor
  } cases[] = {{"itself", true}, {"its descendant", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* a = new readertest::FakeNode(L"A");
    auto* b = new readertest::FakeNode(L"B");
    b->m_parent = a;  // B already lies under A
    a->m_child = b;
    zq_COLLECTION* orphans = zq_COLLECTION::Create(0, 16);
    OrphanPlaces waiting;
    auto* orphan = new sOrphan("B", c.self ? static_cast<void*>(b) : static_cast<void*>(a));
    orphan->isHostNode = true;
    AddOrphan(orphans, waiting, orphan);
    sCommonNode header;
    header.name = new sString("B");
    header.transform.IdentityMatrix();
    header.InitNode(b, orphans, waiting);
    EXPECT_TRUE(a->parents.empty());
    EXPECT_TRUE(b->parents.empty());
    // It keeps waiting, and is reported when the import ends.
    EXPECT_EQ(orphans->Count(), 1);
    EXPECT_EQ(orphans->At(0), orphan);
    EXPECT_EQ(waiting[NameHash(L"B")], std::vector<int>{0});
    delete orphan;
    orphans->DeleteAll();
    orphans->Release();
    a->Release();
    b->Release();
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
                                  GroupNode("Child", {{"Box##1"}})};
  const json off = Import(blocks);
  EXPECT_NE(NodeNamed(off, "Box##1"), nullptr);
  const json on = Import(blocks, {"ParseNonUnique=1"});
  ASSERT_EQ(on["result"], 1);
  std::vector<std::string> names;
  for (const json& n : Nodes(on)) names.push_back(n["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Box", "a#b", "plain", "Child"}));
  // Parents were found by their full names while reading.
  EXPECT_EQ(ParentOf(on, "Child"), "Box");
}

namespace {

using TreeHarness = readertest::HarnessOf<readertest::CountingApi, readertest::TreeScene>;

// Smaller limits for one test, so that a small fixture reaches them: the import may take
// `bytes` whatever the file's size.
struct LimitsFor {
  explicit LimitsFor(uint64_t bytes) {
    ImportLimits().memoryFixed = bytes;
    ImportLimits().memoryPerFileByte = 0;
  }
  ~LimitsFor() { ImportLimits() = saved; }
  sImportLimits saved = ImportLimits();
};

int CopiesLeftOut(const readertest::FakeContext& context) {
  int n = 0;
  for (const readertest::Logged& m : context.messages)
    n += m.text.find(L"Copies of nodes with several parents left out") != std::wstring::npos;
  return n;
}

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
    const wchar_t* parent;  // of that node, after the import
    int reported;           // orphans reported as the reader ends
  } cases[] = {
      {"each naming the one before", ParentChain(kNodes), L"n1999", L"n1998", 0},
      {"each waiting for a parent that never comes", WaitingGroups(kNodes, false), L"w5", nullptr, kNodes},
      {"each waiting for the one after it", WaitingGroups(kNodes, true), L"w5", L"w6", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TreeHarness h(FileOf(c.blocks).Build());
    ASSERT_EQ(h.Read(), 0);
    const int64_t reads = h.scene.nodeReads + h.hostApi.reads;
    EXPECT_LT(reads, 20 * kNodes) << "item reads of the scene's and the reader's collections";
    const zq_NODE* node = nullptr;
    for (int i = 0; i < h.scene.GetNodeCount(); ++i)
      if (h.scene.GetNode(i)->m_name == c.node) node = h.scene.GetNode(i);
    ASSERT_NE(node, nullptr);
    if (c.parent) {
      ASSERT_NE(node->m_parent, nullptr);
      EXPECT_EQ(node->m_parent->m_name, c.parent);
    } else {
      EXPECT_EQ(node->m_parent, &h.scene);
    }
    h.reader.reset();
    EXPECT_EQ(h.context.Count(101), c.reported);
  }
}

TEST(Nodes, ResourceLookupsDoNotWalkTheResources) {
  // Every mesh continuation looks its mesh up among the resources: 2000 of them, each found
  // once, and two of one name, of which the first made is the one found.
  constexpr int kMeshes = 2000;
  TreeHarness h(File(Header{}).Build());
  TQOVAReader& r = h.Reader();
  std::vector<zq_OBJECT*> made;
  for (int i = 0; i < kMeshes; ++i) {
    made.push_back(new readertest::StubMesh((L"m" + std::to_wstring(i)).c_str()));
    r.m_resources->Insert(made.back());
  }
  made.push_back(new readertest::StubMesh(L"m7"));
  r.m_resources->Insert(made.back());
  const int64_t before = h.hostApi.reads;
  for (int i = kMeshes - 1; i >= 0; --i) {
    sString name(("m" + std::to_string(i)).c_str());
    int index = -1;
    ASSERT_EQ(r.GetResourceByNameType(r.m_resources, &name, ZQ_T_MESH, &index), made[size_t(i)]);
    ASSERT_EQ(index, i);
  }
  sString light("m3");
  EXPECT_EQ(r.GetResourceByNameType(r.m_resources, &light, ZQ_T_LIGHT, nullptr), nullptr) << "of another type";
  EXPECT_LT(h.hostApi.reads - before, 10 * kMeshes);
  r.m_resources->DeleteAll();
  for (zq_OBJECT* m : made) m->Release();
}

TEST(Nodes, CopiesPayForTheirNames) {
  // Eight doubling levels over a leaf of a 5000-character name: unbounded, 256 copies of the
  // leaf. Each costs the import its node and its name.
  const LimitsFor limits(1 << 20);
  const std::string leaf(5000, 'n');
  TreeHarness h(FileOf(DoublingChain(8, leaf.size())).Build());
  ASSERT_EQ(h.Read(), 0);
  const sImportLimits& l = ImportLimits();
  const uint64_t leafCost = l.nodeCopyBytes + (leaf.size() + 1) * l.nodeCopyNameCharBytes;
  const int leaves = h.scene.Named(std::wstring(leaf.begin(), leaf.end()).c_str());
  EXPECT_GT(leaves, 2) << "copies that fit are made";
  EXPECT_LE(uint64_t(leaves - 1), (1u << 20) / leafCost);
  EXPECT_EQ(CopiesLeftOut(h.context), 1);
}

TEST(Nodes, RefusedCopyWalksUseUpTheBudget) {
  // X holds 40 children and names the root 300 times more: each copy of X is larger than all
  // the import may take, so each walk over X ends refused. Walking is paid for all the same,
  // and once nothing is left no further walk is tried.
  const LimitsFor limits(64 << 10);
  std::vector<Block> nodes;
  for (int i = 0; i < 40; ++i) nodes.push_back(GroupNode("c" + std::to_string(i), {{"X"}}));
  nodes.push_back(GroupNode("X", std::vector<Parent>(301, Parent{})));
  TreeHarness h(FileOf({ChainBlock("chain", nodes)}).Build());
  ASSERT_EQ(h.Read(), 0);
  EXPECT_EQ(h.scene.GetNodeCount(), 41) << "no copy fits";
  EXPECT_TRUE(h.Reader().m_nodeCopiesSpent) << "the walks used up the budget before the 300th";
  EXPECT_EQ(CopiesLeftOut(h.context), 1);
}

TEST(Nodes, CopyWalkEndsOnALoopInTheHostsLinks) {
  // A host whose sibling links run in a circle: the walk over the subtree ends with the
  // budget, and nothing is copied.
  const LimitsFor limits(64 << 10);
  TreeHarness h(FileOf({}).Build());
  ASSERT_EQ(h.Read(), 0);
  TQOVAReader& r = h.Reader();
  r.m_budget = cImportBudget(ImportLimits().MemoryFor(0));
  zq_NODE* top = h.scene.NewNode(nullptr, nullptr, nullptr);
  zq_NODE* child = top->NewNode(nullptr, nullptr, nullptr);
  child->m_next = child;
  MATRIX3D m(true);
  r.RecursiveCloneTheNode(top, &h.scene, &m);
  EXPECT_EQ(h.scene.GetNodeCount(), 2);
  EXPECT_EQ(CopiesLeftOut(h.context), 1);
  child->m_next = nullptr;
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
