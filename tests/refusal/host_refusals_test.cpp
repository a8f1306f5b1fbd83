// What the reader does when the host cannot make what it asks for: the node of a node block, or
// the group that holds a mesh's levels of detail. The stand-in host answers a make operation
// with null when the memory is not there; doubles built on the host's context and API object
// refuse the one allocation that follows a call the reader makes right before the operation.
#include <gtest/gtest.h>

#include <cstring>

#include "host/services.h"
#include "tests/fixture/clodwriter.h"
#include "tests/fixture/nodewriter.h"
#include "tests/host/bounds.h"
#include "tests/import/host_doubles.h"
#include "tests/import/import_checks.h"
#include "tests/import/mesh_files.h"

using namespace u3dfix;

namespace {

// Whether the first host call that failed in the import was the host's NewNode.
bool NewNodeRefused(const scenovar::HostLog& log) {
  return log.firstFailedCall != nullptr && std::strcmp(log.firstFailedCall, "NewNode") == 0;
}

// The host's context, but the allocation after a message of host text `text` is refused.
class RefuseAfterMessage final : public hostdouble::ContextWrapper {
 public:
  RefuseAfterMessage(scenovar::HostLog* log, int text) : ContextWrapper(log, nullptr), m_text(scenovar::HostText(text)) {}
  ~RefuseAfterMessage() override { testalloc::Allow(); }

 private:
  void AfterMessage(const wchar_t* format) override {
    if (format == m_text) testalloc::RefuseOneAfter(0);
  }
  const wchar_t* m_text;
};

}  // namespace

TEST(HostRefusals, NodeTheHostCannotMakeLeavesNoOrphanAndNoCopy) {
  // X waits for a parent that never comes and has a further parent, the root. Its data ends
  // inside the last value of its last transform: that read past the end is said (host text
  // 123) right before X's node is asked for, and the host cannot make it.
  Fields x;
  x.Str("X").U32(2).Str("Nobody");
  for (int k = 0; k < 16; ++k) x.F32(k % 5 == 0 ? 1.0f : 0.0f);
  x.Str("");
  for (int k = 0; k < 15; ++k) x.F32(k % 5 == 0 ? 1.0f : 0.0f);
  const Bytes file = FileOf({ChainBlock("c", {Block{kGroupNode, x, {}}})}).Build();

  hostdouble::DirectImport run;
  RefuseAfterMessage context(&run.log, 123);
  ASSERT_EQ(run.Run(file, &context), 1);
  ASSERT_TRUE(NewNodeRefused(run.log)) << "the refusal did not reach the host's NewNode";
  EXPECT_EQ(run.scene->GetNodeCount(), 0);
  // No orphan is left pointing at the block's header; the copy of a node that is not there is
  // said, and nothing is copied.
  std::vector<std::wstring> texts;
  for (const scenovar::LoggedMessage& m : run.log.messages)
    if (m.number == 101 || m.number == 108) texts.push_back(m.text);
  EXPECT_EQ(texts, std::vector<std::wstring>{L"The node \"X\" has several parents but is not in the scene; it was not "
                                             L"copied."});
  EXPECT_EQ(run.log.status, (std::vector<std::wstring>{L"Reading U3D blocks...", L"",
                                                       L"Copying nodes with several parents...", L""}));
  ASSERT_FALSE(run.log.progress.empty());
  EXPECT_EQ(run.log.progress.back().done, 0);
  EXPECT_EQ(run.log.progress.back().total, 1);
}

namespace {

// A collection whose first insert is followed by a refused allocation.
class RefusingCollection final : public zq_COLLECTION {
 public:
  RefusingCollection() : zq_COLLECTION(16, 16) {}
  int Insert(void* item) override {
    const int place = zq_COLLECTION::Insert(item);
    if (!m_inserted) testalloc::RefuseOneAfter(0);
    m_inserted = true;
    return place;
  }

