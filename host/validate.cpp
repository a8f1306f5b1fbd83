#include "host/validate.h"

#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "host/controller.h"
#include "host/material.h"
#include "host/mesh.h"
#include "host/node.h"
#include "host/skeleton.h"

namespace scenovar {

namespace {

constexpr size_t kMostPerKind = 4;

enum Kind { kIndex, kPosition, kParent, kObject, kMaterial, kBone, kKinds };

struct Faults {
  std::vector<std::string> lines;
  size_t counted[kKinds] = {};

  void Add(Kind kind, const std::string& line) {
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
        f.Add(kIndex, what + " " + std::to_string(i) + " names " + std::to_string(v) + " of " + std::to_string(limit));
        return;
      }
    }
  }
}

// One pass over a scene. Every object is checked once however many nodes share it; the
// references are counted per link, since each link holds one.
class Validation {
 public:
  Validation(HostScene* scene, FileFloats floats) : m_scene(scene), m_floats(floats) {}

  std::vector<std::string> Run() {
    const int count = m_scene->GetNodeCount();
    for (int i = 0; i < count; ++i)
      if (zq_NODE* n = m_scene->GetNode(i)) m_nodes.insert(n);
    for (int i = 0; i < m_scene->GetMaterialCount(); ++i) {
      zq_MATERIAL* m = m_scene->GetMaterial(i);
      m_materials.insert(m);
      if (auto* hm = dynamic_cast<HostMaterial*>(m)) Pictures(hm);
    }
    for (int i = 0; i < count; ++i) {
      zq_NODE* n = m_scene->GetNode(i);
      if (n == nullptr) {
        m_f.Add(kObject, "node " + std::to_string(i) + " of the scene is null");
        continue;
      }
      Parents(n);
      if (NodeCore* core = CoreOf(n); core != nullptr && core->controller != nullptr)
        Hold(core->controller, "controller");
      if (n->m_object != nullptr) {
        Hold(n->m_object, "object");
        Objects(n->m_object);
      }
    }
    References();
    for (int kind = 0; kind < kKinds; ++kind) {
      if (m_f.counted[kind] > kMostPerKind)
        m_f.lines.push_back("and " + std::to_string(m_f.counted[kind] - kMostPerKind) + " more of the same kind");
    }
    return m_f.lines;
  }

 private:
  // A sound tree reaches the scene from every node. A node whose parents were already walked
  // ends the walk, so that the whole tree costs one step per node however deep it is.
  void Parents(zq_NODE* n) {
    std::vector<zq_NODE*> path;
    std::unordered_set<zq_NODE*> onPath;
    zq_NODE* p = n;
    int verdict = kUnknown;
    while (verdict == kUnknown) {
      if (p == m_scene) {
        verdict = kReaches;
      } else if (auto known = m_walked.find(p); known != m_walked.end()) {
        verdict = known->second;
      } else if (p == nullptr) {
        verdict = kEndsOutside;
      } else if (!onPath.insert(p).second) {
        verdict = kLoops;
      } else {
        path.push_back(p);
        p = p->m_parent;
      }
    }
    for (zq_NODE* q : path) m_walked[q] = verdict;
    if (verdict == kEndsOutside) m_f.Add(kParent, "node " + NameOf(n) + " does not lead to the scene");
    if (verdict == kLoops) m_f.Add(kParent, "node " + NameOf(n) + " has a parent loop");
  }

  // A node's object and what lies under it: each object holds one reference of its input.
  void Objects(zq_OBJECT* o) {
    while (o != nullptr && m_objects.insert(o).second) {
      if (auto* m = dynamic_cast<HostMesh*>(o)) Mesh(m);
      if (auto* s = dynamic_cast<HostSkin*>(o)) Skin(s);
      if (auto* b = dynamic_cast<HostBone*>(o); b != nullptr && b->Mesh() != nullptr) {
        Hold(b->Mesh(), "mesh");
        Objects(b->Mesh());
      }
      if (o->m_input != nullptr) Hold(o->m_input, "object");
      o = o->m_input;
    }
  }

