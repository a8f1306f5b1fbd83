// The stand-in host when memory runs out: every operation the plug-in calls answers the
// failure of its interface (null, 0, false) instead of letting an exception out, and a
// failed operation leaves what it touched as it was and nothing behind (the leak checker
// sees every object it let go).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/objects.h"
#include "host/picture.h"
#include "runtime/memstream.h"
#include "tests/fixture/resourcewriter.h"
#include "tests/host/bounds.h"

namespace scenovar {
namespace {

// What the operations work on, made afresh for every try.
struct World {
  HostLog log;
  HostApi api{&log};
  HostContext context{&log, nullptr};
  HostScene* scene = new HostScene(&log);
  zq_NODE* a = nullptr;       // under the scene, with the child b
  zq_NODE* b = nullptr;
  zq_NODE* loose = nullptr;   // outside the scene, with the child looseChild
  zq_NODE* looseChild = nullptr;
  HostMesh* mesh = nullptr;   // one face, two texture layers; a's object
  HostSkin* skin = nullptr;   // over a copy of the mesh; b's object
  HostPicture* picture = nullptr;
  zq_STREAM* png = nullptr;   // a PNG for the picture
  std::vector<uint8_t> pngBytes = u3dfix::MakePNG(4, 4);

  World() {
    a = scene->NewChild();
    a->SetName(L"a");
    a->SetInfo(L"old");
    b = a->NewChild();
    loose = scene->NewChild();
    looseChild = loose->NewChild();
    loose->SetParent(nullptr);
    // The scene's node collection is full: one node more makes it grow.
    while (scene->GetNodeCount() < scene->m_nodes->Limit()) scene->NewChild();
    mesh = static_cast<HostMesh*>(scene->NewObject("zq_mesh"));
    mesh->SetName(L"m");
    mesh->MakePositions(3, 1);
    mesh->MakeFaces(1, 3, 1);
    mesh->m_faces[0].SetPoints(0, 1, 2);
    mesh->MakeTexCoords(0, 3, 1);
    mesh->MakeTexCoords(1, 3, 1);
    mesh->MakeTexFaces(1, 1, 1);
    a->SetObject(mesh);
    b->SetObject(mesh->Copy(0));
    b->m_object->Release();
    skin = static_cast<HostSkin*>(b->AddObject("zq_skin"));
    skin->AddWeight(0, a, 1.0f);
    picture = new HostPicture(&log);
    png = new ZQ_MEMSTREAM(pngBytes.data(), static_cast<int64_t>(pngBytes.size()));
  }
  ~World() {
    png->Release();
    picture->Release();
    mesh->Release();
    scene->Release();
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Every node of the scene is in its collection once, and nothing else is.
  void ExpectSceneIntact() {
    int linked = 0;
    for (zq_NODE* n = scene->m_child; n != nullptr; n = NextInSubtree(n, scene)) {
      ++linked;
      EXPECT_TRUE(CoreOf(n)->inScene);
      EXPECT_NE(scene->m_nodes->IndexOf(n), -1);
    }
    EXPECT_EQ(linked, scene->GetNodeCount());
  }
};

struct Case {
  const char* name;
  // Runs the operation: true when it answered success.
  std::function<bool(World&)> run;
  // After an answer of failure: what the operation touched, as it was.
  std::function<void(World&)> unchanged;
};

const Case kCases[] = {
    {"NewNode", [](World& w) { return w.scene->NewChild() != nullptr; },
     [](World& w) {
       EXPECT_EQ(w.scene->GetNodeCount(), w.scene->m_nodes->Limit());
       w.ExpectSceneIntact();
     }},
    {"NewNode with its camera", [](World& w) { return w.a->NewNode(nullptr, nullptr, "zq_camera") != nullptr; },
     [](World& w) { EXPECT_EQ(w.b->m_next, nullptr); }},
    {"NewObject",
     [](World& w) {
       zq_OBJECT* o = w.scene->NewObject("zq_light");
       if (o != nullptr) o->Release();
       return o != nullptr;
     },
     [](World&) {}},
    {"NewMaterial", [](World& w) { return w.scene->NewMaterial(0) != nullptr; },
     [](World& w) { EXPECT_EQ(w.scene->GetMaterialCount(), 0); }},
    {"SetInfo", [](World& w) { return w.a->SetInfo(L"a text long enough to need the heap"); },
     [](World& w) { EXPECT_EQ(static_cast<HostNode*>(w.a)->Info(), L"old"); }},
    {"SetTransform",
     [](World& w) {
       MATRIX3D m(true);
       return w.a->SetTransform(&m, 0) == 1;
     },
     [](World& w) { EXPECT_EQ(w.a->m_matrix, nullptr); }},
    {"AddController", [](World& w) { return w.a->AddTMController() != nullptr; }, [](World&) {}},
    {"AddObject", [](World& w) { return w.a->AddObject("zq_subd") != nullptr; },
     [](World& w) { EXPECT_EQ(w.a->m_object, w.mesh); }},
    {"SetParent into the scene", [](World& w) { return w.loose->SetParent(w.b); },
     [](World& w) {
       EXPECT_EQ(w.loose->m_parent, nullptr);
       EXPECT_EQ(w.b->m_child, nullptr);
       EXPECT_FALSE(CoreOf(w.looseChild)->inScene);
       w.ExpectSceneIntact();
     }},
    {"SetParent out of the scene", [](World& w) { return w.a->SetParent(w.looseChild); },
     [](World& w) {
       EXPECT_EQ(w.a->m_parent, w.scene);
       EXPECT_TRUE(CoreOf(w.b)->inScene);
       w.ExpectSceneIntact();
     }},
    {"SetParent of a lone node out of the scene", [](World& w) { return w.b->SetParent(w.loose); },
     [](World& w) {
       EXPECT_EQ(w.b->m_parent, w.a);
       EXPECT_TRUE(CoreOf(w.b)->inScene);
       w.ExpectSceneIntact();
     }},
    {"MakeFaces", [](World& w) { return w.mesh->MakeFaces(100, 3, 1) == 1; },
     [](World& w) {
       ASSERT_EQ(w.mesh->m_faceCount, 1u);
       EXPECT_EQ(w.mesh->m_faces[0][2], 2u);  // still pointing into its own indices
       EXPECT_NE(w.mesh->TexFaces(1), nullptr);
     }},
    {"MakeTexCoords", [](World& w) { return w.mesh->MakeTexCoords(1, 50, 1) == 1; },
     [](World& w) { EXPECT_EQ(w.mesh->TexCoords(1)->size(), 3u); }},
    {"mesh Copy",
     [](World& w) {
       zq_OBJECT* c = w.mesh->Copy(0);
       if (c != nullptr) c->Release();
       return c != nullptr;
     },
     [](World&) {}},
    {"skin Copy",
     [](World& w) {
       zq_OBJECT* c = w.skin->Copy(0);
       if (c != nullptr) c->Release();
       return c != nullptr;
     },
     [](World&) {}},
    {"AddWeight",
     [](World& w) {
       // Past the first growth of the weight list.
       for (int i = 0; i < 8; ++i) {
         if (w.skin->AddWeight(1, w.a, 0.5f) != 1) return false;
       }
       return true;
     },
     [](World& w) { EXPECT_LE(w.skin->m_weights.size(), 9u); }},
    {"RotationKey", [](World& w) { return w.b->AddTMController() != nullptr && w.b->AddTMController()->RotationKey(1.0f, 0) != nullptr; },
     [](World&) {}},
    {"GetAnimation", [](World& w) { return w.scene->GetAnimation(L"walk") != nullptr; },
     [](World& w) { EXPECT_TRUE(w.scene->Animations().empty()); }},
    {"Message", [](World& w) { return w.context.Message(nullptr, L"%s: %d", L"a message", 7) != 0; },
     [](World& w) { EXPECT_TRUE(w.log.messages.empty()); }},
    {"WriteSetting", [](World& w) { return w.api.WriteSetting(0, L"Animate\\Type", 1) == 1; },
     [](World& w) { EXPECT_TRUE(w.api.Settings().empty()); }},
    {"ShowMessage",
     [](World& w) {
       w.api.SetShowSink(nullptr);
       return w.api.ShowMessage(L"%hs", "line 1: > - expected") == 1;
     },
     [](World& w) { EXPECT_TRUE(w.log.shown.empty()); }},
    {"CreateStream",
     [](World& w) {
       zq_STREAM* s = w.api.CreateStream(nullptr, 0, 0x303);
       if (s != nullptr) s->Release();
       return s != nullptr;
     },
     [](World&) {}},
    {"CreateCollection",
     [](World& w) {
       zq_COLLECTION* c = w.api.CreateCollection();
       if (c != nullptr) c->Release();
       return c != nullptr;
     },
     [](World&) {}},
    {"picture Load", [](World& w) { return w.picture->Load(w.png, &IID_FT_PNG, nullptr) == 1; },
     [](World& w) { EXPECT_EQ(w.picture->m_pixels, nullptr); }},
};

// Each operation is made to meet a refusal at its first allocation, then at its second, and
// so on until it gets through untouched.
TEST(HostFailures, EveryOperationAnswersFailureWhenItsAllocationFails) {
  for (const Case& c : kCases) {
    bool succeeded = false;
    for (uint64_t k = 0; k < 1000 && !succeeded; ++k) {
      World w;
      testalloc::RefuseAfter(k);
      bool ok = c.run(w);
      testalloc::Allow();
      if (!testalloc::Refused()) {
        EXPECT_TRUE(ok) << c.name;
        succeeded = true;
        break;
      }
      EXPECT_FALSE(ok) << c.name << ", refused after " << k << " allocations";
      if (!ok) c.unchanged(w);
    }
    EXPECT_TRUE(succeeded) << c.name;
  }
}

// The failures are counted without memory and said once there is some again.
TEST(HostFailures, TheLogCountsThemAndNamesTheFirst) {
  World w;
  testalloc::RefuseAfter(0);
  zq_NODE* n = w.a->NewChild();
  bool info = w.b->SetInfo(L"a text long enough to need the heap");
  testalloc::Allow();
  EXPECT_EQ(n, nullptr);
  EXPECT_FALSE(info);
  EXPECT_EQ(w.log.failedCalls, 2u);
  w.log.NoteFailures();
  ASSERT_EQ(w.log.notes.size(), 1u);
  EXPECT_EQ(w.log.notes[0], "2 host operations answered failure; the first, zq_node.NewNode, ran into out of memory");
}

// The guard answers for exceptions of every kind, not only for failed allocations.
TEST(HostFailures, AnyExceptionStopsAtTheGuard) {
  HostLog log;
  HostContext context(&log, nullptr);
  context.OnProgress([](int64_t, int64_t, int) { throw "the progress display broke"; });
  EXPECT_NO_THROW(context.Progress(1, 2, 0));
  EXPECT_EQ(log.failedCalls, 1u);
  EXPECT_STREQ(log.firstFailure, "an exception");
}

}  // namespace
}  // namespace scenovar
