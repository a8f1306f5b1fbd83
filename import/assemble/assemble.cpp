// Scene assembly after the block loop: every node that names a resource is given it (shared,
// or copied with its materials exchanged when the node's shading differs), levels of detail
// become groups, bone weights skins, subdivision depths subdivision objects; resources that no
// node names are dropped.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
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

}  // namespace

void TQOVAReader::AssignResource(zq_NODE* node, zq_OBJECT* object, sShadingParams* meshShading,
                                 sShadingParams* nodeShading) {
  if (!object) return;
  if (!meshShading || !nodeShading) {
    if (node) {
      node->SetObject(object);
      if (ShowsPointsOnly(object)) node->SetRenderMode(ZQ_RM_POINTS);
    }
    object->Release();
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
  copy->Release();
}

void TQOVAReader::AssignResourcesToNodes() {
  // 1. The resources as they stand, indexed by type and name; a node takes the first of its
  // name that no node has taken, else shares the first one taken.
  // An object is counted once however often the collection holds it, so that it is never
  // given up twice.
  std::vector<zq_OBJECT*> resources;
  std::set<zq_OBJECT*> known;
  if (m_resources)
    for (int i = 0; i < m_resources->Count(); ++i)
      if (auto* object = static_cast<zq_OBJECT*>(m_resources->At(i)); object && known.insert(object).second)
        resources.push_back(object);
  std::vector<bool> taken(resources.size(), false);
  std::map<ResourceKey, ResourceSlot> slots;
  for (size_t i = 0; i < resources.size(); ++i)
    slots[{resources[i]->GetType(), NameOf(resources[i]->m_name)}].fresh.push_back(i);

  // The first shading conflict of each node and mesh.
  std::map<std::pair<void*, void*>, void**> conflicts;
  if (m_shadingQueue)
    for (int i = 0; i < m_shadingQueue->Count(); ++i)
      if (auto** entry = static_cast<void**>(m_shadingQueue->At(i)))
        conflicts.emplace(std::make_pair(entry[0], entry[1]), entry);

  // The used resources keep the importer's reference until the end, so that a node that
  // fails to hold one never leaves a later sharer with a released object.
  zq_COLLECTION* used = NewPlainCollection();
  std::vector<zq_OBJECT*> usedList;

  // The nodes that name a resource, in scene order: the groups and levels made below name
  // none, so the walk needs no restart.
  std::vector<zq_NODE*> nodes;
  if (m_scene && m_scene->m_nodes)
    for (int i = 0; i < m_scene->GetNodeCount(); ++i)
      if (zq_NODE* node = m_scene->GetNode(i); node && node->m_resource) nodes.push_back(node);

  for (zq_NODE* node : nodes) {
    // 2.1 - 2.3
    auto* record = static_cast<sString*>(node->m_resource);
    node->m_resource = nullptr;
    if (!record) continue;
    const ResourceKey key{static_cast<int>(record->GetParam()), NameOf(record)};
    zq_OBJECT* object = nullptr;
    bool fresh = false;
    auto slot = slots.find(key);
    if (slot != slots.end() && !slot->second.fresh.empty()) {
      const size_t index = slot->second.fresh.front();
      slot->second.fresh.pop_front();
      taken[index] = true;
      object = resources[index];
      fresh = true;
      if (!slot->second.used) slot->second.used = object;
      usedList.push_back(object);
      if (used) used->Insert(object);
    } else if (slot != slots.end()) {
      object = slot->second.used;
    }
    // A node whose resource name is empty names nothing, and is not warned about.
    if (!object && m_context && !key.second.empty())
      m_context->Message(nullptr, zqStr(kTextMissingResource), key.second.c_str(), node->m_name.GetCStr());
    delete record;
    if (!object) continue;

    // 2.4
    sShadingParams* meshShading = nullptr;
    sShadingParams* nodeShading = nullptr;
    if (!fresh) {
      auto c = conflicts.find({node, object});
      if (c != conflicts.end()) {
        nodeShading = static_cast<sShadingParams*>(c->second[2]);
        meshShading = static_cast<sShadingParams*>(c->second[3]);
      }
    }
    const bool copies = meshShading && nodeShading;
    if (!copies) object->AddRef();

    // 2.5 Levels of detail: a group under the node's parent holds one node per further level
    // and the node itself. Without a parent to hold it, the node shows its mesh alone.
    zq_COLLECTION* lods = object->GetType() == ZQ_T_MESH ? static_cast<zq_MESH*>(object)->m_lods : nullptr;
    zq_NODE* parent = node->GetParent();
    zq_NODE* group = lods && lods->Count() > 0 && parent ? parent->NewNode(nullptr, "zq_lod", nullptr) : nullptr;
    if (group) {
      const std::wstring resourceName = NameOf(object->m_name);
      group->SetName(node->m_name.GetCStr());
      node->SetName(resourceName.c_str());
      group->SetTransform(node->m_matrix, 0);
      node->SetTransform(nullptr, 0);
      node->SetParamF(ZQ_P_LODFRACTION, object->GetParamF(ZQ_P_LODFRACTION, 0.0f));
      std::vector<zq_NODE*>& levels = m_lodLevels[node];
      for (int k = 0; k < lods->Count(); ++k) {
        auto* level = static_cast<zq_OBJECT*>(lods->At(k));
        if (!level) continue;
        zq_NODE* c = group->NewNode(nullptr, nullptr, nullptr);
        if (!c) continue;
        // The level collection keeps its own references until it is given up below.
        if (!copies) level->AddRef();
        AssignResource(c, level, meshShading, nodeShading);
        c->SetName(resourceName.c_str());
        c->SetParamF(ZQ_P_LODFRACTION, level->GetParamF(ZQ_P_LODFRACTION, 0.0f));
        levels.push_back(c);
      }
      node->SetParent(group);
      AssignResource(node, object, meshShading, nodeShading);
      AttachBoneWeights(object, node);
      // The node now bears the mesh's name: the names looked up later see it.
      ForgetNodeNames();
      continue;
    }

    // 2.6
    AssignResource(node, object, meshShading, nodeShading);
    AttachBoneWeights(object, node);
    if (node->m_subdivDepth != 0 && object->GetType() == ZQ_T_MESH) {
      if (zq_OBJECT* subd = node->AddObject("zq_subd")) {
        // The modifier's reader has bounded the depth already.
        int32_t depth = static_cast<int32_t>(node->m_subdivDepth);
        subd->SetParam(ZQ_P_SUBDDEPTH, reinterpret_cast<zq_PARAMVALUE>(&depth), ZQ_VT_INT);
      }
      node->m_subdivDepth = 0;
    }
  }

  // 3. Resources no node names. The collection is emptied first, so that nothing later meets
  // them and no reference is given up twice should a host call below fail.
  if (m_resources) m_resources->DeleteAll();
  for (size_t i = 0; i < resources.size(); ++i) {
    zq_OBJECT* object = resources[i];
    if (taken[i]) continue;
    if (m_context)
      m_context->Message(nullptr, zqStr(kTextUnusedResource), object->m_name.GetCStr(), static_cast<int>(object->GetType()));
    object->Release();
  }

  // 4. The levels are held by their nodes now: the collections give up their references.
  for (zq_OBJECT* object : usedList) {
    if (object->GetType() != ZQ_T_MESH) continue;
    auto* mesh = static_cast<zq_MESH*>(object);
    if (!mesh->m_lods) continue;
    zq_COLLECTION* lods = mesh->m_lods;
    mesh->m_lods = nullptr;
    for (int k = 0; k < lods->Count(); ++k)
      if (auto* level = static_cast<zq_OBJECT*>(lods->At(k))) level->Release();
    lods->DeleteAll();
    lods->Release();
  }

  // 5.
  for (zq_OBJECT* object : usedList) object->Release();
  if (used) {
    used->DeleteAll();
    used->Release();
  }
}
