// The stand-in host's scene and scene objects: a real node tree in which the scene is the
// root node, reference-counted objects, meshes whose make operations size and zero their
// arrays, materials with map channels, cameras, lights, bones, skins, subdivision objects
// and transform controllers with tracks and keys.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/log.h"
#include "import/host/scene.h"

namespace scenovar {

class HostScene;
class HostController;

// The largest array a mesh make operation gives out, in items: beyond it the host answers 0.
inline constexpr uint32_t kMaxMeshItems = 0x04000000;

// Name, information text, double-sidedness, parameters; the object class name answers
// GetInterfaceName and IsTypeOf.
template <class Base>
class Generic : public Base {
 public:
  Generic(HostLog* log, const char* className, zq_TYPE type) : m_log(log), m_class(className), m_type(type) {}

  void DeleteThis() override { delete this; }
  const char* GetInterfaceName() override { return m_class; }
  int GetInterfaceVersion() override { return 1; }
  bool IsTypeOf(const char* name) override;
  int SetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind) override;
  int GetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind) override;
  zq_TYPE GetType() override { return m_type; }
  bool IsType(zq_TYPE type) override { return type == m_type; }
  int SetNameRaw(const wchar_t* name) override;
  int GetName(wchar_t* buffer, int n) override;

  const std::wstring& Info() const { return m_info; }
  bool DoubleSided() const { return m_doubleSided; }
  // The metadata object in parameter 128 (one reference), or null.
  zq_interface* Metadata() const { return m_metadata; }
  const char* ClassName() const { return m_class; }
  HostLog* Log() const { return m_log; }

 protected:
  ~Generic() override {
    if (m_metadata != nullptr) m_metadata->Release();
  }

  // Answers whether the id is the object's own; *answer is then the call's answer.
  virtual bool OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer);
  virtual bool OwnGet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer);
  void CopyGenericFrom(const Generic& other);

  HostLog* m_log;
  const char* m_class;
  zq_TYPE m_type;
  std::wstring m_info;
  bool m_doubleSided = false;
  zq_interface* m_metadata = nullptr;
};

// What every node of a scene keeps besides the interface's fields.
struct NodeCore {
  HostScene* scene = nullptr;
  bool inScene = false;
  std::string nodeClass;           // "zq_node", "zq_lod", "zq_camera", "zq_bone"
  int renderMode = 0;
  float lodFraction = 0.0f;
  bool hasLodFraction = false;
  HostController* controller = nullptr;  // one reference
  zq_NODE* lastChild = nullptr;          // the end of the m_child, m_next list
};

template <class Base>
class NodeBase : public Generic<Base> {
 public:
  NodeBase(HostLog* log, HostScene* scene, const char* nodeClass);

  zq_TMCONTROLLER* AddController(int kind) override;
  int SelectAnimation(zq_ANIMATION* animation) override;
  int SetTransform(const MATRIX3D* matrix, int reserved) override;
  int SetBindMatrix(const MATRIX3D* matrix) override;
  zq_NODE* NewNode(void* reserved, const char* nodeClass, const char* objectClass) override;
  bool SetParent(zq_NODE* parent) override;
  bool SetObject(zq_OBJECT* object) override;
  zq_OBJECT* AddObject(const char* objectClass) override;
  zq_OBJECT* GetObjectOfType(zq_TYPE type) override;

  NodeCore m_core;

 protected:
  ~NodeBase() override;
  bool OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) override;
  bool OwnGet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) override;
};

class HostNode final : public NodeBase<zq_NODE> {
 public:
  HostNode(HostLog* log, HostScene* scene, const char* nodeClass) : NodeBase(log, scene, nodeClass) {}

 private:
  ~HostNode() override = default;
};

// The node state of any node of the stand-in host (a HostNode or a HostScene), else null.
NodeCore* CoreOf(zq_NODE* node);

struct HostAnimation {
  std::wstring name;
};

