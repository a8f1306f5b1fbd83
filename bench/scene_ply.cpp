// scene-ply FILE.u3d OUT.ply: imports the file through the plug-in into the stand-in host and
// writes the triangles its scene shows as one binary PLY (positions and faces of every mesh a
// node shows, each mesh once, in its own coordinates), so that other tools can be timed on the
// same triangles. Prints the positions and faces written.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"

namespace {

bool WritePly(const std::string& path, const std::vector<zq_MESH*>& meshes) {
  uint64_t positions = 0, faces = 0;
  for (zq_MESH* m : meshes) {
    positions += m->m_positionCount;
    faces += m->m_faceCount;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fprintf(f,
               "ply\nformat binary_little_endian 1.0\nelement vertex %llu\nproperty float x\nproperty float y\n"
               "property float z\nelement face %llu\nproperty list uchar int vertex_indices\nend_header\n",
               static_cast<unsigned long long>(positions), static_cast<unsigned long long>(faces));
  bool ok = true;
  for (zq_MESH* m : meshes)
    for (uint32_t i = 0; i < m->m_positionCount; ++i) {
      const float p[3] = {m->m_positions[i].x, m->m_positions[i].y, m->m_positions[i].z};
      ok = ok && std::fwrite(p, sizeof p, 1, f) == 1;
    }
  uint32_t first = 0;
  std::vector<unsigned char> record(13);
  record[0] = 3;
  for (zq_MESH* m : meshes) {
    for (uint32_t i = 0; i < m->m_faceCount; ++i) {
      for (int c = 0; c < 3; ++c) {
        const int32_t v = int32_t(first + m->m_faces[i][c]);
        std::memcpy(&record[1 + 4 * c], &v, 4);
      }
      ok = ok && std::fwrite(record.data(), record.size(), 1, f) == 1;
    }
    first += m->m_positionCount;
  }
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: scene-ply FILE.u3d OUT.ply\n");
    return 2;
  }
  scenovar::Host host;
  std::string error;
  if (!host.LoadPlugin(U3D_PLUGIN_PATH, &error)) {
    std::fprintf(stderr, "scene-ply: %s\n", error.c_str());
    return 1;
  }
  scenovar::ImportResult r = host.ImportFile(argv[1]);
  if (!r.ok) {
    std::fprintf(stderr, "scene-ply: %s: the import failed: %s\n", argv[1], r.error.c_str());
    return 1;
  }
  std::vector<zq_MESH*> meshes;
  std::set<zq_MESH*> seen;
  zq_SCENE* scene = r.scene.get();
  for (int i = 0; i < scene->GetNodeCount(); ++i) {
    zq_NODE* node = scene->GetNode(i);
    zq_MESH* mesh = node != nullptr ? node->GetMesh() : nullptr;
    if (mesh != nullptr && mesh->m_faceCount != 0 && seen.insert(mesh).second) meshes.push_back(mesh);
  }
  if (!WritePly(argv[2], meshes)) {
    std::fprintf(stderr, "scene-ply: cannot write %s\n", argv[2]);
    return 1;
  }
  uint64_t positions = 0, faces = 0;
  for (zq_MESH* m : meshes) {
    positions += m->m_positionCount;
    faces += m->m_faceCount;
  }
  std::printf("%llu\t%llu\n", static_cast<unsigned long long>(positions), static_cast<unsigned long long>(faces));
  return 0;
}
