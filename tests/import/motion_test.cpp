// Motion resources, animation modifiers and the binding of motions to nodes: key frames from
// plain values and coded differences, track indexes and names, counts that the block cannot
// hold, streams that end early; the assignments and the loop setting; controller keys, host
// animations, bones, local transforms and static controllers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "math/decompose.h"
#include "tests/fixture/motionwriter.h"
#include "tests/fixture/nodewriter.h"
#include "tests/import/motion_fakes.h"

using namespace u3dfix;
using motiontest::Harness;
using motiontest::Node;
using motiontest::Track;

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

std::vector<sMotionResource*> ReadMotion(Harness& h) {
  EXPECT_EQ(h.ReadBlocks(), 0);
  return h.Motions();
}

void ExpectPoint(const POINT3D& p, float x, float y, float z, const char* what) {
  EXPECT_EQ(p.x, x) << what;
  EXPECT_EQ(p.y, y) << what;
  EXPECT_EQ(p.z, z) << what;
}

void ExpectQuat(const QUAT& q, float w, float x, float y, float z, const char* what) {
  EXPECT_EQ(q.w, w) << what;
  EXPECT_EQ(q.x, x) << what;
  EXPECT_EQ(q.y, y) << what;
  EXPECT_EQ(q.z, z) << what;
}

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
    m.noCompression = raw;
    Header header;
    header.profile = raw ? 4 : 0;
    Harness h(File(header).Add(kMotionResource, MotionData(m)).Build());
    auto motions = ReadMotion(h);
    ASSERT_EQ(motions.size(), 1u) << "raw " << raw;
    const sMotionResource* r = motions[0];
    EXPECT_STREQ(r->motionName->geta(), "Walk");
    EXPECT_EQ(r->trackIndex, 0xFFFFFFFFu);
    ASSERT_EQ(r->keyFrameCount, 3u);
    const sKeyFrame* f = r->keyFrames;
    EXPECT_EQ(f[0].time, 0.0f);
    ExpectPoint(f[0].displacement, 1, 2, 3, "first displacement");
    ExpectPoint(f[0].scale, 1, 1, 1, "first scale");
    ExpectQuat(f[0].rotation, 1, 0, 0, 0, "first rotation");
    EXPECT_EQ(f[1].time, 0.5f);
    ExpectPoint(f[1].displacement, 2, 1, 3, "second displacement");
    ExpectPoint(f[1].scale, 0.5f, 2, 1, "second scale");
    ExpectQuat(f[1].rotation, 1, 0, 0, 0, "a zero rotation step");
    EXPECT_EQ(f[2].time, 2.0f);
    ExpectPoint(f[2].displacement, 7, 8, 9, "last displacement");
    ExpectPoint(f[2].scale, 2, 2, 2, "last scale");
    ExpectQuat(f[2].rotation, 0, 1, 0, 0, "last rotation, read w first");
  }
}

