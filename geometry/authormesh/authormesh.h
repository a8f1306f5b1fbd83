// The author mesh: one mesh in authoring form with per-attribute index faces, per-resolution
// vertex updates and a current resolution between a minimum and a maximum. Callers hold it
// through IFXAuthorCLODMesh; the component is made with CID_IFXAuthorMesh.
#pragma once

#include <cstdint>

#include "geometry/authormesh/component.h"
#include "geometry/authormesh/vectors.h"

constexpr uint32_t IFX_MAX_TEXUNITS = 8;

// The eight counts of a mesh.
struct IFXAuthorMeshDesc {
  uint32_t NumFaces;
  uint32_t NumPositions;
  uint32_t NumNormals;
  uint32_t NumDiffuseColors;
  uint32_t NumSpecularColors;
  uint32_t NumTexCoords;
  uint32_t NumMaterials;
  uint32_t NumBaseVertices;

  IFXAuthorMeshDesc() { IFXInitStruct(this, 1); }
};

// Three corner indices into one of the mesh's arrays. No constructor: arrays made by the mesh
// are value-initialised, so they start zeroed.
class IFXAuthorFace {
 public:
  uint32_t& VertexA() { return m_v[0]; }
  uint32_t& VertexB() { return m_v[1]; }
  uint32_t& VertexC() { return m_v[2]; }
  uint32_t VertexA() const { return m_v[0]; }
  uint32_t VertexB() const { return m_v[1]; }
  uint32_t VertexC() const { return m_v[2]; }
  // Corner 0, 1 or 2.
  uint32_t& operator[](unsigned corner) { return m_v[corner]; }
  uint32_t operator[](unsigned corner) const { return m_v[corner]; }
  void Set(uint32_t a, uint32_t b, uint32_t c) {
    m_v[0] = a;
    m_v[1] = b;
    m_v[2] = c;
  }

 private:
  uint32_t m_v[3];
};

// One material as the mesh sees it.
struct IFXAuthorMaterial {
  uint32_t NumTexLayers;
  uint32_t TexCoordDimensions[IFX_MAX_TEXUNITS];
  uint32_t OriginalMaterialID;
  bool DiffuseColors;
  bool SpecularColors;
  bool Normals;

  IFXAuthorMaterial() {
    IFXInitStruct(this, 1);
    Normals = true;
  }
};

// Which face array a face update writes.
enum IFXAuthorFaceUpdateAttribute : uint32_t {
  IFXAUTHOR_FACEUPDATE_POSITION = 1,
  IFXAUTHOR_FACEUPDATE_NORMAL = 2,
  IFXAUTHOR_FACEUPDATE_DIFFUSE = 3,
  IFXAUTHOR_FACEUPDATE_SPECULAR = 4,
  IFXAUTHOR_FACEUPDATE_TEXCOORD0 = 5,  // 5 to 12: texture layers 0 to 7
};

// One change of one face corner across one resolution step. A progressive mesh with normals
// keeps one for every normal corner around every new position, most of what it holds, so the
// corner (0 to 2) and the attribute (an IFXAuthorFaceUpdateAttribute) take a byte each.
struct IFXAuthorFaceUpdate2 {
  uint32_t FaceIndex = 0;
  uint8_t Corner = 0;
  uint8_t Attribute = 0;
  uint32_t IncrValue = 0xFFFFFFFF;
  uint32_t DecrValue = 0;
};
static_assert(sizeof(IFXAuthorFaceUpdate2) == 16, "a face update is four words");

// What the mesh gains when its resolution rises past one position, and loses falling back.
class IFXAuthorVertexUpdate2 {
 public:
  IFXAuthorVertexUpdate2() = default;
  IFXAuthorVertexUpdate2(const IFXAuthorVertexUpdate2& other) { Assign(other); }
  virtual ~IFXAuthorVertexUpdate2() { delete[] FaceUpdates; }

  // Deep copy. When the face updates cannot be copied the record keeps its counts but no
  // face updates (see Assign).
  IFXAuthorVertexUpdate2& operator=(const IFXAuthorVertexUpdate2& other) {
    if (this != &other) Assign(other);
    return *this;
  }
  // Deep copy that reports a failed allocation (0x80000002).
  IFXRESULT Assign(const IFXAuthorVertexUpdate2& other);
  // Moves this record into the target; this one keeps its counts but no face updates.
  void CopyTo(IFXAuthorVertexUpdate2* target);

  uint16_t NumNewFaces = 0;
  uint16_t NumNewNormals = 0;
  uint16_t NumNewDiffuseColors = 0;
  uint16_t NumNewSpecularColors = 0;
  uint16_t NumNewTexCoords = 0;
  uint16_t NumFaceUpdates = 0;
  IFXAuthorFaceUpdate2* FaceUpdates = nullptr;  // owned, made with new[]
};

