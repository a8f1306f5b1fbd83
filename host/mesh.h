// The stand-in host's mesh: make operations that size and zero its arrays (or refuse past
// what the host gives out), the items of its texture layers, and its levels of detail.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "host/generic.h"
#include "host/log.h"
#include "import/host/mesh.h"

namespace scenovar {

// The largest array a mesh make operation gives out, in items: beyond it the host answers 0.
inline constexpr uint32_t kMaxMeshItems = 0x04000000;

struct MeshItem {
  MESHITEM item;
  zq_BUFFER buffer;
  std::vector<POINT2D> coords;     // texture coordinates
  std::vector<uint32_t> indices;   // texture faces
  std::vector<zq_FACE> faces;
};

class HostMesh final : public ObjectBase<zq_MESH> {
 public:
  explicit HostMesh(HostLog* log);

  zq_OBJECT* Copy(int reserved) override;
  int MakeLines(unsigned count, int corners, int reserved) override;
  int MakeLineColors() override;
  int MakePositions(unsigned count, int reserved) override;
  int MakeNormals(unsigned count, int reserved) override;
  int MakeColors(unsigned count, int reserved) override;
  int MakeFaces(unsigned count, int corners, int reserved) override;
  int MakeNormalFaces(int a, int b) override;
  int MakeColorFaces(int a, int b) override;
  int MakeFaceMaterials() override;
  int MakeLineMaterials() override;
  MESHITEM* GetItem(uint16_t id) override;
  int ItemChanged(int id) override;
  int MakeTexFaces(int layer, int a, int b) override;
  int MakeTexCoords(int layer, unsigned count, int reserved) override;

  // Layers that have texture coordinates: one past the highest.
  int TexLayerCount() const;
  const std::vector<POINT2D>* TexCoords(int layer) const;
  // Texture faces of a layer (layer 0: m_texFaces), null when not made.
  const zq_FACE* TexFaces(int layer) const;
  bool HasLodFraction() const { return m_hasLodFraction; }
  float LodFraction() const { return m_lodFraction; }
  const std::map<int, int>& Changes() const { return m_changes; }

 protected:
  bool OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) override;
  bool OwnGet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) override;

 private:
  ~HostMesh() override;
  // False (and a note) when count is beyond what the host gives out.
  bool Fits(uint64_t count, const char* what);
  // count faces of `corners` zero indices each; throws, leaving the old arrays, when the
  // memory is not there.
  void MakeFaceArray(std::vector<uint32_t>& indices, std::vector<zq_FACE>& faces, uint32_t count, int corners);
  // Positions, normals or colours: count zero points in data, which made then counts.
  int MakePoints(std::vector<POINT3D>& data, uint32_t& made, unsigned count, const char* call, const char* what);
  void Sync();
  MeshItem* Item(uint16_t id);

  std::vector<POINT3D> m_positionData, m_normalData, m_colorData, m_lineColorData;
  std::vector<uint32_t> m_faceIdx, m_normalFaceIdx, m_colorFaceIdx, m_texFaceIdx, m_lineIdx;
  std::vector<zq_FACE> m_faceData, m_normalFaceData, m_colorFaceData, m_texFaceData, m_lineData;
  std::vector<zq_MATERIAL*> m_faceMaterialData, m_lineMaterialData;
  std::map<uint16_t, std::unique_ptr<MeshItem>> m_items;
  std::map<int, int> m_changes;  // item id -> times signalled
  float m_lodFraction = 0.0f;
  bool m_hasLodFraction = false;
};

}  // namespace scenovar