TEST(MotionResource, RotationDifferencesAreLimitedSignedAndComposed) {
  const struct {
    float rq;
    uint8_t sign;
    std::array<uint32_t, 3> q;
    float w, x, y, z;
  } cases[] = {
      // x = 1.25 is limited to 1, so w = 0.
      {0.25f, 0x00, {5, 0, 0}, 0.0f, 1.0f, 0.0f, 0.0f},
      // Each component 0.5, w = sqrt(1 - 0.75); sign 0x0F negates all four.
      {0.5f, 0x0F, {1, 1, 1}, -0.5f, -0.5f, -0.5f, -0.5f},
      // Bit 1 negates x only.
      {0.125f, 0x02, {3, 4, 0}, static_cast<float>(std::sqrt(std::fabs(1.0 - 0.375 * 0.375 - 0.25))), -0.375f, 0.5f, 0.0f},
  };
  for (const auto& c : cases) {
    MotionResource m;
    m.name = "Turn";
    m.rotationQuant = c.rq;
    DeltaFrame d;
    d.rotationSign = c.sign;
    d.rotation = c.q;
    m.tracks = {TrackOf({Plain(0), Plain(3)}, {d})};
    Harness h(File(Header{}).Add(kMotionResource, MotionData(m)).Build());
    auto motions = ReadMotion(h);
    ASSERT_EQ(motions.size(), 1u);
    ASSERT_EQ(motions[0]->keyFrameCount, 3u);
    // The first frame is the identity, so the step shows as it is.
    ExpectQuat(motions[0]->keyFrames[1].rotation, c.w, c.x, c.y, c.z, "rotation step");
  }

  // Steps compose onto the running rotation from the right.
  MotionResource m;
  m.name = "Turn";
  m.rotationQuant = 0.5f;
  DeltaFrame aboutX, aboutY;
  aboutX.rotation = {1, 0, 0};
  aboutY.rotation = {0, 1, 0};
  m.tracks = {TrackOf({Plain(0), Plain(3)}, {aboutX, aboutY})};
  Harness h(File(Header{}).Add(kMotionResource, MotionData(m)).Build());
  auto motions = ReadMotion(h);
  ASSERT_EQ(motions.size(), 1u);
  ASSERT_EQ(motions[0]->keyFrameCount, 4u);
  const float w = static_cast<float>(std::sqrt(0.75));
  const QUAT expected = QUAT(w, 0.5f, 0, 0) * QUAT(w, 0, 0.5f, 0);
  ExpectQuat(motions[0]->keyFrames[2].rotation, expected.w, expected.x, expected.y, expected.z, "composed");
  EXPECT_GT(motions[0]->keyFrames[2].rotation.z, 0.0f) << "running times step, not step times running";
}

TEST(MotionResource, TracksShareTheNameAndNumberFromZeroWhenSeveral) {
  const struct {
    std::string name;
    int tracks;
    const char* recordName;
  } cases[] = {{"Walk", 1, "Walk"}, {"Walk", 3, "Walk"}, {"", 2, kEmptyNameA}};
  for (const auto& c : cases) {
    MotionResource m;
    m.name = c.name;
    // One frame per track: it is both the first and the last, read as plain values.
    for (int t = 0; t < c.tracks; ++t) m.tracks.push_back(TrackOf({Plain(float(t), {float(t), 0, 0})}));
    Harness h(File(Header{}).Add(kMotionResource, MotionData(m)).Build());
    auto motions = ReadMotion(h);
    ASSERT_EQ(motions.size(), size_t(c.tracks)) << c.name;
    for (int t = 0; t < c.tracks; ++t) {
      EXPECT_STREQ(motions[t]->motionName->geta(), c.recordName);
      EXPECT_EQ(motions[t]->trackIndex, c.tracks == 1 ? 0xFFFFFFFFu : unsigned(t));
      ASSERT_EQ(motions[t]->keyFrameCount, 1u);
      EXPECT_EQ(motions[t]->keyFrames[0].time, float(t));
      EXPECT_EQ(motions[t]->keyFrames[0].displacement.x, float(t));
    }
  }
}

TEST(MotionResource, CountsTheBlockCannotHoldStopAtTheEndOfTheStream) {
  // Each case would ask for far more records or key frames than the stream holds.
  MotionResource one;
  one.name = "M";
  one.tracks = {TrackOf({Plain(0, {1, 1, 1}), Plain(1)})};

  {
    MotionResource m = one;
    m.trackCount = 0xFFFFFFFF;
    Harness h(File(Header{}).Add(kMotionResource, MotionData(m)).Build());
    auto motions = ReadMotion(h);
    ASSERT_GE(motions.size(), 1u);
    EXPECT_LE(motions.size(), 2u);
    EXPECT_EQ(motions[0]->keyFrameCount, 2u);
    EXPECT_EQ(motions[0]->trackIndex, 0u) << "the file's count says several tracks";
  }
  {
    // Within what the import may hold, but far beyond the stream.
    MotionResource m = one;
    m.tracks[0].frameCount = 100000;
    Harness h(File(Header{}).Add(kMotionResource, MotionData(m)).Build());
    auto motions = ReadMotion(h);
    ASSERT_EQ(motions.size(), 1u);
    EXPECT_GE(motions[0]->keyFrameCount, 1u);
    EXPECT_LT(motions[0]->keyFrameCount, 64u);
    ExpectPoint(motions[0]->keyFrames[0].displacement, 1, 1, 1, "the frame read before the end");
    EXPECT_TRUE(h.context.messages.empty());
  }
  {
    // The stream ends inside the second of three frames: the first is kept, nothing after.
    MotionResource m = one;
    m.tracks[0].deltas = {DeltaFrame{}};
    m.tracks.push_back(m.tracks[0]);
    Bytes stream = MotionStream(m);
    stream.resize(2 + 5 + 4 + 4 + 4 + 44 + 2);
    Fields f;
    f.Str("M").U32(2).F32(1.0f).F32(1.0f).Raw(stream);
    Harness h(File(Header{}).Add(kMotionResource, f).Build());
    auto motions = ReadMotion(h);
    ASSERT_EQ(motions.size(), 1u);
    EXPECT_EQ(motions[0]->keyFrameCount, 1u);
  }
  {
    // Fields cut before the stream: nothing to decode.
    Fields f;
    f.Str("M").U32(5);
    Harness h(File(Header{}).Add(kMotionResource, f).Build());
    EXPECT_TRUE(ReadMotion(h).empty());
  }
}