class HostScene final : public NodeBase<zq_SCENE> {
 public:
  explicit HostScene(HostLog* log);

  zq_OBJECT* NewObject(const char* objectClass) override;
  zq_MATERIAL* NewMaterial(int reserved) override;
  zq_ANIMATION* GetAnimation(const wchar_t* name) override;
  zq_ANIMATION* FindAnimation(const wchar_t* name) override;
  void SetErrorState(int code) override;
  int SelectAnimation(zq_ANIMATION* animation) override;

  bool HasErrorState() const { return m_hasErrorState; }
  int ErrorState() const { return m_errorState; }
  bool HasAmbient() const { return m_hasAmbient; }
  const POINT3D& Ambient() const { return m_ambient; }
  bool HasUnits() const { return m_hasUnits; }
  float Units() const { return m_units; }
  const HostAnimation* SelectedAnimation() const { return m_selected; }
  const std::vector<std::unique_ptr<HostAnimation>>& Animations() const { return m_animations; }
  // Nodes taken out of the scene, kept alive until the scene goes.
  const std::vector<zq_NODE*>& Detached() const { return m_detached; }

  // Tree bookkeeping for NodeBase: a node (and its subtree) enters or leaves the scene.
  void Enter(zq_NODE* node);
  void Leave(zq_NODE* node);
  // A new node's first home: the node collection or the detached list (its reference).
  void Adopt(zq_NODE* node, bool inScene);

 protected:
  bool OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) override;
  bool OwnGet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) override;

 private:
  ~HostScene() override;

  int m_errorState = 0;
  bool m_hasErrorState = false;
  POINT3D m_ambient{0.0f, 0.0f, 0.0f};
  bool m_hasAmbient = false;
  float m_units = 1.0f;
  bool m_hasUnits = false;
  std::vector<std::unique_ptr<HostAnimation>> m_animations;
  HostAnimation* m_selected = nullptr;
  std::vector<zq_NODE*> m_detached;
};

template <class Base>
class ObjectBase : public Generic<Base> {
 public:
  ObjectBase(HostLog* log, const char* className, zq_TYPE type) : Generic<Base>(log, className, type) {}
  int AttachBone(zq_OBJECT*) override { return 0; }

 protected:
  ~ObjectBase() override {
    if (this->m_input != nullptr) this->m_input->Release();
  }
};

// An object made by class name, or null for a class the host does not know.
zq_OBJECT* NewHostObject(HostLog* log, const char* objectClass);

struct MeshItem {
  MESHITEM item;
  zq_BUFFER buffer;
  std::vector<POINT2D> coords;     // texture coordinates
  std::vector<uint32_t> indices;   // texture faces
  std::vector<zq_FACE> faces;
};

class HostMesh final : public ObjectBase<zq_MESH> {
 public:
  explicit HostMesh(HostLog* log);

  zq_OBJECT* Copy(int reserved) override;
  int MakeLines(unsigned count, int corners, int reserved) override;
  int MakeLineColors() override;
  int MakePositions(unsigned count, int reserved) override;
  int MakeNormals(unsigned count, int reserved) override;
  int MakeColors(unsigned count, int reserved) override;
  int MakeFaces(unsigned count, int corners, int reserved) override;
  int MakeNormalFaces(int a, int b) override;
  int MakeColorFaces(int a, int b) override;
  int MakeFaceMaterials() override;
  int MakeLineMaterials() override;
  MESHITEM* GetItem(uint16_t id) override;
  int ItemChanged(int id) override;
  int MakeTexFaces(int layer, int a, int b) override;
  int MakeTexCoords(int layer, unsigned count, int reserved) override;

  // Layers that have texture coordinates: one past the highest.
  int TexLayerCount() const;
  const std::vector<POINT2D>* TexCoords(int layer) const;
  // Texture faces of a layer (layer 0: m_texFaces), null when not made.
  const zq_FACE* TexFaces(int layer) const;
  bool HasLodFraction() const { return m_hasLodFraction; }
  float LodFraction() const { return m_lodFraction; }
  const std::map<int, int>& Changes() const { return m_changes; }