enum IFXAuthorMeshNormalGen : uint32_t {
  IFXAUTHOR_NORMALGEN_DROP = 0,
  IFXAUTHOR_NORMALGEN_FLAT = 1,
  IFXAUTHOR_NORMALGEN_SMOOTH = 2,
  IFXAUTHOR_NORMALGEN_NONE = 3,
};

// Index checks test against the maximum descriptor and the array actually held; an index out
// of range answers 0x80000006, a null pointer 0x80000005.
class IFXAuthorMesh : public IFXUnknown {
 public:
  virtual IFXRESULT Allocate(const IFXAuthorMeshDesc* pMeshDesc) = 0;                 // 3
  virtual IFXRESULT Reallocate(const IFXAuthorMeshDesc* pMeshDesc) = 0;               // 4
  virtual IFXRESULT Deallocate() = 0;                                                 // 5
  virtual IFXRESULT Copy(const IFXGUID& iid, void** ppOut) = 0;                       // 6
  virtual IFXRESULT GenerateNormals(IFXAuthorMeshNormalGen mode) = 0;                 // 7
  virtual const IFXAuthorMeshDesc* GetMeshDesc() = 0;                                 // 8
  virtual IFXRESULT SetMeshDesc(const IFXAuthorMeshDesc* pMeshDesc) = 0;              // 9
  virtual const IFXAuthorMeshDesc* GetMaxMeshDesc() = 0;                              // 10
  virtual IFXRESULT GetNumAllocatedTexFaceLayers(uint32_t* pLayers) = 0;              // 11
  virtual IFXRESULT Lock() = 0;                                                       // 12
  virtual IFXRESULT GetMaterials(IFXAuthorMaterial** ppMaterials) = 0;                // 13
  virtual IFXRESULT GetPositionFaces(IFXAuthorFace** ppFaces) = 0;                    // 14
  virtual IFXRESULT GetNormalFaces(IFXAuthorFace** ppFaces) = 0;                      // 15
  virtual IFXRESULT GetDiffuseFaces(IFXAuthorFace** ppFaces) = 0;                     // 16
  virtual IFXRESULT GetSpecularFaces(IFXAuthorFace** ppFaces) = 0;                    // 17
  virtual IFXRESULT GetTexFaces(uint32_t layer, IFXAuthorFace** ppFaces) = 0;         // 18
  virtual IFXRESULT GetFaceMaterials(uint32_t** ppMaterials) = 0;                     // 19
  virtual IFXRESULT GetBaseVertices(uint32_t** ppBaseVertices) = 0;                   // 20
  virtual IFXRESULT GetPositions(IFXVector3** ppPositions) = 0;                       // 21
  virtual IFXRESULT GetNormals(IFXVector3** ppNormals) = 0;                           // 22
  virtual IFXRESULT GetDiffuseColors(uint32_t** ppColors) = 0;                        // 23
  virtual IFXRESULT GetSpecularColors(uint32_t** ppColors) = 0;                       // 24
  virtual IFXRESULT GetTexCoords(IFXVector4** ppTexCoords) = 0;                       // 25
  virtual IFXRESULT Unlock() = 0;                                                     // 26
  virtual IFXRESULT GetMaterial(uint32_t index, IFXAuthorMaterial* pMaterial) = 0;    // 27
  virtual IFXRESULT SetMaterial(uint32_t index, const IFXAuthorMaterial* pMaterial) = 0;
  virtual IFXRESULT GetPositionFace(uint32_t index, IFXAuthorFace* pFace) = 0;        // 29
  virtual IFXRESULT SetPositionFace(uint32_t index, const IFXAuthorFace* pFace) = 0;
  virtual IFXRESULT GetNormalFace(uint32_t index, IFXAuthorFace* pFace) = 0;          // 31
  virtual IFXRESULT SetNormalFace(uint32_t index, const IFXAuthorFace* pFace) = 0;
  virtual IFXRESULT GetDiffuseFace(uint32_t index, IFXAuthorFace* pFace) = 0;         // 33
  virtual IFXRESULT SetDiffuseFace(uint32_t index, const IFXAuthorFace* pFace) = 0;
  virtual IFXRESULT GetSpecularFace(uint32_t index, IFXAuthorFace* pFace) = 0;        // 35
  virtual IFXRESULT SetSpecularFace(uint32_t index, const IFXAuthorFace* pFace) = 0;
  virtual IFXRESULT GetTexFace(uint32_t layer, uint32_t index, IFXAuthorFace* pFace) = 0;  // 37
  virtual IFXRESULT SetTexFace(uint32_t layer, uint32_t index, const IFXAuthorFace* pFace) = 0;
  virtual IFXRESULT GetFaceMaterial(uint32_t index, uint32_t* pMaterial) = 0;         // 39
  virtual IFXRESULT SetFaceMaterial(uint32_t index, uint32_t material) = 0;
  virtual IFXRESULT GetBaseVertex(uint32_t index, uint32_t* pBaseVertex) = 0;         // 41
  virtual IFXRESULT SetBaseVertex(uint32_t index, uint32_t baseVertex) = 0;
  virtual IFXRESULT GetPosition(uint32_t index, IFXVector3* pPosition) = 0;           // 43
  virtual IFXRESULT SetPosition(uint32_t index, const IFXVector3* pPosition) = 0;
  virtual IFXRESULT GetNormal(uint32_t index, IFXVector3* pNormal) = 0;               // 45
  virtual IFXRESULT SetNormal(uint32_t index, const IFXVector3* pNormal) = 0;
  virtual IFXRESULT GetDiffuseColor(uint32_t index, uint32_t* pColor) = 0;            // 47
  virtual IFXRESULT SetDiffuseColor(uint32_t index, const uint32_t* pColor) = 0;
  virtual IFXRESULT GetSpecularColor(uint32_t index, uint32_t* pColor) = 0;           // 49
  virtual IFXRESULT SetSpecularColor(uint32_t index, const uint32_t* pColor) = 0;
  virtual IFXRESULT GetTexCoord(uint32_t index, IFXVector4* pTexCoord) = 0;           // 51
  virtual IFXRESULT SetTexCoord(uint32_t index, const IFXVector4* pTexCoord) = 0;