// The stream ends on a 1 and zeros with the coder busy, so raw reads after the first track
// consume no bit; the tracks the count promises are not read one by one from nothing.
TEST(MotionResource, RawReadsThatNoLongerMoveEndTheTracks) {
  const Bytes file = StalledMotionFile(2015);
  Harness h(file);
  auto motions = ReadMotion(h);
  ASSERT_GE(motions.size(), 1u);
  EXPECT_LE(motions.size(), 2u);
  EXPECT_EQ(motions[0]->keyFrameCount, 3u);
  EXPECT_EQ(motions[0]->keyFrames[2].time, 1.0f);
}

// Adaptive contexts that have learnt the differences code them in a fraction of a bit: a
// long constant track fits in a few hundred bytes and comes in whole.
TEST(MotionResource, ALongConstantTrackComesInWhole) {
  const uint32_t frames = 20002;
  const Bytes file = ConstantMotionFile(frames);
  EXPECT_LT(file.size(), frames / 8) << "the fixture is dense";
  Harness h(file);
  auto motions = ReadMotion(h);
  ASSERT_EQ(motions.size(), 1u);
  ASSERT_EQ(motions[0]->keyFrameCount, frames);
  for (uint32_t k = 0; k < frames; ++k) {
    const sKeyFrame& f = motions[0]->keyFrames[k];
    ASSERT_EQ(f.time, 0.0f) << k;
    ASSERT_EQ(f.scale.x, 1.0f) << k;
    ASSERT_EQ(f.rotation.w, 1.0f) << k;
    ASSERT_EQ(f.displacement.z, 0.0f) << k;
  }
  EXPECT_TRUE(h.context.messages.empty());
}

TEST(MotionResource, ATrackBeyondTheImportsBudgetIsRefusedWithAMessage) {
  motiontest::ScopedLimits limits;
  motiontest::ScopedLimits::Budget(10000);
  MotionResource m;
  m.name = "Long";
  MotionTrack big = TrackOf({Plain(7)});
  big.frameCount = 1000;  // a thousand frames with their host keys do not fit
  m.tracks = {TrackOf({Plain(0), Plain(2)}, {DeltaFrame{}}), big, TrackOf({Plain(5)})};
  Harness h(File(Header{}).Add(kMotionResource, MotionData(m)).Build());
  auto motions = ReadMotion(h);
  // The first track is kept whole; the refused one hides where the tracks after it begin.
  ASSERT_EQ(motions.size(), 1u);
  EXPECT_EQ(motions[0]->keyFrameCount, 3u);
  ASSERT_EQ(h.context.messages.size(), 1u);
  EXPECT_NE(h.context.messages[0].text.find(L"Long"), std::wstring::npos);
  EXPECT_NE(h.context.messages[0].text.find(L"1000"), std::wstring::npos);
}

// --- animation modifiers -----------------------------------------------------------------

