// The author mesh component. Its arrays remember their own lengths, so that every index is
// checked against what is actually held, whatever the descriptors say.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "geometry/authormesh/authormesh.h"

// An owned array with its length. Arrays start zeroed (or constructed). Large arrays of plain
// values (faces, indices, vectors) are pages of their own (IFXPages), so that room a mesh has
// not filled yet takes no memory.
template <class T>
struct IFXMeshArray {
  static constexpr bool kPlain = std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>;
  static constexpr size_t kPagedBytes = IFXPagedAllocator<T>::kPagedBytes;

  IFXAutoPtr<T> p;       // an array made with new[]: a small one, or one the mesh was given
  T* paged = nullptr;    // or the array's own pages
  size_t pagedBytes = 0;
  uint32_t n = 0;

  IFXMeshArray() = default;
  ~IFXMeshArray() { Unpage(); }
  IFXMeshArray(const IFXMeshArray&) = delete;
  IFXMeshArray& operator=(const IFXMeshArray&) = delete;

  T* Get() const { return paged ? paged : static_cast<T*>(p); }
  bool Has(uint32_t i) const { return i < n; }
  void Free() {
    p = nullptr;
    Unpage();
    n = 0;
  }
  // A fresh zeroed array; false only when a nonzero count could not be made.
  bool Make(uint32_t count) {
    Free();
    if (count == 0) return true;
    if (!Page(count)) p = IFXNewArray<T>(count);
    n = Get() ? count : 0;
    return n != 0;
  }
  // Keeps the leading elements; on failure the old array stays and false is answered.
  bool Resize(uint32_t count) {
    if (count == 0) {
      Free();
      return true;
    }
    if (paged) return Repage(count);
    const uint32_t keep = n < count ? n : count;
    T* old = p;
    if (Page(count)) {
      CopyIntoPages(old, keep);
      p = nullptr;
      n = count;
      return true;
    }
    T* fresh = IFXNewArray<T>(count);
    if (!fresh) return false;
    for (uint32_t i = 0; i < keep; ++i) fresh[i] = old[i];
    p = fresh;
    n = count;
    return true;
  }
  void Adopt(T* a, uint32_t count) {
    Unpage();
    p = a;
    n = a ? count : 0;
  }

 private:
  static size_t PageBytes(uint32_t count) { return IFXPages::Round(size_t(count) * sizeof(T)); }
  static bool Pageable(uint32_t count) {
    return kPlain && size_t(count) * sizeof(T) >= kPagedBytes && count <= IFXMaxArrayBytes() / sizeof(T);
  }
  // Pages for count elements in `paged` (the old ones, if any, are the caller's); false when
  // the array is not one for pages or the system has none.
  bool Page(uint32_t count) {
    if (!Pageable(count)) return false;
    const size_t bytes = PageBytes(count);
    void* m = IFXPages::Map(bytes);
    if (!m) return false;
    paged = static_cast<T*>(m);
    pagedBytes = bytes;
    return true;
  }
  // The first n elements of `from` into fresh pages, which read zero already: a page's worth
  // of zero bytes is not copied, so that the page stays untouched and takes no memory.
  void CopyIntoPages(const T* from, uint32_t n) {
    const size_t bytes = sizeof(T) * size_t(n);
    const unsigned char* src = reinterpret_cast<const unsigned char*>(from);
    unsigned char* dst = reinterpret_cast<unsigned char*>(paged);
    constexpr size_t kPage = IFXPages::kPage;
    static const unsigned char zero[kPage] = {};
    for (size_t at = 0; at < bytes; at += kPage) {
      const size_t run = bytes - at < kPage ? bytes - at : kPage;
      if (std::memcmp(src + at, zero, run) != 0) std::memcpy(dst + at, src + at, run);
    }
  }
  bool Repage(uint32_t count) {
    if (count > IFXMaxArrayBytes() / sizeof(T)) return false;
    const size_t bytes = PageBytes(count);
    void* m = IFXPages::Remap(paged, pagedBytes, bytes);
    if (!m) return false;
    paged = static_cast<T*>(m);
    pagedBytes = bytes;
    // Past the kept elements the array reads zero, as a fresh one does; new pages already do.
    if (count < n) std::memset(static_cast<void*>(paged + count), 0, bytes - size_t(count) * sizeof(T));
    n = count;
    return true;
  }
  void Unpage() {
    IFXPages::Unmap(paged, pagedBytes);
    paged = nullptr;
    pagedBytes = 0;
  }
};

