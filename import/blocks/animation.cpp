// Animation modifiers, and after the block loop the binding of motions to nodes: each node
// (or bone) named by an animation modifier gets transform-controller keys from the motion's
// key frames; every other node a controller that holds its static transform.
#include <cstdio>
#include <cwchar>
#include <map>
#include <memory>
#include <string>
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

// A sound tree is never deeper than the scene is large; the bound keeps a broken host tree
// from holding the walk.
constexpr int kMaxWalk = 1 << 24;

bool IsBone(const zq_NODE* n) { return n->m_object && n->m_object->IsType(ZQ_T_BONE); }

}  // namespace

void TQOVAReader::Read_ModifierAnimationU3D() {
  std::unique_ptr<sString> name(GetString());
  const char* modifier = name->IsEmpty() ? kEmptyNameA : name->geta();
  GetU32(true);  // chain index
  GetU32(true);  // attributes
  GetF32();      // time scale
  // Every entry holds its name's length, attributes, time offset and time scale.
  const uint32_t count = BoundedCount(GetU32(true), 2 + 4 + 4 + 4);
  for (uint32_t i = 0; i < count; ++i) {
    std::unique_ptr<sString> motion(GetString());
    auto* assignment = new sMotionAssignment(modifier, motion->IsEmpty() ? kEmptyNameA : motion->geta(), i);
    if (m_motionAssignments)
      m_motionAssignments->Insert(assignment);
    else
      delete assignment;
    const uint32_t attributes = GetU32(true);
    // The last entry read decides whether the host plays animations in a loop.
    if (api) api->WriteSetting(0, L"Animate\\Type", static_cast<int>(attributes & 1));
    GetF32();  // time offset
    GetF32();  // time scale
  }
  GetF32();  // blend time
}

void TQOVAReader::AssignMotionsToNodes() {
  if (!m_scene || !m_scene->m_nodes || !m_motionResources || !m_motionAssignments) return;

  // The first motion record of each (track index, name), and the assignments of each
  // modifier name in collection order: a node finds its motions without a walk over all.
  std::map<std::pair<uint32_t, std::wstring>, const sMotionResource*> motions;
  for (int i = 0; i < m_motionResources->Count(); ++i) {
    const auto* m = static_cast<const sMotionResource*>(m_motionResources->At(i));
    if (m) motions.emplace(std::make_pair(m->trackIndex, std::wstring(WideText(m->motionName))), m);
  }
  std::map<std::wstring, std::vector<const sMotionAssignment*>> byModifier;
  for (int i = 0; i < m_motionAssignments->Count(); ++i) {
    const auto* a = static_cast<const sMotionAssignment*>(m_motionAssignments->At(i));
    if (a) byModifier[WideText(a->modifierName)].push_back(a);
  }

  zq_ANIMATION* firstAnimation = nullptr;
  zq_COLLECTION* unanimated = nullptr;
  // Many nodes of one name, or many entries naming missing motions, could otherwise hold the
  // binding for hours: past the bound, nothing more is bound.
  uint64_t work = 0;
  bool limited = false;
  auto spend = [&](uint64_t n) {
    if (limited || n > kMaxMotionWork - work) {
      limited = true;
      return false;
    }
    work += n;
    return true;
  };

  const int nodeCount = m_scene->GetNodeCount();
  for (int i = 0; i < nodeCount; ++i) {
    zq_NODE* n = m_scene->GetNode(i);
    if (!n) continue;

    // A bone plays the track of its index in the motions of the first node above its
    // skeleton; a bone with nothing above its skeleton plays nothing and keeps no controller.
    wchar_t target[1024];
    uint32_t boneIndex = 0xFFFFFFFFu;
    if (IsBone(n)) {
      zq_NODE* p = n->m_parent;
      for (int steps = 0; p && IsBone(p) && steps < kMaxWalk; ++steps) p = p->m_parent;
      if (!p || IsBone(p)) continue;
      target[0] = 0;
      p->m_name.Get(target, 1024);
      boneIndex = static_cast<zq_BONE*>(n->m_object)->m_index;
    } else {
      target[0] = 0;
      n->m_name.Get(target, 1024);
    }

    zq_TMCONTROLLER* c = nullptr;
    const auto assigned = byModifier.find(target);
    if (assigned != byModifier.end()) {
      for (const sMotionAssignment* a : assigned->second) {
        if (!spend(1)) break;
        const auto found = motions.find({boneIndex, WideText(a->motionName)});
        if (found == motions.end()) continue;
        const sMotionResource* motion = found->second;

        const std::wstring animationName = AnimationName(a);
        if (!animationName.empty()) {
          if (zq_ANIMATION* animation = m_scene->GetAnimation(animationName.c_str())) {
            if (!c) c = n->AddTMController();
            if (c) c->SelectTrack(c->GetTrack(animation));
            if (!firstAnimation) firstAnimation = animation;
          }
        }
        if (!c) c = n->AddTMController();
        if (!c) continue;

        if (!spend(motion->keyFrameCount)) break;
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
    }
    if (!c) {
      if (!unanimated) unanimated = api ? api->CreateCollection() : zq_COLLECTION::Create(0, 16);
      if (unanimated) unanimated->Insert(n);
    }
  }

  if (unanimated) {
    for (int i = 0; i < unanimated->Count(); ++i) {
      auto* n = static_cast<zq_NODE*>(unanimated->At(i));
      if (zq_TMCONTROLLER* c = n->AddTMController()) c->SetStatic(n->m_matrix);
    }
    unanimated->DeleteAll();
    unanimated->Release();
  }

  if (m_motionAssignments->Count() > 0) {
    const auto* a = static_cast<const sMotionAssignment*>(m_motionAssignments->At(0));
    const std::wstring animationName = a ? AnimationName(a) : std::wstring();
    if (!animationName.empty())
      if (zq_ANIMATION* animation = m_scene->FindAnimation(animationName.c_str())) firstAnimation = animation;
  }
  if (firstAnimation) m_scene->SelectAnimation(firstAnimation);

  if (limited && m_context)
    m_context->Message(nullptr, L"Motions were bound to nodes only up to %u key frames and entries; the rest were left out.",
                       static_cast<unsigned>(kMaxMotionWork));
}
