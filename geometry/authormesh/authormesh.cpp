// The author mesh component: life of the arrays, descriptors, lock, whole-array and element
// access.
#include <cstring>
#include <new>

#include "geometry/authormesh/cifxauthormesh.h"

namespace {

// A whole-array getter: null out-pointer, then the lock; a zero count (where the getter names
// one) overrides both. Only on success is anything written.
template <class T>
IFXRESULT GetWhole(bool locked, T** pp, T* array, bool countTest, uint32_t maxCount) {
  IFXRESULT r = !pp ? IFX_E_NULL_POINTER : !locked ? IFX_E_MESH_NOT_LOCKED : IFX_OK;
  if (countTest && maxCount == 0) r = IFX_E_OUT_OF_RANGE;
  if (r == IFX_OK) *pp = array;
  return r;
}

// Element access: the index must be below the maximum count and inside the array held.
template <class T>
IFXRESULT GetElement(const IFXMeshArray<T>& a, uint32_t maxCount, uint32_t i, T* out) {
  if (!out) return IFX_E_NULL_POINTER;
  if (i >= maxCount || !a.Has(i)) return IFX_E_OUT_OF_RANGE;
  *out = a.Get()[i];
  return IFX_OK;
}

template <class T>
IFXRESULT SetElement(IFXMeshArray<T>& a, uint32_t maxCount, uint32_t i, const T* in) {
  if (!in) return IFX_E_NULL_POINTER;
  if (i >= maxCount || !a.Has(i)) return IFX_E_OUT_OF_RANGE;
  a.Get()[i] = *in;
  return IFX_OK;
}

// Copies what both arrays hold, element by element.
template <class T>
void CopyArray(IFXMeshArray<T>& to, const IFXMeshArray<T>& from) {
  uint32_t n = to.n < from.n ? to.n : from.n;
  if (n) std::memcpy(static_cast<void*>(to.Get()), from.Get(), sizeof(T) * n);
}

}  // namespace

IFXRESULT CIFXAuthorMesh_Factory(const IFXGUID& iid, void** ppv) { return IFXFactoryCreate<CIFXAuthorMesh>(iid, ppv); }

CIFXAuthorMesh::CIFXAuthorMesh() = default;
CIFXAuthorMesh::~CIFXAuthorMesh() = default;

uint32_t CIFXAuthorMesh::AddRef() { return ++m_refCount; }

uint32_t CIFXAuthorMesh::Release() {
  if (m_refCount <= 1) {
    delete this;
    return 0;
  }
  return --m_refCount;
}

IFXRESULT CIFXAuthorMesh::QueryInterface(const IFXGUID& iid, void** ppv) {
  if (!ppv) return IFX_E_NULL_POINTER;
  if (iid == IID_IFXAuthorMesh) {
    *ppv = static_cast<IFXAuthorMesh*>(this);
  } else if (iid == IID_IFXUnknown) {
    *ppv = static_cast<IFXUnknown*>(this);
  } else if (iid == IID_IFXAuthorCLODMesh) {
    *ppv = static_cast<IFXAuthorCLODMesh*>(this);
  } else if (iid == IID_IFXAuthorCLODAccess) {
    *ppv = static_cast<IFXAuthorCLODAccess*>(this);
  } else {
    *ppv = nullptr;
    return IFX_E_UNSUPPORTED;
  }
  AddRef();
  return IFX_OK;
}

// ---- life of the arrays ----

IFXRESULT CIFXAuthorMesh::Allocate(const IFXAuthorMeshDesc* pDesc) {
  if (!pDesc) return IFX_E_NULL_POINTER;
  if (pDesc->NumMaterials == 0 || pDesc->NumPositions == 0) return IFX_E_OUT_OF_RANGE;
  const IFXAuthorMeshDesc d = *pDesc;
  Deallocate();
  m_curDesc = d;
  m_maxDesc = d;
  m_finalMaxResolution = d.NumPositions;
  m_maxResolution = 0;
  m_minResolution = 0;

  bool ok = m_positionFaces.Make(d.NumFaces);
  if (ok && d.NumNormals) ok = m_normalFaces.Make(d.NumFaces);
  if (ok && d.NumDiffuseColors) ok = m_diffuseFaces.Make(d.NumFaces);
  if (ok && d.NumSpecularColors) ok = m_specularFaces.Make(d.NumFaces);
  ok = ok && m_faceMaterials.Make(d.NumFaces);
  if (ok && d.NumBaseVertices) ok = m_baseVertices.Make(d.NumBaseVertices);
  ok = ok && m_positions.Make(d.NumPositions) && (!m_makesUpdates || MakeUpdates(d.NumPositions));
  if (ok && d.NumNormals) ok = m_normals.Make(d.NumNormals);
  if (ok && d.NumDiffuseColors) ok = m_diffuseColors.Make(d.NumDiffuseColors);
  if (ok && d.NumSpecularColors) ok = m_specularColors.Make(d.NumSpecularColors);
  if (ok && d.NumTexCoords) ok = m_texCoords.Make(d.NumTexCoords);
  ok = ok && m_materials.Make(d.NumMaterials);
  if (!ok) {
    Deallocate();
    return IFX_E_OUT_OF_MEMORY;
  }

  // Resolution 0: only the materials are in use until the base mesh is set.
  IFXAuthorMeshDesc cur;
  cur.NumMaterials = d.NumMaterials;
  m_curDesc = cur;
  m_lockFlags = 1;
  return IFX_OK;
}

