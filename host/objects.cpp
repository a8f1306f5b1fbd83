#include "host/objects.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "host/guard.h"

namespace scenovar {

namespace {

const char* KindName(zq_VALUETYPE kind) {
  static const char* const names[] = {"none", "fixed", "int", "float", "double", "point3d", "point2d", "matrix3d",
                                      "point4d", "point4d", "guid", "string", "texta", "textw", "blob", "object"};
  return kind >= 0 && kind <= 15 ? names[kind] : "?";
}

template <class T>
T* As(zq_PARAMVALUE value) {
  return reinterpret_cast<T*>(value);
}

// A float parameter: set from / written to the address in value (kind 3).
bool SetFloat(zq_PARAMVALUE value, zq_VALUETYPE kind, float* out) {
  if (kind != ZQ_VT_FLOAT || value == 0) return false;
  *out = *As<const float>(value);
  return true;
}

bool GetFloat(zq_PARAMVALUE value, zq_VALUETYPE kind, float v) {
  if (kind != ZQ_VT_FLOAT || value == 0) return false;
  *As<float>(value) = v;
  return true;
}

// A colour given by address (kind 1 or 5).
bool SetPoint(zq_PARAMVALUE value, zq_VALUETYPE kind, POINT3D* out) {
  if ((kind != ZQ_VT_FIXED && kind != ZQ_VT_POINT3D) || value == 0) return false;
  *out = *As<const POINT3D>(value);
  return true;
}

bool GetPoint(zq_PARAMVALUE value, zq_VALUETYPE kind, const POINT3D& v) {
  if ((kind != ZQ_VT_FIXED && kind != ZQ_VT_POINT3D) || value == 0) return false;
  *As<POINT3D>(value) = v;
  return true;
}

// Sibling links in both directions (the interface's next sibling and first child, the host's
// previous sibling and last child), so that a node joins or leaves its parent's children in
// constant time however many siblings it has.
void Unlink(zq_NODE* node) {
  zq_NODE* parent = node->m_parent;
  if (parent == nullptr) return;
  NodeCore* core = CoreOf(node);
  NodeCore* parentCore = CoreOf(parent);
  if (core->prev != nullptr) core->prev->m_next = node->m_next;
  else parent->m_child = node->m_next;
  if (node->m_next != nullptr) CoreOf(node->m_next)->prev = core->prev;
  else parentCore->lastChild = core->prev;
  node->m_parent = nullptr;
  node->m_next = nullptr;
  core->prev = nullptr;
}

// The parent's last child is kept, so that a node of many children takes one more without a
// walk over them.
void LinkLast(zq_NODE* parent, zq_NODE* node) {
  NodeCore* core = CoreOf(node);
  NodeCore* parentCore = CoreOf(parent);
  if (parentCore->lastChild != nullptr) parentCore->lastChild->m_next = node;
  else parent->m_child = node;
  core->prev = parentCore->lastChild;
  parentCore->lastChild = node;
  node->m_parent = parent;
  node->m_next = nullptr;
}

// One reference held while an operation builds something; released unless handed over.
struct ReleaseRef {
  void operator()(zq_interface* object) const {
    if (object != nullptr) object->Release();
  }
};
template <class T>
using Ref = std::unique_ptr<T, ReleaseRef>;

}  // namespace

zq_NODE* NextInSubtree(zq_NODE* node, zq_NODE* top) {
  if (node->m_child != nullptr) return node->m_child;
  for (zq_NODE* n = node; n != top; n = n->m_parent) {
    if (n->m_next != nullptr) return n->m_next;
  }
  return nullptr;
}

bool IsInSubtree(zq_NODE* node, zq_NODE* top, uint64_t* steps) {
  if (node == top) return true;
  // Under a node without children only the node itself would close a cycle.
  if (top->m_child == nullptr) return false;
  // Up from node towards the root and down through top's subtree by turns: whichever walk
  // ends first decides, so a move costs twice the smaller of the new parent's depth and the
  // size of the subtree that moves.
  uint64_t walked = 0;
  bool found = false;
  zq_NODE* up = node->m_parent;
  zq_NODE* down = top->m_child;
  for (;;) {
    ++walked;
    if (up == nullptr || up == top || down == nullptr || down == node) {
      found = up == top || down == node;
      break;
    }
    up = up->m_parent;
    down = NextInSubtree(down, top);
  }
  if (steps != nullptr) *steps += walked;
  return found;
}

namespace {

void CopyMatrix(MATRIX3D*& field, const MATRIX3D* m) {
  if (m == nullptr) {
    delete field;
    field = nullptr;
    return;
  }
  if (field == nullptr) field = new MATRIX3D(*m);
  else *field = *m;
}

// Sets every element of v to value, never leaving it empty so that a made array has an
// address even when it holds nothing. When the memory is not there it throws, and v stays
// as it was.
template <class T>
void Fill(std::vector<T>& v, size_t count, const T& value) {
  v.assign(std::max<size_t>(count, 1), value);
}

}  // namespace

// --- Generic ---------------------------------------------------------------------------

template <class Base>
bool Generic<Base>::IsTypeOf(const char* name) {
  if (name != nullptr && strcasecmp(name, m_class) == 0) return true;
  return Base::IsTypeOf(name);
}

template <class Base>
int Generic<Base>::SetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind) {
  return HostCall(m_log, m_class, "SetParam", 0, [&] {
    int answer = 0;
    if (OwnSet(id, value, kind, &answer)) return answer;
    m_log->Unknown("%s.SetParam(%d, %s)", m_class, id, KindName(kind));
    return 0;
  });
}

template <class Base>
int Generic<Base>::GetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind) {
  return HostCall(m_log, m_class, "GetParam", 0, [&] {
    int answer = 0;
    if (OwnGet(id, value, kind, &answer)) return answer;
    m_log->Unknown("%s.GetParam(%d, %s)", m_class, id, KindName(kind));
    return 0;
  });
}

