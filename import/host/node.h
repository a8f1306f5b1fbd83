// Scene nodes and the scene, which is the root node, as the plug-in sees them.
#pragma once

#include <cstdint>

#include "import/host/generic.h"
#include "math/matrix.h"
#include "runtime/collection.h"

// Node render modes (parameter 301).
enum RENDER_MODE : int {
  ZQ_RM_DEFAULT = 0,
  ZQ_RM_SHADED = 1,
  ZQ_RM_WIRE = 2,
  ZQ_RM_BOX = 3,
  ZQ_RM_POINTS = 4,
};

// Node flag bits.
enum : uint32_t {
  ZQ_NF_HIDDEN = 0x1,
  ZQ_NF_SKINNED = 0x2000,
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
  // of a node are its mesh's. Defined in import/host/mesh.h, where the mesh is complete.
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
