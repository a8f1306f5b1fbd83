// Motion resources, animation modifiers and the binding of motions to nodes: key frames from
// plain values and coded differences, track indexes and names, counts that the block cannot
// hold, streams that end early; the entries and the loop setting; controller keys, host
// animations, bones, local transforms and static controllers. Every motion is seen in the
// keys of the controllers of the nodes that play it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "math/decompose.h"
#include "tests/fixture/motionwriter.h"
#include "tests/fixture/nodewriter.h"
#include "tests/import/import_checks.h"
#include "tests/import/mesh_files.h"
#include "tests/import/scene_lookup.h"

using namespace u3dfix;
using restest::ImportResult;
using restest::Xyz;
using scenovar::HostController;
using scenovar::HostTrack;

namespace {

PlainFrame Plain(float time, std::array<float, 3> d = {0, 0, 0}, std::array<float, 4> r = {1, 0, 0, 0},
                 std::array<float, 3> s = {1, 1, 1}) {
  return PlainFrame{time, d, r, s};
}

MotionTrack TrackOf(std::vector<PlainFrame> plain, std::vector<DeltaFrame> deltas = {}) {
  MotionTrack t;
  t.name = "track";
  t.plain = std::move(plain);
  t.deltas = std::move(deltas);
  return t;
}

// A step of one time unit and nothing else.
DeltaFrame Step() {
  DeltaFrame d;
  d.time = 1;
  return d;
}

MotionEntry Entry(const std::string& motion, uint32_t attributes = 0) { return MotionEntry{motion, attributes}; }

// A group node whose animation modifier (named like it) lists these motions.
Chain Player(const std::string& node, const std::vector<MotionEntry>& motions, const Parent& parent = Parent{}) {
  AnimationModifier a;
  a.name = node;
  a.motions = motions;
  Chain c;
  c.name = node;
  c.modifiers = {GroupNode(node, {parent}), Animation(a)};
  return c;
}

// A model node "Hero" whose mesh has a skeleton of `bones` bones in a row, b0 first, each
// placed where its parent is (no length, no displacement, no turn): a bone's keys are then
// the key frames as they stand. The node's animation modifier lists these motions.
File SkeletonFile(const std::vector<MotionEntry>& motions, uint32_t bones = 3) {
  meshtest::Decl d;
  d.name = "HeroMesh";
  d.positions = 4;
  d.maxResolution = 4;
  for (uint32_t i = 0; i < bones; ++i) {
    meshtest::Bone b{"b" + std::to_string(i), i ? "b" + std::to_string(i - 1) : ""};
    b.length = 0.0f;
    d.bones.push_back(b);
  }
  AnimationModifier a;
  a.name = "Hero";
  a.motions = motions;
  Chain hero;
  hero.name = "Hero";
  hero.modifiers = {ModelNode("Hero", {Parent{}}, "HeroMesh"), Animation(a)};
  Chain mesh;
  mesh.name = "HeroMesh";
  mesh.chainType = 1;
  mesh.modifiers = {Block{kCLODMeshDeclaration, meshtest::DeclarationData(d), {}}};
  File f(Header{});
  f.AddChain(hero).AddChain(mesh);
  return f;
}

const HostController* ControllerOf(zq_NODE* n) {
  const scenovar::NodeCore* core = n ? scenovar::CoreOf(n) : nullptr;
  return core ? core->controller : nullptr;
}
const HostController* ControllerOf(const ImportResult& r, const wchar_t* node) {
  return ControllerOf(restest::NodeNamed(r, node));
}

// The controller's track of the animation of that name (null: its own track), or null.
const HostTrack* TrackIn(const HostController* c, const wchar_t* animation = nullptr) {
  for (size_t i = 0; c && i < c->Tracks().size(); ++i) {
    const HostTrack* t = c->Tracks()[i].get();
    if (animation ? t->animation && t->animation->name == animation : i == 0) return t;
  }
  return nullptr;
}
// The track the node of that name plays the animation in (null: its own track), or null.
const HostTrack* Played(const ImportResult& r, const wchar_t* node, const wchar_t* animation = nullptr) {
  return TrackIn(ControllerOf(r, node), animation);
}

// One key of each kind at one time, as the host holds them.
struct Key {
  float time;
  std::array<float, 3> position;
  QUAT rotation;
  std::array<float, 3> scale;
};

// The keys of a track by time; a time that lacks a key of some kind fails the test.
std::vector<Key> Keys(const HostTrack* t) {
  std::vector<Key> out;
  if (!t) return out;
  EXPECT_EQ(t->rotation.size(), t->position.size());
  EXPECT_EQ(t->scale.size(), t->position.size());
  for (const auto& [time, p] : t->position) {
    const auto r = t->rotation.find(time);
    const auto s = t->scale.find(time);
    if (r == t->rotation.end() || s == t->scale.end()) {
      ADD_FAILURE() << "no rotation or scale key at " << time;
      continue;
    }
    out.push_back({time, Xyz(p->m_point), r->second->m_quat, Xyz(s->second->m_point)});
  }
  return out;
}

size_t KeyCount(const HostTrack* t) { return t ? t->position.size() : 0; }

void ExpectNear(const std::array<float, 3>& got, const std::array<float, 3>& want, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << what << " [" << i << "]";
}

// The same rotation: equal up to rounding, and up to the sign of the whole quaternion, which
// the host gets back from the node's transform with the turn.
void ExpectRotation(const QUAT& got, QUAT want, const char* what) {
  if (got.w * want.w + got.x * want.x + got.y * want.y + got.z * want.z < 0)
    want = QUAT(-want.w, -want.x, -want.y, -want.z);
  EXPECT_NEAR(got.w, want.w, 1e-5) << what;
  EXPECT_NEAR(got.x, want.x, 1e-5) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5) << what;
}