IFXRESULT CIFXAuthorMesh::Reallocate(const IFXAuthorMeshDesc* pDesc) {
  if (!pDesc) return IFX_E_NULL_POINTER;
  const IFXAuthorMeshDesc old = m_maxDesc;
  const IFXAuthorMeshDesc d = *pDesc;
  bool ok = true;

  if (d.NumFaces != old.NumFaces) {
    ok = m_positionFaces.Resize(d.NumFaces) && m_normalFaces.Resize(d.NumFaces);
    if (ok && old.NumDiffuseColors) ok = m_diffuseFaces.Resize(d.NumFaces);
    if (ok && old.NumSpecularColors) ok = m_specularFaces.Resize(d.NumFaces);
    if (ok && old.NumMaterials) ok = m_faceMaterials.Resize(d.NumFaces);
    // Every layer that has an array follows the face count, wherever it sits.
    if (old.NumTexCoords)
      for (uint32_t l = 0; ok && l < IFX_MAX_TEXUNITS; ++l)
        if (m_texFaces[l].Get()) ok = m_texFaces[l].Resize(d.NumFaces);
  }
  if (ok && d.NumBaseVertices != old.NumBaseVertices) ok = m_baseVertices.Resize(d.NumBaseVertices);
  if (ok && d.NumPositions != old.NumPositions) {
    ok = m_positions.Resize(d.NumPositions);
    if (ok && m_updates.Exists()) {
      try {
        m_updates.Resize(d.NumPositions);
      } catch (const std::bad_alloc&) {
        ok = false;
      }
    }
  }
  if (ok && d.NumNormals != old.NumNormals) ok = m_normals.Resize(d.NumNormals);
  if (ok && d.NumDiffuseColors != old.NumDiffuseColors) ok = m_diffuseColors.Resize(d.NumDiffuseColors);
  if (ok && d.NumSpecularColors != old.NumSpecularColors) ok = m_specularColors.Resize(d.NumSpecularColors);
  if (ok && d.NumTexCoords != old.NumTexCoords) ok = m_texCoords.Resize(d.NumTexCoords);
  if (ok && d.NumMaterials != old.NumMaterials) ok = m_materials.Resize(d.NumMaterials);

  if (!ok) {
    Deallocate();
    return IFX_E_OUT_OF_MEMORY;
  }
  m_maxDesc = d;
  return IFX_OK;
}

IFXRESULT CIFXAuthorMesh::Deallocate() {
  m_lockFlags = 1;
  m_positionFaces.Free();
  m_normalFaces.Free();
  m_diffuseFaces.Free();
  m_specularFaces.Free();
  for (auto& layer : m_texFaces) layer.Free();
  m_faceMaterials.Free();
  m_baseVertices.Free();
  m_positions.Free();
  m_normals.Free();
  m_diffuseColors.Free();
  m_specularColors.Free();
  m_texCoords.Free();
  m_materials.Free();
  m_updates.Free();
  m_updateRecords = nullptr;
  m_curDesc = IFXAuthorMeshDesc();
  m_maxDesc = IFXAuthorMeshDesc();
  return IFX_OK;
}

