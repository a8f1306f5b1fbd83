// What the reader asks of the host scene: error states and units, the passes after the block
// loop, and the host side of the records (node set-up, texture pictures, orphan reports).
#include <cstring>
#include <cwchar>
#include <memory>
#include <unordered_set>
#include <vector>

#include "import/host/scene.h"
#include "import/plugin/plugin.h"
#include "import/reader/reader.h"

// Carries what the reader has gathered over to the host scene. While blocks are read, InitNode
// sets up each host node and puts under it the nodes that were waiting for its name, with
// AddOrphan keeping the waiting list. After the block loop, RunPasses works through the collected
// records in a fixed order: resources, visibility, copies, motions, textures, names and ambient
// light. Orphan records and the waiting lists refer to each other by place in the collection, so
// an adopted record leaves a null slot and the others keep their numbers.
void TQOVAReader::SetSceneError(int code) {
  if (m_scene) m_scene->SetErrorState(code);
}

void TQOVAReader::SetSceneUnits(float units) {
  if (m_scene) m_scene->SetUnits(units);
}

// Names may be cut only after PassClones, which finds source nodes and parents by their full
// names: with Bolt##1 and Bolt##2 cut first, both would be Bolt and could not be told apart. The
// ambient pass comes last and so sees the node collection with the copies in it.
void TQOVAReader::RunPasses() {
  AssignResourcesToNodes();
  PassBackVisible();
  PassClones();
  if (m_motionResources && m_motionResources->Count() > 0) AssignMotionsToNodes();
  PassTextures();
  if (m_options.ParseNonUnique) PassCutNames();
  PassAmbientLights();
}

// PassBackVisible lives with scene assembly (import/assemble/backvisible.cpp): which node
// shows which mesh is decided there.

void TQOVAReader::PassClones() {
  // A record names one source node and holds count pairs of parent name and transform. A pair
  // without a parent name makes one copy directly under the scene; a pair with one makes a copy
  // under every node of that name, so three nodes called Wheel give three copies.
  if (!m_clones || m_clones->Count() == 0) return;
  if (m_context) m_context->SetStatusText(0, zqStr(kTextCopyingNodes));
  const int n = m_clones->Count();
  for (int i = 0; i < n; ++i) {
    if (m_context) m_context->Progress(i, n, 0);
    sClones* record = static_cast<sClones*>(m_clones->At(i));
    zq_NODE* node = GetNodeByName(record->nodeName);
    if (!node) {
      if (m_context) {
        const wchar_t* name = record->nodeName->getw();
        m_context->Message(nullptr, zqStr(kTextCopyNotInScene), name ? name : L"");
      }
      continue;
    }
    // m_nodeCopiesSpent is tested here and in the inner loop, so copying ends at once, even in the
    // middle of a record. Later records then make no copies either, though a source node that is
    // not found is still reported.
    for (uint32_t j = 0; j < record->count && !m_nodeCopiesSpent; ++j) {
      sString* parentName = record->parentNames[j];
      if (!parentName || parentName->IsEmpty()) {
        RecursiveCloneTheNode(node, m_scene, &record->transforms[j]);
        continue;
      }
      if (!m_scene || !m_scene->m_nodes) continue;
      // The copies join the node collection; only the nodes that were there are parents. The
      // places are asked for again after each copy, which may have joined the index.
      const int count = m_scene->GetNodeCount();
      const size_t hash = NameHash(parentName->getw(), parentName->Length());
      for (size_t k = 0; !m_nodeCopiesSpent; ++k) {
        const std::vector<int>* places = NodePlaces(hash);
        // With 10 nodes at the start and places 3, 8 and 12, copies go under 3 and 8 and the loop
        // ends at 12, itself a copy. Ending at the first such place relies on the places being in
        // ascending order.
        if (!places || k >= places->size() || (*places)[k] >= count) break;
        zq_NODE* parent = m_scene->GetNode((*places)[k]);
        // Different names can share a hash, so the name itself has to match too.
        if (parent && parent->m_name == parentName->getw()) RecursiveCloneTheNode(node, parent, &record->transforms[j]);
      }
    }
  }
  if (m_context) m_context->SetStatusText(0, L"");
}