TEST(AnimationModifier, EntriesBecomeAssignmentsAndTheLastLoopBitStays) {
  AnimationModifier first;
  first.name = "Hero";
  first.motions = {{"Walk", 0}, {"Jump", 1}};
  AnimationModifier second;
  second.name = "";
  second.motions = {{"", 0}};
  Chain c;
  c.name = "chain";
  c.modifiers = {Animation(first), Animation(second)};
  Harness h(File(Header{}).AddChain(c).Build());
  ASSERT_EQ(h.ReadBlocks(), 0);

  auto a = h.Assignments();
  ASSERT_EQ(a.size(), 3u);
  EXPECT_STREQ(a[0]->modifierName->geta(), "Hero");
  EXPECT_STREQ(a[0]->motionName->geta(), "Walk");
  EXPECT_EQ(a[0]->index, 0u);
  EXPECT_STREQ(a[1]->motionName->geta(), "Jump");
  EXPECT_EQ(a[1]->index, 1u);
  EXPECT_STREQ(a[2]->modifierName->geta(), kEmptyNameA);
  EXPECT_STREQ(a[2]->motionName->geta(), kEmptyNameA);
  EXPECT_EQ(a[2]->index, 0u);

  ASSERT_EQ(h.hostApi.settings.size(), 3u);
  for (const auto& s : h.hostApi.settings) {
    EXPECT_EQ(s.section, 0);
    EXPECT_EQ(s.key, L"Animate\\Type");
  }
  EXPECT_EQ(h.hostApi.settings[1].value, 1);
  EXPECT_EQ(h.hostApi.settings.back().value, 0);
  EXPECT_TRUE(h.context.messages.empty());
}

TEST(AnimationModifier, AMotionCountBeyondTheBlockMakesNoMoreEntriesThanItHolds) {
  AnimationModifier m;
  m.name = "Hero";
  m.motions = {{"Walk", 1}};
  m.motionCount = 0xFFFFFFFF;
  Chain c;
  c.name = "chain";
  c.modifiers = {Animation(m)};
  Harness h(File(Header{}).AddChain(c).Build());
  ASSERT_EQ(h.ReadBlocks(), 0);
  // One entry and the blend time (plus padding) are all the sub-block holds.
  EXPECT_EQ(h.Assignments().size(), 1u);
}

TEST(AnimationModifier, EntriesCopyingALongNameStopAtTheBudgetWithAMessage) {
  motiontest::ScopedLimits limits;
  motiontest::ScopedLimits::Budget(200 * 1024);
  AnimationModifier m;
  m.name = std::string(10000, 'h');  // each entry keeps a copy, some 50 KB
  for (int i = 0; i < 10; ++i) m.motions.push_back({"Walk" + std::to_string(i), 0});
  Chain c;
  c.name = "chain";
  c.modifiers = {Animation(m)};
  Harness h(File(Header{}).AddChain(c).Build());
  ASSERT_EQ(h.ReadBlocks(), 0);
  const auto a = h.Assignments();
  ASSERT_GE(a.size(), 1u);
  EXPECT_LT(a.size(), 10u);
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i]->motionName->geta(), "Walk" + std::to_string(i));
  ASSERT_EQ(h.context.messages.size(), 1u);
  EXPECT_NE(h.context.messages[0].text.find(L"entry " + std::to_wstring(a.size() + 1) + L" of 10"), std::wstring::npos);
}

// --- motions on nodes --------------------------------------------------------------------

namespace {

// A motion record of key frames (time k, displacement (k, 2k, 3k), rotation about z by
// k * 0.1, scale (1 + k, 1, 1)).
sMotionResource* AddMotion(Harness& h, const char* name, uint32_t track, uint32_t frames) {
  auto* m = new sMotionResource(name, track, frames);
  for (uint32_t k = 0; k < frames; ++k) {
    sKeyFrame& f = m->keyFrames[k];
    const float fk = float(k);
    f.time = fk;
    f.displacement = POINT3D(fk, 2 * fk, 3 * fk);
    f.rotation = QUAT(std::cos(0.05f * fk), 0, 0, std::sin(0.05f * fk));
    f.scale = POINT3D(1 + fk, 1, 1);
  }
  h.Reader().m_motionResources->Insert(m);
  return m;
}

void Assign(Harness& h, const char* modifier, const char* motion, unsigned index) {
  h.Reader().m_motionAssignments->Insert(new sMotionAssignment(modifier, motion, index));
}

const Track* AnimationTrack(Harness& h, Node* n, const wchar_t* animation) {
  if (!n->controller) return nullptr;
  return n->controller->Of(animation ? h.scene.Named(animation) : nullptr);
}

}  // namespace

