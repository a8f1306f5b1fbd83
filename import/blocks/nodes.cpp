// Node blocks of a modifier chain (group, model, light, view), the header they share, the
// subdivision modifier, the two name lookups of the block readers, and the copying of a node
// with its subtree under a further parent.
#include <cstring>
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

// A header whose host node could not be made leaves no orphan pointing at it.
void DropOrphansOf(zq_COLLECTION* orphans, const sCommonNode* header) {
  for (int i = 0; orphans && i < orphans->Count();) {
    auto* orphan = static_cast<sOrphan*>(orphans->At(i));
    if (orphan && orphan->node == header && !orphan->isHostNode) {
      delete orphan;
      orphans->AtDelete(i);
    } else {
      ++i;
    }
  }
}

}  // namespace

sCommonNode* TQOVAReader::Read_CommonNodeU3D() {
  auto* record = new sCommonNode();
  record->transform.IdentityMatrix();
  record->name = GetString();

  uint32_t parents = GetU32(true);
  // Every parent entry must lie in the block before any record is made for it.
  const uint64_t bound = m_inSubChunk ? m_savedDataSize : m_bufferSize;
  const uint64_t left = m_cursor < bound ? bound - m_cursor : 0;
  if (parents > left / kParentEntryBytes) {
    FieldOverrun(123);
    parents = static_cast<uint32_t>(left / kParentEntryBytes);
  }

  sClones* clones = nullptr;
  if (parents > 1 && m_clones) {
    clones = new sClones(record->GetNodeName(), parents - 1);
    m_clones->Insert(clones);
  }
  for (uint32_t i = 0; i < parents; ++i) {
    sString* parentName = GetString();
    if (i == 0) {
      if (!parentName->IsEmpty()) {
        zq_NODE* parent = GetNodeByName(parentName);
        if (parent)
          record->parent = parent;
        else if (m_orphans)
          m_orphans->Insert(new sOrphan(parentName->geta(), record));
      }
    } else if (clones) {
      clones->parentNames[i - 1] = new sString(parentName->geta() ? parentName->geta() : "");
    }
    delete parentName;
    MATRIX3D ignored;
    MATRIX3D& m = i == 0 ? record->transform : clones ? clones->transforms[i - 1] : ignored;
    // Value k is row k / 4, column k mod 4: the translation is values 12 to 14.
    for (int k = 0; k < 16; ++k) m.m[k / 4][k % 4] = static_cast<double>(GetF32());
  }
  return record;
}

int TQOVAReader::Read_NodeGroupU3D(EQOVARReport* report) {
  sCommonNode* header = Read_CommonNodeU3D();
  zq_NODE* node = m_scene ? m_scene->NewNode(nullptr, nullptr, nullptr) : nullptr;
  if (node)
    header->InitNode(node, m_orphans);
  else
    DropOrphansOf(m_orphans, header);
  delete header;
  int status = kQOVAR_OK;
  delete ProcessNodeMetaData(node, report, &status);
  return status;
}

int TQOVAReader::Read_NodeModelU3D(EQOVARReport* report) {
  sCommonNode* header = Read_CommonNodeU3D();
  sString* resource = GetString();
  zq_NODE* node = m_scene ? m_scene->NewNode(nullptr, nullptr, nullptr) : nullptr;
  if (!node) {
    DropOrphansOf(m_orphans, header);
    delete resource;
    delete header;
    GetU32(true);
    int status = kQOVAR_OK;
    delete ProcessNodeMetaData(nullptr, report, &status);
    return status;
  }
  resource->SetParam(ZQ_T_MESH);
  node->m_resource = resource;
  header->InitNode(node, m_orphans);

  if (!resource->IsEmpty() && m_meshDeclarations) {
    zq_STRING name(resource->getw());
    if (!FindMeshParams(name)) {
      auto* declaration = new sMeshParams(resource->geta());
      char nodeName[1024];
      nodeName[0] = 0;
      node->m_name.Get(nodeName, static_cast<int>(sizeof nodeName));
      declaration->SetNodeName(nodeName);
      m_meshDeclarations->Insert(declaration);
    }
  }
  delete header;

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
  sCommonNode* header = Read_CommonNodeU3D();
  sString* resource = GetString();
  zq_NODE* node = m_scene ? m_scene->NewNode(nullptr, nullptr, nullptr) : nullptr;
  if (node) {
    resource->SetParam(ZQ_T_LIGHT);
    node->m_resource = resource;
    header->InitNode(node, m_orphans);
  } else {
    DropOrphansOf(m_orphans, header);
    delete resource;
  }
  delete header;
  int status = kQOVAR_OK;
  delete ProcessNodeMetaData(node, report, &status);
  return status;
}