QUAT Inverse(QUAT q) {
  q.Invert();
  return q;
}

// A node plays a key frame's rotation inverted.
void ExpectFrameRotation(const QUAT& key, const QUAT& frame, const char* what) { ExpectRotation(key, Inverse(frame), what); }

}  // namespace

// --- motion resources --------------------------------------------------------------------

TEST(MotionResource, KeyFramesFollowPlainValuesAndDifferences) {
  MotionResource m;
  m.name = "Walk";
  m.timeQuant = 0.5f;
  m.rotationQuant = 0.25f;
  MotionTrack t = TrackOf({Plain(0.0f, {1, 2, 3}), Plain(2.0f, {7, 8, 9}, {0, 1, 0, 0}, {2, 2, 2})});
  t.displacementQuant = 0.125f;
  t.scaleQuant = 0.5f;
  DeltaFrame d;
  d.time = 1;                      // +0.5
  d.displacementSign = 0x2;        // y negated
  d.displacement = {8, 8, 0};      // +1, -1, 0
  d.scaleSign = 0x1;               // x negated
  d.scale = {1, 2, 0};             // -0.5, +1, 0
  t.deltas = {d};
  m.tracks = {t};

  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw" : "coded");
    m.noCompression = raw;
    Header header;
    header.profile = raw ? 4 : 0;
    const ImportResult r = u3dtest::Import(File(header).AddChain(Player("Hero", {Entry("Walk")})).Add(kMotionResource, MotionData(m)).Build());
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.log->messages.empty());
    // One track: the node named like the modifier plays it in its own track.
    const std::vector<Key> k = Keys(Played(r, L"Hero"));
    ASSERT_EQ(k.size(), 3u);
    EXPECT_EQ(k[0].time, 0.0f);
    EXPECT_EQ(k[0].position, (std::array<float, 3>{1, 2, 3}));
    ExpectNear(k[0].scale, {1, 1, 1}, "first scale");
    ExpectFrameRotation(k[0].rotation, QUAT(1, 0, 0, 0), "first rotation");
    EXPECT_EQ(k[1].time, 0.5f);
    EXPECT_EQ(k[1].position, (std::array<float, 3>{2, 1, 3}));
    ExpectNear(k[1].scale, {0.5f, 2, 1}, "second scale");
    ExpectFrameRotation(k[1].rotation, QUAT(1, 0, 0, 0), "a zero rotation step");
    EXPECT_EQ(k[2].time, 2.0f);
    EXPECT_EQ(k[2].position, (std::array<float, 3>{7, 8, 9}));
    ExpectNear(k[2].scale, {2, 2, 2}, "last scale");
    ExpectFrameRotation(k[2].rotation, QUAT(0, 1, 0, 0), "last rotation, read w first");
  }
}

