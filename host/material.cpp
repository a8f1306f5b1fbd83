#include "host/material.h"

#include "host/paramvalue.h"

namespace scenovar {

HostMaterial::HostMaterial(HostLog* log) : Generic(log, "zq_material", ZQ_T_MATERIAL) {}

HostMaterial::~HostMaterial() {
  for (auto& ch : m_channels) {
    if (ch.picture != nullptr) ch.picture->Release();
  }
}

int HostMaterial::IsChannelUsed(int channel) {
  if (channel < 0 || channel >= ZQ_MAX_MAPCHANNELS) {
    m_log->Unknown("zq_material.IsChannelUsed(%d)", channel);
    return 0;
  }
  const MapChannel& ch = m_channels[channel];
  return ch.picture != nullptr || !ch.file.empty() ? 1 : 0;
}

// The colour or the scalar a material parameter id names, if any; both stay null otherwise.
void HostMaterial::OwnField(int id, POINT3D*& colour, float*& scalar) {
  switch (id) {
    case ZQ_P_AMBIENT: colour = &m_ambient; break;
    case ZQ_P_DIFFUSE: colour = &m_diffuse; break;
    case ZQ_P_SPECULAR: colour = &m_specular; break;
    case ZQ_P_EMISSION: colour = &m_emission; break;
    case ZQ_P_ALPHA: scalar = &m_alpha; break;
    case ZQ_P_SPECULARLEVEL: scalar = &m_specularLevel; break;
    case ZQ_P_GLOSSINESS: scalar = &m_glossiness; break;
    default: break;
  }
}

// The float a map channel's field holds; null for the fields that are no float.
float* HostMaterial::ChannelFloat(MapChannel& ch, int field) {
  switch (field) {
    case ZQ_MAP_XTILE: return &ch.xTile;
    case ZQ_MAP_YTILE: return &ch.yTile;
    case ZQ_MAP_XOFFSET: return &ch.xOffset;
    case ZQ_MAP_YOFFSET: return &ch.yOffset;
    case ZQ_MAP_ANGLE: return &ch.angle;
    case ZQ_MAP_PERCENTAGE: return &ch.percentage;
    default: return nullptr;
  }
}

bool HostMaterial::OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  POINT3D* colour = nullptr;
  float* scalar = nullptr;
  OwnField(id, colour, scalar);
  if (colour != nullptr) {
    if (!SetPoint(value, kind, colour)) return false;
    *answer = 1;
    return true;
  }
  if (scalar != nullptr) {
    if (!SetFloat(value, kind, scalar)) return false;
    *answer = 1;
    return true;
  }
  if (id < ZQ_P_MAP || id >= ZQ_P_MAP + ZQ_MAX_MAPCHANNELS * 256) return Generic::OwnSet(id, value, kind, answer);
  MapChannel& ch = m_channels[(id - ZQ_P_MAP) / 256];
  int field = (id - ZQ_P_MAP) % 256;
  float* f = ChannelFloat(ch, field);
  switch (field) {
    case ZQ_MAP_FLAGS:
      if (kind != ZQ_VT_FIXED) return false;
      ch.flags = static_cast<unsigned>(value);
      break;
    case ZQ_MAP_XTILE:
    case ZQ_MAP_YTILE:
    case ZQ_MAP_XOFFSET:
    case ZQ_MAP_YOFFSET:
    case ZQ_MAP_ANGLE:
    case ZQ_MAP_PERCENTAGE:
      break;
    case ZQ_MAP_FILE:
      if (kind == ZQ_VT_TEXTW) {
        ch.file = value != 0 ? As<const wchar_t>(value) : L"";
      } else if (kind == ZQ_VT_TEXTA) {
        zq_STRING s(value != 0 ? As<const char>(value) : "");
        ch.file = s.GetBuffer() != nullptr ? s.GetBuffer() : L"";
      } else {
        return false;
      }
      break;
    case ZQ_MAP_PICTURE: {
      if (kind != ZQ_VT_FIXED) return false;
      auto* p = As<zq_PICTURE>(value);
      if (p != nullptr) p->AddRef();
      if (ch.picture != nullptr) ch.picture->Release();
      ch.picture = p;
      break;
    }
    default:
      return false;
  }
  if (f != nullptr && !SetFloat(value, kind, f)) return false;
  ch.used = true;
  *answer = 1;
  return true;
}

bool HostMaterial::OwnGet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  POINT3D* colour = nullptr;
  float* scalar = nullptr;
  OwnField(id, colour, scalar);
  if (colour != nullptr) {
    if (!GetPoint(value, kind, *colour)) return false;
    *answer = 1;
    return true;
  }
  if (scalar != nullptr) {
    if (!GetFloat(value, kind, *scalar)) return false;
    *answer = 1;
    return true;
  }
  if (id < ZQ_P_MAP || id >= ZQ_P_MAP + ZQ_MAX_MAPCHANNELS * 256) return Generic::OwnGet(id, value, kind, answer);
  MapChannel& ch = m_channels[(id - ZQ_P_MAP) / 256];
  int field = (id - ZQ_P_MAP) % 256;
  const float* f = ChannelFloat(ch, field);
  switch (field) {
    case ZQ_MAP_FLAGS:
      if (kind != ZQ_VT_FIXED) return false;
      *answer = static_cast<int>(ch.flags);
      return true;
    case ZQ_MAP_XTILE:
    case ZQ_MAP_YTILE:
    case ZQ_MAP_XOFFSET:
    case ZQ_MAP_YOFFSET:
    case ZQ_MAP_ANGLE:
    case ZQ_MAP_PERCENTAGE:
      break;
    case ZQ_MAP_PICTURE:
      if (kind != ZQ_VT_FIXED) return false;
      if (value != 0) *As<zq_PICTURE*>(value) = ch.picture;
      *answer = ch.picture != nullptr ? 1 : 0;
      return true;
    default:
      return false;
  }
  if (!GetFloat(value, kind, *f)) return false;
  *answer = 1;
  return true;
}

}  // namespace scenovar