TEST(MotionAssignment, KeysGoToTheTrackOfTheAnimationTheNameGives) {
  const struct {
    const char* motion;
    unsigned index;
    const wchar_t* animation;  // null: the controller's own track, and nothing selected
  } cases[] = {{"Walk##Run", 0, L"Run"}, {"Walk", 0, nullptr}, {"Walk", 2, L"anim02"}, {"Walk##", 3, L"anim03"}};
  for (const auto& c : cases) {
    Harness h;
    Node* hero = h.scene.Add(L"Hero");
    AddMotion(h, c.motion, 0xFFFFFFFF, 3);
    Assign(h, "Hero", c.motion, c.index);
    h.Reader().AssignMotionsToNodes();

    ASSERT_NE(hero->controller, nullptr) << c.motion;
    const Track* t = AnimationTrack(h, hero, c.animation);
    ASSERT_NE(t, nullptr) << c.motion;
    EXPECT_EQ(t->position.size(), 3u) << c.motion;
    EXPECT_EQ(t->rotation.size(), 3u);
    EXPECT_EQ(t->scale.size(), 3u);
    EXPECT_EQ(hero->controller->updates, std::vector<unsigned>{65535u});
    EXPECT_EQ(h.scene.animations.size(), c.animation ? 1u : 0u);
    if (c.animation) {
      ASSERT_EQ(h.scene.selected.size(), 1u);
      EXPECT_EQ(h.scene.selected[0], h.scene.Named(c.animation));
    } else {
      EXPECT_TRUE(h.scene.selected.empty());
    }
  }
}

TEST(MotionAssignment, KeysWithoutALocalTransformAreTheKeyFramesWithTheirRotationInverted) {
  Harness h;
  Node* hero = h.scene.Add(L"Hero");
  sMotionResource* m = AddMotion(h, "Walk", 0xFFFFFFFF, 3);
  Assign(h, "Hero", "Walk", 0);
  h.Reader().AssignMotionsToNodes();

  ASSERT_NE(hero->controller, nullptr);
  const Track* t = hero->controller->Of(nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->calls, "PRSPRSPRS") << "position, rotation, scale per key frame";
  ASSERT_EQ(t->position.size(), 3u);
  for (uint32_t k = 0; k < 3; ++k) {
    const sKeyFrame& f = m->keyFrames[k];
    QUAT inverse = f.rotation;
    inverse.Invert();
    EXPECT_EQ(t->position[k]->time, f.time);
    ExpectPoint(t->position[k]->point, f.displacement.x, f.displacement.y, f.displacement.z, "position");
    ExpectQuat(t->rotation[k]->quat, inverse.w, inverse.x, inverse.y, inverse.z, "rotation");
    ExpectPoint(t->scale[k]->point, f.scale.x, f.scale.y, f.scale.z, "scale");
  }
  EXPECT_FALSE(hero->controller->hasStatic);
}

TEST(MotionAssignment, ALocalTransformIsCombinedAndAMirrorGivesNegativeScales) {
  Harness h;
  Node* hero = h.scene.Add(L"Hero");
  MATRIX3D local;
  local.SetScale(POINT3D(-1, 1, 1));
  local.Translate(POINT3D(10, 20, 30));
  hero->SetTransform(&local, 0);
  auto* m = new sMotionResource("Walk", 0xFFFFFFFF, 1);
  m->keyFrames[0].time = 0.5f;
  m->keyFrames[0].displacement = POINT3D(1, 2, 3);
  m->keyFrames[0].rotation = QUAT(1, 0, 0, 0);
  m->keyFrames[0].scale = POINT3D(1, 1, 1);
  h.Reader().m_motionResources->Insert(m);
  Assign(h, "Hero", "Walk", 0);
  h.Reader().AssignMotionsToNodes();

  ASSERT_NE(hero->controller, nullptr);
  const Track* t = hero->controller->Of(nullptr);
  ASSERT_EQ(t->position.size(), 1u);
  // (p + d) * local: x mirrored, then moved.
  EXPECT_NEAR(t->position[0]->point.x, 9.0f, 1e-5);
  EXPECT_NEAR(t->position[0]->point.y, 22.0f, 1e-5);
  EXPECT_NEAR(t->position[0]->point.z, 33.0f, 1e-5);
  const POINT3D s = t->scale[0]->point;
  EXPECT_NEAR(s.x, -1.0f, 1e-5);
  EXPECT_NEAR(s.y, -1.0f, 1e-5);
  EXPECT_NEAR(s.z, -1.0f, 1e-5);
  // The rotation and the negative scales give the mirror back.
  MATRIX3D rebuilt;
  rebuilt.SetScale(s);
  rebuilt.Rotate(t->rotation[0]->quat);
  const double expect[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col) EXPECT_NEAR(rebuilt.m[r][col], expect[r][col], 1e-5) << r << "," << col;
}