TEST(MotionResource, RotationDifferencesAreLimitedSignedAndComposed) {
  const float half = static_cast<float>(std::sqrt(std::fabs(1.0 - 0.375 * 0.375 - 0.25)));
  const struct {
    float rq;
    uint8_t sign;
    std::array<uint32_t, 3> q;
    float w, x, y, z;
  } cases[] = {
      // x = 1.25 is limited to 1, so w = 0.
      {0.25f, 0x00, {5, 0, 0}, 0.0f, 1.0f, 0.0f, 0.0f},
      // Each component 0.5, w = sqrt(1 - 0.75); each sign bit negates its own component.
      {0.5f, 0x00, {1, 1, 1}, 0.5f, 0.5f, 0.5f, 0.5f},
      {0.5f, 0x01, {1, 1, 1}, -0.5f, 0.5f, 0.5f, 0.5f},
      {0.5f, 0x02, {1, 1, 1}, 0.5f, -0.5f, 0.5f, 0.5f},
      {0.5f, 0x04, {1, 1, 1}, 0.5f, 0.5f, -0.5f, 0.5f},
      {0.5f, 0x08, {1, 1, 1}, 0.5f, 0.5f, 0.5f, -0.5f},
      {0.5f, 0x0F, {1, 1, 1}, -0.5f, -0.5f, -0.5f, -0.5f},
      {0.125f, 0x02, {3, 4, 0}, half, -0.375f, 0.5f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "sign " << int(c.sign) << ", x " << c.q[0]);
    MotionResource m;
    m.name = "Turn";
    m.rotationQuant = c.rq;
    DeltaFrame d = Step();
    d.rotationSign = c.sign;
    d.rotation = c.q;
    m.tracks = {TrackOf({Plain(0), Plain(3)}, {d})};
    const ImportResult r = u3dtest::Import(File(Header{}).AddChain(Player("Hero", {Entry("Turn")})).Add(kMotionResource, MotionData(m)).Build());
    const std::vector<Key> k = Keys(Played(r, L"Hero"));
    ASSERT_EQ(k.size(), 3u);
    // The first frame is the identity, so the step shows as it is.
    ExpectFrameRotation(k[1].rotation, QUAT(c.w, c.x, c.y, c.z), "rotation step");
  }

  // Steps compose onto the running rotation from the right.
  MotionResource m;
  m.name = "Turn";
  m.rotationQuant = 0.5f;
  DeltaFrame aboutX = Step(), aboutY = Step();
  aboutX.rotation = {1, 0, 0};
  aboutY.rotation = {0, 1, 0};
  m.tracks = {TrackOf({Plain(0), Plain(3)}, {aboutX, aboutY})};
  const ImportResult r = u3dtest::Import(File(Header{}).AddChain(Player("Hero", {Entry("Turn")})).Add(kMotionResource, MotionData(m)).Build());
  const std::vector<Key> k = Keys(Played(r, L"Hero"));
  ASSERT_EQ(k.size(), 4u);
  const float w = static_cast<float>(std::sqrt(0.75));
  ExpectFrameRotation(k[2].rotation, QUAT(w, 0.5f, 0, 0) * QUAT(w, 0, 0.5f, 0), "running times step, not step times running");
}

TEST(MotionResource, TracksShareTheNameAndNumberFromZeroWhenSeveral) {
  // One track is the node's own; several are the bones' by their index, and the node plays
  // none of them.
  const struct {
    std::string name;
    int tracks;
  } cases[] = {{"Walk", 1}, {"Walk", 3}, {"", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.name << "\", " << c.tracks << " tracks");
    MotionResource m;
    m.name = c.name;
    // One frame per track: it is both the first and the last, read as plain values.
    for (int t = 0; t < c.tracks; ++t) m.tracks.push_back(TrackOf({Plain(float(t), {float(t), 0, 0})}));
    const ImportResult r = u3dtest::Import(SkeletonFile({Entry(c.name)}).Add(kMotionResource, MotionData(m)).Build());
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.log->messages.empty());
    if (c.tracks == 1) {
      const std::vector<Key> k = Keys(Played(r, L"Hero"));
      ASSERT_EQ(k.size(), 1u);
      EXPECT_EQ(k[0].time, 0.0f);
      for (const wchar_t* bone : {L"b0", L"b1", L"b2"}) EXPECT_EQ(KeyCount(Played(r, bone)), 0u);
      continue;
    }
    EXPECT_EQ(KeyCount(Played(r, L"Hero")), 0u);
    for (int t = 0; t < 3; ++t) {
      const std::vector<Key> k = Keys(Played(r, (L"b" + std::to_wstring(t)).c_str()));
      ASSERT_EQ(k.size(), t < c.tracks ? 1u : 0u) << "bone " << t;
      if (k.empty()) continue;
      EXPECT_EQ(k[0].time, float(t));
      EXPECT_EQ(k[0].position[0], float(t));
    }
  }
}

