// What the mesh tests of the reader look at once a file has gone through the plug-in into the
// stand-in host: the meshes the scene's nodes show, their levels of detail, the bone nodes, the
// materials, the read options and the messages by host text number.
//
// Scene assembly lets go of a mesh that no node shows, so the files these tests build hold model
// nodes that show their meshes (Show, Shown). They come after the declarations, which keeps the
// declarations as they would be without them, and before the continuations, since a block that
// fails stops the import. A node shows the first mesh of its name that no node has taken yet:
// two nodes of one name show two meshes of that name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/objects.h"
#include "import/mesh/meshimport.h"
#include "import/reader/report.h"
#include "tests/fixture/nodewriter.h"
#include "tests/fixture/resourcewriter.h"
#include "tests/fixture/u3dwriter.h"
#include "tests/harness/inprocess.h"
#include "tests/import/mesh_files.h"

namespace meshscene {

using scenovar::HostMesh;
using scenovar::ImportResult;

// The name of the node that shows a mesh.
inline std::string ShowerOf(const std::string& mesh) { return "Shows " + mesh; }

// A modifier chain with one model node under the scene's root that shows the mesh.
inline u3dfix::Block ShowingChain(const std::string& mesh) {
  return u3dfix::ChainBlock(ShowerOf(mesh), {u3dfix::ModelNode(ShowerOf(mesh), {u3dfix::Parent{}}, mesh)});
}

// Adds to the file, after its blocks so far, a node that shows each mesh named.
inline u3dfix::File& Show(u3dfix::File& file, const std::vector<std::string>& meshes = {"mesh"}) {
  for (const std::string& m : meshes) file.Add(ShowingChain(m));
  return file;
}
inline u3dfix::Bytes Shown(u3dfix::File file, const std::vector<std::string>& meshes = {"mesh"}) {
  return Show(file, meshes).Build();
}
// The same at the end of a file a fixture builds whole (one that imports without a failure).
inline u3dfix::Bytes Shown(u3dfix::Bytes file, const std::vector<std::string>& meshes = {"mesh"}) {
  for (const std::string& m : meshes) u3dfix::AppendBlock(file, ShowingChain(m));
  return file;
}

// Scene materials in the order given, made by material resource blocks: a mesh material whose
// original id is k stands for the k-th.
inline u3dfix::File& AddMaterials(u3dfix::File& file, const std::vector<std::string>& names) {
  for (const std::string& n : names) file.Add(u3dfix::kMaterialResource, u3dfix::MaterialData({n}));
  return file;
}

inline bool IsLodGroup(zq_NODE* node) {
  const scenovar::NodeCore* core = node ? scenovar::CoreOf(node) : nullptr;
  return core && core->nodeClass == "zq_lod";
}

inline bool Named(const zq_GENERIC* object, const std::wstring& name) {
  return object && object->m_name.Compare(name.c_str()) == 0;
}

// A mesh as the scene shows it: the node, its mesh and, when levels of detail were made, the
// meshes of the lower levels, coarsest first.
struct View {
  zq_NODE* node = nullptr;
  HostMesh* mesh = nullptr;
  std::vector<HostMesh*> levels;
};

// Every showing of a mesh of that name, in the order the nodes were read. A node given levels
// of detail stands last in a group whose earlier children show the lower levels.
inline std::vector<View> Views(const ImportResult& r, const std::wstring& name) {
  std::vector<View> out;
  zq_SCENE* scene = r.scene.get();
  if (!scene) return out;
  for (int i = 0; i < scene->GetNodeCount(); ++i) {
    zq_NODE* node = scene->GetNode(i);
    zq_MESH* mesh = node ? node->GetMesh() : nullptr;
    if (!mesh || !Named(mesh, name)) continue;
    const bool grouped = IsLodGroup(node->m_parent);
    if (grouped && node->m_next) continue;  // a lower level: listed with its group's top
    View v{node, static_cast<HostMesh*>(mesh), {}};
    if (grouped)
      for (zq_NODE* c = node->m_parent->m_child; c && c != node; c = c->m_next)
        v.levels.push_back(static_cast<HostMesh*>(c->GetMesh()));
    out.push_back(v);
  }
  return out;
}

// The first showing of the mesh; an empty view when no node shows one of that name.
inline View MeshNamed(const ImportResult& r, const std::wstring& name = L"mesh") {
  const std::vector<View> all = Views(r, name);
  return all.empty() ? View{} : all.front();
}

// The scene's first node of that name, or null.
inline zq_NODE* NodeNamed(const ImportResult& r, const std::wstring& name) {
  zq_SCENE* scene = r.scene.get();
  for (int i = 0; scene && i < scene->GetNodeCount(); ++i)
    if (Named(scene->GetNode(i), name)) return scene->GetNode(i);
  return nullptr;
}

// The bone nodes, in the order they were made.
inline std::vector<zq_NODE*> Bones(const ImportResult& r) {
  std::vector<zq_NODE*> out;
  zq_SCENE* scene = r.scene.get();
  for (int i = 0; scene && i < scene->GetNodeCount(); ++i) {
    zq_NODE* node = scene->GetNode(i);
    if (node && node->m_object && node->m_object->IsType(ZQ_T_BONE)) out.push_back(node);
  }
  return out;
}
inline scenovar::HostBone* BoneOf(zq_NODE* node) { return static_cast<scenovar::HostBone*>(node->m_object); }

inline std::array<uint32_t, 3> Corners(const zq_FACE* faces, uint32_t i) { return {faces[i][0], faces[i][1], faces[i][2]}; }
inline std::array<float, 3> Xyz(const POINT3D& p) { return {p.x, p.y, p.z}; }

// How many messages used the host text as their format.
inline int Count(const ImportResult& r, int number) {
  int n = 0;
  for (const auto& m : r.log->messages) n += m.number == number;
  return n;
}
// The messages that begin with the text, in order.
inline std::vector<std::wstring> Said(const ImportResult& r, const std::wstring& start) {
  std::vector<std::wstring> out;
  for (const auto& m : r.log->messages)
    if (m.text.rfind(start, 0) == 0) out.push_back(m.text);
  return out;
}
// The message that says where and why the import stopped; empty when it did not stop.
inline std::wstring Stop(const ImportResult& r) {
  const std::vector<std::wstring> said = Said(r, L"U3D import stopped at byte ");
  return said.empty() ? std::wstring() : said.back();
}

inline bool OptionSet(const ImportResult& r, unsigned id) { return r.readOptions.count(int(id)) != 0; }
inline unsigned Option(const ImportResult& r, unsigned id) {
  const auto it = r.readOptions.find(int(id));
  return it == r.readOptions.end() ? 0u : it->second;
}
inline const std::vector<int>& Errors(const ImportResult& r) { return r.log->errorStates; }

}  // namespace meshscene
