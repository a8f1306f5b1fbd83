#include "runtime/extension.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "runtime/collection.h"

namespace {

class Source : public zq_REFSOURCE {
 public:
  explicit Source(bool* destroyed = nullptr) : destroyed_(destroyed) {}
  void DeleteThis() override {
    if (destroyed_) *destroyed_ = true;
    delete this;
  }
  const char* GetInterfaceName() override { return "test_source"; }
  zq_COLLECTION* Targets() const { return m_targets; }

  // GetParam answers this and, when not 0, stores 2.5 through the value.
  int getAnswer = 0;
  int GetParam(int, zq_PARAMVALUE value, zq_VALUETYPE kind) override {
    if (getAnswer != 0 && kind == ZQ_VT_FLOAT) *reinterpret_cast<float*>(value) = 2.5f;
    return getAnswer;
  }
  std::vector<std::pair<int, zq_VALUETYPE>> sets;
  int SetParam(int id, zq_PARAMVALUE, zq_VALUETYPE kind) override {
    sets.emplace_back(id, kind);
    return id > 0 ? 1 : 0;
  }

 private:
  bool* destroyed_;
};

// Records every message it hears; `react` may answer or act on one.
class Target : public zq_REFTARGET {
 public:
  ~Target() override = default;
  void DeleteThis() override { delete this; }
  const char* GetInterfaceName() override { return "test_target"; }
  unsigned OnNotify(zq_REFSOURCE* source, unsigned message, unsigned) override {
    heard.push_back(message);
    return react ? react(source, message) : 0;
  }
  std::vector<unsigned> heard;
  std::function<unsigned(zq_REFSOURCE*, unsigned)> react;
};

}  // namespace

TEST(Extension, ReferenceCountDestroysAtZero) {
  bool destroyed = false;
  auto* s = new Source(&destroyed);
  EXPECT_EQ(s->RefCount(), 1u);
  EXPECT_EQ(s->AddRef(), 2u);
  EXPECT_EQ(s->Release(), 1u);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(s->Release(), 0u);
  EXPECT_TRUE(destroyed);
}

TEST(Extension, TypeNamesIgnoreCaseAndAskTheBase) {
  auto* s = new Source;
  Target t;
  struct Case {
    const char* name;
    bool source;
    bool target;
  };
  for (Case c : {Case{"ZQ_REFSOURCE", true, false}, Case{"zq_RefTarget", true, true},
                 Case{"zq_extension", true, true}, Case{"zq_stream", false, false}, Case{nullptr, false, false}}) {
    SCOPED_TRACE(c.name ? c.name : "null");
    EXPECT_EQ(s->IsTypeOf(c.name), c.source);
    EXPECT_EQ(t.IsTypeOf(c.name), c.target);
  }
  EXPECT_EQ(s->GetInterfaceVersion(), 0);
  EXPECT_EQ(s->QueryInfo(nullptr, 0), -4);
  EXPECT_EQ(s->Invoke(1, nullptr, nullptr), -4);
  EXPECT_EQ(s->Save(nullptr, nullptr), -4);
  EXPECT_EQ(s->Load(nullptr, nullptr), -4);
  s->Release();
}

TEST(Extension, ParamWrappers) {
  auto* s = new Source;
  EXPECT_EQ(s->GetParamF(5, 7.0f), 7.0f);  // GetParam answered 0: the default
  s->getAnswer = 1;
  EXPECT_EQ(s->GetParamF(5, 7.0f), 2.5f);
  EXPECT_TRUE(s->SetParamF(3, 1.0f));
  EXPECT_FALSE(s->SetParamW(0, L"x"));
  EXPECT_TRUE(s->SetParamC(4, "x"));
  EXPECT_EQ(s->sets, (std::vector<std::pair<int, zq_VALUETYPE>>{
                         {3, ZQ_VT_FLOAT}, {0, ZQ_VT_TEXTW}, {4, ZQ_VT_TEXTA}}));
  s->Release();
}

