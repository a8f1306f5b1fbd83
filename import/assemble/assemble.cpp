// Scene assembly after the block loop: every node that names a resource is given it (shared,
// or copied with its materials exchanged when the node's shading differs), levels of detail
// become groups, bone weights skins, subdivision depths subdivision objects; resources that no
// node names are dropped.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "import/host/api.h"
#include "import/host/scene.h"
#include "import/plugin/plugin.h"
#include "import/reader/reader.h"
#include "runtime/collection.h"

namespace {

using ResourceKey = std::pair<int, std::wstring>;

std::wstring NameOf(const zq_STRING& s) {
  const wchar_t* w = s.GetCStr();
  return w ? std::wstring(w, s.Length()) : std::wstring();
}

std::wstring NameOf(const sString* s) {
  const wchar_t* w = s ? s->getw() : nullptr;
  return w ? std::wstring(w, s->Length()) : std::wstring();
}

// The resources of one type and name: those no node has taken yet, in collection order, and
// the first one taken, which later nodes of that name share.
struct ResourceSlot {
  std::deque<size_t> fresh;
  zq_OBJECT* used = nullptr;
};

bool ShowsPointsOnly(zq_OBJECT* object) {
  if (!object || object->GetType() != ZQ_T_MESH) return false;
  auto* mesh = static_cast<zq_MESH*>(object);
  return mesh->m_faceCount == 0 && mesh->m_lineCount == 0 && mesh->m_positionCount != 0;
}

// Each material found in a list of `from` becomes the material of the same list of `to`; a
// material in no list stays.
void ExchangeMaterials(zq_MATERIAL** materials, uint32_t count, const sShadingParams* from, const sShadingParams* to) {
  if (!materials || !from->materials || !to->materials) return;
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t j = 0; j < from->count; ++j)
      if (materials[i] == from->materials[j]) {
        materials[i] = to->materials[j];
        break;
      }
}

zq_COLLECTION* NewPlainCollection() { return api ? api->CreateCollection() : zq_COLLECTION::Create(0, 16); }

// Gives up the reference it holds on every way out, exceptions included.
struct ReleaseRef {
  void operator()(zq_interface* p) const { p->Release(); }
};

// A collection of the reader's own: emptied (its items are not its to free), then given up.
struct EmptiedRelease {
  void operator()(zq_COLLECTION* c) const {
    c->DeleteAll();
    c->Release();
  }
};

}  // namespace

bool TQOVAReader::KeepResource(zq_OBJECT* object) {
  std::unique_ptr<zq_OBJECT, ReleaseRef> owned(object);
  if (!m_resources || m_resources->Insert(object) < 0) return false;
  owned.release();
  return true;
}

void TQOVAReader::AssignResource(zq_NODE* node, zq_OBJECT* object, sShadingParams* meshShading,
                                 sShadingParams* nodeShading) {
  if (!object) return;
  if (!meshShading || !nodeShading) {
    // The reference given with the object goes however the node's calls end.
    const std::unique_ptr<zq_OBJECT, ReleaseRef> given(object);
    if (node) {
      node->SetObject(object);
      if (ShowsPointsOnly(object)) node->SetRenderMode(ZQ_RM_POINTS);
    }
    return;
  }
  if (!node) return;
  zq_OBJECT* copy = object->Copy(0);
  if (!copy) {
    // Without a copy the node still shows the mesh, with the shading it was converted with.
    node->SetObject(object);
    if (ShowsPointsOnly(object)) node->SetRenderMode(ZQ_RM_POINTS);
    return;
  }
  const std::unique_ptr<zq_OBJECT, ReleaseRef> made(copy);
  node->SetObject(copy);
  if (copy->GetType() == ZQ_T_MESH) {
    auto* mesh = static_cast<zq_MESH*>(copy);
    if (meshShading->count == nodeShading->count) {
      ExchangeMaterials(mesh->m_faceMaterials, mesh->m_faceCount, meshShading, nodeShading);
      ExchangeMaterials(mesh->m_lineMaterials, mesh->m_lineCount, meshShading, nodeShading);
    }
    if (nodeShading->count >= 1 && nodeShading->materials) mesh->m_material = nodeShading->materials[0];
    if (ShowsPointsOnly(copy)) node->SetRenderMode(ZQ_RM_POINTS);
  }
}

// One run of resource assignment. The resource collection holds the importer's reference to
// every resource until the run empties it; from then on the run holds them, and gives up what
// it still holds when it ends, also when an exception ends it. No collection of its own
// outlives it.
struct TQOVAReader::sAssembly {
  explicit sAssembly(TQOVAReader& reader) : r(reader), used(NewPlainCollection()) {}
  ~sAssembly();
  sAssembly(const sAssembly&) = delete;
  sAssembly& operator=(const sAssembly&) = delete;