void TQOVAReader::PassTextures() {
  if (!m_textures) return;
  for (int t = 0; t < m_textures->Count(); ++t) {
    sTextureInfo* texture = static_cast<sTextureInfo*>(m_textures->At(t));
    if (!texture || !texture->users) continue;
    for (int u = 0; u < texture->users->Count(); ++u) {
      sTextureUse* use = static_cast<sTextureUse*>(texture->users->At(u));
      if (!use || !use->material) continue;
      zq_MATERIAL* material = use->material;
      int channel = static_cast<int>(use->channel);
      // A wanted channel that is taken is treated like no wish at all: wanting 5 when 5 and 11 are
      // in use ends at 12, the first free one.
      if (channel != -1 && material->IsChannelUsed(channel)) channel = -1;
      if (channel == -1) {
        for (int c = 11; c <= 25; ++c)
          if (!material->IsChannelUsed(c)) {
            channel = c;
            break;
          }
      }
      // Channel -1 is no channel: with 11 to 25 all taken the texture is left out of this
      // material.
      if (channel == -1) {
        if (m_context) {
          const wchar_t* tn = texture->name ? texture->name->getw() : nullptr;
          m_context->Message(nullptr, L"Texture \"%s\" not bound to material \"%s\": no free map channel",
                             tn ? tn : L"", material->m_name.GetCStr());
        }
        continue;
      }
      // Without a decoded picture the map gets the file name, or a fixed text in its place when
      // there is no name either.
      if (!texture->colourPicture) {
        const wchar_t* file = texture->fileName ? texture->fileName->getw() : nullptr;
        material->SetMapFile(channel, file ? file : L"Problem loading texture");
      } else if (texture->secondPicture) {
        material->SetMapPicture(channel, texture->colourPicture);
        material->SetMapPicture(2, texture->secondPicture);
        CopyU3DMapParameters(material, static_cast<unsigned long>(channel), 2);
      } else if (texture->alpha && texture->colourPicture->m_header.m_bitCount != 32) {
        // An alpha texture whose picture is not 32 bits deep goes to channel 2 alone, and the
        // channel found above gets no picture. A 32-bit picture takes the found channel even when
        // alpha is set.
        material->SetMapPicture(2, texture->colourPicture);
        CopyU3DMapParameters(material, static_cast<unsigned long>(channel), 2);
      } else {
        material->SetMapPicture(channel, texture->colourPicture);
      }
    }
  }
}

void TQOVAReader::PassCutNames() {
  if (!m_scene || !m_scene->m_nodes) return;
  for (int i = 0; i < m_scene->GetNodeCount(); ++i) {
    zq_NODE* node = m_scene->GetNode(i);
    if (!node || node->m_name.IsEmpty()) continue;
    const wchar_t* name = node->m_name.GetCStr();
    const wchar_t* cut = std::wcsstr(name, L"##");
    if (!cut) continue;
    // The first ## decides: Bolt##12 keeps 4 characters and becomes Bolt, A##B##C becomes A, and a
    // name that starts with ## becomes empty.
    const size_t keep = static_cast<size_t>(cut - name);
    wchar_t* head = new wchar_t[keep + 1];
    std::wmemcpy(head, name, keep);
    head[keep] = 0;
    node->m_name = head;
    // Freeing the buffer here relies on the node's string having made its own copy in the
    // assignment.
    delete[] head;
  }
  // Name lookups go by a hash of the name, so anything remembered from the uncut names would no
  // longer match the nodes.
  ForgetNodeNames();
}

void TQOVAReader::PassAmbientLights() {
  POINT3D sum(0.0f, 0.0f, 0.0f);
  zq_COLLECTION* ambient = nullptr;
  if (m_scene && m_scene->m_nodes) {
    for (int i = 0; i < m_scene->GetNodeCount(); ++i) {
      zq_NODE* node = m_scene->GetNode(i);
      if (!node || !node->m_object || node->m_object->GetType() != ZQ_T_LIGHT) continue;
      zq_LIGHT* light = static_cast<zq_LIGHT*>(node->m_object);
      if (light->m_lightType != ZQ_LIGHT_AMBIENT) continue;
      // Lights are collected first and detached after the loop, so the node tree does not change
      // during the walk. If no collection can be made, a light still counts in the sum but keeps
      // its parent.
      if (!ambient) ambient = api ? api->CreateCollection() : zq_COLLECTION::Create(0, 16);
      if (ambient) ambient->Insert(node);
      // Colours add up weighted by intensity, with no upper bound here: (0.2, 0.2, 0.2) at 1 and
      // (0.1, 0, 0) at 2 give (0.4, 0.2, 0.2).
      sum += light->m_color * light->m_intensity;
    }
  }
  // Set even when no ambient light was found, in which case the scene's ambient colour becomes
  // black.
  if (m_scene) m_scene->SetAmbient(&sum);
  if (ambient) {
    for (int i = 0; i < ambient->Count(); ++i) static_cast<zq_NODE*>(ambient->At(i))->SetParent(nullptr);
    ambient->DeleteAll();
    ambient->Release();
  }
}

void TQOVAReader::FreeTextureRecords() {
  if (!m_textures) return;
  // The collection holds untyped pointers, so each record is deleted through its real type to run
  // its destructor. The member is set to null below, which makes a second call, or a later
  // PassTextures, return at once.
  for (int i = 0; i < m_textures->Count(); ++i) delete static_cast<sTextureInfo*>(m_textures->At(i));
  m_textures->DeleteAll();
  m_textures->Release();
  m_textures = nullptr;
}