TEST(MotionResource, CountsTheBlockCannotHoldStopAtTheEndOfTheStream) {
  // Each case would ask for far more records or key frames than the stream holds.
  MotionResource one;
  one.name = "M";
  one.tracks = {TrackOf({Plain(0, {1, 1, 1}), Plain(1)})};
  {
    SCOPED_TRACE("track count");
    MotionResource m = one;
    m.trackCount = 0xFFFFFFFF;
    const ImportResult r = u3dtest::Import(SkeletonFile({Entry("M")}).Add(kMotionResource, MotionData(m)).Build());
    ASSERT_TRUE(r.ok);
    // The file's count says several tracks: the first is bone 0's.
    EXPECT_EQ(KeyCount(Played(r, L"Hero")), 0u);
    EXPECT_EQ(KeyCount(Played(r, L"b0")), 2u);
    EXPECT_LE(KeyCount(Played(r, L"b1")), 1u);
    EXPECT_EQ(KeyCount(Played(r, L"b2")), 0u);
  }
  {
    SCOPED_TRACE("frame count");
    // Within what the import may hold, but far beyond the stream: the frames past its end are
    // not made (they would all be the frame before, at its time).
    MotionResource m = one;
    m.tracks[0].frameCount = 100000;
    const ImportResult r = u3dtest::Import(File(Header{}).AddChain(Player("Hero", {Entry("M")})).Add(kMotionResource, MotionData(m)).Build());
    ASSERT_TRUE(r.ok);
    const std::vector<Key> k = Keys(Played(r, L"Hero"));
    ASSERT_GE(k.size(), 1u);
    EXPECT_LT(k.size(), 64u);
    EXPECT_EQ(k[0].time, 0.0f);
    EXPECT_EQ(k[0].position, (std::array<float, 3>{1, 1, 1})) << "the frame read before the end";
    EXPECT_TRUE(r.log->messages.empty());
  }
  {
    SCOPED_TRACE("stream cut");
    // The stream ends inside the second of three frames: the first is kept, nothing after.
    MotionResource m = one;
    m.tracks[0].deltas = {DeltaFrame{}};
    m.tracks.push_back(m.tracks[0]);
    Bytes stream = MotionStream(m);
    stream.resize(2 + 5 + 4 + 4 + 4 + 44 + 2);
    Fields f;
    f.Str("M").U32(2).F32(1.0f).F32(1.0f).Raw(stream);
    const ImportResult r = u3dtest::Import(SkeletonFile({Entry("M")}).Add(kMotionResource, f).Build());
    ASSERT_TRUE(r.ok);
    const std::vector<Key> k = Keys(Played(r, L"b0"));
    ASSERT_EQ(k.size(), 1u);
    EXPECT_EQ(k[0].position, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(KeyCount(Played(r, L"b1")), 0u);
  }
  {
    SCOPED_TRACE("fields cut");
    // Fields cut before the stream: nothing to decode, so no motion to bind and no controller.
    const ImportResult r = u3dtest::Import(
        File(Header{}).AddChain(Player("Hero", {Entry("M")})).Add(kMotionResource, Fields().Str("M").U32(5)).Build());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(ControllerOf(r, L"Hero"), nullptr);
  }
}

// The stream ends on a 1 and zeros with the coder busy, so raw reads after the first track
// consume no bit; the tracks the count promises are not read one by one from nothing.
TEST(MotionResource, RawReadsThatNoLongerMoveEndTheTracks) {
  const ImportResult r = u3dtest::Import(SkeletonFile({Entry("Stall")}).Add(kMotionResource, MotionData(StalledMotion(2015))).Build());
  ASSERT_TRUE(r.ok);
  // Its three frames, at times 0, 1 and (the last, plain) 1 again: two keys.
  const std::vector<Key> k = Keys(Played(r, L"b0"));
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[0].time, 0.0f);
  EXPECT_EQ(k[1].time, 1.0f);
  EXPECT_LE(KeyCount(Played(r, L"b1")), 1u);
  EXPECT_EQ(KeyCount(Played(r, L"b2")), 0u);
}

// Adaptive contexts that have learnt the differences code them in a fraction of a bit: a
// long track of like steps fits in a few hundred bytes and comes in whole.
TEST(MotionResource, ALongTrackOfLikeStepsComesInWhole) {
  const uint32_t frames = 20002;
  const Bytes file = BackwardMotionFile(frames);
  EXPECT_LT(file.size(), frames / 8) << "the fixture is dense";
  const ImportResult r = u3dtest::Import(file);
  ASSERT_TRUE(r.ok);
  const std::vector<Key> k = Keys(Played(r, L"Hero"));
  ASSERT_EQ(k.size(), frames);
  // Each frame a step back in time; the last one's plain time is the furthest.
  EXPECT_EQ(k.front().time, -float(frames));
  for (uint32_t i = 1; i < frames; ++i) {
    const Key& key = k[i];
    ASSERT_EQ(key.time, -float(frames - 1 - i)) << i;
    ASSERT_EQ(key.position, (std::array<float, 3>{0, 0, 0})) << i;
    ASSERT_NEAR(key.scale[0], 1.0f, 1e-6) << i;
    ASSERT_NEAR(std::fabs(key.rotation.w), 1.0f, 1e-6) << i;
  }
  EXPECT_TRUE(r.log->messages.empty());
}

TEST(MotionResource, ATrackBeyondTheImportsBudgetIsRefusedWithAMessage) {
  u3dtest::ScopedLimits limits;
  ImportLimits().memoryFixed = 10000;
  ImportLimits().memoryPerFileByte = 0;
  MotionResource m;
  m.name = "Long";
  MotionTrack big = TrackOf({Plain(7)});
  big.frameCount = 1000;  // a thousand frames with their host keys do not fit
  m.tracks = {TrackOf({Plain(0), Plain(2)}, {Step()}), big, TrackOf({Plain(5)})};
  const ImportResult r = u3dtest::Import(SkeletonFile({Entry("Long")}).Add(kMotionResource, MotionData(m)).Build());
  ASSERT_TRUE(r.ok);
  // The first track is kept whole; the refused one hides where the tracks after it begin.
  EXPECT_EQ(KeyCount(Played(r, L"b0")), 3u);
  EXPECT_EQ(KeyCount(Played(r, L"b1")), 0u);
  EXPECT_EQ(KeyCount(Played(r, L"b2")), 0u);
  ASSERT_EQ(r.log->messages.size(), 1u);
  EXPECT_NE(r.log->messages[0].text.find(L"Long"), std::wstring::npos);
  EXPECT_NE(r.log->messages[0].text.find(L"1000"), std::wstring::npos);
}

