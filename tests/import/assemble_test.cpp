// Scene assembly against host stand-ins that can refuse what the stand-in host never does: a
// node with levels of detail but no parent to hold their group, or a parent that cannot make
// one. The node still shows its mesh, the levels are given up, and no reference is lost.
#include <gtest/gtest.h>

#include <vector>

#include "tests/geometry/meshimport_host.h"
#include "tests/import/reader_fakes.h"

namespace {

class HoldingNode final : public readertest::StubNode<readertest::Fake<zq_NODE, ZQ_T_NODE>> {
 public:
  explicit HoldingNode(const wchar_t* name) { m_name = name; }
  zq_NODE* NewNode(void*, const char*, const char*) override {
    ++newNodes;
    return nullptr;
  }
  bool SetObject(zq_OBJECT* object) override {
    if (object) object->AddRef();
    if (m_object) m_object->Release();
    m_object = object;
    return true;
  }
  zq_OBJECT* GetObjectOfType(zq_TYPE type) override { return m_object && m_object->IsType(type) ? m_object : nullptr; }

  int newNodes = 0;

 protected:
  ~HoldingNode() override {
    if (m_object) m_object->Release();
  }
};

}  // namespace

TEST(SceneAssembly, LevelsOfDetailWithoutAParentToHoldTheirGroupAreGivenUp) {
  for (bool withParent : {false, true}) {
    SCOPED_TRACE(withParent ? "a parent that cannot make the group" : "no parent");
    readertest::Harness h({});
    TQOVAReader& reader = h.Reader();
    auto* parent = new HoldingNode(L"P");
    auto* node = new HoldingNode(L"M");
    if (withParent) node->m_parent = parent;
    auto* record = new sString("mesh");
    record->SetParam(ZQ_T_MESH);
    node->m_resource = record;
    h.scene.m_nodes->Insert(node);

    auto* top = new meshtest::FakeMesh();
    top->SetName(L"mesh");
    top->m_lods = zq_COLLECTION::Create(0, 16);
    std::vector<meshtest::FakeMesh*> levels;
    for (int i = 0; i < 2; ++i) {
      auto* level = new meshtest::FakeMesh();
      level->SetName(L"mesh");
      level->AddRef();  // the test's own, to look at it afterwards
      top->m_lods->Insert(level);
      levels.push_back(level);
    }
    top->AddRef();
    reader.m_resources->Insert(top);

    reader.AssignResourcesToNodes();

    EXPECT_EQ(node->m_resource, nullptr);
    EXPECT_EQ(node->m_object, top);
    EXPECT_EQ(top->RefCount(), 2u);  // the node's and the test's
    EXPECT_EQ(top->m_lods, nullptr);
    for (meshtest::FakeMesh* level : levels) EXPECT_EQ(level->RefCount(), 1u);  // the test's alone
    EXPECT_EQ(parent->newNodes, withParent ? 1 : 0);
    EXPECT_EQ(node->m_name, L"M");  // no group took its name
    EXPECT_EQ(reader.m_resources->Count(), 0);
    EXPECT_EQ(h.context.Count(105) + h.context.Count(106), 0);

    for (meshtest::FakeMesh* level : levels) level->Release();
    top->Release();
    h.scene.m_nodes->DeleteAll();
    node->Release();
    parent->Release();
  }
}
