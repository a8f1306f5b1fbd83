#include "host/validate.h"

#include <cmath>
#include <string>
#include <unordered_set>

#include "host/mesh.h"
#include "host/node.h"

namespace scenovar {

namespace {

constexpr size_t kMostPerKind = 4;

struct Faults {
  std::vector<std::string> lines;
  size_t counted[4] = {};  // per kind: indices, positions, parents, objects

  void Add(int kind, const std::string& line) {
    if (counted[kind]++ < kMostPerKind) lines.push_back(line);
  }
};

std::string NameOf(const zq_GENERIC* g) {
  std::string out;
  for (wchar_t c : std::wstring(g->m_name.GetCStr() ? g->m_name.GetCStr() : L"")) out.push_back(c < 128 ? char(c) : '?');
  return "\"" + out + "\"";
}

// Corners of `count` items of `corners` indices each, all below `limit`.
void CheckCorners(Faults& f, const std::string& what, const zq_FACE* items, uint32_t count, int corners,
                  uint32_t limit) {
  if (items == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    for (int k = 0; k < corners; ++k) {
      const uint32_t v = items[i].m_points[k];
      if (v >= limit) {
        f.Add(0, what + " " + std::to_string(i) + " names " + std::to_string(v) + " of " + std::to_string(limit));
        return;
      }
    }
  }
}

void CheckMesh(Faults& f, HostMesh* m) {
  const std::string name = "mesh " + NameOf(m);
  CheckCorners(f, name + " face", m->m_faces, m->m_faceCount, 3, m->m_positionCount);
  CheckCorners(f, name + " normal face", m->m_normalFaces, m->m_faceCount, 3, m->m_normalCount);
  CheckCorners(f, name + " colour face", m->m_colorFaces, m->m_faceCount, 3, m->m_colorCount);
  CheckCorners(f, name + " line", m->m_lines, m->m_lineCount, 2, m->m_positionCount);
  for (int l = 0; l < m->TexLayerCount(); ++l) {
    const MESHITEM* item = m->GetItem(static_cast<uint16_t>(ZQ_MI_TEXCOORDS + l));
    const uint32_t coords = item != nullptr && item->m_buffer != nullptr ? item->m_buffer->m_count : 0;
    CheckCorners(f, name + " layer " + std::to_string(l) + " texture face", m->TexFaces(l), m->m_faceCount, 3, coords);
  }
  if (m->m_positions != nullptr) {
    for (uint32_t i = 0; i < m->m_positionCount; ++i) {
      const POINT3D& p = m->m_positions[i];
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
        f.Add(1, name + " position " + std::to_string(i) + " is not finite");
        break;
      }
    }
  }
}

}  // namespace

std::vector<std::string> ValidateScene(HostScene* scene) {
  Faults f;
  if (scene == nullptr) return f.lines;
  const int count = scene->GetNodeCount();
  std::unordered_set<const void*> meshes;
  for (int i = 0; i < count; ++i) {
    zq_NODE* n = scene->GetNode(i);
    if (n == nullptr) {
      f.Add(3, "node " + std::to_string(i) + " of the scene is null");
      continue;
    }
    // A sound tree reaches the scene in fewer steps than it has nodes.
    int steps = 0;
    zq_NODE* p = n->m_parent;
    while (p != nullptr && p != scene && steps <= count) {
      p = p->m_parent;
      ++steps;
    }
    if (p != scene) f.Add(2, "node " + NameOf(n) + (p == nullptr ? " does not lead to the scene" : " has a parent loop"));
    for (zq_OBJECT* o = n->m_object; o != nullptr; o = o->m_input) {
      if (auto* m = dynamic_cast<HostMesh*>(o); m != nullptr && meshes.insert(m).second) CheckMesh(f, m);
    }
  }
  for (int kind = 0; kind < 4; ++kind) {
    if (f.counted[kind] > kMostPerKind)
      f.lines.push_back("and " + std::to_string(f.counted[kind] - kMostPerKind) + " more of the same kind");
  }
  return f.lines;
}

}  // namespace scenovar
