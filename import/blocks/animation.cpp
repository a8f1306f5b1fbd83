// Animation modifiers, and after the block loop the binding of motions to nodes: each node
// (or bone) named by an animation modifier gets transform-controller keys from the motion's
// key frames; every other node a controller that holds its static transform.
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/host/scene.h"
#include "import/reader/reader.h"
#include "math/decompose.h"

namespace {

const wchar_t* WideText(const sString* s) { return s && s->getw() ? s->getw() : L""; }

// The host animation an assignment plays in: the text after the first "##" of the motion's
// name, or "animNN" from the entry's position; none for the first entry without "##".
std::wstring AnimationName(const sMotionAssignment* a) {
  const wchar_t* motion = WideText(a->motionName);
  const wchar_t* hash = std::wcsstr(motion, L"##");
  if (hash && hash[2]) return hash + 2;
  if (!hash && a->index == 0) return {};
  wchar_t text[32];
  std::swprintf(text, sizeof text / sizeof text[0], L"anim%02u", static_cast<unsigned>(a->index));
  return text;
}

bool IsBone(const zq_NODE* n) { return n->m_object && n->m_object->IsType(ZQ_T_BONE); }

}  // namespace

void TQOVAReader::Read_ModifierAnimationU3D() {
  std::unique_ptr<sString> name(GetString());
  const char* modifier = name->IsEmpty() ? kEmptyNameA : name->geta();
  GetU32(true);  // chain index
  GetU32(true);  // attributes
  GetF32();      // time scale
  // Every entry holds its name's length, attributes, time offset and time scale.
  const uint32_t count = BoundedCount(GetU32(true), 2 + 4 + 4 + 4, L"motion entries");
  // Each entry keeps a copy of the modifier's name as well as its own: a long name repeated
  // by many entries costs what the copies take.
  const uint64_t entryBytes = sizeof(sMotionAssignment) + kAllocationBytes + StringBytes(std::strlen(modifier)) + sizeof(void*);
  for (uint32_t i = 0; i < count; ++i) {
    std::unique_ptr<sString> motion(GetString());
    const char* motionName = motion->IsEmpty() ? kEmptyNameA : motion->geta();
    if (!m_budget.Charge(entryBytes + StringBytes(std::strlen(motionName)))) {
      if (m_context)
        m_context->Message(nullptr,
                           L"Animation modifier \"%s\": entry %u of %u is more than the import may still hold; it and "
                           L"the entries after it are left out.",
                           name->IsEmpty() ? kEmptyNameW : name->getw(), i + 1, count);
      return;
    }
    InsertOwned(m_motionAssignments, std::make_unique<sMotionAssignment>(modifier, motionName, i));
    const uint32_t attributes = GetU32(true);
    // The last entry read decides whether the host plays animations in a loop.
    if (api) api->WriteSetting(0, L"Animate\\Type", static_cast<int>(attributes & 1));
    GetF32();  // time offset
    GetF32();  // time scale
  }
  GetF32();  // blend time
}

namespace {

// A collection of the reader's own: emptied (its items are not its to free), then given up.
struct EmptiedRelease {
  void operator()(zq_COLLECTION* c) const {
    c->DeleteAll();
    c->Release();
  }
};

// Gives the controller a position, rotation and scale key for each key frame of the motion,
// each a change of the node's own transform when it has one.
void SetKeys(zq_TMCONTROLLER* c, const zq_NODE* n, const sMotionResource* motion) {
  for (uint32_t k = 0; k < motion->keyFrameCount; ++k) {
    const sKeyFrame& f = motion->keyFrames[k];
    QUAT q = f.rotation;
    q.Invert();
    POINT3D position = f.displacement;
    QUAT rotation = q;
    POINT3D scale = f.scale;
    if (n->m_matrix) {
      MATRIX3D m;
      m.SetScale(f.scale);
      m.Rotate(q);
      m.Translate(f.displacement);
      m = m * (*n->m_matrix);
      AFFINEPARTS parts;
      m.AffineDecompose(parts);
      position = parts.t;
      rotation = parts.q;
      scale = parts.k;
      // A mirroring transform keeps its mirror in the scale.
      if (parts.f < 0.0f) scale = POINT3D(-scale.x, -scale.y, -scale.z);
    }
    if (zq_KEY* key = c->PositionKey(f.time, 0)) key->SetPoint(&position);
    if (zq_KEY* key = c->RotationKey(f.time, 0)) key->SetQuat(&rotation);
    if (zq_KEY* key = c->ScaleKey(f.time, 0)) key->SetPoint(&scale);
  }
  c->Update(65535);
}

}  // namespace