IFXRESULT CIFXAuthorMesh::Copy(const IFXGUID& iid, void** ppOut) {
  if (!ppOut) return IFX_E_NULL_POINTER;
  CIFXAuthorMesh* copy = new (std::nothrow) CIFXAuthorMesh;
  if (!copy) return IFX_E_OUT_OF_MEMORY;
  copy->AddRef();
  IFXRESULT r = copy->Allocate(&m_maxDesc);
  if (IFXSUCCESS(r)) {
    IFXCHECKX(copy->SetMeshDesc(&m_curDesc));
    copy->SetMaxResolution(m_maxResolution);
    copy->SetMinResolution(m_minResolution);
    CopyArray(copy->m_materials, m_materials);
    CopyArray(copy->m_positionFaces, m_positionFaces);
    CopyArray(copy->m_normalFaces, m_normalFaces);
    CopyArray(copy->m_diffuseFaces, m_diffuseFaces);
    CopyArray(copy->m_specularFaces, m_specularFaces);
    for (uint32_t l = 0; IFXSUCCESS(r) && l < IFX_MAX_TEXUNITS; ++l) {
      if (!m_texFaces[l].Get()) continue;
      r = copy->MakeTexLayer(l);
      if (IFXSUCCESS(r)) CopyArray(copy->m_texFaces[l], m_texFaces[l]);
    }
    CopyArray(copy->m_faceMaterials, m_faceMaterials);
    CopyArray(copy->m_baseVertices, m_baseVertices);
    CopyArray(copy->m_positions, m_positions);
    CopyArray(copy->m_normals, m_normals);
    CopyArray(copy->m_diffuseColors, m_diffuseColors);
    CopyArray(copy->m_specularColors, m_specularColors);
    CopyArray(copy->m_texCoords, m_texCoords);
    // The updates come along too, so that the copy can change its resolution as this one can.
    if (IFXSUCCESS(r) && m_updates.Exists()) {
      try {
        copy->m_updates = m_updates;
        copy->m_updates.Resize(copy->m_maxDesc.NumPositions);
      } catch (const std::bad_alloc&) {
        r = IFX_E_OUT_OF_MEMORY;
      }
    }
  }
  if (IFXSUCCESS(r)) r = copy->QueryInterface(iid, ppOut);
  copy->Release();
  return r;
}

// ---- descriptors and lock ----

IFXRESULT CIFXAuthorMesh::SetMeshDesc(const IFXAuthorMeshDesc* p) {
  if (!p) return IFX_E_NULL_POINTER;
  const IFXAuthorMeshDesc& m = m_maxDesc;
  if (p->NumFaces > m.NumFaces || p->NumBaseVertices > m.NumBaseVertices || p->NumPositions > m.NumPositions ||
      p->NumNormals > m.NumNormals || p->NumDiffuseColors > m.NumDiffuseColors ||
      p->NumSpecularColors > m.NumSpecularColors || p->NumTexCoords > m.NumTexCoords ||
      p->NumMaterials != m.NumMaterials)
    return IFX_E_OUT_OF_RANGE;
  m_curDesc = *p;
  return IFX_OK;
}

IFXRESULT CIFXAuthorMesh::GetNumAllocatedTexFaceLayers(uint32_t* pLayers) {
  if (!pLayers) return IFX_E_NULL_POINTER;
  uint32_t n = 0;
  for (const auto& layer : m_texFaces)
    if (layer.Get()) ++n;
  *pLayers = n;
  return IFX_OK;
}

IFXRESULT CIFXAuthorMesh::Lock() {
  if (Locked()) return IFX_E_MESH_LOCKED;
  m_lockFlags = 2;
  return IFX_OK;
}

IFXRESULT CIFXAuthorMesh::Unlock() {
  if (!Locked()) return IFX_E_MESH_NOT_LOCKED;
  m_lockFlags = 1;
  return IFX_OK;
}

// ---- whole arrays ----

