// Materials with their map channels, and pictures, as the plug-in sees them.
#pragma once

#include <cstdint>

#include "import/host/api.h"
#include "import/host/generic.h"
#include "math/point.h"
#include "runtime/guid.h"

// File types of the host's picture loader (zq_PICTURE slot 19).
inline constexpr zq_GUID IID_FT_PNG = {0x5c0a6f21, 0x8d4e, 0x4b7a, {0x9e, 0x13, 0x27, 0x60, 0xa4, 0x1d, 0xc3, 0x58}};
inline constexpr zq_GUID IID_FT_JPG = {0x5c0a6f22, 0x8d4e, 0x4b7a, {0x9e, 0x13, 0x27, 0x60, 0xa4, 0x1d, 0xc3, 0x58}};

// Fields of a material map parameter.
enum : int {
  ZQ_MAP_FLAGS = 1,
  ZQ_MAP_XTILE = 2,
  ZQ_MAP_YTILE = 3,
  ZQ_MAP_XOFFSET = 4,
  ZQ_MAP_YOFFSET = 5,
  ZQ_MAP_ANGLE = 6,
  ZQ_MAP_PERCENTAGE = 7,
  ZQ_MAP_FILE = 10,
  ZQ_MAP_PICTURE = 11,
};

constexpr int zqMapParam(int channel, int field) { return ZQ_P_MAP + channel * 256 + field; }

// The host's most material map channels.
inline constexpr int ZQ_MAX_MAPCHANNELS = 32;

// A material of the scene's material list.
class zq_MATERIAL : public zq_GENERIC {
 public:
  virtual void Reserved22() {}
  virtual void Reserved23() {}
  virtual void Reserved24() {}
  virtual void Reserved25() {}
  virtual void Reserved26() {}
  virtual void Reserved27() {}
  virtual void Reserved28() {}
  virtual void Reserved29() {}
  virtual void Reserved30() {}
  virtual void Reserved31() {}
  virtual void Reserved32() {}
  virtual void Reserved33() {}
  virtual void Reserved34() {}
  // Nonzero when the map channel holds a picture or a file.
  virtual int IsChannelUsed(int channel) = 0;                                    // 35

  bool SetAmbient(POINT3D* c) { return SetParam(ZQ_P_AMBIENT, reinterpret_cast<zq_PARAMVALUE>(c), ZQ_VT_FIXED) != 0; }
  bool SetDiffuse(POINT3D* c) { return SetParam(ZQ_P_DIFFUSE, reinterpret_cast<zq_PARAMVALUE>(c), ZQ_VT_FIXED) != 0; }
  bool SetSpecular(POINT3D* c) { return SetParam(ZQ_P_SPECULAR, reinterpret_cast<zq_PARAMVALUE>(c), ZQ_VT_FIXED) != 0; }
  bool SetEmission(POINT3D* c) { return SetParam(ZQ_P_EMISSION, reinterpret_cast<zq_PARAMVALUE>(c), ZQ_VT_FIXED) != 0; }
  // What the host left in the value; its answer is not looked at.
  POINT3D GetAmbient() { return GetColor(ZQ_P_AMBIENT); }
  POINT3D GetDiffuse() { return GetColor(ZQ_P_DIFFUSE); }
  POINT3D GetSpecular() { return GetColor(ZQ_P_SPECULAR); }
  POINT3D GetEmission() { return GetColor(ZQ_P_EMISSION); }
  bool SetAlpha(float v) { return SetParamF(ZQ_P_ALPHA, v); }
  bool SetSpecularLevel(float v) { return SetParamF(ZQ_P_SPECULARLEVEL, v); }
  bool SetGlossiness(float v) { return SetParamF(ZQ_P_GLOSSINESS, v); }

  bool SetMapData(int channel, int field, unsigned v) {
    return SetParam(zqMapParam(channel, field), static_cast<zq_PARAMVALUE>(v), ZQ_VT_FIXED) > 0;
  }
  unsigned GetMapData(int channel, int field) {
    return static_cast<unsigned>(GetParam(zqMapParam(channel, field), 0, ZQ_VT_FIXED));
  }
  bool SetMapDataF(int channel, int field, float v) { return SetParamF(zqMapParam(channel, field), v); }
  float GetMapDataF(int channel, int field) { return GetParamF(zqMapParam(channel, field), 0.0f); }
  bool SetMapDataC(int channel, int field, const char* s) { return SetParamC(zqMapParam(channel, field), s); }

