// Node blocks of a modifier chain (group, model, light, view), the header they share, the
// subdivision modifier, the two name lookups of the block readers, and the copying of a node
// with its subtree under a further parent.
#include <cstring>
#include <memory>
#include <vector>

#include "import/host/api.h"
#include "import/host/scene.h"
#include "import/plugin/plugin.h"
#include "import/reader/reader.h"
#include "runtime/collection.h"

namespace {

// A parent entry holds at least its name's byte count and the 16 values of its transform.
constexpr uint64_t kParentEntryBytes = 2 + 16 * 4;

constexpr double kPi = 3.141592653589793;

bool SameName(const zq_STRING& have, const wchar_t* want, uint32_t wantLength) {
  if (have.Length() != wantLength) return false;
  if (wantLength == 0) return true;
  return std::wmemcmp(have.GetCStr(), want, wantLength) == 0;
}

bool SameName(const zq_STRING& have, const sString* want) {
  const wchar_t* w = want ? want->getw() : nullptr;
  return SameName(have, w ? w : L"", w ? want->Length() : 0);
}

const wchar_t* WideOrEmpty(const sString* s) {
  const wchar_t* w = s ? s->getw() : nullptr;
  return w ? w : L"";
}

size_t HashOf(const sString* s) {
  const wchar_t* w = s ? s->getw() : nullptr;
  return NameHash(w, w ? s->Length() : 0);
}

size_t HashOf(const zq_STRING& s) { return NameHash(s.GetCStr(), s.Length()); }

// The resources are indexed by host type and name together.
size_t ResourceHash(int type, size_t nameHash) { return nameHash ^ (size_t(type) * 0x9E3779B97F4A7C15ull); }

// A header whose host node could not be made leaves no orphan pointing at it. Its place in
// the index of waiting orphans is passed over once the entry is null.
void DropOrphanOf(zq_COLLECTION* orphans, const sCommonNode* header) {
  if (!orphans || header->orphanPlace < 0) return;
  auto* orphan = static_cast<sOrphan*>(orphans->At(header->orphanPlace));
  if (orphan && orphan->node == header && !orphan->isHostNode) {
    delete orphan;
    orphans->AtPut(header->orphanPlace, nullptr);
  }
}

// What one copy of a node under a parent costs the host (see sImportLimits): its node, its
// name, and its parent's name, which the host's reports of the node give with it.
uint64_t CopyBytes(const zq_NODE* node, const zq_NODE* parent) {
  const sImportLimits& limits = ImportLimits();
  const uint64_t chars = uint64_t(node->m_name.Length()) + parent->m_name.Length() + 2;
  return limits.nodeCopyBytes + chars * limits.nodeCopyNameCharBytes;
}

// A node block's header until the block is done. Whatever ends the block before its node
// took the header's place (no node made, or a host call that failed), no orphan is left
// pointing at the header.
struct HeaderHold {
  zq_COLLECTION* orphans;
  OrphanPlaces& waitingOrphans;
  std::unique_ptr<sCommonNode> header;
  ~HeaderHold() { DropOrphanOf(orphans, header.get()); }
  void Init(zq_NODE* node) {
    if (node) header->InitNode(node, orphans, waitingOrphans);
  }
};

}  // namespace

sCommonNode* TQOVAReader::Read_CommonNodeU3D() {
  auto record = std::make_unique<sCommonNode>();
  record->transform.IdentityMatrix();
  record->name = GetString();

  uint32_t parents = GetU32(true);
  // Every parent entry must lie in the block before any record is made for it.
  const uint64_t left = Cursor().Left();
  if (parents > left / kParentEntryBytes) {
    Cursor().Warn();
    parents = static_cast<uint32_t>(left / kParentEntryBytes);
  }

  sClones* clones = nullptr;
  if (parents > 1 && m_clones) {
    auto owned = std::make_unique<sClones>(record->GetNodeName(), parents - 1);
    m_clones->Insert(owned.get());
    clones = owned.release();
  }
  for (uint32_t i = 0; i < parents; ++i) {
    std::unique_ptr<sString> parentName(GetString());
    if (i == 0) {
      if (!parentName->IsEmpty()) {
        zq_NODE* parent = GetNodeByName(parentName.get());
        if (parent)
          record->parent = parent;
        else if (m_orphans)
          record->orphanPlace =
              AddOrphan(m_orphans, m_waitingOrphans, new sOrphan(parentName->geta(), record.get()));
      }
    } else if (clones) {
      clones->parentNames[i - 1] = new sString(parentName->geta() ? parentName->geta() : "");
    }
    parentName.reset();
    MATRIX3D ignored;
    MATRIX3D& m = i == 0 ? record->transform : clones ? clones->transforms[i - 1] : ignored;
    // Value k is row k / 4, column k mod 4: the translation is values 12 to 14.
    for (int k = 0; k < 16; ++k) m.m[k / 4][k % 4] = static_cast<double>(GetF32());
  }
  return record.release();
}

