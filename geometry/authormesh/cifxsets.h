// The index set and the position adjacency components, and the flat forms of both that the
// CLOD decoder keeps on its hot path: a set without reference count or virtual calls, reused
// from one update to the next, and the faces around every position in flat arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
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

// Asks a line of memory in ahead of its use. GCC 12 takes a function whose only effect is a
// __builtin_prefetch for one without effects and drops its calls; a volatile asm stays.
inline void IFXPrefetchLine(const void* p) {
#if defined(__x86_64__) && !defined(__clang__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p, 1);
#endif
}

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
  // Asks the memory of a position in ahead of its read.
  void PrefetchPosition(uint32_t position) const {
    if (m_pFast)
      if (const IFXVector3* v = m_pFast->PositionAt(position)) IFXPrefetchLine(v);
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

// The corners listed at one position, in list order (descending faces). It reads the
// adjacency's own memory: any change to the lists may move it.
class IFXCornerList {
 public:
  IFXCornerList(const uint32_t* low, uint32_t n) : m_low(low), m_n(n) {}
  struct Iterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = uint32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const uint32_t*;
    using reference = uint32_t;
    const uint32_t* at;
    uint32_t operator*() const { return at[-1]; }
    Iterator& operator++() {
      --at;
      return *this;
    }
    Iterator operator++(int) {
      Iterator was = *this;
      --at;
      return was;
    }
    bool operator==(const Iterator& o) const { return at == o.at; }
  };
  Iterator begin() const { return {m_low + m_n}; }
  Iterator end() const { return {m_low}; }
  uint32_t size() const { return m_n; }
  // The i'th corner in list order.
  uint32_t operator[](uint32_t i) const { return m_low[m_n - 1 - i]; }

 private:
  const uint32_t* m_low;  // the lowest face's corner; the list runs down from m_low[m_n - 1]
  uint32_t m_n;
};

// The faces around every position of a mesh, as lists of face corners: corner c of face f is
// numbered 3f + c. A face is listed once at each position it holds, by the first of its
// corners there, and every list runs in descending face order, the order in which the decoder
// walks the faces around a position. Each list lies in one block of a shared pool, lowest face
// first, so that a walk reads a few lines and the faces it names are known at once, not one
// miss after another; new faces have the highest numbers and are appended. A list that fills
// its block moves to one half as large again (or twice, for long lists), a list that shrinks
// to a quarter moves to a smaller one, and the blocks left go to a free list of their size,
// from which the next list of that size takes its block; the pool is slid together when its
// free blocks are half of it. Nothing is allocated per update but while the pool grows or is
// slid together (the order of the lists to slide).
class IFXCornerAdjacency {
 public:
  // The most faces: a list's length shares a word with the size of its block.
  static constexpr uint32_t kMaxFaces = (1u << 27) - 1;

  // The bytes the lists take for a mesh of that many positions and faces, each list in a
  // block that it fills (more while blocks have room: see Bytes).
  static constexpr uint64_t kBytesPerPosition = 2 * sizeof(uint32_t);
  static constexpr uint64_t kBytesPerFace = 3 * sizeof(uint32_t);

  IFXCornerAdjacency() = default;
  IFXCornerAdjacency(IFXCornerAdjacency&&) noexcept = default;
  IFXCornerAdjacency& operator=(IFXCornerAdjacency&&) noexcept = default;

  // Room for that many positions and faces, keeping the lists (nothing shrinks). Throws
  // std::bad_alloc when memory is short or the faces are past kMaxFaces.
  void Reserve(uint32_t positions, uint32_t faces);
  // Empties every list.
  void Clear();
  uint32_t Positions() const { return m_positions; }

  // Lists a face at the positions it holds, in corner order: the corners from `first` up to
  // `end` (all by default), so that a caller may list a corner later, with the same result.
  // Every corner's position is checked all the same: a position at or past Positions()
  // throws IFXException, the face then listed at the corners before it. A face past the room
  // reserved, or a corner already listed, is not listed again.
  void AddFace(uint32_t face, const IFXAuthorFace& corners, unsigned first = 0, unsigned end = 3);
  // Moves `count` listed corners, given in the order of the list of `from`, to the list of
  // `to`: the faces whose corner at `from` goes to `to`.
  void Move(uint32_t from, uint32_t to, const uint32_t* corners, uint32_t count);