// One run of motion binding over the scene's nodes.
struct TQOVAReader::sMotionBinding {
  explicit sMotionBinding(TQOVAReader& reader) : r(reader) {}
  void Index();
  bool TargetOf(zq_NODE* n, wchar_t (&target)[1024], uint32_t* boneIndex) const;
  void Bind(zq_NODE* n);
  void HoldStaticTransforms();
  void SelectFirstAnimation();
  void ReportWhatWasLeftOut() const;

  TQOVAReader& r;
  const sImportLimits& limits = ImportLimits();
  // Per motion name, its first record of each track index; per modifier name, its entries
  // in collection order with their motion's tracks found once, so that trying an entry on a
  // node is one lookup of the node's bone index. The keys are views of the records' names.
  using Tracks = std::map<uint32_t, const sMotionResource*>;
  std::map<std::wstring_view, Tracks> motions;
  struct Entry {
    const sMotionAssignment* assignment;
    const Tracks* tracks;
  };
  std::map<std::wstring_view, std::vector<Entry>> byModifier;
  zq_ANIMATION* firstAnimation = nullptr;
  // The nodes that play nothing, which keep their static transform.
  std::unique_ptr<zq_COLLECTION, EmptiedRelease> unanimated;
  uint64_t tries = 0;
  bool triesSpent = false;
  // The first node given a record's key frames was paid for when the record was read; every
  // further one is charged. Past a refused charge, nothing more is bound.
  std::set<const sMotionResource*> bound;
  const sMotionResource* refused = nullptr;
  std::wstring refusedNode;
};

void TQOVAReader::sMotionBinding::Index() {
  for (int i = 0; i < r.m_motionResources->Count(); ++i) {
    const auto* m = static_cast<const sMotionResource*>(r.m_motionResources->At(i));
    if (m) motions[WideText(m->motionName)].emplace(m->trackIndex, m);
  }
  for (int i = 0; i < r.m_motionAssignments->Count(); ++i) {
    const auto* a = static_cast<const sMotionAssignment*>(r.m_motionAssignments->At(i));
    if (!a) continue;
    // An entry naming no motion binds nothing on any node.
    const auto found = motions.find(WideText(a->motionName));
    if (found != motions.end()) byModifier[WideText(a->modifierName)].push_back({a, &found->second});
  }
}

bool TQOVAReader::sMotionBinding::TargetOf(zq_NODE* n, wchar_t (&target)[1024], uint32_t* boneIndex) const {
  // A bone plays the track of its index in the motions of the first node above its
  // skeleton; a bone with nothing above its skeleton plays nothing and keeps no controller.
  *boneIndex = 0xFFFFFFFFu;
  target[0] = 0;
  if (!IsBone(n)) {
    n->m_name.Get(target, 1024);
    return true;
  }
  zq_NODE* p = n->m_parent;
  for (uint64_t steps = 0; p && IsBone(p) && steps < limits.boneWalkSteps; ++steps) p = p->m_parent;
  if (!p || IsBone(p)) return false;
  p->m_name.Get(target, 1024);
  *boneIndex = static_cast<zq_BONE*>(n->m_object)->m_index;
  return true;
}