template <class Base>
bool Generic<Base>::OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  switch (id) {
    case ZQ_P_INFO:
      if (kind == ZQ_VT_TEXTW) {
        m_info = value != 0 ? As<const wchar_t>(value) : L"";
      } else if (kind == ZQ_VT_TEXTA) {
        zq_STRING s(value != 0 ? As<const char>(value) : "");
        m_info = s.GetBuffer() != nullptr ? s.GetBuffer() : L"";
      } else {
        return false;
      }
      *answer = 1;
      return true;
    case ZQ_P_METADATA: {
      if (kind != ZQ_VT_OBJECT) return false;
      auto* object = As<zq_interface>(value);
      if (object != nullptr) object->AddRef();
      if (m_metadata != nullptr) m_metadata->Release();
      m_metadata = object;
      *answer = 1;
      return true;
    }
    case ZQ_P_DOUBLESIDE:
      if (kind != ZQ_VT_FIXED && kind != ZQ_VT_INT) return false;
      m_doubleSided = (kind == ZQ_VT_FIXED ? value : *As<const int32_t>(value)) != 0;
      *answer = 1;
      return true;
    default:
      return false;
  }
}

template <class Base>
bool Generic<Base>::OwnGet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  if (id >= ZQ_P_LEGACYFIRST && id <= ZQ_P_LEGACYLAST && kind == ZQ_VT_OBJECT) {
    // The host keeps no sub-extensions.
    if (value != 0) *As<void*>(value) = nullptr;
    *answer = 0;
    return true;
  }
  switch (id) {
    case ZQ_P_METADATA:
      if (kind != ZQ_VT_OBJECT) return false;
      if (value != 0) *As<zq_interface*>(value) = m_metadata;
      *answer = m_metadata != nullptr ? 1 : 0;
      return true;
    case ZQ_P_DOUBLESIDE:
      if (kind != ZQ_VT_FIXED) return false;
      *answer = m_doubleSided ? 1 : 0;
      return true;
    case ZQ_P_INFO:
      if (kind != ZQ_VT_FIXED && kind != ZQ_VT_TEXTW) return false;
      if (value != 0) *As<const wchar_t*>(value) = m_info.c_str();
      *answer = 1;
      return true;
    default:
      return false;
  }
}

template <class Base>
int Generic<Base>::SetNameRaw(const wchar_t* name) {
  // A name that cannot be copied is not taken: the old one stays and the answer says so.
  return HostCall(m_log, m_class, "SetName", 0, [&] { return this->m_name.Set(name) ? 1 : 0; });
}

template <class Base>
int Generic<Base>::GetName(wchar_t* buffer, int n) {
  if (buffer == nullptr || n <= 0) return 0;
  const wchar_t* s = this->m_name.GetBuffer();
  int i = 0;
  if (s != nullptr) {
    for (; i < n - 1 && s[i] != 0; ++i) buffer[i] = s[i];
  }
  buffer[i] = 0;
  return i;
}

template <class Base>
void Generic<Base>::CopyGenericFrom(const Generic& other) {
  // Inside an operation's guard: a name that cannot be copied fails the copy.
  if (!this->m_name.Set(other.m_name)) throw std::bad_alloc();
  m_info = other.m_info;
  m_doubleSided = other.m_doubleSided;
  if (other.m_metadata != nullptr) other.m_metadata->AddRef();
  if (m_metadata != nullptr) m_metadata->Release();
  m_metadata = other.m_metadata;
}

// --- Nodes -----------------------------------------------------------------------------

NodeCore* CoreOf(zq_NODE* node) {
  if (node == nullptr) return nullptr;
  if (auto* n = dynamic_cast<HostNode*>(node)) return &n->m_core;
  if (auto* s = dynamic_cast<HostScene*>(node)) return &s->m_core;
  return nullptr;
}

template <class Base>
NodeBase<Base>::NodeBase(HostLog* log, HostScene* scene, const char* nodeClass)
    : Generic<Base>(log, nodeClass, ZQ_T_NODE) {
  m_core.scene = scene;
  m_core.nodeClass = nodeClass;
}

template <class Base>
NodeBase<Base>::~NodeBase() {
  delete this->m_matrix;
  delete this->m_bindMatrix;
  if (this->m_object != nullptr) this->m_object->Release();
  if (m_core.controller != nullptr) m_core.controller->Release();
}

template <class Base>
zq_TMCONTROLLER* NodeBase<Base>::AddController(int kind) {
  if (kind != 99) {
    this->m_log->Unknown("%s.AddController(%d)", this->m_class, kind);
    return nullptr;
  }
  return HostCall(this->m_log, this->m_class, "AddController", nullptr, [&]() -> zq_TMCONTROLLER* {
    if (m_core.controller == nullptr) m_core.controller = new HostController(this->m_log);
    return m_core.controller;
  });
}

template <class Base>
int NodeBase<Base>::SelectAnimation(zq_ANIMATION*) {
  this->m_log->Unknown("%s.SelectAnimation on a node", this->m_class);
  return 0;
}

template <class Base>
int NodeBase<Base>::SetTransform(const MATRIX3D* matrix, int reserved) {
  if (reserved != 0) this->m_log->Unknown("%s.SetTransform(.., %d)", this->m_class, reserved);
  return HostCall(this->m_log, this->m_class, "SetTransform", 0, [&] {
    CopyMatrix(this->m_matrix, matrix);
    return 1;
  });
}

template <class Base>
int NodeBase<Base>::SetBindMatrix(const MATRIX3D* matrix) {
  return HostCall(this->m_log, this->m_class, "SetBindMatrix", 0, [&] {
    CopyMatrix(this->m_bindMatrix, matrix);
    return 1;
  });
}

