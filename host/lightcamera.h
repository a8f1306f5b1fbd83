// The stand-in host's lights and cameras.
#pragma once

#include "host/generic.h"
#include "host/log.h"
#include "import/host/lightcamera.h"

namespace scenovar {

class HostLight final : public ObjectBase<zq_LIGHT> {
 public:
  explicit HostLight(HostLog* log) : ObjectBase(log, "zq_light", ZQ_T_LIGHT) {}
  zq_OBJECT* Copy(int reserved) override;

 private:
  ~HostLight() override = default;
};

class HostCamera final : public ObjectBase<zq_CAMERA> {
 public:
  explicit HostCamera(HostLog* log) : ObjectBase(log, "zq_camera", ZQ_T_CAMERA) {}
  zq_OBJECT* Copy(int reserved) override;
  void SetAspect(float aspect) override { m_aspect = aspect; }
  void SetFOV(float radians) override { m_fov = radians; }
  void SetProjection(int projection) override;

  float m_aspect = 1.0f;
  float m_fov = 0.7853982f;  // 45 degrees
  int m_projection = 0;
  float m_zoom = 1.0f;

 protected:
  bool OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) override;
  bool OwnGet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) override;

 private:
  ~HostCamera() override = default;
};

}  // namespace scenovar
