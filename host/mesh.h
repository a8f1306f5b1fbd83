// The stand-in host's mesh: make operations that size and zero its arrays (or refuse past
// what the host gives out), the items of its texture layers, and its levels of detail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/generic.h"
#include "host/log.h"
#include "import/host/mesh.h"

namespace scenovar {

// The largest array a mesh make operation gives out, in items: beyond it the host answers 0.
inline constexpr uint32_t kMaxMeshItems = 0x04000000;

// Where the mesh arrays live. A large array is pages of its own, on the system's large pages
// where it has them: the kernel gives them zeroed, and a mesh of a million faces then takes a
// few hundred page faults instead of tens of thousands. A small one comes from the heap.
// Elements made without a value are left as the memory came (Clear zeroes what did not come
// zeroed), so arrays are made afresh, never grown or shrunk in place.
struct MeshArrays {
  // From this size on an array has pages of its own: one large page and more.
  static constexpr size_t kLargeBytes = size_t(2) << 20;
  static void* Allocate(size_t bytes);  // throws std::bad_alloc
  static void Free(void* p, size_t bytes) noexcept;
  // Zeroes an array of `bytes` just allocated, unless it came zeroed.
  static void Clear(void* p, size_t bytes) noexcept;
};

template <class T>
struct MeshArrayAllocator {
  using value_type = T;
  MeshArrayAllocator() = default;
  template <class U>
  MeshArrayAllocator(const MeshArrayAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(MeshArrays::Allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { MeshArrays::Free(p, n * sizeof(T)); }
  // Made without a value: left as the memory came.
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  template <class U>
  bool operator==(const MeshArrayAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using MeshVector = std::vector<T, MeshArrayAllocator<T>>;

struct MeshItem {
  MESHITEM item;
  zq_BUFFER buffer;
  std::vector<POINT2D> coords;   // texture coordinates
  MeshVector<uint32_t> indices;  // texture faces
  MeshVector<zq_FACE> faces;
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
  void MakeFaceArray(MeshVector<uint32_t>& indices, MeshVector<zq_FACE>& faces, uint32_t count, int corners);
  // Positions, normals or colours: count zero points in data, which made then counts.
  int MakePoints(MeshVector<POINT3D>& data, uint32_t& made, unsigned count, const char* call, const char* what);
  void Sync();
  MeshItem* Item(uint16_t id);

  MeshVector<POINT3D> m_positionData, m_normalData, m_colorData, m_lineColorData;
  MeshVector<uint32_t> m_faceIdx, m_normalFaceIdx, m_colorFaceIdx, m_texFaceIdx, m_lineIdx;
  MeshVector<zq_FACE> m_faceData, m_normalFaceData, m_colorFaceData, m_texFaceData, m_lineData;
  MeshVector<zq_MATERIAL*> m_faceMaterialData, m_lineMaterialData;
  std::map<uint16_t, std::unique_ptr<MeshItem>> m_items;
  std::map<int, int> m_changes;  // item id -> times signalled
  float m_lodFraction = 0.0f;
  bool m_hasLodFraction = false;
};

}  // namespace scenovar
