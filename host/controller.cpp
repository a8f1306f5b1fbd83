/*
 * Keeps animation keys in memory, grouped into tracks. A caller gets the track of an animation,
 * selects it, then asks for rotation, position or scale keys by time and fills in the key it is
 * handed. Key requests go to the selected track, at first the controller's own, so selection has
 * to come before them. The controller owns the tracks and keys behind the pointers it returns.
 */
#include "host/controller.h"

#include "host/guard.h"
#include "host/node.h"

namespace scenovar {

void HostKey::SetPoint(const POINT3D* value) {
  if (value == nullptr) return;
  m_point = *value;
  m_hasPoint = true;
}

void HostKey::GetPoint(POINT3D* value) {
  if (value != nullptr) *value = m_point;
}

void HostKey::SetQuat(const QUAT* value) {
  if (value == nullptr) return;
  m_quat = *value;
  m_hasQuat = true;
}

HostController::HostController(HostLog* log) : m_log(log) {
  m_tracks.push_back(std::make_unique<HostTrack>());
  m_selected = m_tracks.front().get();
}

zq_TRACK* HostController::GetTrack(zq_ANIMATION* animation) {
  // Null marks the controller's own track, so it cannot be looked up as an animation.
  if (animation == nullptr) return nullptr;
  auto* a = reinterpret_cast<HostAnimation*>(animation);
  for (auto& t : m_tracks) {
    if (t->animation == a) return reinterpret_cast<zq_TRACK*>(t.get());
  }
  return HostCall(m_log, "zq_tmcontroller", "GetTrack", nullptr, [&] {
    // Tracks are held by pointer, so growing the vector leaves m_selected and tracks already
    // handed out valid.
    m_tracks.push_back(std::make_unique<HostTrack>());
    m_tracks.back()->animation = a;
    return reinterpret_cast<zq_TRACK*>(m_tracks.back().get());
  });
}

int HostController::SelectTrack(zq_TRACK* track) {
  auto* t = reinterpret_cast<HostTrack*>(track);
  for (auto& own : m_tracks) {
    // The pointer is compared, not followed, until it proves to be one of this controller's
    // tracks.
    if (own.get() == t) {
      m_selected = t;
      return 1;
    }
  }
  m_log->Note("refused: selecting a track of another controller");
  return 0;
}

int HostController::Update(unsigned) {
  ++m_updates;
  return 1;
}

int HostController::SetStatic(const MATRIX3D* matrix) {
  m_hasStatic = true;
  m_static = matrix != nullptr ? *matrix : MATRIX3D(true);
  return 1;
}

zq_KEY* HostController::Key(HostKeys& keys, float time, const char* call) {
  return HostCall(m_log, "zq_tmcontroller", call, nullptr, [&]() -> zq_KEY* {
    // lower_bound finds the first key not before time. If time is not before that key either, the
    // two are equal and the key is reused; otherwise the position serves as the insertion hint.
    auto it = keys.lower_bound(time);
    if (it != keys.end() && !keys.key_comp()(time, it->first)) return it->second.get();
    return keys.emplace_hint(it, time, std::make_unique<HostKey>(time))->second.get();
  });
}

zq_KEY* HostController::RotationKey(float time, int) { return Key(m_selected->rotation, time, "RotationKey"); }
zq_KEY* HostController::PositionKey(float time, int) { return Key(m_selected->position, time, "PositionKey"); }
zq_KEY* HostController::ScaleKey(float time, int) { return Key(m_selected->scale, time, "ScaleKey"); }

}  // namespace scenovar
