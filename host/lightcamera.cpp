#include "host/lightcamera.h"

#include "host/guard.h"
#include "host/paramvalue.h"

namespace scenovar {

zq_OBJECT* HostLight::Copy(int) {
  return HostCall(m_log, m_class, "Copy", nullptr, [&]() -> zq_OBJECT* {
    Ref<HostLight> c(new HostLight(m_log));
    c->CopyGenericFrom(*this);
    c->m_lightType = m_lightType;
    c->m_mode = m_mode;
    c->m_color = m_color;
    c->m_intensity = m_intensity;
    c->m_reserved1 = m_reserved1;
    c->m_range = m_range;
    c->m_spotAngle = m_spotAngle;
    c->m_reserved2 = m_reserved2;
    c->m_attenuation = m_attenuation;
    return c.release();
  });
}

zq_OBJECT* HostCamera::Copy(int) {
  return HostCall(m_log, m_class, "Copy", nullptr, [&]() -> zq_OBJECT* {
    Ref<HostCamera> c(new HostCamera(m_log));
    c->CopyGenericFrom(*this);
    c->m_aspect = m_aspect;
    c->m_fov = m_fov;
    c->m_projection = m_projection;
    c->m_zoom = m_zoom;
    return c.release();
  });
}

void HostCamera::SetProjection(int projection) {
  if (projection != 0 && projection != 1) m_log->Unknown("zq_camera.SetProjection(%d)", projection);
  m_projection = projection;
}

bool HostCamera::OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  if (id == ZQ_P_ZOOM) {
    if (!SetFloat(value, kind, &m_zoom)) return false;
    *answer = 1;
    return true;
  }
  return ObjectBase::OwnSet(id, value, kind, answer);
}

bool HostCamera::OwnGet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  if (id == ZQ_P_ZOOM) {
    if (!GetFloat(value, kind, m_zoom)) return false;
    *answer = 1;
    return true;
  }
  return ObjectBase::OwnGet(id, value, kind, answer);
}

}  // namespace scenovar
