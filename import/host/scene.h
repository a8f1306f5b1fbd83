// The host's scene and scene objects as the plug-in sees them: the virtual operations it
// calls, in their slot order (placeholders keep the unused places), the fields it reads or
// writes directly, and the small inline accessors through which every block reader reaches
// the objects' numbered parameters. The host implements them (host/ for our stand-in).
//
// Slot numbers in the comments count the operations of the interface chain after the
// interface bases' own: 0 to 9 zq_EXTENSION, 10 zq_REFTARGET, 11 to 15 zq_REFSOURCE.
#pragma once

#include <cstdint>
#include <cwchar>

#include "import/host/api.h"
#include "math/matrix.h"
#include "math/point.h"
#include "math/quat.h"
#include "runtime/collection.h"
#include "runtime/extension.h"
#include "runtime/guid.h"
#include "runtime/string.h"

class zq_NODE;
class zq_OBJECT;
class zq_MESH;
class zq_MATERIAL;
class zq_SCENE;
class zq_TMCONTROLLER;
class zq_ANIMATION;  // opaque: the host's animation handle
class zq_TRACK;      // opaque: one animation's track of a transform controller

// File types of the host's picture loader (zq_PICTURE slot 19).
inline constexpr zq_GUID IID_FT_PNG = {0x5c0a6f21, 0x8d4e, 0x4b7a, {0x9e, 0x13, 0x27, 0x60, 0xa4, 0x1d, 0xc3, 0x58}};
inline constexpr zq_GUID IID_FT_JPG = {0x5c0a6f22, 0x8d4e, 0x4b7a, {0x9e, 0x13, 0x27, 0x60, 0xa4, 0x1d, 0xc3, 0x58}};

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

// Node render modes (parameter 301).
enum RENDER_MODE : int {
  ZQ_RM_DEFAULT = 0,
  ZQ_RM_SHADED = 1,
  ZQ_RM_WIRE = 2,
  ZQ_RM_BOX = 3,
  ZQ_RM_POINTS = 4,
};

// Light types of the host light's type field.
enum : uint32_t {
  ZQ_LIGHT_POINT = 0,
  ZQ_LIGHT_SPOT = 1,
  ZQ_LIGHT_DIRECTIONAL = 2,
  ZQ_LIGHT_AMBIENT = 3,
};

// Node flag bits.
enum : uint32_t {
  ZQ_NF_HIDDEN = 0x1,
  ZQ_NF_SKINNED = 0x2000,
};

// Bone flag bit: the bone has a length along its x axis.
enum : uint32_t { ZQ_BF_LENGTH = 0x10 };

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

// Mesh item ids (zq_MESH slots 82 and 91).
enum : uint16_t {
  ZQ_MI_FACES = 1,
  ZQ_MI_TEXFACES = 900,    // + layer, layers 1 and up: texture faces (zq_FACE)
  ZQ_MI_TEXCOORDS = 1000,  // + layer: texture coordinates (POINT2D)
  ZQ_MI_TEXTURE = 1100,    // texture coordinates changed
  ZQ_MI_NORMALS = 1201,
  ZQ_MI_COLORS = 1203,
};

// The host's most texture layers of one mesh.
inline constexpr int ZQ_MAX_TEXLAYERS = 8;
// The host's most material map channels.
inline constexpr int ZQ_MAX_MAPCHANNELS = 32;

// One face (or line) of a host mesh: the address of its corner indices, three for a face
// and two for a line, which live in the mesh's index storage.
struct zq_FACE {
  uint32_t* m_points = nullptr;

  void SetPoints(unsigned a, unsigned b, unsigned c) {
    m_points[0] = a;
    m_points[1] = b;
    m_points[2] = c;
  }
  void SetLine(unsigned a, unsigned b) {
    m_points[0] = a;
    m_points[1] = b;
  }
  unsigned operator[](int i) const { return m_points[i]; }
};

// A mesh's data buffer: the items and how many.
struct zq_BUFFER {
  void* m_data = nullptr;
  uint32_t m_count = 0;
  uint32_t m_itemSize = 0;
};