  void Mesh(HostMesh* m) {
    const std::string name = "mesh " + NameOf(m);
    CheckCorners(m_f, name + " face", m->m_faces, m->m_faceCount, 3, m->m_positionCount);
    CheckCorners(m_f, name + " normal face", m->m_normalFaces, m->m_faceCount, 3, m->m_normalCount);
    CheckCorners(m_f, name + " colour face", m->m_colorFaces, m->m_faceCount, 3, m->m_colorCount);
    CheckCorners(m_f, name + " line", m->m_lines, m->m_lineCount, 2, m->m_positionCount);
    for (int l = 0; l < ZQ_MAX_TEXLAYERS; ++l) {
      const std::vector<POINT2D>* coords = m->TexCoords(l);
      CheckCorners(m_f, name + " layer " + std::to_string(l) + " texture face", m->TexFaces(l), m->m_faceCount, 3,
                   coords != nullptr ? uint32_t(coords->size()) : 0);
    }
    if (m_floats == FileFloats::kFinite && m->m_positions != nullptr) {
      for (uint32_t i = 0; i < m->m_positionCount; ++i) {
        const POINT3D& p = m->m_positions[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
          m_f.Add(kPosition, name + " position " + std::to_string(i) + " is not finite");
          break;
        }
      }
    }
    // Materials the mesh names are not references: the scene's list owns them.
    Material(name + " material", m->m_material);
    if (m->m_faceMaterials != nullptr)
      for (uint32_t i = 0; i < m->m_faceCount; ++i)
        if (!Material(name + " face " + std::to_string(i) + " material", m->m_faceMaterials[i])) break;
    if (m->m_lineMaterials != nullptr)
      for (uint32_t i = 0; i < m->m_lineCount; ++i)
        if (!Material(name + " line " + std::to_string(i) + " material", m->m_lineMaterials[i])) break;
    // Each level of detail is a mesh of its own, held once by the collection, which meshes may
    // share.
    if (m->m_lods != nullptr && m_levelLists.insert(m->m_lods).second)
      for (int i = 0; i < m->m_lods->Count(); ++i)
        if (auto* level = static_cast<zq_OBJECT*>(m->m_lods->At(i))) {
          Hold(level, "mesh");
          Objects(level);
        }
  }

  // Null is no material; anything else must be one of the scene's.
  bool Material(const std::string& what, zq_MATERIAL* material) {
    if (material == nullptr || m_materials.count(material)) return true;
    m_f.Add(kMaterial, what + " is not a material of the scene");
    return false;
  }

  void Pictures(HostMaterial* m) {
    for (const MapChannel& c : m->m_channels)
      if (c.picture != nullptr) Hold(c.picture, "picture");
  }

  // A skin weighs the positions of the first mesh under it on bones that are nodes of the scene.
  void Skin(HostSkin* s) {
    zq_OBJECT* under = s->m_input;
    std::unordered_set<const zq_OBJECT*> passed{s};
    while (under != nullptr && dynamic_cast<HostMesh*>(under) == nullptr && passed.insert(under).second)
      under = under->m_input;
    auto* mesh = dynamic_cast<HostMesh*>(under);
    const uint32_t positions = mesh != nullptr ? mesh->m_positionCount : 0;
    const std::string name = "skin " + NameOf(s);
    for (size_t i = 0; i < s->m_weights.size(); ++i) {
      const SkinWeight& w = s->m_weights[i];
      if (w.vertex >= positions) {
        m_f.Add(kIndex, name + " weight " + std::to_string(i) + " names vertex " + std::to_string(w.vertex) + " of " +
                            std::to_string(positions));
        break;
      }
    }
    for (size_t i = 0; i < s->m_weights.size(); ++i) {
      if (!m_nodes.count(s->m_weights[i].bone)) {
        m_f.Add(kBone, name + " weight " + std::to_string(i) + " names a bone that is not a node of the scene");
        break;
      }
    }
  }

  void Hold(zq_interface* o, const char* kind) {
    Held& h = m_held[o];
    if (h.links++ == 0) h.kind = kind;
  }

  // Every object reached is alive and keeps at least the references counted on the way: with
  // one fewer, it goes while the scene still links to it.
  void References() {
    for (const auto& [o, h] : m_held) {
      if (o->RefCount() >= h.links) continue;
      const auto* named = dynamic_cast<const zq_GENERIC*>(o);
      m_f.Add(kObject, std::string(h.kind) + (named ? " " + NameOf(named) : std::string()) + " keeps " +
                           std::to_string(o->RefCount()) + " references for the " + std::to_string(h.links) +
                           " links of the scene to it");
    }
  }

  struct Held {
    unsigned links = 0;
    const char* kind = "";
  };

  HostScene* m_scene;
  FileFloats m_floats;
  Faults m_f;
  std::unordered_set<const zq_NODE*> m_nodes;
  std::unordered_set<const zq_MATERIAL*> m_materials;
  enum { kUnknown, kReaches, kEndsOutside, kLoops };
  std::unordered_map<const zq_NODE*, int> m_walked;  // a node's verdict once its parents were walked
  std::unordered_set<const zq_OBJECT*> m_objects;
  std::unordered_set<const zq_COLLECTION*> m_levelLists;
  std::unordered_map<zq_interface*, Held> m_held;
};

}  // namespace

std::vector<std::string> ValidateScene(HostScene* scene, FileFloats floats) {
  if (scene == nullptr) return {};
  return Validation(scene, floats).Run();
}

}  // namespace scenovar