  void IndexResources();
  void IndexConflicts();
  std::vector<zq_NODE*> NodesNamingResources() const;
  zq_OBJECT* TakeResource(zq_NODE* node, bool* fresh);
  void Assign(zq_NODE* node);
  bool AssignWithLevels(zq_NODE* node, zq_OBJECT* object, const sPairShading& shading);
  void DropUnnamed();
  void GiveUpLevels();
  void ReleaseUsed();
  void Release(size_t index);

  TQOVAReader& r;
  // The resources as they stand, each once however often the collection holds it, so that
  // none is given up twice.
  std::vector<zq_OBJECT*> resources;
  std::vector<bool> taken;
  std::vector<bool> released;  // the importer's reference is given up
  std::map<ResourceKey, ResourceSlot> slots;
  // The first shading conflict of each node and mesh.
  std::map<std::pair<void*, void*>, void**> conflicts;
  // The used resources keep the importer's reference until the end, so that a node that
  // fails to hold one never leaves a later sharer with a released object.
  std::unique_ptr<zq_COLLECTION, EmptiedRelease> used;
  std::vector<size_t> usedOrder;
  bool holding = false;  // the resource collection was emptied: the references are the run's
};

TQOVAReader::sAssembly::~sAssembly() {
  // Only an exception leaves references behind here.
  if (!holding) return;
  for (size_t i = 0; i < resources.size(); ++i) {
    try {
      Release(i);
    } catch (...) {
    }
  }
}

void TQOVAReader::sAssembly::Release(size_t index) {
  if (released[index]) return;
  released[index] = true;
  resources[index]->Release();
}

void TQOVAReader::sAssembly::IndexResources() {
  std::set<zq_OBJECT*> known;
  if (r.m_resources)
    for (int i = 0; i < r.m_resources->Count(); ++i)
      if (auto* object = static_cast<zq_OBJECT*>(r.m_resources->At(i)); object && known.insert(object).second) {
        released.push_back(false);
        resources.push_back(object);
      }
  taken.assign(resources.size(), false);
  // A node takes the first resource of its type and name that no node has taken, else
  // shares the first one taken.
  for (size_t i = 0; i < resources.size(); ++i)
    slots[{resources[i]->GetType(), NameOf(resources[i]->m_name)}].fresh.push_back(i);
}

void TQOVAReader::sAssembly::IndexConflicts() {
  if (r.m_shadingQueue)
    for (int i = 0; i < r.m_shadingQueue->Count(); ++i)
      if (auto** entry = static_cast<void**>(r.m_shadingQueue->At(i)))
        conflicts.emplace(std::make_pair(entry[0], entry[1]), entry);
}

std::vector<zq_NODE*> TQOVAReader::sAssembly::NodesNamingResources() const {
  // In scene order: the groups and levels made on the way name none, so the walk needs no
  // restart.
  std::vector<zq_NODE*> nodes;
  if (r.m_scene && r.m_scene->m_nodes)
    for (int i = 0; i < r.m_scene->GetNodeCount(); ++i)
      if (zq_NODE* node = r.m_scene->GetNode(i); node && node->m_resource) nodes.push_back(node);
  return nodes;
}

zq_OBJECT* TQOVAReader::sAssembly::TakeResource(zq_NODE* node, bool* fresh) {
  std::unique_ptr<sString> record(static_cast<sString*>(node->m_resource));
  node->m_resource = nullptr;
  *fresh = false;
  if (!record) return nullptr;
  const ResourceKey key{static_cast<int>(record->GetParam()), NameOf(record.get())};
  zq_OBJECT* object = nullptr;
  auto slot = slots.find(key);
  if (slot != slots.end() && !slot->second.fresh.empty()) {
    const size_t index = slot->second.fresh.front();
    slot->second.fresh.pop_front();
    taken[index] = true;
    object = resources[index];
    *fresh = true;
    if (!slot->second.used) slot->second.used = object;
    usedOrder.push_back(index);
    if (used) used->Insert(object);
  } else if (slot != slots.end()) {
    object = slot->second.used;
  }
  // A node whose resource name is empty names nothing, and is not warned about.
  if (!object && r.m_context && !key.second.empty())
    r.m_context->Message(nullptr, zqStr(kTextMissingResource), key.second.c_str(), node->m_name.GetCStr());
  return object;
}

