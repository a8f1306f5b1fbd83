// The stand-in host's transform controllers: per animation a track of rotation, position and
// scale keys, each time once.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "host/log.h"
#include "import/host/controller.h"

namespace scenovar {

struct HostAnimation;

class HostKey final : public zq_KEY {
 public:
  explicit HostKey(float time) : m_time(time) {}
  ~HostKey() = default;
  float GetTime() override { return m_time; }
  void SetPoint(const POINT3D* value) override;
  void GetPoint(POINT3D* value) override;
  void SetQuat(const QUAT* value) override;

  float m_time;
  POINT3D m_point{0.0f, 0.0f, 0.0f};
  QUAT m_quat{1.0f, 0.0f, 0.0f, 0.0f};
  bool m_hasPoint = false;
  bool m_hasQuat = false;
};

// Keys of one kind by time, each time once, found and added in logarithmic time whatever order
// the times come in. Times that are not numbers are kept together after every other.
struct KeyTimeLess {
  bool operator()(float a, float b) const { return a < b || (!std::isnan(a) && std::isnan(b)); }
};
using HostKeys = std::map<float, std::unique_ptr<HostKey>, KeyTimeLess>;

struct HostTrack {
  HostAnimation* animation = nullptr;  // null: the controller's own track
  HostKeys rotation, position, scale;
};

class HostController final : public zq_TMCONTROLLER {
 public:
  explicit HostController(HostLog* log);

  void DeleteThis() override { delete this; }
  const char* GetInterfaceName() override { return "zq_tmcontroller"; }
  zq_TRACK* GetTrack(zq_ANIMATION* animation) override;
  int SelectTrack(zq_TRACK* track) override;
  int Update(unsigned mask) override;
  int SetStatic(const MATRIX3D* matrix) override;
  zq_KEY* RotationKey(float time, int reserved) override;
  zq_KEY* PositionKey(float time, int reserved) override;
  zq_KEY* ScaleKey(float time, int reserved) override;

  const std::vector<std::unique_ptr<HostTrack>>& Tracks() const { return m_tracks; }
  const HostTrack* Selected() const { return m_selected; }
  bool HasStatic() const { return m_hasStatic; }
  const MATRIX3D& Static() const { return m_static; }
  int Updates() const { return m_updates; }

 private:
  ~HostController() override = default;
  zq_KEY* Key(HostKeys& keys, float time, const char* call);

  HostLog* m_log;
  std::vector<std::unique_ptr<HostTrack>> m_tracks;  // [0]: the controller's own track
  HostTrack* m_selected = nullptr;
  bool m_hasStatic = false;
  MATRIX3D m_static{true};
  int m_updates = 0;
};

}  // namespace scenovar