// --- animation modifiers -----------------------------------------------------------------

TEST(AnimationModifier, EntriesBecomeAssignmentsAndTheLastLoopBitStays) {
  // Hero plays Walk (entry 0) in its own track and Jump (entry 1) in anim01; the nameless
  // modifier's nameless entry plays the nameless motion on the node named as nameless
  // records are.
  const std::string nameless = "<__EmptyNameIn3DContent__>";
  AnimationModifier first;
  first.name = "Hero";
  first.motions = {Entry("Walk"), Entry("Jump", 1)};
  AnimationModifier second;
  second.name = "";
  second.motions = {Entry("")};
  Chain c;
  c.name = "chain";
  c.modifiers = {GroupNode("Hero", {Parent{}}), GroupNode(nameless, {Parent{}}), Animation(first), Animation(second)};
  MotionResource walk, jump, none;
  walk.name = "Walk";
  walk.tracks = {TrackOf({Plain(0, {1, 0, 0})})};
  jump.name = "Jump";
  jump.tracks = {TrackOf({Plain(0, {2, 0, 0})})};
  none.tracks = {TrackOf({Plain(0, {3, 0, 0})})};
  const ImportResult r = u3dtest::Import(File(Header{})
                                             .AddChain(c)
                                             .Add(kMotionResource, MotionData(walk))
                                             .Add(kMotionResource, MotionData(jump))
                                             .Add(kMotionResource, MotionData(none))
                                             .Build());
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.log->messages.empty());
  const auto positionOf = [](const HostTrack* t) {
    const std::vector<Key> k = Keys(t);
    return k.size() == 1 ? k[0].position[0] : -1.0f;
  };
  EXPECT_EQ(positionOf(Played(r, L"Hero")), 1.0f);
  EXPECT_EQ(positionOf(Played(r, L"Hero", L"anim01")), 2.0f);
  EXPECT_EQ(positionOf(Played(r, std::wstring(nameless.begin(), nameless.end()).c_str())), 3.0f);

  // One setting per entry, in order: the last one read decides.
  ASSERT_EQ(r.log->settings.size(), 3u);
  for (const scenovar::LoggedSetting& s : r.log->settings) {
    EXPECT_EQ(s.section, 0);
    EXPECT_EQ(s.key, L"Animate\\Type");
  }
  EXPECT_EQ(r.log->settings[1].value, 1);
  EXPECT_EQ(r.log->settings.back().value, 0);
}

TEST(AnimationModifier, AMotionCountBeyondTheBlockMakesNoMoreEntriesThanItHolds) {
  AnimationModifier a;
  a.name = "Hero";
  a.motions = {Entry("Walk")};
  a.motionCount = 0xFFFFFFFF;
  Chain c;
  c.name = "Hero";
  c.modifiers = {GroupNode("Hero", {Parent{}}), Animation(a)};
  // An entry read from past the block would be nameless and play the nameless motion.
  MotionResource walk, none;
  walk.name = "Walk";
  walk.tracks = {TrackOf({Plain(0)})};
  none.tracks = {TrackOf({Plain(5)})};
  const ImportResult r = u3dtest::Import(
      File(Header{}).AddChain(c).Add(kMotionResource, MotionData(walk)).Add(kMotionResource, MotionData(none)).Build());
  ASSERT_TRUE(r.ok);
  // One entry and the blend time (plus padding) are all the sub-block holds.
  EXPECT_EQ(r.log->settings.size(), 1u);
  EXPECT_EQ(KeyCount(Played(r, L"Hero")), 1u);
  ASSERT_NE(ControllerOf(r, L"Hero"), nullptr);
  EXPECT_EQ(ControllerOf(r, L"Hero")->Tracks().size(), 1u);
  EXPECT_EQ(importcheck::Saying(r, L": 4294967295 motion entries are more than the block's "), 1);
}

TEST(AnimationModifier, EntriesCopyingALongNameStopAtTheBudgetWithAMessage) {
  u3dtest::ScopedLimits limits;
  ImportLimits().memoryFixed = 200 * 1024;
  ImportLimits().memoryPerFileByte = 0;
  AnimationModifier m;
  m.name = std::string(10000, 'h');  // each entry keeps a copy, some 50 KB
  for (int i = 0; i < 10; ++i) m.motions.push_back(Entry("Walk" + std::to_string(i)));
  Chain c;
  c.name = "chain";
  c.modifiers = {Animation(m)};
  const ImportResult r = u3dtest::Import(File(Header{}).AddChain(c).Build());
  ASSERT_TRUE(r.ok);
  // Each entry made writes its loop setting; the refused one and those after it none.
  const size_t made = r.log->settings.size();
  EXPECT_GE(made, 1u);
  EXPECT_LT(made, 10u);
  ASSERT_EQ(r.log->messages.size(), 1u);
  EXPECT_NE(r.log->messages[0].text.find(L"entry " + std::to_wstring(made + 1) + L" of 10"), std::wstring::npos)
      << scenovar::ToUtf8(r.log->messages[0].text);
}

