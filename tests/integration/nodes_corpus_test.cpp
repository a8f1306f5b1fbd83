// The node trees of real files through the real plug-in and the stand-in host, held to a walk
// of the same files made here independently of the reader; and a file whose nodes with
// several parents would copy without end.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "import/limits.h"
#include "tests/fixture/blockwalk.h"
#include "tests/harness/loaded.h"
#include "tests/fixture/nodewriter.h"

using namespace u3dfix;

namespace {

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

enum Kind { kGroup, kModel, kLight, kView };

struct FileNode {
  Kind kind;
  std::string name;
  uint32_t parentCount = 0;
  std::string parent;  // the first parent; "" for the root
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// The node blocks of a well-formed file, in file order.
std::vector<FileNode> NodesOf(const Bytes& b) {
  std::vector<FileNode> nodes;
  for (const FramedBlock& block : WalkBlocks(b)) {
    if (block.type != kModifierChain) continue;
    for (const FramedBlock& m : ChainModifiers(block)) {
      if (m.type < kGroupNode || m.type > kViewNode) continue;
      FieldReader r(m.data);
      FileNode n;
      n.kind = Kind(m.type - kGroupNode);
      n.name = r.Str();
      n.parentCount = r.U32();
      for (uint32_t k = 0; k < n.parentCount; ++k) {
        const std::string parent = r.Str();
        float matrix[16];
        for (float& v : matrix) v = r.F32();
        if (k == 0) {
          n.parent = parent;
          std::copy(std::begin(matrix), std::end(matrix), n.matrix);
        }
      }
      nodes.push_back(n);
    }
  }
  return nodes;
}

class NodesCorpus : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.Loaded()); }
  u3dtest::LoadedHost host;
};

std::string Utf8(const zq_STRING& s) { return scenovar::ToUtf8(s.GetBuffer()); }

}  // namespace

TEST_F(NodesCorpus, RealFilesShowTheirWholeNodeTrees) {
  struct Case {
    const char* file;
    int groups, models, lights, views;
  } cases[] = {{"haru-animal.u3d", 0, 2, 0, 0}, {"aspose-Ring.u3d", 28, 22, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(U3D_CORPUS_DIR) + "/" + c.file;
    const Bytes bytes = ReadAll(path);
    if (bytes.empty()) GTEST_SKIP() << path << " is not there";
    const std::vector<FileNode> want = NodesOf(bytes);
    int counts[4] = {0, 0, 0, 0};
    for (const FileNode& n : want) ++counts[n.kind];
    ASSERT_EQ(counts[kGroup], c.groups);
    ASSERT_EQ(counts[kModel], c.models);
    ASSERT_EQ(counts[kLight], c.lights);
    ASSERT_EQ(counts[kView], c.views);

    scenovar::ImportResult r = host.ImportFile(path);
    ASSERT_EQ(r.answer, 1) << r.error;
    ASSERT_TRUE(r.scene);
    scenovar::HostScene* scene = r.scene.get();
    std::map<std::string, zq_NODE*> byName;
    for (int i = 0; i < scene->GetNodeCount(); ++i) byName.emplace(Utf8(scene->GetNode(i)->m_name), scene->GetNode(i));
    // These files name every node once and give each one parent: nothing is copied.
    EXPECT_EQ(scene->GetNodeCount(), int(want.size()));
    for (const FileNode& n : want) {
      SCOPED_TRACE(n.name);
      ASSERT_EQ(n.parentCount, 1u);
      auto it = byName.find(n.name);
      ASSERT_NE(it, byName.end());
      zq_NODE* node = it->second;
      const bool atRoot = node->m_parent == nullptr || node->m_parent == static_cast<zq_NODE*>(scene);
      EXPECT_EQ(atRoot ? std::string() : Utf8(node->m_parent->m_name), n.parent);
      scenovar::NodeCore* core = scenovar::CoreOf(node);
      ASSERT_NE(core, nullptr);
      EXPECT_EQ(core->nodeClass, n.kind == kView ? "zq_camera" : "zq_node");
      if (n.kind == kView) {
        EXPECT_NE(node->GetObjectOfType(ZQ_T_CAMERA), nullptr);
      }
      // An object bound to a model or light node is of the kind the node asks for.
      if (node->m_object && n.kind == kModel) { EXPECT_NE(node->GetObjectOfType(ZQ_T_MESH), nullptr); }
      if (node->m_object && n.kind == kLight) { EXPECT_EQ(node->m_object->GetType(), ZQ_T_LIGHT); }
      for (int k = 0; k < 16; ++k) {
        const double have = node->m_matrix ? node->m_matrix->m[k / 4][k % 4] : (k % 5 == 0 ? 1.0 : 0.0);
        EXPECT_EQ(have, double(n.matrix[k])) << "value " << k;
      }
    }
  }
}

TEST_F(NodesCorpus, CopiesOfCopiesStopAtTheirBound) {
  // Each level names the level above three times, so that every record doubles the copies
  // the ones before it made: unbounded, this would be 2^40 nodes.
  std::vector<Block> blocks{GroupNode("L0", {{""}})};
  for (int i = 1; i <= 40; ++i) {
    const std::string up = "L" + std::to_string(i - 1);
    blocks.push_back(GroupNode("L" + std::to_string(i), {{up}, {up}, {up}}));
  }
  const Bytes file = SceneFile(blocks).Build();
  scenovar::ImportResult r = host.Import(file, "doubling.u3d");
  ASSERT_EQ(r.answer, 1);
  EXPECT_GT(r.scene->GetNodeCount(), 41);
  // Each copy pays at least a node's share of what the import may take.
  const sImportLimits& limits = ImportLimits();
  EXPECT_LE(uint64_t(r.scene->GetNodeCount()), limits.MemoryFor(file.size()) / limits.nodeCopyBytes + 41);
  int refused = 0;
  for (const scenovar::LoggedMessage& m : r.log->messages)
    refused += m.text.find(L"Copies of nodes with several parents left out") != std::wstring::npos;
  EXPECT_EQ(refused, 1);
}