// An item of a host mesh (zq_MESH slot 82), addressed by its id.
struct MESHITEM {
  zq_BUFFER* m_buffer = nullptr;
  uint16_t m_id = 0;

  void* GetBuffer() const { return m_buffer != nullptr ? m_buffer->m_data : nullptr; }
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

// A scene node; the scene itself is the root node.
class zq_NODE : public zq_GENERIC {
 public:
  virtual void Reserved22() {}
  virtual void Reserved23() {}
  virtual void Reserved24() {}
  virtual void Reserved25() {}
  // kind 99: a key-frame transform controller. Owned by the node.
  virtual zq_TMCONTROLLER* AddController(int kind) = 0;                          // 26
  virtual void Reserved27() {}
  virtual void Reserved28() {}
  virtual void Reserved29() {}
  virtual void Reserved30() {}
  // The scene's selection of an animation; plain nodes answer 0.
  virtual int SelectAnimation(zq_ANIMATION* animation) = 0;                      // 31
  virtual void Reserved32() {}
  virtual void Reserved33() {}
  virtual void Reserved34() {}
  virtual void Reserved35() {}
  virtual void Reserved36() {}
  // The local transform is copied; null removes it (the identity).
  virtual int SetTransform(const MATRIX3D* matrix, int reserved) = 0;            // 37
  virtual void Reserved38() {}
  virtual void Reserved39() {}
  virtual void Reserved40() {}
  // The bind matrix is copied and kept in m_bindMatrix; null removes it.
  virtual int SetBindMatrix(const MATRIX3D* matrix) = 0;                         // 41
  virtual void Reserved42() {}
  virtual void Reserved43() {}
  virtual void Reserved44() {}
  // A new node under this one (the scene: under the root), appended to the scene's node
  // collection. nodeClass names a kind of node ("zq_lod"), objectClass a node that comes
  // with its object ("zq_camera", "zq_bone"); null for a plain node. The scene owns it.
  virtual zq_NODE* NewNode(void* reserved, const char* nodeClass, const char* objectClass) = 0;  // 45
  virtual void Reserved46() {}
  // Moves the node under parent, last among its children; null takes it out of the scene.
  // A move that would put a node under itself or under one of its descendants is refused.
  virtual bool SetParent(zq_NODE* parent) = 0;                                   // 47
  virtual void Reserved48() {}
  virtual void Reserved49() {}
  // The node takes its own reference to the object and gives up the one to its old object.
  virtual bool SetObject(zq_OBJECT* object) = 0;                                 // 50
  virtual void Reserved51() {}
  virtual void Reserved52() {}
  virtual void Reserved53() {}
  virtual void Reserved54() {}
  virtual void Reserved55() {}
  virtual void Reserved56() {}
  // Adds an object of a class ("zq_skin", "zq_subd") over the node's object, which becomes
  // its input; the new object is then the node's object. Answers it (the node's reference).
  virtual zq_OBJECT* AddObject(const char* objectClass) = 0;                     // 57
  virtual void Reserved58() {}
  virtual void Reserved59() {}
  // The node's object of a type, looking through added objects to their inputs; borrowed.
  virtual zq_OBJECT* GetObjectOfType(zq_TYPE type) = 0;                          // 60

  bool Show(bool visible) { return SetParam(ZQ_P_SHOW, visible ? 1 : 0, ZQ_VT_FIXED) > 0; }
  bool SetRenderMode(RENDER_MODE mode) { return SetParam(ZQ_P_RENDERMODE, mode, ZQ_VT_FIXED) > 0; }
  bool Visible() const { return (m_flags & ZQ_NF_HIDDEN) == 0; }
  zq_NODE* GetParent() const { return m_parent; }
  zq_TMCONTROLLER* AddTMController() { return AddController(99); }
  zq_NODE* NewChild(const char* nodeClass = nullptr) { return NewNode(nullptr, nodeClass, nullptr); }
  // The mesh the node shows (through a skin or subdivision object), or null. The faces
  // of a node are its mesh's.
  inline zq_MESH* GetMesh();