TEST(MotionAssignment, TracksOfASkeletonGoToTheBonesBelowTheNodeOfTheModifier) {
  Harness h;
  Node* hero = h.scene.Add(L"Hero");
  Node* b0 = h.scene.Add(L"b0", hero, new motiontest::Bone(0));
  Node* b1 = h.scene.Add(L"b1", b0, new motiontest::Bone(1));
  Node* b2 = h.scene.Add(L"b2", b1, new motiontest::Bone(2));
  // A bone with nothing above its skeleton plays nothing and gets no controller at all.
  Node* loose = h.scene.Add(L"loose", nullptr, new motiontest::Bone(0));
  loose->m_parent = nullptr;
  Node* other = h.scene.Add(L"Other");
  for (uint32_t t = 0; t < 3; ++t) AddMotion(h, "Dance", t, 2 + t);
  Assign(h, "Hero", "Dance", 0);
  h.Reader().AssignMotionsToNodes();

  Node* bones[] = {b0, b1, b2};
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_NE(bones[i]->controller, nullptr) << i;
    EXPECT_EQ(bones[i]->controller->Of(nullptr)->position.size(), 2u + i) << "bone " << i << " plays track " << i;
    EXPECT_FALSE(bones[i]->controller->hasStatic);
  }
  // The plain node of the modifier's name has no single-track motion: it keeps its transform.
  ASSERT_NE(hero->controller, nullptr);
  EXPECT_TRUE(hero->controller->hasStatic);
  EXPECT_TRUE(hero->controller->Of(nullptr)->position.empty());
  EXPECT_EQ(loose->controller, nullptr);
  ASSERT_NE(other->controller, nullptr);
  EXPECT_TRUE(other->controller->hasStatic);
}

TEST(MotionAssignment, NodesWithoutAMotionHoldTheirStaticTransform) {
  Harness h;
  Node* hero = h.scene.Add(L"Hero");
  Node* still = h.scene.Add(L"Still");
  MATRIX3D local(true);
  local.Translate(POINT3D(1, 2, 3));
  still->SetTransform(&local, 0);
  Node* plain = h.scene.Add(L"Plain");
  AddMotion(h, "Walk", 0xFFFFFFFF, 2);
  Assign(h, "Hero", "Walk", 0);
  Assign(h, "Still", "Missing", 0);  // names no motion record
  const int collections = h.hostApi.collections;
  h.Reader().AssignMotionsToNodes();

  ASSERT_NE(hero->controller, nullptr);
  EXPECT_FALSE(hero->controller->hasStatic);
  ASSERT_NE(still->controller, nullptr);
  EXPECT_TRUE(still->controller->hasStatic);
  EXPECT_EQ(still->controller->staticMatrix.m[3][0], 1.0);
  EXPECT_EQ(still->controller->staticMatrix.m[3][2], 3.0);
  ASSERT_NE(plain->controller, nullptr);
  EXPECT_TRUE(plain->controller->hasStatic);
  EXPECT_EQ(plain->controller->staticMatrix.m[0][0], 1.0);
  EXPECT_EQ(h.hostApi.collections - collections, 1) << "one list of the nodes without motion";
}

