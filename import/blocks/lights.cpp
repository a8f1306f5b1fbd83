// Light resources: host lights, kept as resources until scene assembly binds them to nodes.
#include <memory>

#include "import/host/scene.h"
#include "import/reader/reader.h"

namespace {

constexpr double kPi = 3.141592653589793;

float DegreesToRadians(float degrees) { return static_cast<float>(degrees * kPi / 180.0); }

}  // namespace

void TQOVAReader::Read_ResourceLightU3D() {
  const std::unique_ptr<sString> name(GetString());
  zq_LIGHT* light = m_scene ? static_cast<zq_LIGHT*>(m_scene->NewObject("zq_light")) : nullptr;
  if (light && !KeepResource(light)) light = nullptr;
  if (light) light->SetName(name->IsEmpty() ? nullptr : name->getw());

  GetU32(true);  // attributes
  const uint8_t type = GetU8();
  POINT3D colour;
  colour.x = GetF32();
  colour.y = GetF32();
  colour.z = GetF32();
  GetF32();  // the fourth colour value
  POINT3D attenuation;
  attenuation.x = GetF32();
  attenuation.y = GetF32();
  attenuation.z = GetF32();
  const float spot = GetF32();
  const float intensity = GetF32();
  if (!light) return;

  switch (type) {
    case 0: light->m_lightType = ZQ_LIGHT_AMBIENT; break;
    case 1: light->m_lightType = ZQ_LIGHT_DIRECTIONAL; break;
    case 2: light->m_lightType = ZQ_LIGHT_POINT; break;
    case 3: light->m_lightType = ZQ_LIGHT_SPOT; break;
    default: break;  // the host's own type stays
  }
  light->m_color = colour;
  light->m_mode = 2;
  light->m_attenuation = attenuation;
  light->m_reserved2 = 0;
  light->m_spotAngle = DegreesToRadians(spot);
  light->m_intensity = intensity;
  light->m_reserved1 = 0;

  // A constant term means the light reaches everywhere; otherwise the distances at which the
  // linear and quadratic terms alone reach 1 add up.
  float range;
  if (attenuation.x > 0.0f) {
    range = 1.0e30f;
  } else {
    range = 0.0f;
    if (attenuation.y > 0.0f) range += 1.0f / attenuation.y;
    if (attenuation.z > 0.0f) range += 1.0f / (attenuation.z * attenuation.z);
  }
  light->m_range = range;
}