  // Makes a position's block hold `more` corners more than its list has, so that the list
  // takes them without moving (a position past Positions() is left alone).
  void Room(uint32_t position, uint32_t more);

  // The list of a position (which must be below Positions()) and its length.
  uint32_t Count(uint32_t position) const { return m_heads.data()[position].word & kCountMask; }
  IFXCornerList Corners(uint32_t position) const {
    const Head& h = m_heads.data()[position];
    return IFXCornerList(m_pool.data() + h.at, h.word & kCountMask);
  }
  // Asks the memory of a position's list head in ahead of a face joining it.
  void Prefetch(uint32_t position) const {
    if (position < m_positions) IFXPrefetchLine(m_heads.data() + position);
  }
  // Asks the memory of the end of a position's list in, where a face joins it; its head
  // should have been asked in first.
  void PrefetchList(uint32_t position) const {
    if (position < m_positions) {
      const Head& h = m_heads.data()[position];
      IFXPrefetchLine(m_pool.data() + (h.at + (h.word & kCountMask)));
    }
  }
  // Asks the memory of a position's list in ahead of a walk.
  void PrefetchCorners(uint32_t position) const {
    if (position < m_positions) {
      const Head& h = m_heads.data()[position];
      if (const uint32_t n = h.word & kCountMask) {
        IFXPrefetchLine(m_pool.data() + h.at);
        IFXPrefetchLine(m_pool.data() + (h.at + n - 1));
      }
    }
  }
  // The faces around a position, in list order (for tests and checks).
  std::vector<uint32_t> Faces(uint32_t position) const;
  // The bytes the lists hold: their heads, the pool up to its last block, the corners' marks.
  uint64_t Bytes() const {
    return uint64_t(m_positions) * sizeof(Head) + uint64_t(m_used) * sizeof(uint32_t) +
           (uint64_t(m_faces) * 3 + 63) / 64 * sizeof(uint64_t);
  }

 private:
  // Per position: where its block lies, and its length (low 27 bits) with its block's size
  // class (high 5 bits, 0 for none).
  struct Head {
    uint32_t at, word;
  };
  static constexpr uint32_t kCountMask = (1u << 27) - 1;
  static constexpr unsigned kClassShift = 27;
  static constexpr uint32_t kNone = 0xFFFFFFFF;  // the end of a free list
  static constexpr unsigned kClasses = 32;

  // Puts a corner into a list at its place in descending face order: at the end, when it
  // can, inline, else in place.
  void Link(uint32_t position, uint32_t corner);
  void LinkInPlace(uint32_t position, uint32_t corner);
  // Moves a position's list into a block of class `cls` (0: none, for an empty list).
  void Rehouse(uint32_t position, unsigned cls);
  // A block of class `cls`, from its free list or the pool's end.
  uint32_t Take(unsigned cls);
  // Makes room for `slots` at the pool's end.
  void MakeRoom(uint32_t slots);
  // Slides every list's block down over the free ones.
  void Compact();
  bool Listed(uint32_t corner) const { return m_listed.data()[corner >> 6] >> (corner & 63) & 1; }
  void SetListed(uint32_t corner, bool on) {
    uint64_t& w = m_listed.data()[corner >> 6];
    const uint64_t bit = uint64_t(1) << (corner & 63);
    w = on ? w | bit : w & ~bit;
  }

  IFXPagedArray<Head> m_heads;
  IFXPagedArray<uint32_t> m_pool;
  IFXPagedArray<uint64_t> m_listed;  // per corner: whether a list holds it
  uint32_t m_positions = 0, m_faces = 0;
  uint32_t m_used = 0;       // the pool's slots up to its last block
  uint64_t m_freeSlots = 0;  // of those, the slots of free blocks
  uint32_t m_free[kClasses] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
                               kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
                               kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
};