IFXRESULT CIFXAuthorMesh::GetMaterials(IFXAuthorMaterial** pp) {
  return GetWhole(Locked(), pp, m_materials.Get(), false, 0);
}
IFXRESULT CIFXAuthorMesh::GetPositionFaces(IFXAuthorFace** pp) {
  return GetWhole(Locked(), pp, m_positionFaces.Get(), false, 0);
}
IFXRESULT CIFXAuthorMesh::GetNormalFaces(IFXAuthorFace** pp) {
  return GetWhole(Locked(), pp, m_normalFaces.Get(), true, m_maxDesc.NumNormals);
}
IFXRESULT CIFXAuthorMesh::GetDiffuseFaces(IFXAuthorFace** pp) {
  return GetWhole(Locked(), pp, m_diffuseFaces.Get(), true, m_maxDesc.NumDiffuseColors);
}
IFXRESULT CIFXAuthorMesh::GetSpecularFaces(IFXAuthorFace** pp) {
  return GetWhole(Locked(), pp, m_specularFaces.Get(), true, m_maxDesc.NumSpecularColors);
}
IFXRESULT CIFXAuthorMesh::GetFaceMaterials(uint32_t** pp) {
  return GetWhole(Locked(), pp, m_faceMaterials.Get(), true, m_maxDesc.NumFaces);
}
IFXRESULT CIFXAuthorMesh::GetBaseVertices(uint32_t** pp) {
  return GetWhole(Locked(), pp, m_baseVertices.Get(), true, m_maxDesc.NumBaseVertices);
}
IFXRESULT CIFXAuthorMesh::GetPositions(IFXVector3** pp) {
  return GetWhole(Locked(), pp, m_positions.Get(), true, m_maxDesc.NumPositions);
}
IFXRESULT CIFXAuthorMesh::GetNormals(IFXVector3** pp) {
  return GetWhole(Locked(), pp, m_normals.Get(), true, m_maxDesc.NumNormals);
}
IFXRESULT CIFXAuthorMesh::GetDiffuseColors(uint32_t** pp) {
  return GetWhole(Locked(), pp, m_diffuseColors.Get(), true, m_maxDesc.NumDiffuseColors);
}
IFXRESULT CIFXAuthorMesh::GetSpecularColors(uint32_t** pp) {
  return GetWhole(Locked(), pp, m_specularColors.Get(), true, m_maxDesc.NumSpecularColors);
}
IFXRESULT CIFXAuthorMesh::GetTexCoords(IFXVector4** pp) {
  return GetWhole(Locked(), pp, m_texCoords.Get(), true, m_maxDesc.NumTexCoords);
}

IFXRESULT CIFXAuthorMesh::MakeTexLayer(uint32_t layer) {
  if (m_texFaces[layer].Get()) return IFX_OK;
  return m_texFaces[layer].Make(m_maxDesc.NumFaces) ? IFX_OK : IFX_E_OUT_OF_MEMORY;
}

IFXRESULT CIFXAuthorMesh::GetTexFaces(uint32_t layer, IFXAuthorFace** pp) {
  IFXRESULT r = !pp ? IFX_E_NULL_POINTER : !Locked() ? IFX_E_MESH_NOT_LOCKED : IFX_OK;
  if (layer >= IFX_MAX_TEXUNITS || m_maxDesc.NumTexCoords == 0) r = IFX_E_OUT_OF_RANGE;
  if (r == IFX_OK) r = MakeTexLayer(layer);
  if (r == IFX_OK) *pp = m_texFaces[layer].Get();
  return r;
}

// ---- elements ----

IFXRESULT CIFXAuthorMesh::GetMaterial(uint32_t i, IFXAuthorMaterial* p) {
  return GetElement(m_materials, m_maxDesc.NumMaterials, i, p);
}
IFXRESULT CIFXAuthorMesh::SetMaterial(uint32_t i, const IFXAuthorMaterial* p) {
  return SetElement(m_materials, m_maxDesc.NumMaterials, i, p);
}
IFXRESULT CIFXAuthorMesh::GetPositionFace(uint32_t i, IFXAuthorFace* p) {
  return GetElement(m_positionFaces, m_maxDesc.NumFaces, i, p);
}
IFXRESULT CIFXAuthorMesh::SetPositionFace(uint32_t i, const IFXAuthorFace* p) {
  return SetElement(m_positionFaces, m_maxDesc.NumFaces, i, p);
}
IFXRESULT CIFXAuthorMesh::GetNormalFace(uint32_t i, IFXAuthorFace* p) {
  return GetElement(m_normalFaces, m_maxDesc.NumFaces, i, p);
}
IFXRESULT CIFXAuthorMesh::SetNormalFace(uint32_t i, const IFXAuthorFace* p) {
  return SetElement(m_normalFaces, m_maxDesc.NumFaces, i, p);
}
IFXRESULT CIFXAuthorMesh::GetDiffuseFace(uint32_t i, IFXAuthorFace* p) {
  return GetElement(m_diffuseFaces, m_maxDesc.NumFaces, i, p);
}
IFXRESULT CIFXAuthorMesh::SetDiffuseFace(uint32_t i, const IFXAuthorFace* p) {
  return SetElement(m_diffuseFaces, m_maxDesc.NumFaces, i, p);
}
IFXRESULT CIFXAuthorMesh::GetSpecularFace(uint32_t i, IFXAuthorFace* p) {
  return GetElement(m_specularFaces, m_maxDesc.NumFaces, i, p);
}
IFXRESULT CIFXAuthorMesh::SetSpecularFace(uint32_t i, const IFXAuthorFace* p) {
  return SetElement(m_specularFaces, m_maxDesc.NumFaces, i, p);
}