template <class Base>
zq_NODE* NodeBase<Base>::NewNode(void* reserved, const char* nodeClass, const char* objectClass) {
  if (reserved != nullptr) this->m_log->Unknown("%s.NewNode(non-null first argument)", this->m_class);
  const char* cls = "zq_node";
  if (nodeClass != nullptr) {
    if (strcasecmp(nodeClass, "zq_lod") != 0 && strcasecmp(nodeClass, "zq_node") != 0) {
      this->m_log->Unknown("%s.NewNode(node class \"%s\")", this->m_class, nodeClass);
      return nullptr;
    }
    cls = strcasecmp(nodeClass, "zq_lod") == 0 ? "zq_lod" : "zq_node";
  }
  return HostCall(this->m_log, this->m_class, "NewNode", nullptr, [&]() -> zq_NODE* {
    Ref<zq_OBJECT> object;
    if (objectClass != nullptr) {
      object.reset(NewHostObject(this->m_log, objectClass));
      if (object == nullptr) return nullptr;
      cls = object->GetInterfaceName();
    }
    HostScene* scene = m_core.scene;
    Ref<HostNode> node(new HostNode(this->m_log, scene, cls));
    node->m_object = object.release();  // the creation reference
    // The scene takes the node's reference first: that can fail, linking cannot.
    if (!scene->Adopt(node.get(), m_core.inScene)) return nullptr;
    LinkLast(this, node.get());
    return node.release();
  });
}

template <class Base>
bool NodeBase<Base>::SetParent(zq_NODE* parent) {
  HostScene* scene = m_core.scene;
  if (static_cast<zq_NODE*>(this) == static_cast<zq_NODE*>(scene)) {
    this->m_log->Note("refused: the scene's root cannot move");
    return false;
  }
  NodeCore* target = parent != nullptr ? CoreOf(parent) : nullptr;
  if (parent != nullptr && (target == nullptr || target->scene != scene)) {
    this->m_log->Note("refused: a parent from another scene");
    return false;
  }
  // A node may not go under itself or under one of its descendants.
  if (parent != nullptr && IsInSubtree(parent, this, &scene->m_treeSteps)) {
    this->m_log->Note("refused: moving a node under itself or its descendant");
    return false;
  }
  return HostCall(this->m_log, this->m_class, "SetParent", false, [&] {
    // The subtree changes sides first, since that can fail; the links then cannot.
    bool toScene = target != nullptr && target->inScene;
    if (m_core.inScene && !toScene && !scene->Leave(this)) return false;
    if (!m_core.inScene && toScene && !scene->Enter(this)) return false;
    Unlink(this);
    if (parent != nullptr) LinkLast(parent, this);
    return true;
  });
}

template <class Base>
bool NodeBase<Base>::SetObject(zq_OBJECT* object) {
  if (object != nullptr) object->AddRef();
  if (this->m_object != nullptr) this->m_object->Release();
  this->m_object = object;
  return true;
}

template <class Base>
zq_OBJECT* NodeBase<Base>::AddObject(const char* objectClass) {
  if (objectClass == nullptr || (strcasecmp(objectClass, "zq_skin") != 0 && strcasecmp(objectClass, "zq_subd") != 0)) {
    this->m_log->Unknown("%s.AddObject(\"%s\")", this->m_class, objectClass != nullptr ? objectClass : "(null)");
    return nullptr;
  }
  return HostCall(this->m_log, this->m_class, "AddObject", nullptr, [&] {
    zq_OBJECT* object = NewHostObject(this->m_log, objectClass);
    object->m_input = this->m_object;  // the node's reference moves to the new object
    this->m_object = object;
    return object;
  });
}

template <class Base>
zq_OBJECT* NodeBase<Base>::GetObjectOfType(zq_TYPE type) {
  for (zq_OBJECT* o = this->m_object; o != nullptr; o = o->m_input) {
    if (o->IsType(type)) return o;
  }
  return nullptr;
}

template <class Base>
bool NodeBase<Base>::OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  switch (id) {
    case ZQ_P_SHOW:
      if (kind != ZQ_VT_FIXED) return false;
      if (value != 0) this->m_flags &= ~ZQ_NF_HIDDEN;
      else this->m_flags |= ZQ_NF_HIDDEN;
      *answer = 1;
      return true;
    case ZQ_P_RENDERMODE:
      if (kind != ZQ_VT_FIXED) return false;
      m_core.renderMode = static_cast<int>(value);
      *answer = 1;
      return true;
    case ZQ_P_LODFRACTION:
      if (!SetFloat(value, kind, &m_core.lodFraction)) return false;
      m_core.hasLodFraction = true;
      *answer = 1;
      return true;
    default:
      return Generic<Base>::OwnSet(id, value, kind, answer);
  }
}

template <class Base>
bool NodeBase<Base>::OwnGet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  switch (id) {
    case ZQ_P_SHOW:
      if (kind != ZQ_VT_FIXED) return false;
      *answer = this->Visible() ? 1 : 0;
      return true;
    case ZQ_P_RENDERMODE:
      if (kind != ZQ_VT_FIXED) return false;
      *answer = m_core.renderMode;
      return true;
    case ZQ_P_LODFRACTION:
      if (!GetFloat(value, kind, m_core.lodFraction)) return false;
      *answer = m_core.hasLodFraction ? 1 : 0;
      return true;
    default:
      return Generic<Base>::OwnGet(id, value, kind, answer);
  }
}

// --- Scene -----------------------------------------------------------------------------

HostScene::HostScene(HostLog* log) : NodeBase(log, this, "zq_scene") {
  m_core.inScene = true;
  m_nodes = zq_COLLECTION::Create(64, 64);
  m_materials = zq_COLLECTION::Create(16, 16);
  if (m_nodes == nullptr || m_materials == nullptr) throw std::bad_alloc();
}

HostScene::~HostScene() {
  // The tree links among the nodes no longer matter: every node goes with the scene.
  for (int i = 0; i < m_nodes->Count(); ++i) static_cast<zq_NODE*>(m_nodes->_At(i))->Release();
  for (zq_NODE* n : m_detached) n->Release();
  for (int i = 0; i < m_materials->Count(); ++i) static_cast<zq_MATERIAL*>(m_materials->_At(i))->Release();
  m_nodes->Release();
  m_materials->Release();
}