 protected:
  bool OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) override;
  bool OwnGet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) override;

 private:
  ~HostMesh() override;
  // False (and a note) when count is beyond what the host gives out.
  bool Fits(uint64_t count, const char* what);
  // False when the memory is not there.
  bool MakeFaceArray(std::vector<uint32_t>& indices, std::vector<zq_FACE>& faces, uint32_t count, int corners);
  // Positions, normals or colours: count zero points in data, which made then counts.
  int MakePoints(std::vector<POINT3D>& data, uint32_t& made, unsigned count, const char* what);
  void Sync();
  MeshItem* Item(uint16_t id);

  std::vector<POINT3D> m_positionData, m_normalData, m_colorData, m_lineColorData;
  std::vector<uint32_t> m_faceIdx, m_normalFaceIdx, m_colorFaceIdx, m_texFaceIdx, m_lineIdx;
  std::vector<zq_FACE> m_faceData, m_normalFaceData, m_colorFaceData, m_texFaceData, m_lineData;
  std::vector<zq_MATERIAL*> m_faceMaterialData, m_lineMaterialData;
  std::map<uint16_t, std::unique_ptr<MeshItem>> m_items;
  std::map<int, int> m_changes;  // item id -> times signalled
  float m_lodFraction = 0.0f;
  bool m_hasLodFraction = false;
};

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

class HostBone final : public ObjectBase<zq_BONE> {
 public:
  explicit HostBone(HostLog* log) : ObjectBase(log, "zq_bone", ZQ_T_BONE) {}
  zq_OBJECT* Copy(int reserved) override;
  int AttachBone(zq_OBJECT* mesh) override;
  // The mesh whose skeleton the bone joined (one reference), or null.
  zq_OBJECT* Mesh() const { return m_mesh; }

 private:
  ~HostBone() override;
  zq_OBJECT* m_mesh = nullptr;
};

struct SkinWeight {
  unsigned vertex = 0;
  zq_NODE* bone = nullptr;  // not a reference: bone nodes belong to the scene
  float weight = 0.0f;
};

class HostSkin final : public ObjectBase<zq_SKIN> {
 public:
  explicit HostSkin(HostLog* log) : ObjectBase(log, "zq_skin", ZQ_T_SKIN) {}
  zq_OBJECT* Copy(int reserved) override;
  int AddWeight(unsigned vertex, zq_NODE* bone, float weight) override;
  int Finish() override;
  int SetBindMatrix(const MATRIX3D* matrix) override;

  std::vector<SkinWeight> m_weights;
  bool m_finished = false;
  bool m_hasBindMatrix = false;
  MATRIX3D m_bindMatrix{true};

 private:
  ~HostSkin() override = default;
};

class HostSubd final : public ObjectBase<zq_OBJECT> {
 public:
  explicit HostSubd(HostLog* log) : ObjectBase(log, "zq_subd", ZQ_T_SUBD) {}
  zq_OBJECT* Copy(int reserved) override;

  int m_depth = 0;

 protected:
  bool OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) override;
  bool OwnGet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) override;

 private:
  ~HostSubd() override = default;
};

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
};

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

struct HostTrack {
  HostAnimation* animation = nullptr;  // null: the controller's own track
  std::vector<std::unique_ptr<HostKey>> rotation, position, scale;  // by time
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
  zq_KEY* Key(std::vector<std::unique_ptr<HostKey>>& keys, float time);

  HostLog* m_log;
  std::vector<std::unique_ptr<HostTrack>> m_tracks;  // [0]: the controller's own track
  HostTrack* m_selected = nullptr;
  bool m_hasStatic = false;
  MATRIX3D m_static{true};
  int m_updates = 0;
};

}  // namespace scenovar