// --- motions on nodes --------------------------------------------------------------------

namespace {

// A motion of one track of three key frames at times 0, 1 and 2: displacements (k, 2k, 3k),
// scales (1 + k, 1, 1), and turns about z: none, a step of `turn` (as z), then `last`.
MotionResource Walk(const std::string& name, uint32_t turn = 0, std::array<float, 4> last = {1, 0, 0, 0}) {
  MotionResource m;
  m.name = name;
  m.rotationQuant = 0.125f;
  DeltaFrame d = Step();
  d.displacement = {1, 2, 3};
  d.scale = {1, 0, 0};
  d.rotation = {0, 0, turn};
  m.tracks = {TrackOf({Plain(0), Plain(2, {2, 4, 6}, last, {3, 1, 1})}, {d})};
  return m;
}

}  // namespace

TEST(MotionAssignment, KeysGoToTheTrackOfTheAnimationTheNameGives) {
  const struct {
    const char* motion;
    unsigned index;
    const wchar_t* animation;  // null: the controller's own track, and nothing selected
  } cases[] = {{"Walk##Run", 0, L"Run"}, {"Walk", 0, nullptr}, {"Walk", 2, L"anim02"}, {"Walk##", 3, L"anim03"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.motion << " at " << c.index);
    // The entries before it name no motion.
    std::vector<MotionEntry> entries;
    for (unsigned i = 0; i < c.index; ++i) entries.push_back(Entry("none" + std::to_string(i)));
    entries.push_back(Entry(c.motion));
    const ImportResult r =
        u3dtest::Import(File(Header{}).AddChain(Player("Hero", entries)).Add(kMotionResource, MotionData(Walk(c.motion))).Build());
    ASSERT_TRUE(r.ok);
    const HostController* controller = ControllerOf(r, L"Hero");
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(KeyCount(TrackIn(controller, c.animation)), 3u);
    EXPECT_EQ(controller->Updates(), 1);
    EXPECT_FALSE(controller->HasStatic());
    EXPECT_EQ(r.scene->Animations().size(), c.animation ? 1u : 0u);
    if (c.animation) {
      ASSERT_NE(r.scene->SelectedAnimation(), nullptr);
      EXPECT_EQ(r.scene->SelectedAnimation()->name, c.animation);
    } else {
      EXPECT_EQ(r.scene->SelectedAnimation(), nullptr);
    }
  }
}

TEST(MotionAssignment, KeysAreTheKeyFramesWithTheirRotationInverted) {
  const ImportResult r = u3dtest::Import(
      File(Header{}).AddChain(Player("Hero", {Entry("Walk")})).Add(kMotionResource, MotionData(Walk("Walk", 2, {0.6f, 0, 0, 0.8f}))).Build());
  ASSERT_TRUE(r.ok);
  const std::vector<Key> k = Keys(Played(r, L"Hero"));
  ASSERT_EQ(k.size(), 3u);
  const float w = static_cast<float>(std::sqrt(1.0 - 0.25 * 0.25));
  const QUAT turns[] = {QUAT(1, 0, 0, 0), QUAT(w, 0, 0, 0.25f), QUAT(0.6f, 0, 0, 0.8f)};
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const float f = float(i);
    EXPECT_EQ(k[i].time, f);
    EXPECT_EQ(k[i].position, (std::array<float, 3>{f, 2 * f, 3 * f}));
    ExpectNear(k[i].scale, {1 + f, 1, 1}, "scale");
    ExpectFrameRotation(k[i].rotation, turns[i], "rotation");
  }
  EXPECT_FALSE(ControllerOf(r, L"Hero")->HasStatic());
}

TEST(MotionAssignment, ALocalTransformIsCombinedAndAMirrorGivesNegativeScales) {
  Parent mirrored;
  mirrored.transform = Translation16(10, 20, 30);
  mirrored.transform[0] = -1.0f;
  MotionResource m;
  m.name = "Walk";
  m.tracks = {TrackOf({Plain(0.5f, {1, 2, 3})})};
  const ImportResult r =
      u3dtest::Import(File(Header{}).AddChain(Player("Hero", {Entry("Walk")}, mirrored)).Add(kMotionResource, MotionData(m)).Build());
  ASSERT_TRUE(r.ok);
  const std::vector<Key> k = Keys(Played(r, L"Hero"));
  ASSERT_EQ(k.size(), 1u);
  // (p + d) * local: x mirrored, then moved.
  ExpectNear(k[0].position, {9, 22, 33}, "position");
  ExpectNear(k[0].scale, {-1, -1, -1}, "scale");
  // The rotation and the negative scales give the mirror back.
  MATRIX3D rebuilt;
  rebuilt.SetScale(POINT3D(k[0].scale[0], k[0].scale[1], k[0].scale[2]));
  rebuilt.Rotate(k[0].rotation);
  const double expect[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) EXPECT_NEAR(rebuilt.m[row][col], expect[row][col], 1e-5) << row << "," << col;
}