  bool SetMapFlags(int channel, unsigned flags) { return SetMapData(channel, ZQ_MAP_FLAGS, flags); }
  unsigned GetMapFlags(int channel) { return GetMapData(channel, ZQ_MAP_FLAGS); }
  bool SetMapXTile(int channel, float v) { return SetMapDataF(channel, ZQ_MAP_XTILE, v); }
  float GetMapXTile(int channel) { return GetMapDataF(channel, ZQ_MAP_XTILE); }
  bool SetMapYTile(int channel, float v) { return SetMapDataF(channel, ZQ_MAP_YTILE, v); }
  float GetMapYTile(int channel) { return GetMapDataF(channel, ZQ_MAP_YTILE); }
  bool SetMapXOffset(int channel, float v) { return SetMapDataF(channel, ZQ_MAP_XOFFSET, v); }
  float GetMapXOffset(int channel) { return GetMapDataF(channel, ZQ_MAP_XOFFSET); }
  bool SetMapYOffset(int channel, float v) { return SetMapDataF(channel, ZQ_MAP_YOFFSET, v); }
  float GetMapYOffset(int channel) { return GetMapDataF(channel, ZQ_MAP_YOFFSET); }
  bool SetMapAngle(int channel, float v) { return SetMapDataF(channel, ZQ_MAP_ANGLE, v); }
  bool SetMapPercentage(int channel, float v) { return SetMapDataF(channel, ZQ_MAP_PERCENTAGE, v); }
  float GetMapPercentage(int channel) { return GetMapDataF(channel, ZQ_MAP_PERCENTAGE); }
  bool SetMapFile(int channel, const wchar_t* file) { return SetParamW(zqMapParam(channel, ZQ_MAP_FILE), file); }
  // The channel takes its own reference to the picture.
  bool SetMapPicture(int channel, zq_PICTURE* picture) {
    return SetParam(zqMapParam(channel, ZQ_MAP_PICTURE), reinterpret_cast<zq_PARAMVALUE>(picture), ZQ_VT_FIXED) > 0;
  }

  // The importer's own colour scale, 1.0 on the materials it makes.
  float m_colorScale = 1.0f;

 protected:
  ~zq_MATERIAL() override = default;

 private:
  POINT3D GetColor(int id) {
    POINT3D c{0.0f, 0.0f, 0.0f};
    GetParam(id, reinterpret_cast<zq_PARAMVALUE>(&c), ZQ_VT_FIXED);
    return c;
  }
};

// The bitmap header of a picture.
struct zq_BITMAPHEADER {
  uint32_t m_size = sizeof(zq_BITMAPHEADER);
  int32_t m_width = 0;
  int32_t m_height = 0;
  uint16_t m_planes = 1;
  uint16_t m_bitCount = 0;  // 24 (RGB) or 32 (RGBA)
  uint32_t m_compression = 0;
  uint32_t m_imageSize = 0;
};

// A picture: m_height rows of m_bytesPerRow bytes, 3 bytes (R, G, B) or 4 (R, G, B, A) per
// pixel as m_header.m_bitCount says. The host keeps the bottom row first; its loader leaves
// the rows in the file's order (top first), which the importer turns over.
class zq_PICTURE : public zq_REFSOURCE {
 public:
  virtual void Reserved16() {}
  virtual void Reserved17() {}
  virtual void Reserved18() {}
  // Decodes the stream's bytes from its current position as the file type (IID_FT_PNG or
  // IID_FT_JPG). Answers 1 when loaded; a failed load leaves the picture empty.
  virtual int Load(zq_STREAM* stream, const zq_GUID* fileType, zq_CONTEXT* context) = 0;  // 19
  using zq_REFSOURCE::Load;
  virtual void Reserved20() {}
  virtual void Reserved21() {}
  virtual void Reserved22() {}
  // The address of row y (0 at the top), or null outside the picture.
  virtual uint8_t* GetRow(int y) = 0;                                            // 23
  virtual void Reserved24() {}
  virtual void Reserved25() {}
  virtual void Reserved26() {}
  virtual void Reserved27() {}
  virtual void Reserved28() {}
  virtual void Reserved29() {}
  virtual void Reserved30() {}
  virtual void Reserved31() {}
  virtual void Reserved32() {}
  virtual void Reserved33() {}
  virtual void Reserved34() {}
  virtual void Reserved35() {}
  virtual void Reserved36() {}
  virtual void Reserved37() {}
  virtual void Reserved38() {}
  virtual void Reserved39() {}
  virtual void Reserved40() {}
  virtual void Reserved41() {}
  virtual void Reserved42() {}
  virtual void Reserved43() {}
  virtual void Reserved44() {}
  virtual void Reserved45() {}
  virtual void Reserved46() {}
  virtual void Reserved47() {}
  virtual void Reserved48() {}
  virtual void Reserved49() {}
  virtual void Reserved50() {}
  virtual void Reserved51() {}
  // After a JPEG load, with the same stream: the host reads what it keeps of the file's
  // own information (its comment).
  virtual int ReadInfo(zq_STREAM* stream) = 0;                                   // 52

  uint8_t* m_pixels = nullptr;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_bytesPerRow = 0;
  zq_BITMAPHEADER m_header;

 protected:
  ~zq_PICTURE() override = default;
};
