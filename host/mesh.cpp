#include "host/mesh.h"

#include <algorithm>
#include <iterator>

#include "host/guard.h"
#include "host/paramvalue.h"

namespace scenovar {

namespace {

// The faces of an index array as an input range: face i points at its corners, i * stride on.
struct FaceMaker {
  using iterator_category = std::forward_iterator_tag;
  using value_type = zq_FACE;
  using difference_type = std::ptrdiff_t;
  using pointer = const zq_FACE*;
  using reference = zq_FACE;
  uint32_t* corners0;
  size_t stride;
  size_t i;
  zq_FACE operator*() const { return zq_FACE{corners0 + i * stride}; }
  FaceMaker& operator++() {
    ++i;
    return *this;
  }
  FaceMaker operator++(int) {
    FaceMaker was = *this;
    ++i;
    return was;
  }
  bool operator==(const FaceMaker& o) const { return i == o.i; }
  bool operator!=(const FaceMaker& o) const { return i != o.i; }
};

// Sets every element of v to value, never leaving it empty so that a made array has an
// address even when it holds nothing. When the memory is not there it throws, and v stays
// as it was.
template <class T>
void Fill(std::vector<T>& v, size_t count, const T& value) {
  v.assign(std::max<size_t>(count, 1), value);
}

}  // namespace

HostMesh::HostMesh(HostLog* log) : ObjectBase(log, "zq_mesh", ZQ_T_MESH) {}

HostMesh::~HostMesh() {
  if (m_lods == nullptr) return;
  // The last holder of the levels gives up the references their collection holds.
  if (m_lods->RefCount() == 1) {
    for (int i = 0; i < m_lods->Count(); ++i) {
      if (auto* level = static_cast<zq_OBJECT*>(m_lods->_At(i))) level->Release();
    }
  }
  m_lods->Release();
}

bool HostMesh::Fits(uint64_t count, const char* what) {
  if (count <= kMaxMeshItems) return true;
  m_log->Note("refused: %s of %llu items", what, static_cast<unsigned long long>(count));
  return false;
}

void HostMesh::MakeFaceArray(std::vector<uint32_t>& indices, std::vector<zq_FACE>& faces, uint32_t count, int corners) {
  // Built apart and swapped in, so that a failed allocation leaves the old faces pointing
  // into their own indices. Never empty, so that a made array has an address even when it
  // holds no face.
  std::vector<uint32_t> newIndices;
  Fill(newIndices, std::max<size_t>(size_t{count} * corners, 3), 0u);
  // Each face is made pointing at its corners, in one pass over memory just given out.
  const FaceMaker first{newIndices.data(), size_t(corners), 0};
  std::vector<zq_FACE> newFaces(first, FaceMaker{first.corners0, first.stride, std::max<size_t>(count, 1)});
  indices.swap(newIndices);
  faces.swap(newFaces);
}

int HostMesh::MakePoints(std::vector<POINT3D>& data, uint32_t& made, unsigned count, const char* call,
                         const char* what) {
  return HostCall(m_log, m_class, call, 0, [&] {
    if (!Fits(count, what)) return 0;
    Fill(data, count, POINT3D{0.0f, 0.0f, 0.0f});
    made = count;
    Sync();
    return 1;
  });
}

void HostMesh::Sync() {
  auto ptr = [](auto& v) { return v.empty() ? nullptr : v.data(); };
  m_positions = ptr(m_positionData);
  m_normals = ptr(m_normalData);
  m_colors = ptr(m_colorData);
  m_faces = ptr(m_faceData);
  m_normalFaces = ptr(m_normalFaceData);
  m_colorFaces = ptr(m_colorFaceData);
  m_texFaces = ptr(m_texFaceData);
  m_faceMaterials = ptr(m_faceMaterialData);
  m_lines = ptr(m_lineData);
  m_lineColors = ptr(m_lineColorData);
  m_lineMaterials = ptr(m_lineMaterialData);
}

int HostMesh::MakeLines(unsigned count, int corners, int) {
  if (corners != 2) {
    m_log->Unknown("zq_mesh.MakeLines(%u, %d)", count, corners);
    return 0;
  }
  return HostCall(m_log, m_class, "MakeLines", 0, [&] {
    if (!Fits(count, "lines")) return 0;
    MakeFaceArray(m_lineIdx, m_lineData, count, 2);
    m_lineCount = count;
    m_lineColorData.clear();
    m_lineMaterialData.clear();
    Sync();
    return 1;
  });
}

int HostMesh::MakeLineColors() {
  return HostCall(m_log, m_class, "MakeLineColors", 0, [&] {
    Fill(m_lineColorData, m_lineCount, POINT3D{0.0f, 0.0f, 0.0f});
    Sync();
    return 1;
  });
}

int HostMesh::MakeLineMaterials() {
  return HostCall(m_log, m_class, "MakeLineMaterials", 0, [&] {
    Fill(m_lineMaterialData, m_lineCount, static_cast<zq_MATERIAL*>(nullptr));
    Sync();
    return 1;
  });
}

int HostMesh::MakePositions(unsigned count, int) { return MakePoints(m_positionData, m_positionCount, count, "MakePositions", "positions"); }

int HostMesh::MakeNormals(unsigned count, int) { return MakePoints(m_normalData, m_normalCount, count, "MakeNormals", "normals"); }

int HostMesh::MakeColors(unsigned count, int) { return MakePoints(m_colorData, m_colorCount, count, "MakeColors", "colours"); }

int HostMesh::MakeFaces(unsigned count, int corners, int) {
  if (corners != 3) {
    m_log->Unknown("zq_mesh.MakeFaces(%u, %d)", count, corners);
    return 0;
  }
  return HostCall(m_log, m_class, "MakeFaces", 0, [&] {
    if (!Fits(count, "faces")) return 0;
    MakeFaceArray(m_faceIdx, m_faceData, count, 3);
    m_faceCount = count;
    // The per-face arrays belong to the old faces.
    m_normalFaceData.clear();
    m_colorFaceData.clear();
    m_texFaceData.clear();
    m_faceMaterialData.clear();
    for (auto& [id, item] : m_items) {
      if (id > ZQ_MI_TEXFACES && id < ZQ_MI_TEXFACES + ZQ_MAX_TEXLAYERS) {
        item->faces.clear();
        item->indices.clear();
        item->buffer = zq_BUFFER{};
      }
    }
    Sync();
    return 1;
  });
}

int HostMesh::MakeNormalFaces(int, int) {
  return HostCall(m_log, m_class, "MakeNormalFaces", 0, [&] {
    MakeFaceArray(m_normalFaceIdx, m_normalFaceData, m_faceCount, 3);
    Sync();
    return 1;
  });
}

int HostMesh::MakeColorFaces(int, int) {
  return HostCall(m_log, m_class, "MakeColorFaces", 0, [&] {
    MakeFaceArray(m_colorFaceIdx, m_colorFaceData, m_faceCount, 3);
    Sync();
    return 1;
  });
}

int HostMesh::MakeFaceMaterials() {
  return HostCall(m_log, m_class, "MakeFaceMaterials", 0, [&] {
    Fill(m_faceMaterialData, m_faceCount, static_cast<zq_MATERIAL*>(nullptr));
    Sync();
    return 1;
  });
}

// The item is made before its slot, so that an allocation that fails leaves no empty slot.
MeshItem* HostMesh::Item(uint16_t id) {
  if (const auto it = m_items.find(id); it != m_items.end()) return it->second.get();
  auto made = std::make_unique<MeshItem>();
  made->item.m_id = id;
  return m_items.emplace(id, std::move(made)).first->second.get();
}

int HostMesh::MakeTexCoords(int layer, unsigned count, int) {
  if (layer < 0 || layer >= ZQ_MAX_TEXLAYERS) {
    m_log->Unknown("zq_mesh.MakeTexCoords(layer %d)", layer);
    return 0;
  }
  return HostCall(m_log, m_class, "MakeTexCoords", 0, [&] {
    if (!Fits(count, "texture coordinates")) return 0;
    MeshItem* item = Item(static_cast<uint16_t>(ZQ_MI_TEXCOORDS + layer));
    Fill(item->coords, count, POINT2D{0.0f, 0.0f});
    item->buffer.m_data = item->coords.data();
    item->buffer.m_count = count;
    item->buffer.m_itemSize = sizeof(POINT2D);
    item->item.m_buffer = &item->buffer;
    return 1;
  });
}

int HostMesh::MakeTexFaces(int layer, int, int) {
  if (layer < 0 || layer >= ZQ_MAX_TEXLAYERS) {
    m_log->Unknown("zq_mesh.MakeTexFaces(layer %d)", layer);
    return 0;
  }
  return HostCall(m_log, m_class, "MakeTexFaces", 0, [&] {
    if (layer == 0) {
      MakeFaceArray(m_texFaceIdx, m_texFaceData, m_faceCount, 3);
      Sync();
    } else {
      MeshItem* item = Item(static_cast<uint16_t>(ZQ_MI_TEXFACES + layer));
      MakeFaceArray(item->indices, item->faces, m_faceCount, 3);
      item->buffer.m_data = item->faces.data();
      item->buffer.m_count = m_faceCount;
      item->buffer.m_itemSize = sizeof(zq_FACE);
      item->item.m_buffer = &item->buffer;
    }
    return 1;
  });
}

MESHITEM* HostMesh::GetItem(uint16_t id) {
  bool texCoords = id >= ZQ_MI_TEXCOORDS && id < ZQ_MI_TEXCOORDS + ZQ_MAX_TEXLAYERS;
  bool texFaces = id >= ZQ_MI_TEXFACES && id < ZQ_MI_TEXFACES + ZQ_MAX_TEXLAYERS;
  if (!texCoords && !texFaces && id != ZQ_MI_FACES && id != ZQ_MI_NORMALS && id != ZQ_MI_COLORS) {
    m_log->Unknown("zq_mesh.GetItem(%u)", id);
    return nullptr;
  }
  return HostCall(m_log, m_class, "GetItem", nullptr, [&] {
    MeshItem* item = Item(id);
    // The items of the mesh's own arrays show them as they are now.
    auto show = [&](void* data, uint32_t count, uint32_t size) {
      item->buffer = zq_BUFFER{data, count, size};
      item->item.m_buffer = data != nullptr ? &item->buffer : nullptr;
    };
    if (id == ZQ_MI_FACES) show(m_faces, m_faceCount, sizeof(zq_FACE));
    else if (id == ZQ_MI_NORMALS) show(m_normals, m_normalCount, sizeof(POINT3D));
    else if (id == ZQ_MI_COLORS) show(m_colors, m_colorCount, sizeof(POINT3D));
    else if (id == ZQ_MI_TEXFACES) show(m_texFaces, m_texFaces != nullptr ? m_faceCount : 0, sizeof(zq_FACE));
    return &item->item;
  });
}

int HostMesh::ItemChanged(int id) {
  if (id != ZQ_MI_FACES && id != ZQ_MI_NORMALS && id != ZQ_MI_COLORS && id != ZQ_MI_TEXTURE) {
    m_log->Unknown("zq_mesh.ItemChanged(%d)", id);
    return 0;
  }
  return HostCall(m_log, m_class, "ItemChanged", 0, [&] {
    ++m_changes[id];
    return 1;
  });
}

int HostMesh::TexLayerCount() const {
  int n = 0;
  for (int l = 0; l < ZQ_MAX_TEXLAYERS; ++l) {
    if (TexCoords(l) != nullptr) n = l + 1;
  }
  return n;
}

const std::vector<POINT2D>* HostMesh::TexCoords(int layer) const {
  auto it = m_items.find(static_cast<uint16_t>(ZQ_MI_TEXCOORDS + layer));
  if (it == m_items.end() || it->second->item.m_buffer == nullptr) return nullptr;
  return &it->second->coords;
}

const zq_FACE* HostMesh::TexFaces(int layer) const {
  if (layer == 0) return m_texFaces;
  auto it = m_items.find(static_cast<uint16_t>(ZQ_MI_TEXFACES + layer));
  if (it == m_items.end() || it->second->faces.empty()) return nullptr;
  return it->second->faces.data();
}

zq_OBJECT* HostMesh::Copy(int) {
  return HostCall(m_log, m_class, "Copy", nullptr, [&]() -> zq_OBJECT* {
    Ref<HostMesh> c(new HostMesh(m_log));
    c->CopyGenericFrom(*this);
    c->m_material = m_material;
    c->m_positionData = m_positionData;
    c->m_positionCount = m_positionCount;
    c->m_normalData = m_normalData;
    c->m_normalCount = m_normalCount;
    c->m_colorData = m_colorData;
    c->m_colorCount = m_colorCount;
    c->m_faceCount = m_faceCount;
    c->m_lineCount = m_lineCount;
    c->m_lineColorData = m_lineColorData;
    c->m_faceMaterialData = m_faceMaterialData;
    c->m_lineMaterialData = m_lineMaterialData;
    c->m_lodFraction = m_lodFraction;
    c->m_hasLodFraction = m_hasLodFraction;
    // Face arrays point into their own index storage: copy the indices, then re-point.
    auto copyFaces = [](const std::vector<uint32_t>& fromIdx, const std::vector<zq_FACE>& from, std::vector<uint32_t>& toIdx,
                        std::vector<zq_FACE>& to) {
      toIdx = fromIdx;
      to = from;
      for (size_t i = 0; i < to.size(); ++i) to[i].m_points = toIdx.data() + (from[i].m_points - fromIdx.data());
    };
    copyFaces(m_faceIdx, m_faceData, c->m_faceIdx, c->m_faceData);
    copyFaces(m_normalFaceIdx, m_normalFaceData, c->m_normalFaceIdx, c->m_normalFaceData);
    copyFaces(m_colorFaceIdx, m_colorFaceData, c->m_colorFaceIdx, c->m_colorFaceData);
    copyFaces(m_texFaceIdx, m_texFaceData, c->m_texFaceIdx, c->m_texFaceData);
    copyFaces(m_lineIdx, m_lineData, c->m_lineIdx, c->m_lineData);
    for (auto& [id, item] : m_items) {
      if (item->item.m_buffer == nullptr) continue;
      bool texCoords = id >= ZQ_MI_TEXCOORDS && id < ZQ_MI_TEXCOORDS + ZQ_MAX_TEXLAYERS;
      bool texFaces = id > ZQ_MI_TEXFACES && id < ZQ_MI_TEXFACES + ZQ_MAX_TEXLAYERS;
      if (!texCoords && !texFaces) continue;
      MeshItem* ci = c->Item(id);
      ci->buffer = item->buffer;
      if (texCoords) {
        ci->coords = item->coords;
        ci->buffer.m_data = ci->coords.data();
      } else {
        copyFaces(item->indices, item->faces, ci->indices, ci->faces);
        ci->buffer.m_data = ci->faces.data();
      }
      ci->item.m_buffer = &ci->buffer;
    }
    c->Sync();
    return c.release();
  });
}

bool HostMesh::OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  if (id == ZQ_P_LODFRACTION) {
    if (!SetFloat(value, kind, &m_lodFraction)) return false;
    m_hasLodFraction = true;
    *answer = 1;
    return true;
  }
  return ObjectBase::OwnSet(id, value, kind, answer);
}

bool HostMesh::OwnGet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  if (id == ZQ_P_LODFRACTION) {
    if (!GetFloat(value, kind, m_lodFraction)) return false;
    *answer = m_hasLodFraction ? 1 : 0;
    return true;
  }
  return ObjectBase::OwnGet(id, value, kind, answer);
}

}  // namespace scenovar
