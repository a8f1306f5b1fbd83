// The index set and the position adjacency components, and the flat forms of both that the
// CLOD decoder keeps on its hot path: a set without reference count or virtual calls, reused
// from one update to the next, and the faces around every position in flat arrays.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/authormesh/cifxauthormesh.h"
#include "geometry/authormesh/sets.h"

// Members are kept in one contiguous array in ascending order, so member number i (descending
// order) is entry size-1-i. A value above every member (the decoder's usual case: new faces
// have the highest numbers) is appended in constant time; a duplicate is found by binary
// search; a small set takes a value in its place at once. In a large set other values wait,
// unsorted, at the end of the array and are sorted and merged in at the next read: a set built
// in any order costs O(k log k), never a re-sort per insertion. Plain unsigned comparison:
// values far apart (near 2^32) keep their order. Clear keeps the array, so that a set reused
// for every update allocates only while it grows.
class IFXIndexSet {
 public:
  IFXIndexSet() = default;
  ~IFXIndexSet() { delete[] m_data; }
  IFXIndexSet(const IFXIndexSet&) = delete;
  IFXIndexSet& operator=(const IFXIndexSet&) = delete;

  // IFX_E_OUT_OF_MEMORY when the array cannot grow; the set then stays as it was.
  IFXRESULT Insert(uint32_t value);
  // Makes the set exactly the n values, which must be distinct, in any order: one sort of
  // the lot where an insertion each would move the members above it. IFX_E_OUT_OF_MEMORY when
  // the array cannot hold them; the set is then empty.
  IFXRESULT AssignDistinct(const uint32_t* values, uint32_t n);
  bool Erase(uint32_t value);
  // Removes every member of `values` in one pass over both sets, where one Erase per value
  // would shift the entries above each.
  void EraseAll(IFXIndexSet& values);
  void Clear() { m_size = m_sorted = 0; }
  uint32_t Size() {
    Settle();
    return m_size;
  }
  // Member i in descending order; i must be below Size().
  uint32_t Member(uint32_t i) {
    Settle();
    return m_data[m_size - 1 - i];
  }
  // Member i in descending order; throws IFXException for i at or beyond Size().
  uint32_t MemberX(uint32_t i) {
    if (i >= Size()) IFXCHECKXTHROW(IFX_E_OUT_OF_RANGE);
    return m_data[m_size - 1 - i];
  }
  bool Contains(uint32_t value) {
    // A small set is scanned whole, without a branch per member: the answer is data the
    // predictor cannot learn, the member count is the same for many asks in a row.
    if (m_sorted == m_size && m_size <= kScanLimit) {
      bool hit = false;
      for (uint32_t i = 0; i < m_size; ++i) hit |= m_data[i] == value;
      return hit;
    }
    return Search(value);
  }
  // The member number (descending order) of a member, or false.
  bool IndexOf(uint32_t value, uint32_t& index);

 private:
  // Merges the waiting values into the sorted members.
  void Settle() {
    if (m_sorted != m_size) Merge();
  }
  void Merge();
  bool Search(uint32_t value);
  // Room for n entries at least, keeping the members.
  bool Reserve(uint32_t n);
  // Position of the first sorted entry not below value.
  uint32_t LowerBound(uint32_t value) const;
  bool Grow();

  // Up to this many members an insertion shifts the entries above it at once.
  static constexpr uint32_t kDirectLimit = 64;
  // Up to this many members Contains compares with each.
  static constexpr uint32_t kScanLimit = 16;
  // Up to this many values AssignDistinct places each by counting the values below it.
  static constexpr uint32_t kRankLimit = 32;

  uint32_t* m_data = nullptr;  // [0, m_sorted) ascending and distinct, then the waiting values
  uint32_t m_capacity = 0;
  uint32_t m_size = 0;
  uint32_t m_sorted = 0;
};

// The reference-counted index set component over an IFXIndexSet.
class CIFXSetX final : public IFXSetX {
 public:
  CIFXSetX() = default;
  virtual ~CIFXSetX() = default;
  CIFXSetX(const CIFXSetX&) = delete;
  CIFXSetX& operator=(const CIFXSetX&) = delete;

  uint32_t AddRef() override;
  uint32_t Release() override;
  IFXRESULT QueryInterface(const IFXGUID& iid, void** ppv) override;

  void AddX(uint32_t value) override { IFXCHECKX(m_set.Insert(value)); }
  void RemoveX(uint32_t value) override { m_set.Erase(value); }
  void GetSizeX(uint32_t& size) override { size = m_set.Size(); }
  void GetMemberX(uint32_t index, uint32_t& value) override { value = m_set.MemberX(index); }
  void GetIndexX(uint32_t value, uint8_t& found, uint32_t& index) override;

  // The set itself, for loops that need no virtual call.
  IFXIndexSet& Set() { return m_set; }

 private:
  uint32_t m_refCount = 0;
  IFXIndexSet m_set;
};

// Reads the faces, face materials and positions that the walks around a position need,
// without a virtual call when the mesh is ours. A read that fails leaves `out` as it was.
class IFXMeshReader {
 public:
  enum class Attr { kNormal, kDiffuse, kSpecular, kTexCoord };