TEST(MotionAssignment, TheFirstAssignmentsAnimationIsSelectedWhenTheSceneHasIt) {
  for (bool premade : {false, true}) {
    Harness h;
    h.scene.Add(L"Hero");
    if (premade) h.scene.GetAnimation(L"Fly");
    AddMotion(h, "Walk##Walk", 0xFFFFFFFF, 2);
    AddMotion(h, "Fly##Fly", 0xFFFFFFFF, 2);
    Assign(h, "Ghost", "Fly##Fly", 0);  // no node of that name
    Assign(h, "Hero", "Walk##Walk", 0);
    h.Reader().AssignMotionsToNodes();
    ASSERT_EQ(h.scene.selected.size(), 1u) << premade;
    EXPECT_EQ(h.scene.selected[0], h.scene.Named(premade ? L"Fly" : L"Walk")) << premade;
  }
}

TEST(MotionAssignment, BindingStopsAtItsBoundOfTriesWithAMessage) {
  motiontest::ScopedLimits limits;
  ImportLimits().motionBindingTries = 2;
  Harness h;
  Node* nodes[] = {h.scene.Add(L"A"), h.scene.Add(L"B"), h.scene.Add(L"C")};
  AddMotion(h, "Walk", 0xFFFFFFFF, 2);
  Assign(h, "A", "Walk", 0);
  Assign(h, "B", "Walk", 0);
  Assign(h, "C", "Walk", 0);
  Assign(h, "A", "Missing", 1);  // names no motion: never tried
  h.Reader().m_budget = cImportBudget(1 << 20);
  h.Reader().AssignMotionsToNodes();
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(nodes[i]->controller, nullptr) << i;
    EXPECT_EQ(nodes[i]->controller->Of(nullptr)->position.size(), 2u) << i;
  }
  ASSERT_NE(nodes[2]->controller, nullptr);
  EXPECT_TRUE(nodes[2]->controller->Of(nullptr)->position.empty());
  EXPECT_TRUE(nodes[2]->controller->hasStatic);
  EXPECT_EQ(h.context.messages.size(), 1u);
}

// The keys of a motion's first node were paid for with its key frames; every further node
// that plays it is charged, and past the budget nothing more is bound.
TEST(MotionAssignment, FurtherNodesOfAMotionAreChargedToTheBudget) {
  Harness h;
  Node* first = h.scene.Add(L"Hero");
  Node* second = h.scene.Add(L"Hero");
  Node* other = h.scene.Add(L"Other");
  AddMotion(h, "Walk", 0xFFFFFFFF, 100);
  AddMotion(h, "Wave", 0xFFFFFFFF, 1);
  Assign(h, "Hero", "Walk", 0);
  Assign(h, "Other", "Wave", 0);
  const uint64_t oneBinding = 100 * ImportLimits().hostBytesPerMotionKeyFrame;
  h.Reader().m_budget = cImportBudget(oneBinding - 1);
  h.Reader().AssignMotionsToNodes();
  ASSERT_NE(first->controller, nullptr);
  EXPECT_EQ(first->controller->Of(nullptr)->position.size(), 100u);
  ASSERT_NE(second->controller, nullptr);
  EXPECT_TRUE(second->controller->Of(nullptr)->position.empty());
  EXPECT_TRUE(second->controller->hasStatic);
  ASSERT_NE(other->controller, nullptr);
  EXPECT_TRUE(other->controller->hasStatic) << "nothing is bound past the refusal";
  ASSERT_EQ(h.context.messages.size(), 1u);
  EXPECT_NE(h.context.messages[0].text.find(L"Walk"), std::wstring::npos);
  EXPECT_NE(h.context.messages[0].text.find(L"Hero"), std::wstring::npos);

  // With room for it, the second node plays the motion too.
  Harness roomy;
  Node* a = roomy.scene.Add(L"Hero");
  Node* b = roomy.scene.Add(L"Hero");
  AddMotion(roomy, "Walk", 0xFFFFFFFF, 100);
  Assign(roomy, "Hero", "Walk", 0);
  roomy.Reader().m_budget = cImportBudget(oneBinding);
  roomy.Reader().AssignMotionsToNodes();
  EXPECT_EQ(a->controller->Of(nullptr)->position.size(), 100u);
  EXPECT_EQ(b->controller->Of(nullptr)->position.size(), 100u);
  EXPECT_TRUE(roomy.context.messages.empty());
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