  uint32_t m_flags = 0;             // ZQ_NF_*
  zq_NODE* m_parent = nullptr;      // null at the root and outside the scene
  zq_NODE* m_next = nullptr;        // next sibling
  zq_NODE* m_child = nullptr;       // first child
  MATRIX3D* m_matrix = nullptr;     // local transform; null is the identity
  zq_OBJECT* m_object = nullptr;    // one reference
  MATRIX3D* m_bindMatrix = nullptr;
  // The importer's own words: its resource-name record and the subdivision depth.
  void* m_resource = nullptr;
  uint32_t m_subdivDepth = 0;

 protected:
  ~zq_NODE() override = default;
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

// A bone (host type 6), the object of a "zq_bone" node.
class zq_BONE : public zq_OBJECT {
 public:
  uint32_t m_index = 0;
  POINT3D m_start{0.0f, 0.0f, 0.0f};
  POINT3D m_end{0.0f, 0.0f, 0.0f};
  uint32_t m_flags = 0;  // ZQ_BF_*

 protected:
  ~zq_BONE() override = default;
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

// A skin ("zq_skin", host type 7), added over a mesh.
class zq_SKIN : public zq_OBJECT {
 public:
  virtual void Reserved55() {}
  virtual void Reserved56() {}
  virtual void Reserved57() {}
  virtual void Reserved58() {}
  virtual void Reserved59() {}
  virtual void Reserved60() {}
  virtual void Reserved61() {}
  virtual void Reserved62() {}
  virtual void Reserved63() {}
  virtual void Reserved64() {}
  virtual void Reserved65() {}
  virtual void Reserved66() {}
  virtual void Reserved67() {}
  virtual void Reserved68() {}
  virtual void Reserved69() {}
  virtual void Reserved70() {}
  virtual void Reserved71() {}
  virtual void Reserved72() {}
  virtual void Reserved73() {}
  virtual void Reserved74() {}
  virtual void Reserved75() {}
  virtual void Reserved76() {}
  // One weight of a vertex of the input mesh on a bone node.
  virtual int AddWeight(unsigned vertex, zq_NODE* bone, float weight) = 0;  // 77
  // After the last weight.
  virtual int Finish() = 0;                                                  // 78
  virtual void Reserved79() {}
  virtual int SetBindMatrix(const MATRIX3D* matrix) = 0;                     // 80

 protected:
  ~zq_SKIN() override = default;
};

// A mesh (host type 1). The "make" operations size an array, zero it, and answer 1 (0 when
// the array cannot be had); the arrays are then read and written through the fields.
class zq_MESH : public zq_OBJECT {
 public:
  virtual void Reserved55() {}
  virtual void Reserved56() {}
  virtual void Reserved57() {}
  virtual void Reserved58() {}
  virtual void Reserved59() {}
  virtual void Reserved60() {}
  virtual void Reserved61() {}
  virtual void Reserved62() {}
  // count lines of `corners` (2) position indices.
  virtual int MakeLines(unsigned count, int corners, int reserved) = 0;          // 63
  virtual void Reserved64() {}
  // One colour per line.
  virtual int MakeLineColors() = 0;                                              // 65
  virtual int MakePositions(unsigned count, int reserved) = 0;                   // 66
  virtual void Reserved67() {}
  virtual int MakeNormals(unsigned count, int reserved) = 0;                     // 68
  virtual int MakeColors(unsigned count, int reserved) = 0;                      // 69
  // count faces of `corners` (3) position indices.
  virtual int MakeFaces(unsigned count, int corners, int reserved) = 0;          // 70
  virtual void Reserved71() {}
  // One normal face per face.
  virtual int MakeNormalFaces(int a, int b) = 0;                                 // 72
  // One colour face per face.
  virtual int MakeColorFaces(int a, int b) = 0;                                  // 73
  virtual void Reserved74() {}
  // One material per face (null).
  virtual int MakeFaceMaterials() = 0;                                           // 75
  // One material per line (null).
  virtual int MakeLineMaterials() = 0;                                           // 76
  virtual void Reserved77() {}
  virtual void Reserved78() {}
  virtual void Reserved79() {}
  virtual void Reserved80() {}
  virtual void Reserved81() {}
  // The item of that id (ZQ_MI_*), or null when the mesh has none.
  virtual MESHITEM* GetItem(uint16_t id) = 0;                                    // 82
  virtual void Reserved83() {}
  virtual void Reserved84() {}
  virtual void Reserved85() {}
  virtual void Reserved86() {}
  virtual void Reserved87() {}
  virtual void Reserved88() {}
  virtual void Reserved89() {}
  virtual void Reserved90() {}
  virtual int ItemChanged(int id) = 0;                                           // 91
  virtual void Reserved92() {}
  virtual void Reserved93() {}
  virtual void Reserved94() {}
  virtual void Reserved95() {}
  virtual void Reserved96() {}
  // One texture face per face for the layer: layer 0 in m_texFaces, layer l >= 1 in item
  // ZQ_MI_TEXFACES + l.
  virtual int MakeTexFaces(int layer, int a, int b) = 0;                         // 97
  // count texture coordinates for the layer, in item ZQ_MI_TEXCOORDS + layer.
  virtual int MakeTexCoords(int layer, unsigned count, int reserved) = 0;        // 98