// The vertex updates of a mesh, one step per position: the counts of each step in one array,
// and the face updates of all steps in one pool of bytes, each step's after the one before,
// so that a mesh keeps no heap block per step and a step takes 16 bytes besides its face
// updates. A face update is packed to what it needs: its corner and attribute in a byte, then
// the face, and its two values as the difference from the step's last ones (from the step
// itself for the first), in variable-length bytes; a step's moved corners all take the new
// position and give back the split, so that most of their values take one byte. The steps
// from `top` on have none in the pool: the decoder writes the step above the last, which
// stays unpacked while it adds to it and replays it.
class CIFXVertexUpdates {
 public:
  // What one step adds to the current descriptor, and how many face updates it has.
  struct Counts {
    uint16_t faces = 0, normals = 0, diffuseColors = 0, specularColors = 0, texCoords = 0, faceUpdates = 0;
  };
  static constexpr uint64_t kBytesPerStep = sizeof(Counts) + sizeof(uint32_t);
  // The most bytes a face update the decoder makes takes packed (a corner of 0 to 2 and an
  // attribute of 1 to 12).
  static constexpr uint64_t kMostBytesPerFaceUpdate = 1 + 3 * 5;

  bool Exists() const { return m_exists; }
  uint32_t Steps() const { return uint32_t(m_counts.size()); }
  bool Has(uint32_t step) const { return step < m_counts.size(); }
  const Counts& CountsOf(uint32_t step) const { return m_counts[step]; }
  // The step's face updates, CountsOf(step).faceUpdates of them, unpacked into a scratch
  // array that the next call reuses.
  const IFXAuthorFaceUpdate2* FaceUpdates(uint32_t step) const;
  // The face updates all steps hold, and the bytes they take packed.
  uint64_t FaceUpdateCount() const { return m_faceUpdates; }
  uint64_t FaceUpdateBytes() const { return m_pool.size() + m_pending.size() * sizeof(IFXAuthorFaceUpdate2); }

  // Steps all empty, or none at all (no update array). Throw std::bad_alloc when short.
  void Make(uint32_t steps);
  void Free();
  // Keeps the leading steps with their face updates; new steps are empty.
  void Resize(uint32_t steps);
  // Step `step` takes the counts of `u` and, after the first `keep` of its face updates,
  // `records[0..n)`; the counts' face updates are then those it holds (at most 65535, which
  // the caller sees to). Throws std::bad_alloc when short, and for a pool past 4 GiB.
  void Store(uint32_t step, const IFXAuthorVertexUpdate2& u, uint32_t keep, const IFXAuthorFaceUpdate2* records,
             uint32_t n);
  // A copy of step `step` into `out` (counts and face updates, deep); 0x80000002 when short.
  IFXRESULT Get(uint32_t step, IFXAuthorVertexUpdate2& out) const;
  // Whether a step keeps its face updates once another is written (it does unless told
  // otherwise): a caller that never steps the mesh back below where it stands says false, and
  // only the step last written holds them, while the decoder replays it.
  void KeepPassedSteps(bool keep) { m_keepsPassed = keep; }

 private:
  void Seal();
  void SetCounts(Counts& c, const IFXAuthorVertexUpdate2& u, uint32_t faceUpdates);
  uint32_t Start(uint32_t step) const { return step < m_top ? m_start[step] : uint32_t(m_pool.size()); }
  uint32_t End(uint32_t step) const { return step + 1 < m_top ? m_start[step + 1] : uint32_t(m_pool.size()); }

