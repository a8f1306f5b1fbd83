// Shading modifiers: one material per shader list of a mesh, and which shading record
// applies to a mesh when it is converted.
#include <memory>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "import/blocks/shaderlinks.h"
#include "import/host/scene.h"
#include "import/reader/reader.h"

uint32_t TQOVAReader::BoundedCount(uint32_t count, uint64_t itemSize, const wchar_t* what) {
  const uint64_t left = BytesLeft();
  const uint64_t most = left / (itemSize ? itemSize : 1);
  if (count <= most) return count;
  BlockMessage(L"%u %s are more than the block's %llu bytes left can hold; the first %llu were read", count, what,
               static_cast<unsigned long long>(left), static_cast<unsigned long long>(most));
  return static_cast<uint32_t>(most);
}

void TQOVAReader::Read_ModifierShadingU3D() {
  std::unique_ptr<sString> name(GetString());
  auto owned = std::make_unique<sShadingParams>(name->IsEmpty() ? kEmptyNameA : name->geta());
  name.reset();
  sShadingParams* record = InsertOwned<sShadingParams>(m_shadingRecords, std::move(owned));
  if (!record) return;

  GetU32(true);  // chain index
  GetU32(true);  // attributes
  // Every list holds at least its shader count.
  const uint32_t lists = BoundedCount(GetU32(true), 4, L"shader lists");
  record->count = lists;
  record->materials = new zq_MATERIAL*[lists ? lists : 1]();

  for (uint32_t i = 0; i < lists; ++i) {
    // Every shader name holds at least its byte count.
    const uint32_t shaders = BoundedCount(GetU32(true), 2, L"shader names");
    // The list's last shader decides; a list without one keeps no material.
    std::wstring last;
    for (uint32_t j = 0; j < shaders; ++j) {
      const std::unique_ptr<sString> shader(GetString());
      last = shader->IsEmpty() || !shader->getw() ? L"" : shader->getw();
    }
    if (last.empty()) continue;
    zq_MATERIAL* m = m_shaderLinks ? m_shaderLinks->MaterialOf(last) : nullptr;
    if (m) {
      record->materials[i] = m;
      continue;
    }
    // The shader block may still come; until then the list waits for it.
    if (!m_shaderLinks) m_shaderLinks.reset(new sShaderLinks);
    m_shaderLinks->waiting.push_back({record, i, last});
  }
}

void TQOVAReader::ResolveShaderLists(sShadingParams* record) {
  if (!record || !m_shaderLinks) return;
  auto& waiting = m_shaderLinks->waiting;
  for (auto it = waiting.begin(); it != waiting.end();) {
    if (it->record != record) {
      ++it;
      continue;
    }
    // No shader of that name was read: the material of the shader's own name stands in.
    if (it->list < record->count) record->materials[it->list] = GetMaterial(it->shader.data(), false);
    it = waiting.erase(it);
  }
}

sShadingParams* TQOVAReader::FindShadingParams(zq_MESH* mesh) {
  if (!mesh || !m_shadingRecords) return nullptr;
  sShadingParams key(mesh->m_name);
  int index = 0;
  if (m_shadingRecords->Search(&key, index)) {
    auto* found = static_cast<sShadingParams*>(m_shadingRecords->At(index));
    ResolveShaderLists(found);
    return found;
  }

  sShadingParams* chosen = nullptr;
  if (!m_scene || !m_scene->m_nodes) return nullptr;
  for (int n = 0; n < m_scene->GetNodeCount(); ++n) {
    zq_NODE* node = m_scene->GetNode(n);
    if (!node || !node->m_resource) continue;
    const wchar_t* resource = static_cast<sString*>(node->m_resource)->getw();
    if (mesh->m_name.Compare(resource ? resource : L"") != 0) continue;
    sShadingParams* found = nullptr;
    for (int i = 0; i < m_shadingRecords->Count(); ++i) {
      auto* r = static_cast<sShadingParams*>(m_shadingRecords->At(i));
      const wchar_t* rn = r && r->name ? r->name->getw() : nullptr;
      if (r && node->m_name.Compare(rn ? rn : L"") == 0) {
        found = r;
        break;
      }
    }
    if (!found) continue;
    ResolveShaderLists(found);
    if (!chosen || found == chosen) {
      chosen = found;
      continue;
    }
    // Another node's shading was chosen for this mesh: this node gets its own copy later.
    void** conflict = static_cast<void**>(std::malloc(4 * sizeof(void*)));
    if (!conflict) continue;
    conflict[0] = node;
    conflict[1] = mesh;
    conflict[2] = found;
    conflict[3] = chosen;
    if (m_shadingQueue)
      m_shadingQueue->Insert(conflict);
    else
      std::free(conflict);
  }
  return chosen;
}