int TQOVAReader::Read_NodeGroupU3D(EQOVARReport* report) {
  HeaderHold hold{m_orphans, m_waitingOrphans, std::unique_ptr<sCommonNode>(Read_CommonNodeU3D())};
  zq_NODE* node = m_scene ? m_scene->NewNode(nullptr, nullptr, nullptr) : nullptr;
  hold.Init(node);
  int status = kQOVAR_OK;
  delete ProcessNodeMetaData(node, report, &status);
  return status;
}

int TQOVAReader::Read_NodeModelU3D(EQOVARReport* report) {
  HeaderHold hold{m_orphans, m_waitingOrphans, std::unique_ptr<sCommonNode>(Read_CommonNodeU3D())};
  std::unique_ptr<sString> resource(GetString());
  zq_NODE* node = m_scene ? m_scene->NewNode(nullptr, nullptr, nullptr) : nullptr;
  if (!node) {
    GetU32(true);
    int status = kQOVAR_OK;
    delete ProcessNodeMetaData(nullptr, report, &status);
    return status;
  }
  resource->SetParam(ZQ_T_MESH);
  const sString* resourceName = resource.get();
  node->m_resource = resource.release();
  hold.Init(node);

  if (!resourceName->IsEmpty() && m_meshDeclarations) {
    zq_STRING wide(resourceName->getw());
    if (!FindMeshParams(wide)) {
      auto declaration = std::make_unique<sMeshParams>(resourceName->geta());
      char nodeName[1024];
      nodeName[0] = 0;
      node->m_name.Get(nodeName, static_cast<int>(sizeof nodeName));
      declaration->SetNodeName(nodeName);
      m_meshDeclarations->Insert(declaration.get());
      declaration.release();
    }
  }

  switch (GetU32(true)) {
    case 0: node->Show(false); break;
    case 2:
      if (m_backVisibleNodes) m_backVisibleNodes->Insert(node);
      break;
    case 3: node->SetDoubleSide(true); break;
    default: break;  // 1 (front) and unknown values change nothing
  }
  int status = kQOVAR_OK;
  delete ProcessNodeMetaData(node, report, &status);
  return status;
}

int TQOVAReader::Read_NodeLightU3D(EQOVARReport* report) {
  HeaderHold hold{m_orphans, m_waitingOrphans, std::unique_ptr<sCommonNode>(Read_CommonNodeU3D())};
  std::unique_ptr<sString> resource(GetString());
  zq_NODE* node = m_scene ? m_scene->NewNode(nullptr, nullptr, nullptr) : nullptr;
  if (node) {
    resource->SetParam(ZQ_T_LIGHT);
    node->m_resource = resource.release();
    hold.Init(node);
  }
  int status = kQOVAR_OK;
  delete ProcessNodeMetaData(node, report, &status);
  return status;
}