bool HostScene::Adopt(zq_NODE* node, bool inScene) {
  if (inScene) {
    if (m_nodes->Insert(node) < 0) return false;
  } else {
    m_detached.push_back(node);
  }
  CoreOf(node)->inScene = inScene;
  return true;
}

namespace {

// The nodes of a subtree, walked through their links (never by recursion: a tree may be as
// deep as it has nodes) and sorted, so that a list loses them all in one pass that keeps its
// order. Throws before anything has changed when the memory is not there.
std::vector<zq_NODE*> SortedSubtree(zq_NODE* top, uint64_t* steps) {
  std::vector<zq_NODE*> nodes;
  for (zq_NODE* n = top; n != nullptr; n = NextInSubtree(n, top)) nodes.push_back(n);
  *steps += nodes.size();
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

bool Holds(const std::vector<zq_NODE*>& sorted, void* item) {
  return std::binary_search(sorted.begin(), sorted.end(), static_cast<zq_NODE*>(item));
}

}  // namespace

bool HostScene::Enter(zq_NODE* top) {
  const std::vector<zq_NODE*> nodes = SortedSubtree(top, &m_treeSteps);
  // Room for the whole subtree first (the collection grows by inserting), so that a failure
  // leaves it all outside.
  const int before = m_nodes->Count();
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (m_nodes->Insert(nullptr) < 0) {
      while (m_nodes->Count() > before) m_nodes->AtDelete(m_nodes->Count() - 1);
      return false;
    }
  }
  int at = before;
  for (zq_NODE* n = top; n != nullptr; n = NextInSubtree(n, top)) {
    m_nodes->AtPut(at++, n);  // the reference moves with the node
    CoreOf(n)->inScene = true;
  }
  std::erase_if(m_detached, [&](zq_NODE* n) { return Holds(nodes, n); });
  return true;
}

bool HostScene::Leave(zq_NODE* top) {
  // A lone node is found and taken out as a collection does it.
  if (top->m_child == nullptr) {
    m_detached.push_back(top);  // kept alive: the importer may still hold the pointer
    int i = m_nodes->IndexOf(top);
    if (i >= 0) m_nodes->AtDelete(i);
    CoreOf(top)->inScene = false;
    ++m_treeSteps;
    return true;
  }
  const std::vector<zq_NODE*> nodes = SortedSubtree(top, &m_treeSteps);
  m_detached.reserve(m_detached.size() + nodes.size());
  for (zq_NODE* n = top; n != nullptr; n = NextInSubtree(n, top)) {
    CoreOf(n)->inScene = false;
    m_detached.push_back(n);
  }
  int kept = 0;
  for (int i = 0; i < m_nodes->Count(); ++i) {
    void* n = m_nodes->_At(i);
    if (!Holds(nodes, n)) m_nodes->AtPut(kept++, n);
  }
  while (m_nodes->Count() > kept) m_nodes->AtDelete(m_nodes->Count() - 1);
  return true;
}

zq_OBJECT* HostScene::NewObject(const char* objectClass) {
  return HostCall(m_log, m_class, "NewObject", nullptr, [&] { return NewHostObject(m_log, objectClass); });
}

zq_MATERIAL* HostScene::NewMaterial(int reserved) {
  if (reserved != 0) m_log->Unknown("scene.NewMaterial(%d)", reserved);
  return HostCall(m_log, m_class, "NewMaterial", nullptr, [&]() -> zq_MATERIAL* {
    Ref<HostMaterial> m(new HostMaterial(m_log));
    if (m_materials->Insert(m.get()) < 0) return nullptr;
    return m.release();
  });
}

zq_ANIMATION* HostScene::GetAnimation(const wchar_t* name) {
  if (name == nullptr || name[0] == 0) return nullptr;
  if (zq_ANIMATION* a = FindAnimation(name)) return a;
  return HostCall(m_log, m_class, "GetAnimation", nullptr, [&] {
    m_animations.push_back(std::make_unique<HostAnimation>(HostAnimation{name}));
    return reinterpret_cast<zq_ANIMATION*>(m_animations.back().get());
  });
}

zq_ANIMATION* HostScene::FindAnimation(const wchar_t* name) {
  if (name == nullptr || name[0] == 0) return nullptr;
  for (auto& a : m_animations) {
    if (a->name == name) return reinterpret_cast<zq_ANIMATION*>(a.get());
  }
  return nullptr;
}

int HostScene::SelectAnimation(zq_ANIMATION* animation) {
  m_selected = reinterpret_cast<HostAnimation*>(animation);
  return 1;
}

void HostScene::SetErrorState(int code) {
  m_errorState = code;
  m_hasErrorState = true;
  HostCall(m_log, m_class, "SetErrorState", [&] { m_log->errorStates.push_back(code); });
}

bool HostScene::OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  switch (id) {
    case ZQ_P_SCENEAMBIENT:
      if (!SetPoint(value, kind, &m_ambient)) return false;
      m_hasAmbient = true;
      *answer = 1;
      return true;
    case ZQ_P_UNITS:
      if (kind != ZQ_VT_FIXED || value == 0) return false;
      m_units = *As<const float>(value);
      m_hasUnits = true;
      *answer = 1;
      return true;
    default:
      return NodeBase::OwnSet(id, value, kind, answer);
  }
}

bool HostScene::OwnGet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  switch (id) {
    case ZQ_P_SCENEAMBIENT:
      if (!GetPoint(value, kind, m_ambient)) return false;
      *answer = 1;
      return true;
    case ZQ_P_UNITS:
      if (kind != ZQ_VT_FIXED || value == 0) return false;
      *As<float>(value) = m_units;
      *answer = 1;
      return true;
    default:
      return NodeBase::OwnGet(id, value, kind, answer);
  }
}

