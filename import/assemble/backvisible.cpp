// Models seen from the back: the faces of the meshes they show have their second and third
// corners exchanged, so that their winding is reversed. A mesh is turned once however many
// back-visible nodes show it; one that a node seen from the front also shows is copied, and
// the back-visible nodes show the turned copy.
#include <cstdint>
#include <set>
#include <vector>

#include "import/host/scene.h"
#include "import/reader/reader.h"

namespace {

void SwapCorners(zq_FACE* faces, uint32_t count) {
  if (!faces) return;
  for (uint32_t f = 0; f < count; ++f) {
    uint32_t* p = faces[f].m_points;
    if (!p) continue;
    const uint32_t b = p[1];
    p[1] = p[2];
    p[2] = b;
  }
}

// The attribute faces follow the position faces, so that each corner keeps its normal, colour
// and texture coordinates.
void ReverseWinding(zq_MESH* mesh) {
  const uint32_t n = mesh->m_faceCount;
  SwapCorners(mesh->m_faces, n);
  SwapCorners(mesh->m_normalFaces, n);
  SwapCorners(mesh->m_colorFaces, n);
  SwapCorners(mesh->m_texFaces, n);
  for (int layer = 1; layer < ZQ_MAX_TEXLAYERS; ++layer) {
    MESHITEM* item = mesh->GetItem(static_cast<uint16_t>(ZQ_MI_TEXFACES + layer));
    if (!item || !item->m_buffer || item->m_buffer->m_count < n) continue;
    SwapCorners(static_cast<zq_FACE*>(item->GetBuffer()), n);
  }
}

// Puts `to` where the node shows `from`: as its object, or as the input of the skin or
// subdivision object over it.
void ReplaceShownMesh(zq_NODE* node, zq_OBJECT* from, zq_OBJECT* to) {
  if (node->m_object == from) {
    node->SetObject(to);
    return;
  }
  for (zq_OBJECT* o = node->m_object; o; o = o->m_input)
    if (o->m_input == from) {
      to->AddRef();
      o->m_input = to;
      from->Release();
      return;
    }
}

}  // namespace

void TQOVAReader::PassBackVisible() {
  if (!m_backVisibleNodes) return;

  // The back-visible nodes, each once, with the nodes of their further levels of detail.
  std::vector<zq_NODE*> back;
  std::set<zq_NODE*> isBack;
  auto addBack = [&](zq_NODE* node) {
    if (node && isBack.insert(node).second) back.push_back(node);
  };
  for (int i = 0; i < m_backVisibleNodes->Count(); ++i) {
    auto* node = static_cast<zq_NODE*>(m_backVisibleNodes->At(i));
    addBack(node);
    auto levels = m_lodLevels.find(node);
    if (levels != m_lodLevels.end())
      for (zq_NODE* level : levels->second) addBack(level);
  }
  if (back.empty()) return;

  // The meshes that the other nodes show must keep their faces.
  std::set<zq_MESH*> frontMeshes;
  if (m_scene && m_scene->m_nodes)
    for (int i = 0; i < m_scene->GetNodeCount(); ++i) {
      zq_NODE* node = m_scene->GetNode(i);
      if (!node || isBack.count(node)) continue;
      if (zq_MESH* mesh = node->GetMesh()) frontMeshes.insert(mesh);
    }

  std::vector<zq_MESH*> meshes;
  std::set<zq_MESH*> seen;
  for (zq_NODE* node : back)
    if (zq_MESH* mesh = node->GetMesh(); mesh && seen.insert(mesh).second) meshes.push_back(mesh);

  for (zq_MESH* mesh : meshes) {
    if (!frontMeshes.count(mesh)) {
      ReverseWinding(mesh);
      continue;
    }
    zq_OBJECT* copy = mesh->Copy(0);
    if (!copy) continue;
    if (copy->GetType() == ZQ_T_MESH) {
      ReverseWinding(static_cast<zq_MESH*>(copy));
      for (zq_NODE* node : back)
        if (node->GetMesh() == mesh) ReplaceShownMesh(node, mesh, copy);
    }
    copy->Release();
  }
}