int TQOVAReader::Read_NodeViewU3D(EQOVARReport* report) {
  HeaderHold hold{m_orphans, m_waitingOrphans, std::unique_ptr<sCommonNode>(Read_CommonNodeU3D())};
  zq_NODE* node = m_scene ? m_scene->NewNode(nullptr, nullptr, "zq_camera") : nullptr;
  zq_OBJECT* object = node ? node->GetObjectOfType(ZQ_T_CAMERA) : nullptr;
  zq_CAMERA* camera = object && object->IsType(ZQ_T_CAMERA) ? static_cast<zq_CAMERA*>(object) : nullptr;
  hold.Init(node);

  std::unique_ptr<sString> viewName(GetString());
  if (camera) camera->SetName(WideOrEmpty(viewName.get()));
  viewName.reset();
  const uint32_t attributes = GetU32(true);
  GetF32();  // near clip
  GetF32();  // far clip
  float orthoHeight = 0.0f;
  auto fieldOfView = [&](float degrees) {
    if (camera) camera->SetFOV(static_cast<float>(static_cast<double>(degrees) * kPi / 180.0));
  };
  if (attributes <= 1) {
    fieldOfView(GetF32());
  } else if (attributes <= 3) {
    orthoHeight = GetF32();
    if (camera) camera->SetProjection(1);
  } else if (attributes <= 7) {
    GetF32();
    GetF32();
    fieldOfView(GetF32());
  }
  const float width = GetF32();
  const float height = GetF32();
  GetF32();  // horizontal position
  GetF32();  // vertical position
  if (camera && height != 0.0f) {
    camera->SetAspect(width / height);
    if (orthoHeight > 0.0f) camera->SetZoomFactor(orthoHeight / height);
  }

  int status = kQOVAR_OK;
  delete ProcessNodeMetaData(node, report, &status);
  return status;
}

void TQOVAReader::Read_ModifierSubdivisionU3D() {
  std::unique_ptr<sString> owned(GetString());
  sString* name = owned.get();
  GetU32(true);  // chain index
  GetU32(true);  // attributes
  uint32_t depth = GetU32(true);
  GetF32();  // tension
  GetF32();  // error
  if (zq_NODE* node = GetNodeByName(name)) {
    const uint32_t most = ImportLimits().subdivisionDepth;
    if (depth > most) {
      BlockMessage(L"a subdivision depth of %u was cut to %u", depth, most);
      depth = most;
    }
    node->m_subdivDepth = depth;
  } else if (m_context) {
    m_context->Message(nullptr, zqStr(kTextSubdivisionWithoutNode), WideOrEmpty(name));
  }
}

zq_NODE* TQOVAReader::GetNodeByName(sString* name) {
  if (m_lastNodeFound && SameName(m_lastNodeFound->m_name, name)) return m_lastNodeFound;
  // The first node of the collection that bears the name.
  const std::vector<int>* places = NodePlaces(HashOf(name));
  for (size_t k = 0; places && k < places->size(); ++k) {
    zq_NODE* node = m_scene->GetNode((*places)[k]);
    if (node && SameName(node->m_name, name)) {
      m_lastNodeFound = node;
      return node;
    }
  }
  return nullptr;
}

const std::vector<int>* TQOVAReader::NodePlaces(size_t nameHash) {
  return m_nodeNames.Find(m_scene ? m_scene->m_nodes : nullptr, nameHash,
                          [](void* item) { return HashOf(static_cast<zq_NODE*>(item)->m_name); });
}

zq_OBJECT* TQOVAReader::GetResourceByNameType(zq_COLLECTION* collection, sString* name, zq_TYPE type, int* index) {
  if (!collection) return nullptr;
  auto matches = [&](int i) {
    auto* object = static_cast<zq_OBJECT*>(collection->At(i));
    if (!object || object->GetType() != type || !SameName(object->m_name, name)) return false;
    if (index) *index = i;
    return true;
  };
  // The reader's own resources are found through their index; any other collection is walked.
  if (collection != m_resources) {
    for (int i = 0; i < collection->Count(); ++i)
      if (matches(i)) return static_cast<zq_OBJECT*>(collection->At(i));
    return nullptr;
  }
  const std::vector<int>* places =
      m_resourceNames.Find(collection, ResourceHash(type, HashOf(name)), [](void* item) {
        auto* object = static_cast<zq_OBJECT*>(item);
        return ResourceHash(object->GetType(), HashOf(object->m_name));
      });
  for (size_t k = 0; places && k < places->size(); ++k)
    if (matches((*places)[k])) return static_cast<zq_OBJECT*>(collection->At((*places)[k]));
  return nullptr;
}

