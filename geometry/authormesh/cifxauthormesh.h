// The author mesh component. Its arrays remember their own lengths, so that every index is
// checked against what is actually held, whatever the descriptors say.
#pragma once

#include <cstdint>

#include "geometry/authormesh/authormesh.h"

// An owned array with its length. Arrays start zeroed (or constructed).
template <class T>
struct IFXMeshArray {
  IFXAutoPtr<T> p;
  uint32_t n = 0;

  T* Get() const { return p; }
  bool Has(uint32_t i) const { return i < n; }
  void Free() {
    p = nullptr;
    n = 0;
  }
  // A fresh zeroed array; false only when a nonzero count could not be made.
  bool Make(uint32_t count) {
    p = IFXNewArray<T>(count);
    n = p.IsValid() ? count : 0;
    return count == 0 || p.IsValid();
  }
  // Keeps the leading elements; on failure the old array stays and false is answered.
  bool Resize(uint32_t count) {
    if (count == 0) {
      Free();
      return true;
    }
    T* fresh = IFXNewArray<T>(count);
    if (!fresh) return false;
    T* old = p;
    if (old) {
      uint32_t keep = n < count ? n : count;
      for (uint32_t i = 0; i < keep; ++i) fresh[i] = old[i];
    }
    p = fresh;
    n = count;
    return true;
  }
  void Adopt(T* a, uint32_t count) {
    p = a;
    n = a ? count : 0;
  }
};

class CIFXAuthorMesh final : public IFXAuthorCLODAccess {
 public:
  CIFXAuthorMesh();
  virtual ~CIFXAuthorMesh();

  // IFXUnknown
  uint32_t AddRef() override;
  uint32_t Release() override;
  IFXRESULT QueryInterface(const IFXGUID& iid, void** ppv) override;

  // IFXAuthorMesh
  IFXRESULT Allocate(const IFXAuthorMeshDesc* pMeshDesc) override;
  IFXRESULT Reallocate(const IFXAuthorMeshDesc* pMeshDesc) override;
  IFXRESULT Deallocate() override;
  IFXRESULT Copy(const IFXGUID& iid, void** ppOut) override;
  IFXRESULT GenerateNormals(IFXAuthorMeshNormalGen mode) override;
  const IFXAuthorMeshDesc* GetMeshDesc() override { return &m_curDesc; }
  IFXRESULT SetMeshDesc(const IFXAuthorMeshDesc* pMeshDesc) override;
  const IFXAuthorMeshDesc* GetMaxMeshDesc() override { return &m_maxDesc; }
  IFXRESULT GetNumAllocatedTexFaceLayers(uint32_t* pLayers) override;
  IFXRESULT Lock() override;
  IFXRESULT GetMaterials(IFXAuthorMaterial** ppMaterials) override;
  IFXRESULT GetPositionFaces(IFXAuthorFace** ppFaces) override;
  IFXRESULT GetNormalFaces(IFXAuthorFace** ppFaces) override;
  IFXRESULT GetDiffuseFaces(IFXAuthorFace** ppFaces) override;
  IFXRESULT GetSpecularFaces(IFXAuthorFace** ppFaces) override;
  IFXRESULT GetTexFaces(uint32_t layer, IFXAuthorFace** ppFaces) override;
  IFXRESULT GetFaceMaterials(uint32_t** ppMaterials) override;
  IFXRESULT GetBaseVertices(uint32_t** ppBaseVertices) override;
  IFXRESULT GetPositions(IFXVector3** ppPositions) override;
  IFXRESULT GetNormals(IFXVector3** ppNormals) override;
  IFXRESULT GetDiffuseColors(uint32_t** ppColors) override;
  IFXRESULT GetSpecularColors(uint32_t** ppColors) override;
  IFXRESULT GetTexCoords(IFXVector4** ppTexCoords) override;
  IFXRESULT Unlock() override;
  IFXRESULT GetMaterial(uint32_t index, IFXAuthorMaterial* pMaterial) override;
  IFXRESULT SetMaterial(uint32_t index, const IFXAuthorMaterial* pMaterial) override;
  IFXRESULT GetPositionFace(uint32_t index, IFXAuthorFace* pFace) override;
  IFXRESULT SetPositionFace(uint32_t index, const IFXAuthorFace* pFace) override;
  IFXRESULT GetNormalFace(uint32_t index, IFXAuthorFace* pFace) override;
  IFXRESULT SetNormalFace(uint32_t index, const IFXAuthorFace* pFace) override;
  IFXRESULT GetDiffuseFace(uint32_t index, IFXAuthorFace* pFace) override;
  IFXRESULT SetDiffuseFace(uint32_t index, const IFXAuthorFace* pFace) override;
  IFXRESULT GetSpecularFace(uint32_t index, IFXAuthorFace* pFace) override;
  IFXRESULT SetSpecularFace(uint32_t index, const IFXAuthorFace* pFace) override;
  IFXRESULT GetTexFace(uint32_t layer, uint32_t index, IFXAuthorFace* pFace) override;
  IFXRESULT SetTexFace(uint32_t layer, uint32_t index, const IFXAuthorFace* pFace) override;
  IFXRESULT GetFaceMaterial(uint32_t index, uint32_t* pMaterial) override;
  IFXRESULT SetFaceMaterial(uint32_t index, uint32_t material) override;
  IFXRESULT GetBaseVertex(uint32_t index, uint32_t* pBaseVertex) override;
  IFXRESULT SetBaseVertex(uint32_t index, uint32_t baseVertex) override;
  IFXRESULT GetPosition(uint32_t index, IFXVector3* pPosition) override;
  IFXRESULT SetPosition(uint32_t index, const IFXVector3* pPosition) override;
  IFXRESULT GetNormal(uint32_t index, IFXVector3* pNormal) override;
  IFXRESULT SetNormal(uint32_t index, const IFXVector3* pNormal) override;
  IFXRESULT GetDiffuseColor(uint32_t index, uint32_t* pColor) override;
  IFXRESULT SetDiffuseColor(uint32_t index, const uint32_t* pColor) override;
  IFXRESULT GetSpecularColor(uint32_t index, uint32_t* pColor) override;
  IFXRESULT SetSpecularColor(uint32_t index, const uint32_t* pColor) override;
  IFXRESULT GetTexCoord(uint32_t index, IFXVector4* pTexCoord) override;
  IFXRESULT SetTexCoord(uint32_t index, const IFXVector4* pTexCoord) override;

