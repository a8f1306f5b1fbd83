#include "host/node.h"

#include <algorithm>
#include <new>

#include "host/guard.h"
#include "host/material.h"
#include "host/paramvalue.h"

namespace scenovar {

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

}  // namespace scenovar