  zq_MATERIAL* m_material = nullptr;       // the single material; not a reference
  POINT3D* m_positions = nullptr;
  uint32_t m_positionCount = 0;
  POINT3D* m_normals = nullptr;
  uint32_t m_normalCount = 0;
  POINT3D* m_colors = nullptr;
  uint32_t m_colorCount = 0;
  zq_FACE* m_faces = nullptr;
  uint32_t m_faceCount = 0;
  zq_FACE* m_normalFaces = nullptr;        // m_faceCount of them when made
  zq_FACE* m_colorFaces = nullptr;
  zq_FACE* m_texFaces = nullptr;           // layer 0
  zq_MATERIAL** m_faceMaterials = nullptr;  // per face; not references
  zq_FACE* m_lines = nullptr;
  uint32_t m_lineCount = 0;
  POINT3D* m_lineColors = nullptr;         // per line
  zq_MATERIAL** m_lineMaterials = nullptr;  // per line; not references
  // Further meshes of fewer vertices (levels of detail), coarsest first; one reference to
  // the collection, whose items hold one reference each.
  zq_COLLECTION* m_lods = nullptr;
  // The importer's own word while the mesh is being read.
  intptr_t m_pluginData = 0;

 protected:
  ~zq_MESH() override = default;
};

inline zq_MESH* zq_NODE::GetMesh() { return static_cast<zq_MESH*>(GetObjectOfType(ZQ_T_MESH)); }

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

// A key of a transform controller track (not reference counted; the controller owns it).
class zq_KEY {
 public:
  virtual float GetTime() = 0;                       // 0
  virtual void SetPoint(const POINT3D* value) = 0;   // 1: position and scale keys
  virtual void GetPoint(POINT3D* value) = 0;         // 2
  virtual void SetQuat(const QUAT* value) = 0;       // 3: rotation keys

 protected:
  ~zq_KEY() = default;
};

// A node's key-frame transform controller: per animation a track of rotation, position and
// scale keys; keys go into the selected track.
class zq_TMCONTROLLER : public zq_REFSOURCE {
 public:
  // The track of an animation, made on first use; null for no animation.
  virtual zq_TRACK* GetTrack(zq_ANIMATION* animation) = 0;                       // 16
  virtual void Reserved17() {}
  virtual void Reserved18() {}
  virtual int SelectTrack(zq_TRACK* track) = 0;                                  // 19
  virtual void Reserved20() {}
  virtual void Reserved21() {}
  virtual void Reserved22() {}
  virtual void Reserved23() {}
  virtual void Reserved24() {}
  virtual void Reserved25() {}
  virtual void Reserved26() {}
  virtual void Reserved27() {}
  virtual void Reserved28() {}
  virtual void Reserved29() {}
  // After a run of keys: brings the tracks of the mask's parts up to date (65535: all).
  virtual int Update(unsigned mask) = 0;                                         // 30
  virtual void Reserved31() {}
  virtual void Reserved32() {}
  virtual void Reserved33() {}
  // A controller without keys that holds a static transform (copied; null the identity).
  virtual int SetStatic(const MATRIX3D* matrix) = 0;                             // 34
  virtual void Reserved35() {}
  // The key at that time in the selected track, made when there is none.
  virtual zq_KEY* RotationKey(float time, int reserved) = 0;                     // 36
  virtual zq_KEY* PositionKey(float time, int reserved) = 0;                     // 37
  virtual zq_KEY* ScaleKey(float time, int reserved) = 0;                        // 38