TEST(MotionAssignment, TracksOfASkeletonGoToTheBonesBelowTheNodeOfTheModifier) {
  MotionResource dance;
  dance.name = "Dance";
  for (uint32_t t = 0; t < 3; ++t) {
    std::vector<DeltaFrame> steps(t, Step());
    dance.tracks.push_back(TrackOf({Plain(0), Plain(float(t + 1))}, steps));
  }
  const ImportResult r = u3dtest::Import(SkeletonFile({Entry("Dance")})
                                             .AddChain(Player("Other", {}))
                                             .Add(kMotionResource, MotionData(dance))
                                             .Build());
  ASSERT_TRUE(r.ok);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "bone " << i << " plays track " << i);
    const HostController* c = ControllerOf(r, (L"b" + std::to_wstring(i)).c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(KeyCount(TrackIn(c)), 2u + i);
    EXPECT_FALSE(c->HasStatic());
  }
  // The plain node of the modifier's name has no single-track motion: it keeps its transform.
  const HostController* hero = ControllerOf(r, L"Hero");
  ASSERT_NE(hero, nullptr);
  EXPECT_TRUE(hero->HasStatic());
  EXPECT_EQ(KeyCount(TrackIn(hero)), 0u);
  ASSERT_NE(ControllerOf(r, L"Other"), nullptr);
  EXPECT_TRUE(ControllerOf(r, L"Other")->HasStatic());
}