  bool m_exists = false;
  IFXPagedVector<Counts> m_counts;   // per step, exactly as many as the steps
  IFXPagedVector<uint32_t> m_start;  // per step below m_top, where its face updates begin
  uint32_t m_top = 0;             // the steps from here on hold no face updates
  IFXPagedVector<uint8_t> m_pool;
  uint64_t m_faceUpdates = 0;
  // The top step while it is the last one written, unpacked: the decoder adds to it and
  // replays it, and lets it go when nothing will replay it again; packed once another is
  // written.
  static constexpr uint32_t kNone = UINT32_MAX;
  uint32_t m_pendingStep = kNone;
  std::vector<IFXAuthorFaceUpdate2> m_pending;
  bool m_keepsPassed = true;
  mutable std::vector<IFXAuthorFaceUpdate2> m_unpacked;  // FaceUpdates' scratch
  std::vector<uint8_t> m_packed;                         // Store's scratch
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
  // The decoder's write of a step, without a copy of the record: the counts of `u`, and the
  // step's face updates after its first `keep` are `records[0..n)`. Answers 0x80000006 for a
  // step the mesh has no update for, 0x80000002 when short of memory.
  IFXRESULT StoreVertexUpdate(uint32_t step, const IFXAuthorVertexUpdate2& u, uint32_t keep,
                              const IFXAuthorFaceUpdate2* records, uint32_t n);
  // See CIFXVertexUpdates::KeepPassedSteps.
  void KeepPassedSteps(bool keep) { m_updates.KeepPassedSteps(keep); }
  // The face updates the vertex updates hold in all, the bytes they take, and those of a step.
  uint64_t FaceUpdateCount() const { return m_updates.FaceUpdateCount(); }
  uint64_t FaceUpdateBytes() const { return m_updates.FaceUpdateBytes(); }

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
  const IFXVector3* PositionAt(uint32_t position) const {
    if (position >= m_maxDesc.NumPositions || !m_positions.Has(position)) return nullptr;
    return m_positions.Get() + position;
  }
  // The positions whole, with how many of them PositionAt reads.
  const IFXVector3* Positions(uint32_t& count) const {
    count = m_positions.n < m_maxDesc.NumPositions ? m_positions.n : m_maxDesc.NumPositions;
    return m_positions.Get();
  }
  // The normals and the faces' materials whole, with how many of them GetNormal and
  // GetFaceMaterial answer, for the conversion's loops.
  const IFXVector3* Normals(uint32_t& count) const {
    count = m_normals.n < m_maxDesc.NumNormals ? m_normals.n : m_maxDesc.NumNormals;
    return m_normals.Get();
  }
  const uint32_t* FaceMaterials(uint32_t& count) const {
    count = m_faceMaterials.n < m_maxDesc.NumFaces ? m_faceMaterials.n : m_maxDesc.NumFaces;
    return m_faceMaterials.Get();
  }
  const IFXAuthorMaterial* FaceMaterialAt(uint32_t face) const {
    if (face >= m_maxDesc.NumFaces || !m_faceMaterials.Has(face)) return nullptr;
    uint32_t m = m_faceMaterials.Get()[face];
    if (m >= m_maxDesc.NumMaterials || !m_materials.Has(m)) return nullptr;
    return m_materials.Get() + m;
  }

 private:
  IFXMeshArray<IFXAuthorFace>* FaceArray(uint32_t attribute);
  // Empty updates for `steps` positions; false when short of memory.
  bool MakeUpdates(uint32_t steps);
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
  CIFXVertexUpdates m_updates;
  // What GetUpdates hands out: the updates as records, made from m_updates at the call.
  IFXAutoPtr<IFXAuthorVertexUpdate2> m_updateRecords;
  IFXMeshArray<IFXAuthorMaterial> m_materials;
  uint32_t m_minResolution = 0;
  uint32_t m_finalMaxResolution = 0;
  uint32_t m_maxResolution = 0;
  bool m_makesUpdates = true;
};