 protected:
  ~zq_TMCONTROLLER() override = default;
};

// The scene: the root node, with the node and material collections.
class zq_SCENE : public zq_NODE {
 public:
  virtual void Reserved61() {}
  virtual void Reserved62() {}
  virtual void Reserved63() {}
  virtual void Reserved64() {}
  virtual void Reserved65() {}
  virtual void Reserved66() {}
  // A new object of a class ("zq_mesh", "zq_light", "zq_camera", "zq_bone", "zq_skin",
  // "zq_subd"), not yet in the scene; one reference for the caller. Null for other classes.
  virtual zq_OBJECT* NewObject(const char* objectClass) = 0;                     // 67
  // A new material appended to the scene's material list, which owns it.
  virtual zq_MATERIAL* NewMaterial(int reserved) = 0;                            // 68
#define ZQ_RESERVED_RUN(a) virtual void Reserved##a() {}
  ZQ_RESERVED_RUN(69) ZQ_RESERVED_RUN(70) ZQ_RESERVED_RUN(71) ZQ_RESERVED_RUN(72)
  ZQ_RESERVED_RUN(73) ZQ_RESERVED_RUN(74) ZQ_RESERVED_RUN(75) ZQ_RESERVED_RUN(76)
  ZQ_RESERVED_RUN(77) ZQ_RESERVED_RUN(78) ZQ_RESERVED_RUN(79) ZQ_RESERVED_RUN(80)
  ZQ_RESERVED_RUN(81) ZQ_RESERVED_RUN(82) ZQ_RESERVED_RUN(83) ZQ_RESERVED_RUN(84)
  ZQ_RESERVED_RUN(85) ZQ_RESERVED_RUN(86) ZQ_RESERVED_RUN(87) ZQ_RESERVED_RUN(88)
  ZQ_RESERVED_RUN(89) ZQ_RESERVED_RUN(90) ZQ_RESERVED_RUN(91) ZQ_RESERVED_RUN(92)
  ZQ_RESERVED_RUN(93) ZQ_RESERVED_RUN(94) ZQ_RESERVED_RUN(95) ZQ_RESERVED_RUN(96)
  ZQ_RESERVED_RUN(97) ZQ_RESERVED_RUN(98) ZQ_RESERVED_RUN(99) ZQ_RESERVED_RUN(100)
  ZQ_RESERVED_RUN(101) ZQ_RESERVED_RUN(102) ZQ_RESERVED_RUN(103) ZQ_RESERVED_RUN(104)
  ZQ_RESERVED_RUN(105) ZQ_RESERVED_RUN(106) ZQ_RESERVED_RUN(107) ZQ_RESERVED_RUN(108)
  ZQ_RESERVED_RUN(109) ZQ_RESERVED_RUN(110) ZQ_RESERVED_RUN(111) ZQ_RESERVED_RUN(112)
  ZQ_RESERVED_RUN(113) ZQ_RESERVED_RUN(114) ZQ_RESERVED_RUN(115) ZQ_RESERVED_RUN(116)
  ZQ_RESERVED_RUN(117) ZQ_RESERVED_RUN(118) ZQ_RESERVED_RUN(119) ZQ_RESERVED_RUN(120)
  ZQ_RESERVED_RUN(121) ZQ_RESERVED_RUN(122) ZQ_RESERVED_RUN(123) ZQ_RESERVED_RUN(124)
  ZQ_RESERVED_RUN(125) ZQ_RESERVED_RUN(126) ZQ_RESERVED_RUN(127) ZQ_RESERVED_RUN(128)
  ZQ_RESERVED_RUN(129) ZQ_RESERVED_RUN(130) ZQ_RESERVED_RUN(131) ZQ_RESERVED_RUN(132)
  ZQ_RESERVED_RUN(133) ZQ_RESERVED_RUN(134) ZQ_RESERVED_RUN(135) ZQ_RESERVED_RUN(136)
  ZQ_RESERVED_RUN(137) ZQ_RESERVED_RUN(138) ZQ_RESERVED_RUN(139) ZQ_RESERVED_RUN(140)
  ZQ_RESERVED_RUN(141) ZQ_RESERVED_RUN(142) ZQ_RESERVED_RUN(143) ZQ_RESERVED_RUN(144)
  // The animation of that name, made when there is none; null for no name.
  virtual zq_ANIMATION* GetAnimation(const wchar_t* name) = 0;                   // 145
  // The animation of that name when there is one, else null.
  virtual zq_ANIMATION* FindAnimation(const wchar_t* name) = 0;                  // 146
  ZQ_RESERVED_RUN(147) ZQ_RESERVED_RUN(148) ZQ_RESERVED_RUN(149) ZQ_RESERVED_RUN(150)
  ZQ_RESERVED_RUN(151) ZQ_RESERVED_RUN(152) ZQ_RESERVED_RUN(153) ZQ_RESERVED_RUN(154)
  ZQ_RESERVED_RUN(155) ZQ_RESERVED_RUN(156) ZQ_RESERVED_RUN(157) ZQ_RESERVED_RUN(158)
  ZQ_RESERVED_RUN(159) ZQ_RESERVED_RUN(160) ZQ_RESERVED_RUN(161) ZQ_RESERVED_RUN(162)
  ZQ_RESERVED_RUN(163) ZQ_RESERVED_RUN(164) ZQ_RESERVED_RUN(165) ZQ_RESERVED_RUN(166)
  ZQ_RESERVED_RUN(167) ZQ_RESERVED_RUN(168) ZQ_RESERVED_RUN(169) ZQ_RESERVED_RUN(170)
  ZQ_RESERVED_RUN(171) ZQ_RESERVED_RUN(172) ZQ_RESERVED_RUN(173) ZQ_RESERVED_RUN(174)
  ZQ_RESERVED_RUN(175) ZQ_RESERVED_RUN(176) ZQ_RESERVED_RUN(177) ZQ_RESERVED_RUN(178)
  ZQ_RESERVED_RUN(179) ZQ_RESERVED_RUN(180) ZQ_RESERVED_RUN(181) ZQ_RESERVED_RUN(182)
  ZQ_RESERVED_RUN(183) ZQ_RESERVED_RUN(184) ZQ_RESERVED_RUN(185) ZQ_RESERVED_RUN(186)
#undef ZQ_RESERVED_RUN
  // 129 version below range, 130 bad file, 131 version above range, -12 out of memory.
  virtual void SetErrorState(int code) = 0;                                      // 187

  bool SetAmbient(POINT3D* c) { return SetParam(ZQ_P_SCENEAMBIENT, reinterpret_cast<zq_PARAMVALUE>(c), ZQ_VT_POINT3D) != 0; }
  bool SetUnits(float units) { return SetParam(ZQ_P_UNITS, reinterpret_cast<zq_PARAMVALUE>(&units), ZQ_VT_FIXED) > 0; }
  zq_MATERIAL* GetMaterial(int i) { return static_cast<zq_MATERIAL*>(m_materials->At(i)); }
  int GetMaterialCount() const { return m_materials->Count(); }
  zq_NODE* GetNode(int i) { return static_cast<zq_NODE*>(m_nodes->At(i)); }
  int GetNodeCount() const { return m_nodes->Count(); }

  // Every node of the scene but the scene itself, in the order made (one reference each).
  zq_COLLECTION* m_nodes = nullptr;
  // The materials, in the order made (one reference each).
  zq_COLLECTION* m_materials = nullptr;

 protected:
  ~zq_SCENE() override = default;
};