// --- Objects ---------------------------------------------------------------------------

zq_OBJECT* NewHostObject(HostLog* log, const char* objectClass) {
  if (objectClass == nullptr) {
    log->Unknown("NewObject(null class)");
    return nullptr;
  }
  if (strcasecmp(objectClass, "zq_mesh") == 0) return new HostMesh(log);
  if (strcasecmp(objectClass, "zq_light") == 0) return new HostLight(log);
  if (strcasecmp(objectClass, "zq_camera") == 0) return new HostCamera(log);
  if (strcasecmp(objectClass, "zq_bone") == 0) return new HostBone(log);
  if (strcasecmp(objectClass, "zq_skin") == 0) return new HostSkin(log);
  if (strcasecmp(objectClass, "zq_subd") == 0) return new HostSubd(log);
  log->Unknown("NewObject(\"%s\")", objectClass);
  return nullptr;
}

// Mesh

HostMesh::HostMesh(HostLog* log) : ObjectBase(log, "zq_mesh", ZQ_T_MESH) {}

HostMesh::~HostMesh() {
  if (m_lods == nullptr) return;
  // The last holder of the levels gives up the references their collection holds.
  if (m_lods->RefCount() == 1) {
    for (int i = 0; i < m_lods->Count(); ++i) {
      if (auto* level = static_cast<zq_OBJECT*>(m_lods->_At(i))) level->Release();
    }
  }
  m_lods->Release();
}

bool HostMesh::Fits(uint64_t count, const char* what) {
  if (count <= kMaxMeshItems) return true;
  m_log->Note("refused: %s of %llu items", what, static_cast<unsigned long long>(count));
  return false;
}

void HostMesh::MakeFaceArray(std::vector<uint32_t>& indices, std::vector<zq_FACE>& faces, uint32_t count, int corners) {
  // Built apart and swapped in, so that a failed allocation leaves the old faces pointing
  // into their own indices. Never empty, so that a made array has an address even when it
  // holds no face.
  std::vector<uint32_t> newIndices;
  std::vector<zq_FACE> newFaces;
  Fill(newIndices, std::max<size_t>(size_t{count} * corners, 3), 0u);
  Fill(newFaces, count, zq_FACE{});
  for (uint32_t i = 0; i < count; ++i) newFaces[i].m_points = &newIndices[size_t{i} * corners];
  if (count == 0) newFaces[0].m_points = newIndices.data();
  indices.swap(newIndices);
  faces.swap(newFaces);
}

int HostMesh::MakePoints(std::vector<POINT3D>& data, uint32_t& made, unsigned count, const char* call,
                         const char* what) {
  return HostCall(m_log, m_class, call, 0, [&] {
    if (!Fits(count, what)) return 0;
    Fill(data, count, POINT3D{0.0f, 0.0f, 0.0f});
    made = count;
    Sync();
    return 1;
  });
}

void HostMesh::Sync() {
  auto ptr = [](auto& v) { return v.empty() ? nullptr : v.data(); };
  m_positions = ptr(m_positionData);
  m_normals = ptr(m_normalData);
  m_colors = ptr(m_colorData);
  m_faces = ptr(m_faceData);
  m_normalFaces = ptr(m_normalFaceData);
  m_colorFaces = ptr(m_colorFaceData);
  m_texFaces = ptr(m_texFaceData);
  m_faceMaterials = ptr(m_faceMaterialData);
  m_lines = ptr(m_lineData);
  m_lineColors = ptr(m_lineColorData);
  m_lineMaterials = ptr(m_lineMaterialData);
}

int HostMesh::MakeLines(unsigned count, int corners, int) {
  if (corners != 2) {
    m_log->Unknown("zq_mesh.MakeLines(%u, %d)", count, corners);
    return 0;
  }
  return HostCall(m_log, m_class, "MakeLines", 0, [&] {
    if (!Fits(count, "lines")) return 0;
    MakeFaceArray(m_lineIdx, m_lineData, count, 2);
    m_lineCount = count;
    m_lineColorData.clear();
    m_lineMaterialData.clear();
    Sync();
    return 1;
  });
}

int HostMesh::MakeLineColors() {
  return HostCall(m_log, m_class, "MakeLineColors", 0, [&] {
    Fill(m_lineColorData, m_lineCount, POINT3D{0.0f, 0.0f, 0.0f});
    Sync();
    return 1;
  });
}

int HostMesh::MakeLineMaterials() {
  return HostCall(m_log, m_class, "MakeLineMaterials", 0, [&] {
    Fill(m_lineMaterialData, m_lineCount, static_cast<zq_MATERIAL*>(nullptr));
    Sync();
    return 1;
  });
}

int HostMesh::MakePositions(unsigned count, int) { return MakePoints(m_positionData, m_positionCount, count, "MakePositions", "positions"); }

int HostMesh::MakeNormals(unsigned count, int) { return MakePoints(m_normalData, m_normalCount, count, "MakeNormals", "normals"); }

int HostMesh::MakeColors(unsigned count, int) { return MakePoints(m_colorData, m_colorCount, count, "MakeColors", "colours"); }

int HostMesh::MakeFaces(unsigned count, int corners, int) {
  if (corners != 3) {
    m_log->Unknown("zq_mesh.MakeFaces(%u, %d)", count, corners);
    return 0;
  }
  return HostCall(m_log, m_class, "MakeFaces", 0, [&] {
    if (!Fits(count, "faces")) return 0;
    MakeFaceArray(m_faceIdx, m_faceData, count, 3);
    m_faceCount = count;
    // The per-face arrays belong to the old faces.
    m_normalFaceData.clear();
    m_colorFaceData.clear();
    m_texFaceData.clear();
    m_faceMaterialData.clear();
    for (auto& [id, item] : m_items) {
      if (id > ZQ_MI_TEXFACES && id < ZQ_MI_TEXFACES + ZQ_MAX_TEXLAYERS) {
        item->faces.clear();
        item->indices.clear();
        item->buffer = zq_BUFFER{};
      }
    }
    Sync();
    return 1;
  });
}