  // IFXAuthorCLODMesh
  IFXRESULT SetUpdates(IFXAuthorVertexUpdate2* pUpdates) override;
  IFXRESULT GetUpdates(IFXAuthorVertexUpdate2** ppUpdates) override;
  IFXRESULT GetVertexUpdate(uint32_t index, IFXAuthorVertexUpdate2* pUpdate) override;
  IFXRESULT SetVertexUpdate(uint32_t index, const IFXAuthorVertexUpdate2* pUpdate) override;
  uint32_t SetMaxResolution(uint32_t resolution) override;
  uint32_t GetMaxResolution() override { return m_maxResolution; }
  uint32_t SetMinResolution(uint32_t resolution) override;
  uint32_t GetMinResolution() override { return m_minResolution; }
  uint32_t SetFinalMaxResolution(uint32_t resolution) override;
  uint32_t GetFinalMaxResolution() override { return m_finalMaxResolution; }
  uint32_t SetResolution(uint32_t resolution) override;
  uint32_t GetResolution() override { return m_curDesc.NumPositions; }

  // IFXAuthorCLODAccess
  IFXRESULT SetPositionArray(IFXVector3* pPositions, uint32_t count) override;
  IFXRESULT SetNormalArray(IFXVector3* pNormals, uint32_t count) override;
  IFXRESULT SetDiffuseColorArray(uint32_t* pColors, uint32_t count) override;
  IFXRESULT SetSpecularColorArray(uint32_t* pColors, uint32_t count) override;
  IFXRESULT SetTexCoordArray(IFXVector4* pTexCoords, uint32_t count) override;
  IFXRESULT SetPositionFaces(IFXAuthorFace* pFaces) override;
  IFXRESULT SetNormalFaces(IFXAuthorFace* pFaces) override;
  IFXRESULT SetDiffuseFaces(IFXAuthorFace* pFaces) override;
  IFXRESULT SetSpecularFaces(IFXAuthorFace* pFaces) override;
  IFXRESULT SetTexFaces(uint32_t layer, IFXAuthorFace* pFaces) override;
  IFXRESULT SetFaceMaterials(uint32_t* pMaterials) override;
  IFXRESULT SetMaxNumFaces(uint32_t count) override;

  // Whether Allocate makes the vertex updates (it does unless told otherwise). A mesh that is
  // only ever shown at one resolution never needs them; SetUpdates gives them later.
  void SetMakesUpdates(bool makes) { m_makesUpdates = makes; }