void TQOVAReader::ReportOrphans() {
  if (!m_orphans || !m_context) return;
  for (int i = 0; i < m_orphans->Count(); ++i) {
    sOrphan* orphan = static_cast<sOrphan*>(m_orphans->At(i));
    // A null slot is an orphan that InitNode has since put under its parent; only those still
    // waiting are reported.
    if (!orphan) continue;
    const wchar_t* parent = orphan->parentName->getw();
    zq_NODE* node = orphan->isHostNode ? static_cast<zq_NODE*>(orphan->node) : nullptr;
    const wchar_t* name = node ? node->m_name.GetCStr() : L"";
    m_context->Message(nullptr, zqStr(kTextOrphanNode), parent ? parent : L"", name);
  }
}

// --- the host side of the records ---

sTextureInfo::~sTextureInfo() {
  // The record owns its strings, its list of uses and one reference to each picture.
  delete name;
  delete fileName;
  if (users) {
    for (int i = 0; i < users->Count(); ++i) delete static_cast<sTextureUse*>(users->At(i));
    users->DeleteAll();
    users->Release();
  }
  delete[] compressionTypes;
  if (colourPicture) colourPicture->Release();
  if (secondPicture) secondPicture->Release();
}

// Takes ownership of the record in every case: if it cannot be inserted it is deleted and -1 comes
// back, so the caller must not touch it again. Once inserted it belongs to the collection. It is
// filed under the hash of the parent's name, which is what InitNode looks up with a new node's own
// name.
int AddOrphan(zq_COLLECTION* orphans, OrphanPlaces& waiting, sOrphan* orphan) {
  std::unique_ptr<sOrphan> owned(orphan);
  const int place = orphans ? orphans->Insert(orphan) : -1;
  if (place < 0) return -1;
  owned.release();
  waiting[NameHash(orphan->parentName->getw(), orphan->parentName->Length())].push_back(place);
  return place;
}

void sCommonNode::InitNode(zq_NODE* node, zq_COLLECTION* orphans, OrphanPlaces& waiting) {
  if (!node) return;
  node->SetName(name && name->getw() ? name->getw() : L"");
  // The parent is set before any orphan is adopted, because the check for loops below climbs from
  // this node through its parents.
  if (parent) node->SetParent(parent);
  node->SetTransform(&transform, 0);
  if (!orphans) return;
  // The node's own orphan record now names the node.
  if (orphanPlace >= 0)
    if (auto* own = static_cast<sOrphan*>(orphans->At(orphanPlace)); own && own->node == this) {
      // Until now the record pointed to this sCommonNode; isHostNode marks that the pointer may
      // from here on be cast to zq_NODE, as adoption and ReportOrphans do.
      own->node = node;
      own->isHostNode = true;
    }
  const wchar_t* mine = name ? name->getw() : nullptr;
  if (!mine) return;
  auto it = waiting.find(NameHash(mine, name->Length()));
  if (it == waiting.end()) return;
  // A node never goes under itself or its own descendant: such an orphan keeps waiting. Only
  // an orphan with children can have the node below it; the node's ancestors are then
  // gathered once for all of them.
  std::unordered_set<const zq_NODE*> above;
  // If X waits for B, and B is now being set up under A, which lies under X, then putting X under
  // B would close a loop. The gathered ancestors stay valid throughout, since adoption only adds
  // nodes below this one.
  auto under = [&](const zq_NODE* orphan) {
    if (orphan == node) return true;
    if (!orphan->m_child) return false;
    if (above.empty()) {
      // The step limit ends the climb even if the parent links should run in a circle.
      uint64_t steps = ImportLimits().parentWalkSteps;
      for (const zq_NODE* n = node; n && steps-- > 0; n = n->m_parent) above.insert(n);
    }
    return above.count(orphan) != 0;
  };
  std::vector<int> still;
  for (int place : it->second) {
    auto* orphan = static_cast<sOrphan*>(orphans->At(place));
    if (!orphan) continue;  // taken out already
    const wchar_t* wanted = orphan->parentName->getw();
    if (!wanted || std::wcscmp(wanted, mine) != 0) {
      still.push_back(place);  // another name of the same hash
      continue;
    }
    auto* child = orphan->isHostNode ? static_cast<zq_NODE*>(orphan->node) : nullptr;
    // A record whose host node has not been made yet has nothing to attach, so it stays on the
    // list, as does one that would close a loop. A later node of the same name can still take it.
    if (!child || under(child)) {
      still.push_back(place);
      continue;
    }
    child->SetParent(node);
    delete orphan;
    // The slot is emptied and not removed, because removal would shift the places that other
    // records and lists hold.
    orphans->AtPut(place, nullptr);
  }
  // With places 4, 7 and 9 waiting and 7 adopted, the list becomes 4 and 9; a list with nothing
  // left is dropped from the map.
  if (still.empty())
    waiting.erase(it);
  else
    it->second.swap(still);
}