TEST(Notification, TargetsComeAndGo) {
  auto* s = new Source;
  Target a, b;
  EXPECT_FALSE(s->AddRefTarget(nullptr));
  EXPECT_TRUE(s->AddRefTarget(&a));
  EXPECT_FALSE(s->AddRefTarget(&a));
  EXPECT_TRUE(s->AddRefTarget(&b));
  EXPECT_EQ(a.heard, (std::vector<unsigned>{ZQ_NOTIFY_ADDED}));

  EXPECT_TRUE(s->Notify(7, 0));
  EXPECT_TRUE(s->RemoveRefTarget(&a));
  EXPECT_FALSE(s->RemoveRefTarget(&a));
  EXPECT_EQ(a.heard, (std::vector<unsigned>{ZQ_NOTIFY_ADDED, 7, ZQ_NOTIFY_REMOVED}));

  // A target answering with the drop bit is removed and hears so; the last one takes the
  // list with it.
  b.react = [](zq_REFSOURCE*, unsigned m) { return m == 9 ? ZQ_NOTIFY_DROP : 0u; };
  EXPECT_TRUE(s->Notify(9, 0));
  EXPECT_EQ(b.heard, (std::vector<unsigned>{ZQ_NOTIFY_ADDED, 7, 9, ZQ_NOTIFY_REMOVED}));
  EXPECT_EQ(s->Targets(), nullptr);
  EXPECT_FALSE(s->Notify(9, 0));
  s->Release();
}

TEST(Notification, DestroyedSourceTellsEveryTarget) {
  auto* s = new Source;
  Target a, b;
  s->AddRefTarget(&a);
  s->AddRefTarget(&b);
  // One asks to be dropped on the way: it still hears of its removal.
  a.react = [](zq_REFSOURCE*, unsigned m) { return m == ZQ_NOTIFY_DESTROYED ? ZQ_NOTIFY_DROP : 0u; };
  s->Release();
  EXPECT_EQ(a.heard, (std::vector<unsigned>{ZQ_NOTIFY_ADDED, ZQ_NOTIFY_DESTROYED, ZQ_NOTIFY_REMOVED}));
  EXPECT_EQ(b.heard, (std::vector<unsigned>{ZQ_NOTIFY_ADDED, ZQ_NOTIFY_DESTROYED}));
}

// Targets that change the list while they are told: removed targets are not told any more
// (one of them is destroyed by the target that removes it), and no neighbour is dropped.
TEST(Notification, SurvivesTargetsThatChangeTheListDuringNotify) {
  auto* s = new Source;
  auto* doomed = new Target;
  Target selfRemover, remover, last;
  Target* self = &selfRemover;
  selfRemover.react = [self](zq_REFSOURCE* src, unsigned m) {
    if (m == 7) src->RemoveRefTarget(self);
    return 0u;
  };
  remover.react = [doomed](zq_REFSOURCE* src, unsigned m) {
    if (m == 7) {
      src->RemoveRefTarget(doomed);
      doomed->Release();
    }
    return 0u;
  };
  for (Target* t : {&selfRemover, &remover, doomed, &last}) s->AddRefTarget(t);
  EXPECT_TRUE(s->Notify(7, 0));
  EXPECT_EQ(selfRemover.heard, (std::vector<unsigned>{ZQ_NOTIFY_ADDED, 7, ZQ_NOTIFY_REMOVED}));
  EXPECT_EQ(last.heard, (std::vector<unsigned>{ZQ_NOTIFY_ADDED, 7}));
  ASSERT_NE(s->Targets(), nullptr);
  EXPECT_EQ(s->Targets()->Count(), 2);

  // A target that, on hearing of its own removal, removes the one before it: the list keeps
  // exactly the third.
  Target x, y, z;
  auto* s2 = new Source;
  for (Target* t : {&x, &y, &z}) s2->AddRefTarget(t);
  Target* px = &x;
  y.react = [px](zq_REFSOURCE* src, unsigned m) {
    if (m == ZQ_NOTIFY_REMOVED) src->RemoveRefTarget(px);
    return 0u;
  };
  EXPECT_TRUE(s2->RemoveRefTarget(&y));
  ASSERT_NE(s2->Targets(), nullptr);
  ASSERT_EQ(s2->Targets()->Count(), 1);
  EXPECT_EQ(s2->Targets()->_At(0), &z);
  s2->Release();
  s->Release();
}