 private:
  bool m_inserted = false;
};

// The host's API object, but the first collection made after `armed` is set is a refusing one.
struct RefusingApi final : hostdouble::ApiWrapper {
  RefusingApi() : ApiWrapper(u3dtest::InProcessHost().Api()) {}
  zq_COLLECTION* CreateCollection() override {
    if (!armed) return ApiWrapper::CreateCollection();
    armed = false;
    return new RefusingCollection();
  }
  bool armed = false;
};

// The host's context, but the end of the block loop (progress at the file's end) arms the API.
class ArmAtTheEnd final : public hostdouble::ContextWrapper {
 public:
  ArmAtTheEnd(scenovar::HostLog* log, const scenovar::OptionStore* options, RefusingApi* api)
      : ContextWrapper(log, options), m_api(api) {}
  ~ArmAtTheEnd() override { testalloc::Allow(); }
  void Progress(int64_t done, int64_t total, int kind) override {
    ContextWrapper::Progress(done, total, kind);
    if (done == total) m_api->armed = true;
  }

 private:
  RefusingApi* m_api;
};

}  // namespace

TEST(HostRefusals, LevelsOfDetailWithoutAGroupAreGivenUp) {
  // A strip of 15 positions whose base mesh has 3, shown with one lower level by M, whose
  // parent P cannot make the group that would hold the levels. Scene assembly keeps the
  // resources it binds in a collection of the host's making, the first one it makes; right
  // after M's mesh goes in, M's group is asked for.
  const ClodStrip strip = MakeClodStrip(12);
  meshtest::Decl decl = meshtest::DeclFor(strip.base);
  decl.positions = decl.maxResolution = 15;
  decl.faces = 13;
  File f = meshtest::FileWith({decl});
  f.Add(kCLODBaseMesh, meshtest::BaseBlock("mesh", WriteClodBaseMesh(strip.base)));
  f.Add(kCLODProgressiveMesh, meshtest::ProgressiveBlock("mesh", 3, 15).Raw(WriteClodUpdates(3, strip.updates, true)));
  f.Add(ChainBlock("nodes", {GroupNode("P", {{""}}), ModelNode("N1", {{""}}, "none"), ModelNode("M", {{"P"}}, "mesh")}));
  const Bytes file = f.Build();

  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "the group refused" : "the group made");
    hostdouble::DirectImport run;
    run.options.Set(IID_FT_QOVAR, "LOD", 1);
    run.options.Set(IID_FT_QOVAR, "LODMinVertices", 15);
    RefusingApi refusing;
    hostdouble::ApiInUse inUse(&refusing);
    ArmAtTheEnd context(&run.log, &run.options, &refusing);
    ASSERT_EQ(run.Run(file, refuse ? static_cast<zq_CONTEXT*>(&context) : nullptr), 1);
    int unknownResources = 0;
    for (const scenovar::LoggedMessage& m : run.log.messages) unknownResources += m.number == 105 || m.number == 106;
    EXPECT_EQ(unknownResources, 1) << "N1's";
    scenovar::HostNode* m = importcheck::Node(run.scene.get(), L"M");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->m_parent, nullptr);
    EXPECT_EQ(m->m_parent->m_name, L"P");
    if (!refuse) {
      // The group takes M's name and place and holds the node of the mesh and one of its
      // lower level, each named for the mesh.
      EXPECT_FALSE(NewNodeRefused(run.log));
      EXPECT_EQ(scenovar::CoreOf(m)->nodeClass, "zq_lod");
      int levels = 0;
      for (zq_NODE* c = m->m_child; c != nullptr; c = c->m_next) {
        EXPECT_EQ(c->m_name, L"mesh");
        levels += c->m_object != nullptr && c->m_object->GetType() == ZQ_T_MESH;
      }
      EXPECT_EQ(levels, 2);
      continue;
    }
    // M keeps its name and shows the top level alone; the lower level is given up, and no
    // reference to any level is lost (the sanitizer's leak check sees the rest).
    ASSERT_TRUE(NewNodeRefused(run.log)) << "the refusal did not reach the host's NewNode";
    EXPECT_EQ(scenovar::CoreOf(m)->nodeClass, "zq_node");
    EXPECT_EQ(m->m_child, nullptr);
    ASSERT_NE(m->m_object, nullptr);
    ASSERT_EQ(m->m_object->GetType(), ZQ_T_MESH);
    auto* mesh = static_cast<zq_MESH*>(m->m_object);
    EXPECT_EQ(mesh->m_positionCount, 15u);
    EXPECT_EQ(mesh->m_lods, nullptr);
    EXPECT_EQ(mesh->RefCount(), 1u) << "the node's reference alone";
    EXPECT_EQ(run.scene->GetNodeCount(), 3);
  }
}