IFXRESULT CIFXAuthorMesh::GetTexFace(uint32_t layer, uint32_t i, IFXAuthorFace* p) {
  // Range before the pointer here: a face of a mesh without texture coordinates does not exist.
  if (layer >= IFX_MAX_TEXUNITS || i >= m_maxDesc.NumFaces || m_maxDesc.NumTexCoords == 0) return IFX_E_OUT_OF_RANGE;
  if (!p) return IFX_E_NULL_POINTER;
  IFXRESULT r = MakeTexLayer(layer);
  if (IFXFAILURE(r)) return r;
  return GetElement(m_texFaces[layer], m_maxDesc.NumFaces, i, p);
}

IFXRESULT CIFXAuthorMesh::SetTexFace(uint32_t layer, uint32_t i, const IFXAuthorFace* p) {
  if (!p) return IFX_E_NULL_POINTER;
  if (layer >= IFX_MAX_TEXUNITS || i >= m_maxDesc.NumFaces || m_maxDesc.NumTexCoords == 0) return IFX_E_OUT_OF_RANGE;
  IFXRESULT r = MakeTexLayer(layer);
  if (IFXFAILURE(r)) return r;
  return SetElement(m_texFaces[layer], m_maxDesc.NumFaces, i, p);
}

IFXRESULT CIFXAuthorMesh::GetFaceMaterial(uint32_t i, uint32_t* p) {
  return GetElement(m_faceMaterials, m_maxDesc.NumFaces, i, p);
}
IFXRESULT CIFXAuthorMesh::SetFaceMaterial(uint32_t i, uint32_t material) {
  // Most meshes give every face the first material: a value the array holds already is not
  // written again, so that paged materials left at zero stay pages never touched.
  if (i < m_maxDesc.NumFaces && m_faceMaterials.Has(i) && m_faceMaterials.Get()[i] == material) return IFX_OK;
  return SetElement(m_faceMaterials, m_maxDesc.NumFaces, i, &material);
}
IFXRESULT CIFXAuthorMesh::GetBaseVertex(uint32_t i, uint32_t* p) {
  return GetElement(m_baseVertices, m_maxDesc.NumBaseVertices, i, p);
}
IFXRESULT CIFXAuthorMesh::SetBaseVertex(uint32_t i, uint32_t baseVertex) {
  return SetElement(m_baseVertices, m_maxDesc.NumBaseVertices, i, &baseVertex);
}
IFXRESULT CIFXAuthorMesh::GetPosition(uint32_t i, IFXVector3* p) {
  return GetElement(m_positions, m_maxDesc.NumPositions, i, p);
}
IFXRESULT CIFXAuthorMesh::SetPosition(uint32_t i, const IFXVector3* p) {
  return SetElement(m_positions, m_maxDesc.NumPositions, i, p);
}
IFXRESULT CIFXAuthorMesh::GetNormal(uint32_t i, IFXVector3* p) {
  return GetElement(m_normals, m_maxDesc.NumNormals, i, p);
}

IFXRESULT CIFXAuthorMesh::SetNormal(uint32_t i, const IFXVector3* p) {
  if (!p) return IFX_E_NULL_POINTER;
  if (i >= m_normals.n) {
    // Grow to the next multiple of 1024 above i + 1, in 64 bits so that i near 2^32 cannot
    // wrap into a small array.
    uint64_t grown = ((uint64_t(i) + 1) & ~uint64_t(1023)) + 1024;
    if (grown > UINT32_MAX) return IFX_E_OUT_OF_RANGE;
    if (!m_normals.Resize(static_cast<uint32_t>(grown))) return IFX_E_OUT_OF_MEMORY;
  }
  if (i >= m_maxDesc.NumNormals) m_maxDesc.NumNormals = i + 1;
  m_normals.Get()[i] = *p;
  return IFX_OK;
}

