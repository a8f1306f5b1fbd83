// The bases of the host's scene objects as the plug-in sees them: the names of every
// interface, the host's object types and parameter ids, and the generic and object bases
// with the accessors through which every block reader reaches the numbered parameters.
//
// Slot numbers in the comments count the operations of the interface chain after the
// interface bases' own: 0 to 9 zq_EXTENSION, 10 zq_REFTARGET, 11 to 15 zq_REFSOURCE.
#pragma once

#include <cstdint>
#include <cwchar>

#include "import/host/api.h"
#include "runtime/extension.h"
#include "runtime/string.h"

class zq_NODE;
class zq_OBJECT;
class zq_MESH;
class zq_MATERIAL;
class zq_SCENE;
class zq_TMCONTROLLER;
class zq_ANIMATION;  // opaque: the host's animation handle
class zq_TRACK;      // opaque: one animation's track of a transform controller

// Host object types (zq_OBJECT slot 16).
enum zq_TYPE : int {
  ZQ_T_NONE = 0,
  ZQ_T_MESH = 1,
  ZQ_T_MATERIAL = 2,
  ZQ_T_LIGHT = 3,
  ZQ_T_CAMERA = 4,
  ZQ_T_NODE = 5,
  ZQ_T_BONE = 6,
  ZQ_T_SKIN = 7,
  ZQ_T_SUBD = 8,
  ZQ_T_PICTURE = 9,
};

// Parameter ids of the scene objects.
enum : int {
  ZQ_P_INFO = 2,             // wide text (13): information text
  // The metadata object (15). SetParam(128, object, 15): the object keeps its own reference.
  // GetParam(128, &pointer, 15): writes the borrowed pointer (null for none) through the
  // address and answers 1 when there is one, else 0.
  ZQ_P_METADATA = 128,
  // 0x6001 to 0x6010: sub-extensions with metadata of their own, read like parameter 128.
  ZQ_P_LEGACYFIRST = 0x6001,
  ZQ_P_LEGACYLAST = 0x6010,
  ZQ_P_SHOW = 100,           // the bool itself (1): visible
  ZQ_P_LODFRACTION = 106,    // float (3): a level of detail's resolution fraction
  ZQ_P_AMBIENT = 200,        // material colours: POINT3D* (1)
  ZQ_P_DIFFUSE = 201,
  ZQ_P_SPECULAR = 202,
  ZQ_P_ALPHA = 210,          // material floats (3)
  ZQ_P_EMISSION = 215,
  ZQ_P_SPECULARLEVEL = 220,
  ZQ_P_GLOSSINESS = 221,
  ZQ_P_DOUBLESIDE = 223,     // the bool itself (1)
  ZQ_P_RENDERMODE = 301,     // the mode itself (1)
  ZQ_P_SUBDDEPTH = 304,      // int (2), on a subdivision object
  ZQ_P_ZOOM = 502,           // camera float (3)
  ZQ_P_SCENEAMBIENT = 1004,  // POINT3D* (5)
  ZQ_P_UNITS = 1025,         // float* (1)
  ZQ_P_MAP = 0x4000,         // + channel * 256 + field
};

// The base of nodes, objects and materials: a name and the two name operations.
class zq_GENERIC : public zq_REFSOURCE {
 public:
  virtual zq_TYPE GetType() = 0;                                // 16
  virtual bool IsType(zq_TYPE type) = 0;                        // 17
  virtual void Reserved18() {}
  virtual int SetNameRaw(const wchar_t* name) = 0;              // 19
  virtual void Reserved20() {}
  virtual int GetName(wchar_t* buffer, int n) = 0;              // 21

  // The host answers in its low 8 bits whether the name was taken.
  bool SetName(const wchar_t* name) { return static_cast<uint8_t>(SetNameRaw(name)) != 0; }
  bool SetInfo(const wchar_t* text) { return SetParamW(ZQ_P_INFO, text); }
  bool SetDoubleSide(bool on) { return SetParam(ZQ_P_DOUBLESIDE, on ? 1 : 0, ZQ_VT_FIXED) > 0; }
  bool IsDoubleSided() { return GetParam(ZQ_P_DOUBLESIDE, 0, ZQ_VT_FIXED) > 0; }

  // Right after the interface fields (at ZQ_NAME_FIELD_OFFSET), where a collection's
  // GetByName looks for it.
  zq_STRING m_name;

 protected:
  ~zq_GENERIC() override = default;
};

// An object a node shows: mesh, light, camera, bone, skin, subdivision.
class zq_OBJECT : public zq_GENERIC {
 public:
  virtual void Reserved22() {}
  virtual void Reserved23() {}
  virtual void Reserved24() {}
  // A new object of the same class with copies of the data; one reference for the caller.
  virtual zq_OBJECT* Copy(int reserved) = 0;                                     // 25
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
  virtual void Reserved52() {}
  virtual void Reserved53() {}
  // A bone: joins the skeleton of that mesh. Other objects answer 0.
  virtual int AttachBone(zq_OBJECT* mesh) = 0;                                   // 54

  // An added object's input (the object it was added over), one reference; else null.
  zq_OBJECT* m_input = nullptr;

 protected:
  ~zq_OBJECT() override = default;
};