const std::vector<int>* TQOVAReader::sNameIndex::Find(zq_COLLECTION* collection, size_t hash, HashOf hashOf) {
  if (!collection) {
    Forget();
    return nullptr;
  }
  const int count = collection->Count();
  if (collection != of || count < indexed || (indexed > 0 && collection->At(indexed - 1) != last)) Forget();
  of = collection;
  // The places themselves go here rather than in Forget: a run of renames costs nothing more.
  if (indexed == 0) places.clear();
  for (int i = indexed; i < count; ++i)
    if (void* item = collection->At(i)) places[hashOf(item)].push_back(i);
  indexed = count;
  last = count > 0 ? collection->At(count - 1) : nullptr;
  auto it = places.find(hash);
  return it == places.end() || it->second.empty() ? nullptr : &it->second;
}

void TQOVAReader::RecursiveCloneTheNode(zq_NODE* source, zq_NODE* newParent, MATRIX3D* transform) {
  if (!source || !newParent || m_nodeCopiesSpent) return;
  const sImportLimits& limits = ImportLimits();
  // The subtree is taken whole before the first copy is made: a copy may land inside the very
  // subtree being copied (a node copied under itself or under one of its descendants). Each
  // step of the walk pays for the walk and for its copy before it is taken, so that no walk,
  // whatever the host's tree, goes on past the budget; a walk that is refused gives back what
  // it took for copies, never what it took for walking.
  struct Item {
    zq_NODE* source;
    size_t parent;  // index of the parent's item; 0 for the first, whose parent is newParent
  };
  std::vector<Item> items;
  std::vector<size_t> path;  // the items whose children are being walked, outermost first
  uint64_t forCopies = 0;
  auto take = [&](zq_NODE* node, size_t parent) {
    if (!m_budget.Charge(limits.copyWalkStepBytes)) {
      m_nodeCopiesSpent = true;
      return false;
    }
    const uint64_t cost = CopyBytes(node, items.empty() ? newParent : items[parent].source);
    if (!m_budget.Charge(cost)) return false;
    forCopies += cost;
    items.push_back({node, parent});
    return true;
  };
  bool whole = take(source, 0);
  if (whole) path.push_back(0);
  // Depth first along the host's links, children in their order.
  zq_NODE* next = whole ? source->m_child : nullptr;
  while (whole && !path.empty()) {
    if (next) {
      if (!take(next, path.back())) {
        whole = false;
        break;
      }
      path.push_back(items.size() - 1);
      next = next->m_child;
    } else {
      const zq_NODE* done = items[path.back()].source;
      path.pop_back();
      next = path.empty() ? nullptr : done->m_next;
    }
  }
  if (!whole) {
    m_budget.Refund(forCopies);
    if (!m_nodeCopiesRefused && m_context)
      m_context->Message(nullptr,
                         L"Copies of nodes with several parents left out: the copies of \"%s\" and of "
                         L"larger subtrees would take more memory than the import may use",
                         source->m_name.GetCStr());
    m_nodeCopiesRefused = true;
    return;
  }

  std::vector<zq_NODE*> copies(items.size(), nullptr);
  for (size_t k = 0; k < items.size(); ++k) {
    zq_NODE* parent = k == 0 ? newParent : copies[items[k].parent];
    if (!parent) continue;
    zq_NODE* from = items[k].source;
    zq_NODE* c = parent->NewNode(nullptr, nullptr, nullptr);
    if (!c) continue;
    copies[k] = c;
    c->SetTransform(k == 0 ? transform : from->m_matrix, 0);
    if (zq_OBJECT* object = from->m_object) {
      // The copy shares the object: attaching takes the node's own reference.
      c->SetObject(object);
      if (object->GetType() == ZQ_T_MESH) {
        auto* mesh = static_cast<zq_MESH*>(object);
        if (mesh->m_faceCount == 0 && mesh->m_lineCount == 0 && mesh->m_positionCount != 0) c->SetRenderMode(ZQ_RM_POINTS);
      }
      if (zq_OBJECT* mesh = c->GetObjectOfType(ZQ_T_MESH); mesh && mesh->IsType(ZQ_T_MESH)) {
        c->Show(from->Visible());
        c->SetDoubleSide(from->IsDoubleSided());
      }
    }
    c->SetName(from->m_name.GetCStr());
  }
}