int TQOVAReader::Read_NodeViewU3D(EQOVARReport* report) {
  sCommonNode* header = Read_CommonNodeU3D();
  zq_NODE* node = m_scene ? m_scene->NewNode(nullptr, nullptr, "zq_camera") : nullptr;
  zq_OBJECT* object = node ? node->GetObjectOfType(ZQ_T_CAMERA) : nullptr;
  zq_CAMERA* camera = object && object->IsType(ZQ_T_CAMERA) ? static_cast<zq_CAMERA*>(object) : nullptr;
  if (node)
    header->InitNode(node, m_orphans);
  else
    DropOrphansOf(m_orphans, header);
  delete header;

  sString* viewName = GetString();
  if (camera) camera->SetName(WideOrEmpty(viewName));
  delete viewName;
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
  sString* name = GetString();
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
    m_context->Message(nullptr, zqStr(117), WideOrEmpty(name));
  }
  delete name;
}

zq_NODE* TQOVAReader::GetNodeByName(sString* name) {
  if (m_lastNodeFound && SameName(m_lastNodeFound->m_name, name)) return m_lastNodeFound;
  if (!m_scene || !m_scene->m_nodes) return nullptr;
  for (int i = 0; i < m_scene->GetNodeCount(); ++i) {
    zq_NODE* node = m_scene->GetNode(i);
    if (node && SameName(node->m_name, name)) {
      m_lastNodeFound = node;
      return node;
    }
  }
  return nullptr;
}

zq_OBJECT* TQOVAReader::GetResourceByNameType(zq_COLLECTION* collection, sString* name, zq_TYPE type, int* index) {
  if (!collection) return nullptr;
  for (int i = 0; i < collection->Count(); ++i) {
    auto* object = static_cast<zq_OBJECT*>(collection->At(i));
    if (object && object->GetType() == type && SameName(object->m_name, name)) {
      if (index) *index = i;
      return object;
    }
  }
  return nullptr;
}

bool TQOVAReader::NodeIsOrUnder(zq_NODE* node, zq_NODE* ancestor) {
  // A sound tree is never deeper than the scene is large; the bound keeps a broken host tree
  // from holding the walk.
  int steps = 1 << 24;
  for (zq_NODE* n = node; n && steps-- > 0; n = n->m_parent)
    if (n == ancestor) return true;
  return false;
}

void TQOVAReader::RecursiveCloneTheNode(zq_NODE* source, zq_NODE* newParent, MATRIX3D* transform) {
  if (!source || !newParent) return;
  // The subtree is taken whole before the first copy is made: a copy may land inside the very
  // subtree being copied (a node copied under itself or under one of its descendants).
  struct Item {
    zq_NODE* source;
    size_t parent;  // index of the parent's item; 0 for the first, whose parent is newParent
  };
  // No more is taken than the copies still allowed, nor than the scene holds (a sound tree's
  // subtree is never larger; the bound also keeps a broken host tree from holding the walk).
  const uint64_t budget = kMaxNodeCopies - m_nodeCopies;
  const uint64_t sceneSize = m_scene && m_scene->m_nodes ? static_cast<uint64_t>(m_scene->GetNodeCount()) + 1 : 1;
  const uint64_t limit = budget < sceneSize ? budget : sceneSize;
  std::vector<Item> items;
  std::vector<Item> stack{{source, 0}};
  std::vector<zq_NODE*> children;
  while (!stack.empty() && items.size() <= limit) {
    const Item item = stack.back();
    stack.pop_back();
    const size_t at = items.size();
    items.push_back(item);
    // Children go on the stack last first, so that they are copied in their order.
    children.clear();
    for (zq_NODE* c = item.source->m_child; c && children.size() <= limit; c = c->m_next) children.push_back(c);
    for (size_t k = children.size(); k-- > 0;) stack.push_back({children[k], at});
  }
  if (items.size() > budget) {
    if (!m_nodeCopiesRefused && m_context)
      m_context->Message(nullptr,
                         L"Too many copies of nodes with several parents: copies of \"%s\" "
                         L"and of larger subtrees are left out",
                         source->m_name.GetCStr());
    m_nodeCopiesRefused = true;
    return;
  }
  m_nodeCopies += items.size();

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