void TQOVAReader::sAssembly::Assign(zq_NODE* node) {
  bool fresh = false;
  zq_OBJECT* object = TakeResource(node, &fresh);
  if (!object) return;
  // A node that shares a resource with another shading shows a copy with its own materials.
  sPairShading shading;
  if (!fresh) {
    auto c = conflicts.find({node, object});
    if (c != conflicts.end()) {
      shading.node = static_cast<sShadingParams*>(c->second[2]);
      shading.mesh = static_cast<sShadingParams*>(c->second[3]);
    }
  }
  if (AssignWithLevels(node, object, shading)) return;
  r.AssignShared(node, object, shading);
  r.AttachBoneWeights(object, node);
  if (node->m_subdivDepth != 0 && object->GetType() == ZQ_T_MESH) {
    if (zq_OBJECT* subd = node->AddObject("zq_subd")) {
      // The modifier's reader has bounded the depth already.
      int32_t depth = static_cast<int32_t>(node->m_subdivDepth);
      subd->SetParam(ZQ_P_SUBDDEPTH, reinterpret_cast<zq_PARAMVALUE>(&depth), ZQ_VT_INT);
    }
    node->m_subdivDepth = 0;
  }
}

bool TQOVAReader::sAssembly::AssignWithLevels(zq_NODE* node, zq_OBJECT* object, const sPairShading& shading) {
  // A group under the node's parent holds one node per further level and the node itself.
  // Without a parent to hold it, the node shows its mesh alone.
  zq_COLLECTION* lods = object->GetType() == ZQ_T_MESH ? static_cast<zq_MESH*>(object)->m_lods : nullptr;
  zq_NODE* parent = node->GetParent();
  zq_NODE* group = lods && lods->Count() > 0 && parent ? parent->NewNode(nullptr, "zq_lod", nullptr) : nullptr;
  if (!group) return false;
  const std::wstring resourceName = NameOf(object->m_name);
  group->SetName(node->m_name.GetCStr());
  node->SetName(resourceName.c_str());
  group->SetTransform(node->m_matrix, 0);
  node->SetTransform(nullptr, 0);
  node->SetParamF(ZQ_P_LODFRACTION, object->GetParamF(ZQ_P_LODFRACTION, 0.0f));
  std::vector<zq_NODE*>& levels = r.m_lodLevels[node];
  for (int k = 0; k < lods->Count(); ++k) {
    auto* level = static_cast<zq_OBJECT*>(lods->At(k));
    if (!level) continue;
    zq_NODE* c = group->NewNode(nullptr, nullptr, nullptr);
    if (!c) continue;
    // The level collection keeps its own references until it is given up below.
    r.AssignShared(c, level, shading);
    c->SetName(resourceName.c_str());
    c->SetParamF(ZQ_P_LODFRACTION, level->GetParamF(ZQ_P_LODFRACTION, 0.0f));
    levels.push_back(c);
  }
  node->SetParent(group);
  r.AssignShared(node, object, shading);
  r.AttachBoneWeights(object, node);
  // The node now bears the mesh's name: the names looked up later see it.
  r.ForgetNodeNames();
  return true;
}

void TQOVAReader::sAssembly::DropUnnamed() {
  // The collection is emptied first, so that nothing later meets the resources and no
  // reference is given up twice should a host call below fail.
  if (r.m_resources) r.m_resources->DeleteAll();
  holding = true;
  for (size_t i = 0; i < resources.size(); ++i) {
    if (taken[i]) continue;
    zq_OBJECT* object = resources[i];
    if (r.m_context)
      r.m_context->Message(nullptr, zqStr(kTextUnusedResource), object->m_name.GetCStr(),
                           static_cast<int>(object->GetType()));
    Release(i);
  }
}

void TQOVAReader::sAssembly::GiveUpLevels() {
  // The levels are held by their nodes now: the collections give up their references.
  for (size_t i : usedOrder) {
    zq_OBJECT* object = resources[i];
    if (object->GetType() != ZQ_T_MESH) continue;
    auto* mesh = static_cast<zq_MESH*>(object);
    if (!mesh->m_lods) continue;
    const std::unique_ptr<zq_COLLECTION, EmptiedRelease> lods(mesh->m_lods);
    mesh->m_lods = nullptr;
    for (int k = 0; k < lods->Count(); ++k)
      if (auto* level = static_cast<zq_OBJECT*>(lods->At(k))) level->Release();
  }
}

void TQOVAReader::sAssembly::ReleaseUsed() {
  for (size_t i : usedOrder) Release(i);
  used.reset();
}

void TQOVAReader::AssignShared(zq_NODE* node, zq_OBJECT* object, const sPairShading& shading) {
  // A node that shows the object itself holds a reference of its own; a copy is the node's.
  if (!shading.mesh || !shading.node) object->AddRef();
  AssignResource(node, object, shading.mesh, shading.node);
}

void TQOVAReader::AssignResourcesToNodes() {
  sAssembly assembly(*this);
  assembly.IndexResources();
  assembly.IndexConflicts();
  for (zq_NODE* node : assembly.NodesNamingResources()) assembly.Assign(node);
  assembly.DropUnnamed();
  assembly.GiveUpLevels();
  assembly.ReleaseUsed();
}
