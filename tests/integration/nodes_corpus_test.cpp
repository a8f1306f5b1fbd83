// The node trees of real files through the real plug-in and the stand-in host, held to a walk
// of the same files made here independently of the reader; and a file whose nodes with
// several parents would copy without end.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "import/limits.h"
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

// Just enough of the format to list the node blocks of a well-formed file.
class Walker {
 public:
  explicit Walker(const Bytes& b) : m_b(b) {}

  std::vector<FileNode> Nodes() {
    std::vector<FileNode> nodes;
    size_t at = 0;
    while (at + 12 <= m_b.size()) {
      const uint32_t type = U32(at), data = U32(at + 4), meta = U32(at + 8);
      if (type == kModifierChain) Chain(at + 12, nodes);
      at += 12 + Round4(data) + Round4(meta);
    }
    return nodes;
  }

 private:
  static size_t Round4(size_t v) { return (v + 3) & ~size_t(3); }
  uint32_t U32(size_t at) const {
    uint32_t v = 0;
    if (at + 4 <= m_b.size()) std::memcpy(&v, &m_b[at], 4);
    return v;
  }
  std::string Str(size_t& at) const {
    const size_t n = m_b[at] | m_b[at + 1] << 8;
    std::string s(m_b.begin() + at + 2, m_b.begin() + at + 2 + n);
    at += 2 + n;
    return s;
  }
  void Chain(size_t start, std::vector<FileNode>& nodes) const {
    size_t at = start;
    Str(at);
    const uint32_t attributes = U32(at + 4);
    at += 8 + (attributes & 1 ? 16 : 0) + (attributes & 2 ? 24 : 0);
    at = start + Round4(at - start);
    const uint32_t count = U32(at);
    at += 4;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t type = U32(at), data = U32(at + 4), meta = U32(at + 8);
      size_t p = at + 12;
      if (type >= kGroupNode && type <= kViewNode) {
        FileNode n;
        n.kind = Kind(type - kGroupNode);
        n.name = Str(p);
        n.parentCount = U32(p);
        p += 4;
        for (uint32_t k = 0; k < n.parentCount; ++k) {
          const std::string parent = Str(p);
          if (k == 0) {
            n.parent = parent;
            std::memcpy(n.matrix, &m_b[p], 64);
          }
          p += 64;
        }
        nodes.push_back(n);
      }
      at += 12 + Round4(data) + Round4(meta);
    }
  }
  const Bytes& m_b;
};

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
    const std::vector<FileNode> want = Walker(bytes).Nodes();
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