  void Bind(IFXAuthorCLODMesh* pMesh) {
    m_pMesh = pMesh;
    m_pFast = dynamic_cast<CIFXAuthorMesh*>(pMesh);
  }
  bool ReadFace(CIFXAuthorMesh::FaceKind kind, uint32_t layer, uint32_t face, IFXAuthorFace& out) const {
    if (!m_pFast) return ReadFaceVirtual(kind, layer, face, out);
    const IFXAuthorFace* f = m_pFast->FaceAt(kind, layer, face);
    if (f) out = *f;
    return f != nullptr;
  }
  // Asks the memory of a face's position and normal corners in ahead of their reads.
  void Prefetch(uint32_t face) const {
    if (m_pFast) m_pFast->PrefetchFace(face);
  }
  // Asks the memory of a position in ahead of its read.
  void PrefetchPosition(uint32_t position) const {
    if (m_pFast)
      if (const IFXVector3* v = m_pFast->PositionAt(position)) __builtin_prefetch(v);
  }
  bool ReadPosition(uint32_t position, IFXVector3& out) const {
    if (!m_pFast) return m_pMesh && IFXSUCCESS(m_pMesh->GetPosition(position, &out));
    const IFXVector3* v = m_pFast->PositionAt(position);
    if (v) out = *v;
    return v != nullptr;
  }
  // Adds the three positions of a face to `to`; a face the mesh does not hold adds nothing.
  IFXRESULT AddPositions(uint32_t face, IFXIndexSet& to) const;
  // The index of an attribute (the normal, or the colour or texture coordinate of a layer)
  // that face `face` gives `position`, at the first of its corners that holds it. False when
  // the face is at or past `normalLimit` (normals), its material has no such attribute
  // (colours and layers: a material that cannot be read has none), it does not hold the
  // position, or a face cannot be read.
  bool AttributeAt(Attr attr, uint32_t arg, uint32_t face, uint32_t position, uint32_t& index) const;

 private:
  bool HasAttribute(Attr attr, uint32_t layer, uint32_t face) const;
  bool ReadFaceVirtual(CIFXAuthorMesh::FaceKind kind, uint32_t layer, uint32_t face, IFXAuthorFace& out) const;

  IFXAuthorCLODMesh* m_pMesh = nullptr;  // borrowed
  CIFXAuthorMesh* m_pFast = nullptr;     // the same mesh when it is ours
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
  // The set of a position, made when missing; throws for a position out of range.
  CIFXSetX* FaceSet(uint32_t position);
  void AttributeWalk(uint32_t position, IFXMeshReader::Attr attr, uint32_t arg, IFXSetX*& pOut);

  uint32_t m_refCount = 0;
  IFXAuthorCLODMesh* m_pMesh = nullptr;  // one reference held
  IFXMeshReader m_reader;                // over m_pMesh
  CIFXSetX** m_sets = nullptr;           // one per position, null until used; one reference each
  uint32_t m_count = 0;
};

// A new empty set with one reference for the caller; throws IFXException when memory is short.
CIFXSetX* IFXNewSetX();

// The faces around every position of a mesh, in two flat arrays that hold lists of face
// corners: per position the first corner of its list and the list's length, per corner the
// next corner of the list it is in. Corner c of face f is numbered 3f + c. A face is listed
// once at each position it holds, by the first of its corners there, and every list runs in
// descending face order, the order in which the decoder walks the faces around a position.
// Nothing is allocated but the two arrays, which grow with the mesh.
class IFXCornerAdjacency {
 public:
  static constexpr uint32_t kEnd = 0xFFFFFFFF;  // after the last corner of a list
  // The most faces whose corner numbers stay below the two marks.
  static constexpr uint32_t kMaxFaces = (0xFFFFFFFEu - 1) / 3;

  // The bytes the arrays take for a mesh of that many positions and faces.
  static constexpr uint64_t kBytesPerPosition = 2 * sizeof(uint32_t);
  static constexpr uint64_t kBytesPerFace = 3 * sizeof(uint32_t);

  // Room for that many positions and faces, keeping the lists (the arrays never shrink).
  // Throws std::bad_alloc when memory is short or the faces are past kMaxFaces.
  void Reserve(uint32_t positions, uint32_t faces);
  // Empties every list.
  void Clear();
  uint32_t Positions() const { return uint32_t(m_first.size()); }

  // Lists a face at the positions it holds, in corner order. A position at or past
  // Positions() throws IFXException, the face then listed at the corners before it. A face
  // past the room reserved, or a corner already listed, is not listed again.
  void AddFace(uint32_t face, const IFXAuthorFace& corners);
  // Moves `count` listed corners, given in the order of the list of `from`, to the list of
  // `to`: the faces whose corner at `from` goes to `to`.
  void Move(uint32_t from, uint32_t to, const uint32_t* corners, uint32_t count);

  // The list of a position (which must be below Positions()): its length, its first corner,
  // and the corner after each.
  uint32_t Count(uint32_t position) const { return m_count[position]; }
  uint32_t First(uint32_t position) const { return m_first[position]; }
  uint32_t Next(uint32_t corner) const { return m_next[corner]; }
  // Asks the memory of a position's list head in ahead of a face joining it.
  void Prefetch(uint32_t position) const {
    if (position < m_first.size()) {
      __builtin_prefetch(&m_first[position], 1);
      __builtin_prefetch(&m_count[position], 1);
    }
  }
  // The faces around a position, in list order (for tests and checks).
  std::vector<uint32_t> Faces(uint32_t position) const;

 private:
  static constexpr uint32_t kUnlisted = 0xFFFFFFFE;  // the next corner of a corner in no list
  // Puts a corner into a list at its place in descending face order.
  void Link(uint32_t position, uint32_t corner);

  IFXPagedVector<uint32_t> m_first, m_count;  // per position
  IFXPagedVector<uint32_t> m_next;            // per corner: the next corner, kEnd or kUnlisted
};