int HostMesh::MakeNormalFaces(int, int) {
  return HostCall(m_log, m_class, "MakeNormalFaces", 0, [&] {
    MakeFaceArray(m_normalFaceIdx, m_normalFaceData, m_faceCount, 3);
    Sync();
    return 1;
  });
}

int HostMesh::MakeColorFaces(int, int) {
  return HostCall(m_log, m_class, "MakeColorFaces", 0, [&] {
    MakeFaceArray(m_colorFaceIdx, m_colorFaceData, m_faceCount, 3);
    Sync();
    return 1;
  });
}

int HostMesh::MakeFaceMaterials() {
  return HostCall(m_log, m_class, "MakeFaceMaterials", 0, [&] {
    Fill(m_faceMaterialData, m_faceCount, static_cast<zq_MATERIAL*>(nullptr));
    Sync();
    return 1;
  });
}

MeshItem* HostMesh::Item(uint16_t id) {
  auto& slot = m_items[id];
  if (!slot) {
    slot = std::make_unique<MeshItem>();
    slot->item.m_id = id;
  }
  return slot.get();
}

int HostMesh::MakeTexCoords(int layer, unsigned count, int) {
  if (layer < 0 || layer >= ZQ_MAX_TEXLAYERS) {
    m_log->Unknown("zq_mesh.MakeTexCoords(layer %d)", layer);
    return 0;
  }
  return HostCall(m_log, m_class, "MakeTexCoords", 0, [&] {
    if (!Fits(count, "texture coordinates")) return 0;
    MeshItem* item = Item(static_cast<uint16_t>(ZQ_MI_TEXCOORDS + layer));
    Fill(item->coords, count, POINT2D{0.0f, 0.0f});
    item->buffer.m_data = item->coords.data();
    item->buffer.m_count = count;
    item->buffer.m_itemSize = sizeof(POINT2D);
    item->item.m_buffer = &item->buffer;
    return 1;
  });
}

int HostMesh::MakeTexFaces(int layer, int, int) {
  if (layer < 0 || layer >= ZQ_MAX_TEXLAYERS) {
    m_log->Unknown("zq_mesh.MakeTexFaces(layer %d)", layer);
    return 0;
  }
  return HostCall(m_log, m_class, "MakeTexFaces", 0, [&] {
    if (layer == 0) {
      MakeFaceArray(m_texFaceIdx, m_texFaceData, m_faceCount, 3);
      Sync();
    } else {
      MeshItem* item = Item(static_cast<uint16_t>(ZQ_MI_TEXFACES + layer));
      MakeFaceArray(item->indices, item->faces, m_faceCount, 3);
      item->buffer.m_data = item->faces.data();
      item->buffer.m_count = m_faceCount;
      item->buffer.m_itemSize = sizeof(zq_FACE);
      item->item.m_buffer = &item->buffer;
    }
    return 1;
  });
}

MESHITEM* HostMesh::GetItem(uint16_t id) {
  bool texCoords = id >= ZQ_MI_TEXCOORDS && id < ZQ_MI_TEXCOORDS + ZQ_MAX_TEXLAYERS;
  bool texFaces = id >= ZQ_MI_TEXFACES && id < ZQ_MI_TEXFACES + ZQ_MAX_TEXLAYERS;
  if (!texCoords && !texFaces && id != ZQ_MI_FACES && id != ZQ_MI_NORMALS && id != ZQ_MI_COLORS) {
    m_log->Unknown("zq_mesh.GetItem(%u)", id);
    return nullptr;
  }
  return HostCall(m_log, m_class, "GetItem", nullptr, [&] {
    MeshItem* item = Item(id);
    // The items of the mesh's own arrays show them as they are now.
    auto show = [&](void* data, uint32_t count, uint32_t size) {
      item->buffer = zq_BUFFER{data, count, size};
      item->item.m_buffer = data != nullptr ? &item->buffer : nullptr;
    };
    if (id == ZQ_MI_FACES) show(m_faces, m_faceCount, sizeof(zq_FACE));
    else if (id == ZQ_MI_NORMALS) show(m_normals, m_normalCount, sizeof(POINT3D));
    else if (id == ZQ_MI_COLORS) show(m_colors, m_colorCount, sizeof(POINT3D));
    else if (id == ZQ_MI_TEXFACES) show(m_texFaces, m_texFaces != nullptr ? m_faceCount : 0, sizeof(zq_FACE));
    return &item->item;
  });
}

int HostMesh::ItemChanged(int id) {
  if (id != ZQ_MI_FACES && id != ZQ_MI_NORMALS && id != ZQ_MI_COLORS && id != ZQ_MI_TEXTURE) {
    m_log->Unknown("zq_mesh.ItemChanged(%d)", id);
    return 0;
  }
  return HostCall(m_log, m_class, "ItemChanged", 0, [&] {
    ++m_changes[id];
    return 1;
  });
}

int HostMesh::TexLayerCount() const {
  int n = 0;
  for (int l = 0; l < ZQ_MAX_TEXLAYERS; ++l) {
    if (TexCoords(l) != nullptr) n = l + 1;
  }
  return n;
}

const std::vector<POINT2D>* HostMesh::TexCoords(int layer) const {
  auto it = m_items.find(static_cast<uint16_t>(ZQ_MI_TEXCOORDS + layer));
  if (it == m_items.end() || it->second->item.m_buffer == nullptr) return nullptr;
  return &it->second->coords;
}

const zq_FACE* HostMesh::TexFaces(int layer) const {
  if (layer == 0) return m_texFaces;
  auto it = m_items.find(static_cast<uint16_t>(ZQ_MI_TEXFACES + layer));
  if (it == m_items.end() || it->second->faces.empty()) return nullptr;
  return it->second->faces.data();
}


