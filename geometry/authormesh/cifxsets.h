// The index set and the position adjacency components.
#pragma once

#include <cstdint>

#include "geometry/authormesh/cifxauthormesh.h"
#include "geometry/authormesh/sets.h"

// Members are kept in one contiguous array in ascending order, so member number i (descending
// order) is entry size-1-i. A value above every member (the decoder's usual case: new faces
// have the highest numbers) is appended in constant time; a duplicate is found by binary
// search; a small set takes a value in its place at once. In a large set other values wait,
// unsorted, at the end of the array and are sorted and merged in at the next read: a set built
// in any order costs O(k log k), never a re-sort per insertion. Plain unsigned comparison: values far apart (near 2^32) keep their order.
class CIFXSetX final : public IFXSetX {
 public:
  CIFXSetX() = default;
  virtual ~CIFXSetX();
  CIFXSetX(const CIFXSetX&) = delete;
  CIFXSetX& operator=(const CIFXSetX&) = delete;

  uint32_t AddRef() override;
  uint32_t Release() override;
  IFXRESULT QueryInterface(const IFXGUID& iid, void** ppv) override;

  void AddX(uint32_t value) override { IFXCHECKX(Insert(value)); }
  void RemoveX(uint32_t value) override { Erase(value); }
  void GetSizeX(uint32_t& size) override { size = Size(); }
  void GetMemberX(uint32_t index, uint32_t& value) override;
  void GetIndexX(uint32_t value, uint8_t& found, uint32_t& index) override;

  // Non-virtual forms for the adjacency's loops.
  IFXRESULT Insert(uint32_t value);
  bool Erase(uint32_t value);
  // Removes every member of `values` in one pass over both sets, where one Erase per value
  // would shift the entries above each: a position that loses many of its many faces.
  void EraseAll(CIFXSetX& values);
  uint32_t Size() {
    Settle();
    return m_size;
  }
  // Member i in descending order; i must be below Size().
  uint32_t Member(uint32_t i) {
    Settle();
    return m_data[m_size - 1 - i];
  }
  bool Contains(uint32_t value);

 private:
  // Merges the waiting values into the sorted members.
  void Settle() {
    if (m_sorted != m_size) Merge();
  }
  void Merge();
  // Position of the first sorted entry not below value.
  uint32_t LowerBound(uint32_t value) const;
  bool Grow();

  // Up to this many members an insertion shifts the entries above it at once.
  static constexpr uint32_t kDirectLimit = 64;

  uint32_t m_refCount = 0;
  uint32_t* m_data = nullptr;  // [0, m_sorted) ascending and distinct, then the waiting values
  uint32_t m_capacity = 0;
  uint32_t m_size = 0;
  uint32_t m_sorted = 0;
};

class CIFXSetAdjacencyX final : public IFXSetAdjacencyX {
 public:
  CIFXSetAdjacencyX() = default;
  virtual ~CIFXSetAdjacencyX();
  CIFXSetAdjacencyX(const CIFXSetAdjacencyX&) = delete;
  CIFXSetAdjacencyX& operator=(const CIFXSetAdjacencyX&) = delete;

  uint32_t AddRef() override;
  uint32_t Release() override;
  IFXRESULT QueryInterface(const IFXGUID& iid, void** ppv) override;

  void InitializeX(IFXAuthorCLODMesh* pMesh) override;
  void AddX(uint32_t position, uint32_t face) override;
  void RemoveX(uint32_t position, uint32_t face) override;
  void GetFaceSetX(uint32_t position, IFXSetX*& pOut) override;
  void GetPositionSetX(IFXSetX& faces, IFXSetX*& pOut) override;
  void GetNormalSetX(uint32_t position, uint32_t faceLimit, IFXSetX*& pOut) override;
  void GetDiffuseColorSetX(uint32_t position, IFXSetX*& pOut) override;
  void GetSpecularColorSetX(uint32_t position, IFXSetX*& pOut) override;
  void GetTexCoordSetX(uint32_t layer, uint32_t position, IFXSetX*& pOut) override;

  uint32_t PositionCount() const { return m_count; }

 private:
  enum class Attr { kNormal, kDiffuse, kSpecular, kTexCoord };
  // The set of a position, made when missing; throws for a position out of range.
  CIFXSetX* FaceSet(uint32_t position);
  void AttributeWalk(uint32_t position, Attr attr, uint32_t arg, IFXSetX*& pOut);
  bool ReadFace(CIFXAuthorMesh::FaceKind kind, uint32_t layer, uint32_t face, IFXAuthorFace& out);
  bool ReadFaceMaterial(uint32_t face, IFXAuthorMaterial& out);

  uint32_t m_refCount = 0;
  IFXAuthorCLODMesh* m_pMesh = nullptr;  // one reference held
  CIFXAuthorMesh* m_pFast = nullptr;     // the same mesh when it is ours: read without virtual calls
  CIFXSetX** m_sets = nullptr;           // one per position, null until used; one reference each
  uint32_t m_count = 0;
};

// A new empty set with one reference for the caller; throws IFXException when memory is short.
CIFXSetX* IFXNewSetX();
