// The stand-in host's materials: colours, scalars and map channels, each channel with its
// tiling, offsets, file name and picture.
#pragma once

#include <string>

#include "host/generic.h"
#include "host/log.h"
#include "import/host/material.h"

namespace scenovar {

// One map channel of a material.
struct MapChannel {
  bool used = false;  // any parameter set
  unsigned flags = 0;
  float xTile = 1.0f, yTile = 1.0f, xOffset = 0.0f, yOffset = 0.0f, angle = 0.0f, percentage = 1.0f;
  std::wstring file;
  zq_PICTURE* picture = nullptr;  // one reference
};

class HostMaterial final : public Generic<zq_MATERIAL> {
 public:
  explicit HostMaterial(HostLog* log);

  int IsChannelUsed(int channel) override;

  POINT3D m_ambient{0.2f, 0.2f, 0.2f};
  POINT3D m_diffuse{0.8f, 0.8f, 0.8f};
  POINT3D m_specular{0.0f, 0.0f, 0.0f};
  POINT3D m_emission{0.0f, 0.0f, 0.0f};
  float m_alpha = 1.0f;
  float m_specularLevel = 0.0f;
  float m_glossiness = 0.0f;
  MapChannel m_channels[ZQ_MAX_MAPCHANNELS];

 protected:
  bool OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) override;
  bool OwnGet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) override;

 private:
  ~HostMaterial() override;
  void OwnField(int id, POINT3D*& colour, float*& scalar);
  static float* ChannelFloat(MapChannel& ch, int field);
};

}  // namespace scenovar