TEST(MotionAssignment, NodesWithoutAMotionHoldTheirStaticTransform) {
  Parent moved;
  moved.transform = Translation16(1, 2, 3);
  const ImportResult r = u3dtest::Import(File(Header{})
                                             .AddChain(Player("Hero", {Entry("Walk")}))
                                             .AddChain(Player("Still", {Entry("Missing")}, moved))  // names no motion
                                             .AddChain(Player("Plain", {}))
                                             .Add(kMotionResource, MotionData(Walk("Walk")))
                                             .Build());
  ASSERT_TRUE(r.ok);
  ASSERT_NE(ControllerOf(r, L"Hero"), nullptr);
  EXPECT_FALSE(ControllerOf(r, L"Hero")->HasStatic());
  const HostController* still = ControllerOf(r, L"Still");
  ASSERT_NE(still, nullptr);
  EXPECT_TRUE(still->HasStatic());
  EXPECT_EQ(still->Static().m[3][0], 1.0);
  EXPECT_EQ(still->Static().m[3][2], 3.0);
  EXPECT_EQ(KeyCount(TrackIn(still)), 0u);
  const HostController* plain = ControllerOf(r, L"Plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->HasStatic());
  EXPECT_EQ(plain->Static().m[0][0], 1.0);
  EXPECT_EQ(plain->Static().m[3][0], 0.0);
}

TEST(MotionAssignment, TheFirstAssignmentsAnimationIsSelectedWhenTheSceneHasIt) {
  // The first entry of the file names Fly##Fly for a node that does not exist; Hero, first in
  // the scene, plays Walk##Walk. Fly is selected only when some node plays it.
  for (bool flown : {false, true}) {
    SCOPED_TRACE(flown ? "a node plays Fly" : "nobody plays Fly");
    AnimationModifier ghost;
    ghost.name = "Ghost";
    ghost.motions = {Entry("Fly##Fly")};
    Chain c;
    c.name = "ghost";
    c.modifiers = {Animation(ghost)};
    File f(Header{});
    f.AddChain(c).AddChain(Player("Hero", {Entry("Walk##Walk")}));
    if (flown) f.AddChain(Player("Flyer", {Entry("Fly##Fly")}));
    const ImportResult r =
        u3dtest::Import(f.Add(kMotionResource, MotionData(Walk("Walk##Walk"))).Add(kMotionResource, MotionData(Walk("Fly##Fly"))).Build());
    ASSERT_TRUE(r.ok);
    ASSERT_NE(r.scene->SelectedAnimation(), nullptr);
    EXPECT_EQ(r.scene->SelectedAnimation()->name, flown ? L"Fly" : L"Walk");
  }
}

TEST(MotionAssignment, BindingStopsAtItsBoundOfTriesWithAMessage) {
  u3dtest::ScopedLimits limits;
  ImportLimits().motionBindingTries = 2;
  const ImportResult r = u3dtest::Import(File(Header{})
                                             .AddChain(Player("A", {Entry("Walk"), Entry("Missing")}))  // never tried
                                             .AddChain(Player("B", {Entry("Walk")}))
                                             .AddChain(Player("C", {Entry("Walk")}))
                                             .Add(kMotionResource, MotionData(Walk("Walk")))
                                             .Build());
  ASSERT_TRUE(r.ok);
  for (const wchar_t* node : {L"A", L"B"}) EXPECT_EQ(KeyCount(Played(r, node)), 3u) << scenovar::ToUtf8(node);
  const HostController* c = ControllerOf(r, L"C");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(KeyCount(TrackIn(c)), 0u);
  EXPECT_TRUE(c->HasStatic());
  EXPECT_EQ(r.log->messages.size(), 1u);
}

// The keys of a motion's first node were paid for with its key frames; every further node
// that plays it is charged, and past the budget nothing more is bound.
TEST(MotionAssignment, FurtherNodesOfAMotionAreChargedToTheBudget) {
  const uint32_t frames = 1000;
  const uint64_t binding = frames * ImportLimits().hostBytesPerMotionKeyFrame;
  MotionResource walk;
  walk.name = "Walk";
  walk.tracks = {TrackOf({Plain(0), Plain(float(frames))}, std::vector<DeltaFrame>(frames - 2, Step()))};
  MotionResource wave = Walk("Wave");
  Chain twin;
  twin.name = "Twin";
  twin.modifiers = {GroupNode("Hero", {Parent{}})};
  const Bytes file = File(Header{})
                         .AddChain(Player("Hero", {Entry("Walk")}))
                         .AddChain(twin)
                         .AddChain(Player("Other", {Entry("Wave")}))
                         .Add(kMotionResource, MotionData(walk))
                         .Add(kMotionResource, MotionData(wave))
                         .Build();
  // Reading takes a little more than one binding (each frame is paid with its host keys):
  // room for half a binding more refuses the second Hero, room for two takes it.
  for (bool room : {false, true}) {
    SCOPED_TRACE(room ? "room" : "no room");
    u3dtest::ScopedLimits limits;
    ImportLimits().memoryFixed = binding + (room ? 2 * binding : binding / 2);
    ImportLimits().memoryPerFileByte = 0;
    const ImportResult r = u3dtest::Import(file);
    ASSERT_TRUE(r.ok);
    const std::vector<zq_NODE*> heroes = restest::NodesNamed(r, L"Hero");
    ASSERT_EQ(heroes.size(), 2u);
    EXPECT_EQ(KeyCount(TrackIn(ControllerOf(heroes[0]))), frames);
    EXPECT_EQ(KeyCount(TrackIn(ControllerOf(heroes[1]))), room ? frames : 0u);
    EXPECT_EQ(ControllerOf(heroes[1])->HasStatic(), !room);
    const HostController* other = ControllerOf(r, L"Other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->HasStatic(), !room) << "nothing is bound past the refusal";
    if (room) {
      EXPECT_TRUE(r.log->messages.empty());
      continue;
    }
    ASSERT_EQ(r.log->messages.size(), 1u);
    EXPECT_NE(r.log->messages[0].text.find(L"Walk"), std::wstring::npos);
    EXPECT_NE(r.log->messages[0].text.find(L"Hero"), std::wstring::npos);
  }
}

// --- through the stand-in host -----------------------------------------------------------

TEST(MotionImport, AnAnimatedFileGivesControllersAndSelectsItsAnimation) {
  MotionResource m;
  m.name = "Walk##Run";
  m.timeQuant = 0.5f;
  DeltaFrame d;
  d.time = 1;
  m.tracks = {TrackOf({Plain(0), Plain(2)}, {d, d})};
  AnimationModifier a;
  a.name = "Hero";
  a.motions = {{"Walk##Run", 1}};
  Chain hero;
  hero.name = "Hero";
  hero.modifiers = {GroupNode("Hero", {Parent{}}), Animation(a)};
  Chain still;
  still.name = "Still";
  still.modifiers = {GroupNode("Still", {Parent{}})};
  const Bytes file = File(Header{}).AddChain(hero).AddChain(still).Add(kMotionResource, MotionData(m)).Build();

  const nlohmann::json doc = ImportThroughTool(file, U3D_PLUGIN_PATH);
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc["scene"]["animation"], "Run");
  const nlohmann::json* n = NodeNamed(doc, "Hero");
  ASSERT_NE(n, nullptr);
  bool found = false;
  for (const auto& t : (*n)["controller"]["tracks"]) {
    if (t["animation"] != "Run") continue;
    found = true;
    EXPECT_EQ(t["positionKeys"], 4);
    EXPECT_EQ(t["rotationKeys"], 4);
    EXPECT_EQ(t["scaleKeys"], 4);
  }
  EXPECT_TRUE(found);
  const nlohmann::json* s = NodeNamed(doc, "Still");
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE((*s)["controller"]["static"].is_null());
}
