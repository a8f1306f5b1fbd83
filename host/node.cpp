#include "host/node.h"

#include <strings.h>

#include "host/controller.h"
#include "host/guard.h"
#include "host/paramvalue.h"

namespace scenovar {

namespace {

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

void CopyMatrix(MATRIX3D*& field, const MATRIX3D* m) {
  if (m == nullptr) {
    delete field;
    field = nullptr;
    return;
  }
  if (field == nullptr) field = new MATRIX3D(*m);
  else *field = *m;
}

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

template class NodeBase<zq_NODE>;
template class NodeBase<zq_SCENE>;

}  // namespace scenovar
