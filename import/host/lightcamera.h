// Lights and cameras as the plug-in sees them.
#pragma once

#include <cstdint>

#include "import/host/generic.h"
#include "math/point.h"

// Light types of the host light's type field.
enum : uint32_t {
  ZQ_LIGHT_POINT = 0,
  ZQ_LIGHT_SPOT = 1,
  ZQ_LIGHT_DIRECTIONAL = 2,
  ZQ_LIGHT_AMBIENT = 3,
};

// A light (host type 3): the fields the importer writes directly, in this order.
class zq_LIGHT : public zq_OBJECT {
 public:
  uint32_t m_lightType = ZQ_LIGHT_POINT;  // ZQ_LIGHT_*
  uint32_t m_mode = 0;                    // the importer writes 2
  POINT3D m_color{1.0f, 1.0f, 1.0f};
  float m_intensity = 1.0f;
  uint32_t m_reserved1 = 0;
  float m_range = 0.0f;
  float m_spotAngle = 0.0f;  // radians
  uint32_t m_reserved2 = 0;
  POINT3D m_attenuation{1.0f, 0.0f, 0.0f};  // constant, linear, quadratic

 protected:
  ~zq_LIGHT() override = default;
};

// A camera (host type 4), the object of a "zq_camera" node.
class zq_CAMERA : public zq_OBJECT {
 public:
  virtual void Reserved55() {}
  virtual void Reserved56() {}
  virtual void Reserved57() {}
  virtual void Reserved58() {}
  virtual void Reserved59() {}
  virtual void SetAspect(float aspect) = 0;                // 60
  virtual void Reserved61() {}
  virtual void SetFOV(float radians) = 0;                  // 62
  virtual void Reserved63() {}
  virtual void Reserved64() {}
  virtual void Reserved65() {}
  virtual void Reserved66() {}
  virtual void Reserved67() {}
  virtual void Reserved68() {}
  // 0 perspective, 1 orthographic.
  virtual void SetProjection(int projection) = 0;          // 69

  bool SetZoomFactor(float zoom) { return SetParamF(ZQ_P_ZOOM, zoom); }

 protected:
  ~zq_CAMERA() override = default;
};