void TQOVAReader::sMotionBinding::Bind(zq_NODE* n) {
  wchar_t target[1024];
  uint32_t boneIndex = 0;
  if (!TargetOf(n, target, &boneIndex)) return;
  zq_TMCONTROLLER* c = nullptr;
  const auto assigned = triesSpent || refused ? byModifier.end() : byModifier.find(std::wstring_view(target));
  if (assigned != byModifier.end()) {
    for (const Entry& e : assigned->second) {
      if (++tries > limits.motionBindingTries) {
        triesSpent = true;
        break;
      }
      const auto found = e.tracks->find(boneIndex);
      if (found == e.tracks->end()) continue;
      const sMotionResource* motion = found->second;
      if (!bound.insert(motion).second && !r.m_budget.Charge(motion->keyFrameCount, limits.hostBytesPerMotionKeyFrame)) {
        refused = motion;
        refusedNode = target;
        break;
      }
      const std::wstring animationName = AnimationName(e.assignment);
      if (!animationName.empty()) {
        if (zq_ANIMATION* animation = r.m_scene->GetAnimation(animationName.c_str())) {
          if (!c) c = n->AddTMController();
          if (c) c->SelectTrack(c->GetTrack(animation));
          if (!firstAnimation) firstAnimation = animation;
        }
      }
      if (!c) c = n->AddTMController();
      if (c) SetKeys(c, n, motion);
    }
  }
  if (!c) {
    if (!unanimated) unanimated.reset(api ? api->CreateCollection() : zq_COLLECTION::Create(0, 16));
    if (unanimated) unanimated->Insert(n);
  }
}

void TQOVAReader::sMotionBinding::HoldStaticTransforms() {
  if (!unanimated) return;
  for (int i = 0; i < unanimated->Count(); ++i) {
    auto* n = static_cast<zq_NODE*>(unanimated->At(i));
    if (zq_TMCONTROLLER* c = n->AddTMController()) c->SetStatic(n->m_matrix);
  }
  unanimated.reset();
}

void TQOVAReader::sMotionBinding::SelectFirstAnimation() {
  // The animation of the first entry plays, else the first animation bound.
  if (r.m_motionAssignments->Count() > 0) {
    const auto* a = static_cast<const sMotionAssignment*>(r.m_motionAssignments->At(0));
    const std::wstring animationName = a ? AnimationName(a) : std::wstring();
    if (!animationName.empty())
      if (zq_ANIMATION* animation = r.m_scene->FindAnimation(animationName.c_str())) firstAnimation = animation;
  }
  if (firstAnimation) r.m_scene->SelectAnimation(firstAnimation);
}

void TQOVAReader::sMotionBinding::ReportWhatWasLeftOut() const {
  if (!r.m_context) return;
  if (triesSpent)
    r.m_context->Message(nullptr,
                         L"Motions were bound to nodes only up to %llu tries of an animation entry on a node; the "
                         L"rest were left out.",
                         static_cast<unsigned long long>(limits.motionBindingTries));
  if (refused)
    r.m_context->Message(nullptr,
                         L"Motion \"%s\": its %u key frames for node \"%s\" are more than the import may still hold; "
                         L"it and the motions not yet bound were left out.",
                         WideText(refused->motionName), refused->keyFrameCount, refusedNode.c_str());
}

void TQOVAReader::AssignMotionsToNodes() {
  if (!m_scene || !m_scene->m_nodes || !m_motionResources || !m_motionAssignments) return;
  sMotionBinding binding(*this);
  binding.Index();
  const int nodeCount = m_scene->GetNodeCount();
  for (int i = 0; i < nodeCount; ++i)
    if (zq_NODE* n = m_scene->GetNode(i)) binding.Bind(n);
  binding.HoldStaticTransforms();
  binding.SelectFirstAnimation();
  binding.ReportWhatWasLeftOut();
}
