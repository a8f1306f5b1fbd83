// The stand-in host's nodes and its scene: a real node tree in which the scene is the root
// node and keeps every node of the tree in its node collection, and the animations the
// scene knows by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/generic.h"
#include "host/log.h"
#include "import/host/node.h"

namespace scenovar {

class HostScene;
class HostController;

// What every node of a scene keeps besides the interface's fields.
struct NodeCore {
  HostScene* scene = nullptr;
  bool inScene = false;
  zq_NODE* prev = nullptr;         // the previous sibling
  zq_NODE* lastChild = nullptr;    // the last child
  std::string nodeClass;           // "zq_node", "zq_lod", "zq_camera", "zq_bone"
  int renderMode = 0;
  float lodFraction = 0.0f;
  bool hasLodFraction = false;
  HostController* controller = nullptr;  // one reference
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

// The node after `node` in a walk of top's subtree, top first, children before siblings;
// null after the last. Walks need no stack, however deep the tree.
zq_NODE* NextInSubtree(zq_NODE* node, zq_NODE* top);
// Whether node lies in top's subtree (top included): the test that keeps a move from closing
// a cycle. Adds the nodes it visited to *steps.
bool IsInSubtree(zq_NODE* node, zq_NODE* top, uint64_t* steps = nullptr);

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

  // Tree bookkeeping for NodeBase: a node and its subtree enter or leave the scene, whole or
  // not at all (false: the memory was not there).
  bool Enter(zq_NODE* top);
  bool Leave(zq_NODE* top);
  // A new node's first home: the node collection or the detached list (its reference).
  bool Adopt(zq_NODE* node, bool inScene);

  // The nodes that the scene's own walks visited (cycle checks, subtrees entering or leaving
  // the scene): what its tree bookkeeping has cost.
  uint64_t m_treeSteps = 0;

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

}  // namespace scenovar