zq_OBJECT* HostMesh::Copy(int) {
  return HostCall(m_log, m_class, "Copy", nullptr, [&]() -> zq_OBJECT* {
    Ref<HostMesh> c(new HostMesh(m_log));
    c->CopyGenericFrom(*this);
    c->m_material = m_material;
    c->m_positionData = m_positionData;
    c->m_positionCount = m_positionCount;
    c->m_normalData = m_normalData;
    c->m_normalCount = m_normalCount;
    c->m_colorData = m_colorData;
    c->m_colorCount = m_colorCount;
    c->m_faceCount = m_faceCount;
    c->m_lineCount = m_lineCount;
    c->m_lineColorData = m_lineColorData;
    c->m_faceMaterialData = m_faceMaterialData;
    c->m_lineMaterialData = m_lineMaterialData;
    c->m_lodFraction = m_lodFraction;
    c->m_hasLodFraction = m_hasLodFraction;
    // Face arrays point into their own index storage: copy the indices, then re-point.
    auto copyFaces = [](const std::vector<uint32_t>& fromIdx, const std::vector<zq_FACE>& from, std::vector<uint32_t>& toIdx,
                        std::vector<zq_FACE>& to) {
      toIdx = fromIdx;
      to = from;
      for (size_t i = 0; i < to.size(); ++i) to[i].m_points = toIdx.data() + (from[i].m_points - fromIdx.data());
    };
    copyFaces(m_faceIdx, m_faceData, c->m_faceIdx, c->m_faceData);
    copyFaces(m_normalFaceIdx, m_normalFaceData, c->m_normalFaceIdx, c->m_normalFaceData);
    copyFaces(m_colorFaceIdx, m_colorFaceData, c->m_colorFaceIdx, c->m_colorFaceData);
    copyFaces(m_texFaceIdx, m_texFaceData, c->m_texFaceIdx, c->m_texFaceData);
    copyFaces(m_lineIdx, m_lineData, c->m_lineIdx, c->m_lineData);
    for (auto& [id, item] : m_items) {
      if (item->item.m_buffer == nullptr) continue;
      bool texCoords = id >= ZQ_MI_TEXCOORDS && id < ZQ_MI_TEXCOORDS + ZQ_MAX_TEXLAYERS;
      bool texFaces = id > ZQ_MI_TEXFACES && id < ZQ_MI_TEXFACES + ZQ_MAX_TEXLAYERS;
      if (!texCoords && !texFaces) continue;
      MeshItem* ci = c->Item(id);
      ci->buffer = item->buffer;
      if (texCoords) {
        ci->coords = item->coords;
        ci->buffer.m_data = ci->coords.data();
      } else {
        copyFaces(item->indices, item->faces, ci->indices, ci->faces);
        ci->buffer.m_data = ci->faces.data();
      }
      ci->item.m_buffer = &ci->buffer;
    }
    c->Sync();
    return c.release();
  });
}

bool HostMesh::OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  if (id == ZQ_P_LODFRACTION) {
    if (!SetFloat(value, kind, &m_lodFraction)) return false;
    m_hasLodFraction = true;
    *answer = 1;
    return true;
  }
  return ObjectBase::OwnSet(id, value, kind, answer);
}

bool HostMesh::OwnGet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  if (id == ZQ_P_LODFRACTION) {
    if (!GetFloat(value, kind, m_lodFraction)) return false;
    *answer = m_hasLodFraction ? 1 : 0;
    return true;
  }
  return ObjectBase::OwnGet(id, value, kind, answer);
}

// Light, camera, bone, skin, subdivision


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

HostBone::~HostBone() {
  if (m_mesh != nullptr) m_mesh->Release();
}


zq_OBJECT* HostBone::Copy(int) {
  return HostCall(m_log, m_class, "Copy", nullptr, [&]() -> zq_OBJECT* {
    Ref<HostBone> c(new HostBone(m_log));
    c->CopyGenericFrom(*this);
    c->m_index = m_index;
    c->m_start = m_start;
    c->m_end = m_end;
    c->m_flags = m_flags;
    c->AttachBone(m_mesh);
    return c.release();
  });
}

int HostBone::AttachBone(zq_OBJECT* mesh) {
  if (mesh != nullptr && !mesh->IsType(ZQ_T_MESH)) {
    m_log->Note("refused: a bone attached to an object that is not a mesh");
    return 0;
  }
  if (mesh != nullptr) mesh->AddRef();
  if (m_mesh != nullptr) m_mesh->Release();
  m_mesh = mesh;
  return 1;
}

zq_OBJECT* HostSkin::Copy(int) {
  return HostCall(m_log, m_class, "Copy", nullptr, [&]() -> zq_OBJECT* {
    Ref<HostSkin> c(new HostSkin(m_log));
    c->CopyGenericFrom(*this);
    c->m_weights = m_weights;
    c->m_finished = m_finished;
    c->m_hasBindMatrix = m_hasBindMatrix;
    c->m_bindMatrix = m_bindMatrix;
    // A skin without the mesh it deforms is no copy.
    if (m_input != nullptr && (c->m_input = m_input->Copy(0)) == nullptr) return nullptr;
    return c.release();
  });
}

int HostSkin::AddWeight(unsigned vertex, zq_NODE* bone, float weight) {
  if (bone == nullptr) {
    m_log->Note("refused: a skin weight without a bone");
    return 0;
  }
  return HostCall(m_log, m_class, "AddWeight", 0, [&] {
    m_weights.push_back(SkinWeight{vertex, bone, weight});
    return 1;
  });
}

int HostSkin::Finish() {
  m_finished = true;
  return 1;
}

int HostSkin::SetBindMatrix(const MATRIX3D* matrix) {
  m_hasBindMatrix = matrix != nullptr;
  m_bindMatrix = matrix != nullptr ? *matrix : MATRIX3D(true);
  return 1;
}