 protected:
  ~IFXAuthorMesh() = default;
};

class IFXAuthorCLODMesh : public IFXAuthorMesh {
 public:
  virtual IFXRESULT SetUpdates(IFXAuthorVertexUpdate2* pUpdates) = 0;                 // 53
  virtual IFXRESULT GetUpdates(IFXAuthorVertexUpdate2** ppUpdates) = 0;               // 54
  virtual IFXRESULT GetVertexUpdate(uint32_t index, IFXAuthorVertexUpdate2* pUpdate) = 0;
  virtual IFXRESULT SetVertexUpdate(uint32_t index, const IFXAuthorVertexUpdate2* pUpdate) = 0;
  virtual uint32_t SetMaxResolution(uint32_t resolution) = 0;                         // 57
  virtual uint32_t GetMaxResolution() = 0;
  virtual uint32_t SetMinResolution(uint32_t resolution) = 0;                         // 59
  virtual uint32_t GetMinResolution() = 0;
  virtual uint32_t SetFinalMaxResolution(uint32_t resolution) = 0;                    // 61
  virtual uint32_t GetFinalMaxResolution() = 0;
  virtual uint32_t SetResolution(uint32_t resolution) = 0;                            // 63
  virtual uint32_t GetResolution() = 0;

 protected:
  ~IFXAuthorCLODMesh() = default;
};

// Whole-array setters: each takes ownership of an array made with new[] and frees the one it
// replaces. The arrays given without a count are taken to hold the maximum count of faces.
class IFXAuthorCLODAccess : public IFXAuthorCLODMesh {
 public:
  virtual IFXRESULT SetPositionArray(IFXVector3* pPositions, uint32_t count) = 0;      // 65
  virtual IFXRESULT SetNormalArray(IFXVector3* pNormals, uint32_t count) = 0;
  virtual IFXRESULT SetDiffuseColorArray(uint32_t* pColors, uint32_t count) = 0;
  virtual IFXRESULT SetSpecularColorArray(uint32_t* pColors, uint32_t count) = 0;
  virtual IFXRESULT SetTexCoordArray(IFXVector4* pTexCoords, uint32_t count) = 0;
  virtual IFXRESULT SetPositionFaces(IFXAuthorFace* pFaces) = 0;                      // 70
  virtual IFXRESULT SetNormalFaces(IFXAuthorFace* pFaces) = 0;
  virtual IFXRESULT SetDiffuseFaces(IFXAuthorFace* pFaces) = 0;
  virtual IFXRESULT SetSpecularFaces(IFXAuthorFace* pFaces) = 0;
  virtual IFXRESULT SetTexFaces(uint32_t layer, IFXAuthorFace* pFaces) = 0;
  virtual IFXRESULT SetFaceMaterials(uint32_t* pMaterials) = 0;                       // 75
  virtual IFXRESULT SetMaxNumFaces(uint32_t count) = 0;

 protected:
  ~IFXAuthorCLODAccess() = default;
};

// Holds a mesh locked for its lifetime, with one reference.
class CIFXAuthorMeshLocker {
 public:
  CIFXAuthorMeshLocker() = default;
  explicit CIFXAuthorMeshLocker(IFXAuthorMesh* pMesh) { Lock(pMesh); }
  virtual ~CIFXAuthorMeshLocker() { Unlock(); }
  CIFXAuthorMeshLocker(const CIFXAuthorMeshLocker&) = delete;
  CIFXAuthorMeshLocker& operator=(const CIFXAuthorMeshLocker&) = delete;

  IFXRESULT Lock(IFXAuthorMesh* pMesh);
  IFXRESULT Unlock();

 private:
  IFXAuthorMesh* m_pMesh = nullptr;
};