  // Normal generation steps.
  IFXRESULT GenFlatNormals(IFXVector3* pNormals, IFXAuthorFace* pNormalFaces);
  IFXRESULT GenSmoothNormals();
  IFXRESULT GenSmoothMatNormals();

  // Direct reads for the walks around a position, without a virtual call per face: null when
  // the face, material or position is outside what the mesh holds.
  enum FaceKind { kPositionFaces, kNormalFaces, kDiffuseFaces, kSpecularFaces, kTexFaces };
  const IFXAuthorFace* FaceAt(FaceKind kind, uint32_t layer, uint32_t face) const {
    uint32_t count = 0;
    const IFXAuthorFace* faces = Faces(kind, layer, count);
    return face < count ? faces + face : nullptr;
  }
  // A face array whole, with how many of its faces FaceAt reads (0 for an array the mesh
  // does not have), for loops that check each face against the count themselves.
  IFXAuthorFace* Faces(FaceKind kind, uint32_t layer, uint32_t& count) const {
    const IFXMeshArray<IFXAuthorFace>* a;
    switch (kind) {
      case kPositionFaces: a = &m_positionFaces; break;
      case kNormalFaces: a = &m_normalFaces; break;
      case kDiffuseFaces: a = &m_diffuseFaces; break;
      case kSpecularFaces: a = &m_specularFaces; break;
      default:
        count = 0;
        if (layer >= IFX_MAX_TEXUNITS) return nullptr;
        a = &m_texFaces[layer];
        break;
    }
    count = a->n < m_maxDesc.NumFaces ? a->n : m_maxDesc.NumFaces;
    return a->Get();
  }
  void PrefetchFace(uint32_t face) const {
    if (m_positionFaces.Has(face)) __builtin_prefetch(m_positionFaces.Get() + face);
    if (m_normalFaces.Has(face)) __builtin_prefetch(m_normalFaces.Get() + face);
  }
  const IFXVector3* PositionAt(uint32_t position) const {
    if (position >= m_maxDesc.NumPositions || !m_positions.Has(position)) return nullptr;
    return m_positions.Get() + position;
  }
  // The positions whole, with how many of them PositionAt reads.
  const IFXVector3* Positions(uint32_t& count) const {
    count = m_positions.n < m_maxDesc.NumPositions ? m_positions.n : m_maxDesc.NumPositions;
    return m_positions.Get();
  }
  const IFXAuthorMaterial* FaceMaterialAt(uint32_t face) const {
    if (face >= m_maxDesc.NumFaces || !m_faceMaterials.Has(face)) return nullptr;
    uint32_t m = m_faceMaterials.Get()[face];
    if (m >= m_maxDesc.NumMaterials || !m_materials.Has(m)) return nullptr;
    return m_materials.Get() + m;
  }

 private:
  IFXMeshArray<IFXAuthorFace>* FaceArray(uint32_t attribute);
  IFXRESULT MakeTexLayer(uint32_t layer);
  bool Locked() const { return m_lockFlags == 2; }

  uint32_t m_refCount = 0;
  IFXAuthorMeshDesc m_curDesc;
  IFXAuthorMeshDesc m_maxDesc;
  uint32_t m_lockFlags = 1;  // 1 unlocked, 2 locked
  IFXMeshArray<IFXAuthorFace> m_positionFaces;
  IFXMeshArray<IFXAuthorFace> m_normalFaces;
  IFXMeshArray<IFXAuthorFace> m_diffuseFaces;
  IFXMeshArray<IFXAuthorFace> m_specularFaces;
  IFXMeshArray<IFXAuthorFace> m_texFaces[IFX_MAX_TEXUNITS];
  IFXMeshArray<uint32_t> m_faceMaterials;
  IFXMeshArray<uint32_t> m_baseVertices;
  IFXMeshArray<IFXVector3> m_positions;
  IFXMeshArray<IFXVector3> m_normals;  // its length is the count of allocated normals
  IFXMeshArray<uint32_t> m_diffuseColors;
  IFXMeshArray<uint32_t> m_specularColors;
  IFXMeshArray<IFXVector4> m_texCoords;
  IFXMeshArray<IFXAuthorVertexUpdate2> m_updates;
  IFXMeshArray<IFXAuthorMaterial> m_materials;
  uint32_t m_minResolution = 0;
  uint32_t m_finalMaxResolution = 0;
  uint32_t m_maxResolution = 0;
  bool m_makesUpdates = true;
};