zq_OBJECT* HostSubd::Copy(int) {
  return HostCall(m_log, m_class, "Copy", nullptr, [&]() -> zq_OBJECT* {
    Ref<HostSubd> c(new HostSubd(m_log));
    c->CopyGenericFrom(*this);
    c->m_depth = m_depth;
    if (m_input != nullptr && (c->m_input = m_input->Copy(0)) == nullptr) return nullptr;
    return c.release();
  });
}

bool HostSubd::OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  if (id == ZQ_P_SUBDDEPTH) {
    if (kind != ZQ_VT_INT || value == 0) return false;
    m_depth = *As<const int32_t>(value);
    *answer = 1;
    return true;
  }
  return ObjectBase::OwnSet(id, value, kind, answer);
}

bool HostSubd::OwnGet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  if (id == ZQ_P_SUBDDEPTH) {
    if (kind != ZQ_VT_INT || value == 0) return false;
    *As<int32_t>(value) = m_depth;
    *answer = 1;
    return true;
  }
  return ObjectBase::OwnGet(id, value, kind, answer);
}

// --- Material --------------------------------------------------------------------------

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

bool HostMaterial::OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  POINT3D* colour = nullptr;
  float* scalar = nullptr;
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
  float* f = nullptr;
  switch (field) {
    case ZQ_MAP_FLAGS:
      if (kind != ZQ_VT_FIXED) return false;
      ch.flags = static_cast<unsigned>(value);
      break;
    case ZQ_MAP_XTILE: f = &ch.xTile; break;
    case ZQ_MAP_YTILE: f = &ch.yTile; break;
    case ZQ_MAP_XOFFSET: f = &ch.xOffset; break;
    case ZQ_MAP_YOFFSET: f = &ch.yOffset; break;
    case ZQ_MAP_ANGLE: f = &ch.angle; break;
    case ZQ_MAP_PERCENTAGE: f = &ch.percentage; break;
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
  const POINT3D* colour = nullptr;
  const float* scalar = nullptr;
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
  const MapChannel& ch = m_channels[(id - ZQ_P_MAP) / 256];
  int field = (id - ZQ_P_MAP) % 256;
  const float* f = nullptr;
  switch (field) {
    case ZQ_MAP_FLAGS:
      if (kind != ZQ_VT_FIXED) return false;
      *answer = static_cast<int>(ch.flags);
      return true;
    case ZQ_MAP_XTILE: f = &ch.xTile; break;
    case ZQ_MAP_YTILE: f = &ch.yTile; break;
    case ZQ_MAP_XOFFSET: f = &ch.xOffset; break;
    case ZQ_MAP_YOFFSET: f = &ch.yOffset; break;
    case ZQ_MAP_ANGLE: f = &ch.angle; break;
    case ZQ_MAP_PERCENTAGE: f = &ch.percentage; break;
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

// --- Transform controller --------------------------------------------------------------

void HostKey::SetPoint(const POINT3D* value) {
  if (value == nullptr) return;
  m_point = *value;
  m_hasPoint = true;
}

void HostKey::GetPoint(POINT3D* value) {
  if (value != nullptr) *value = m_point;
}

void HostKey::SetQuat(const QUAT* value) {
  if (value == nullptr) return;
  m_quat = *value;
  m_hasQuat = true;
}

HostController::HostController(HostLog* log) : m_log(log) {
  m_tracks.push_back(std::make_unique<HostTrack>());
  m_selected = m_tracks.front().get();
}

zq_TRACK* HostController::GetTrack(zq_ANIMATION* animation) {
  if (animation == nullptr) return nullptr;
  auto* a = reinterpret_cast<HostAnimation*>(animation);
  for (auto& t : m_tracks) {
    if (t->animation == a) return reinterpret_cast<zq_TRACK*>(t.get());
  }
  return HostCall(m_log, "zq_tmcontroller", "GetTrack", nullptr, [&] {
    m_tracks.push_back(std::make_unique<HostTrack>());
    m_tracks.back()->animation = a;
    return reinterpret_cast<zq_TRACK*>(m_tracks.back().get());
  });
}

int HostController::SelectTrack(zq_TRACK* track) {
  auto* t = reinterpret_cast<HostTrack*>(track);
  for (auto& own : m_tracks) {
    if (own.get() == t) {
      m_selected = t;
      return 1;
    }
  }
  m_log->Note("refused: selecting a track of another controller");
  return 0;
}

int HostController::Update(unsigned) {
  ++m_updates;
  return 1;
}

int HostController::SetStatic(const MATRIX3D* matrix) {
  m_hasStatic = true;
  m_static = matrix != nullptr ? *matrix : MATRIX3D(true);
  return 1;
}

zq_KEY* HostController::Key(HostKeys& keys, float time, const char* call) {
  return HostCall(m_log, "zq_tmcontroller", call, nullptr, [&]() -> zq_KEY* {
    auto it = keys.lower_bound(time);
    if (it != keys.end() && !keys.key_comp()(time, it->first)) return it->second.get();
    return keys.emplace_hint(it, time, std::make_unique<HostKey>(time))->second.get();
  });
}

zq_KEY* HostController::RotationKey(float time, int) { return Key(m_selected->rotation, time, "RotationKey"); }
zq_KEY* HostController::PositionKey(float time, int) { return Key(m_selected->position, time, "PositionKey"); }
zq_KEY* HostController::ScaleKey(float time, int) { return Key(m_selected->scale, time, "ScaleKey"); }

template class Generic<zq_NODE>;
template class Generic<zq_SCENE>;
template class Generic<zq_MESH>;
template class Generic<zq_LIGHT>;
template class Generic<zq_CAMERA>;
template class Generic<zq_BONE>;
template class Generic<zq_SKIN>;
template class Generic<zq_OBJECT>;
template class Generic<zq_MATERIAL>;
template class NodeBase<zq_NODE>;
template class NodeBase<zq_SCENE>;

}  // namespace scenovar