IFXRESULT CIFXAuthorMesh::GetDiffuseColor(uint32_t i, uint32_t* p) {
  return GetElement(m_diffuseColors, m_maxDesc.NumDiffuseColors, i, p);
}
IFXRESULT CIFXAuthorMesh::SetDiffuseColor(uint32_t i, const uint32_t* p) {
  return SetElement(m_diffuseColors, m_maxDesc.NumDiffuseColors, i, p);
}
IFXRESULT CIFXAuthorMesh::GetSpecularColor(uint32_t i, uint32_t* p) {
  return GetElement(m_specularColors, m_maxDesc.NumSpecularColors, i, p);
}
IFXRESULT CIFXAuthorMesh::SetSpecularColor(uint32_t i, const uint32_t* p) {
  return SetElement(m_specularColors, m_maxDesc.NumSpecularColors, i, p);
}
IFXRESULT CIFXAuthorMesh::GetTexCoord(uint32_t i, IFXVector4* p) {
  return GetElement(m_texCoords, m_maxDesc.NumTexCoords, i, p);
}
IFXRESULT CIFXAuthorMesh::SetTexCoord(uint32_t i, const IFXVector4* p) {
  return SetElement(m_texCoords, m_maxDesc.NumTexCoords, i, p);
}

// ---- whole-array setters ----

IFXRESULT CIFXAuthorMesh::SetPositionArray(IFXVector3* p, uint32_t count) {
  m_positions.Adopt(p, count);
  m_maxDesc.NumPositions = count;
  return IFX_OK;
}
IFXRESULT CIFXAuthorMesh::SetNormalArray(IFXVector3* p, uint32_t count) {
  m_normals.Adopt(p, count);
  m_maxDesc.NumNormals = count;
  return IFX_OK;
}
IFXRESULT CIFXAuthorMesh::SetDiffuseColorArray(uint32_t* p, uint32_t count) {
  m_diffuseColors.Adopt(p, count);
  m_maxDesc.NumDiffuseColors = count;
  return IFX_OK;
}
IFXRESULT CIFXAuthorMesh::SetSpecularColorArray(uint32_t* p, uint32_t count) {
  m_specularColors.Adopt(p, count);
  m_maxDesc.NumSpecularColors = count;
  return IFX_OK;
}
IFXRESULT CIFXAuthorMesh::SetTexCoordArray(IFXVector4* p, uint32_t count) {
  m_texCoords.Adopt(p, count);
  m_maxDesc.NumTexCoords = count;
  return IFX_OK;
}
IFXRESULT CIFXAuthorMesh::SetPositionFaces(IFXAuthorFace* p) {
  m_positionFaces.Adopt(p, m_maxDesc.NumFaces);
  return IFX_OK;
}
IFXRESULT CIFXAuthorMesh::SetNormalFaces(IFXAuthorFace* p) {
  m_normalFaces.Adopt(p, m_maxDesc.NumFaces);
  return IFX_OK;
}
IFXRESULT CIFXAuthorMesh::SetDiffuseFaces(IFXAuthorFace* p) {
  m_diffuseFaces.Adopt(p, m_maxDesc.NumFaces);
  return IFX_OK;
}
IFXRESULT CIFXAuthorMesh::SetSpecularFaces(IFXAuthorFace* p) {
  m_specularFaces.Adopt(p, m_maxDesc.NumFaces);
  return IFX_OK;
}
IFXRESULT CIFXAuthorMesh::SetTexFaces(uint32_t layer, IFXAuthorFace* p) {
  // A layer beyond the eight is refused and the caller keeps its array.
  if (layer >= IFX_MAX_TEXUNITS) return IFX_E_OUT_OF_RANGE;
  m_texFaces[layer].Adopt(p, m_maxDesc.NumFaces);
  return IFX_OK;
}
IFXRESULT CIFXAuthorMesh::SetFaceMaterials(uint32_t* p) {
  m_faceMaterials.Adopt(p, m_maxDesc.NumFaces);
  return IFX_OK;
}
IFXRESULT CIFXAuthorMesh::SetMaxNumFaces(uint32_t count) {
  // Only the count: the arrays keep their lengths, and every access is checked against both.
  m_maxDesc.NumFaces = count;
  return IFX_OK;
}

// ---- locker ----

IFXRESULT CIFXAuthorMeshLocker::Lock(IFXAuthorMesh* pMesh) {
  Unlock();
  m_pMesh = pMesh;
  if (!m_pMesh) return IFX_OK;
  m_pMesh->AddRef();
  IFXRESULT r = m_pMesh->Lock();
  if (IFXFAILURE(r)) {
    m_pMesh->Release();
    m_pMesh = nullptr;
  }
  return r;
}

IFXRESULT CIFXAuthorMeshLocker::Unlock() {
  if (!m_pMesh) return IFX_OK;
  IFXRESULT r = m_pMesh->Unlock();
  m_pMesh->Release();
  m_pMesh = nullptr;
  return r;
}
