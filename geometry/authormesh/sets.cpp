// The index set and the position adjacency.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

#include "geometry/authormesh/cifxsets.h"

// ---- index set ----

IFXRESULT CIFXSetX_Factory(const IFXGUID& iid, void** ppv) { return IFXFactoryCreate<CIFXSetX>(iid, ppv); }

CIFXSetX* IFXNewSetX() {
  CIFXSetX* s = new (std::nothrow) CIFXSetX;
  if (!s) IFXCHECKXTHROW(IFX_E_OUT_OF_MEMORY);
  s->AddRef();
  return s;
}

uint32_t CIFXSetX::AddRef() { return ++m_refCount; }

uint32_t CIFXSetX::Release() {
  if (m_refCount <= 1) {
    delete this;
    return 0;
  }
  return --m_refCount;
}

IFXRESULT CIFXSetX::QueryInterface(const IFXGUID& iid, void** ppv) {
  if (!ppv) return IFX_E_NULL_POINTER;
  if (iid == IID_IFXUnknown) {
    *ppv = static_cast<IFXUnknown*>(this);
  } else if (iid == IID_IFXSetX) {
    *ppv = static_cast<IFXSetX*>(this);
  } else {
    *ppv = nullptr;
    return IFX_E_UNSUPPORTED;
  }
  AddRef();
  return IFX_OK;
}

void CIFXSetX::GetIndexX(uint32_t value, uint8_t& found, uint32_t& index) {
  found = m_set.IndexOf(value, index) ? 1 : 0;
  if (!found) index = 0xFFFFFFFF;
}

uint32_t IFXIndexSet::LowerBound(uint32_t value) const {
  uint32_t lo = 0, hi = m_sorted;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (m_data[mid] < value)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

bool IFXIndexSet::Search(uint32_t value) {
  Settle();
  uint32_t i = LowerBound(value);
  return i < m_size && m_data[i] == value;
}

bool IFXIndexSet::IndexOf(uint32_t value, uint32_t& index) {
  Settle();
  uint32_t i = LowerBound(value);
  if (i >= m_size || m_data[i] != value) return false;
  index = m_size - 1 - i;
  return true;
}

bool IFXIndexSet::Reserve(uint32_t n) {
  while (m_capacity < n)
    if (!Grow()) return false;
  return true;
}

IFXRESULT IFXIndexSet::AssignDistinct(const uint32_t* values, uint32_t n) {
  m_size = m_sorted = 0;
  if (!Reserve(n)) return IFX_E_OUT_OF_MEMORY;
  if (n <= kRankLimit) {
    // A value's place is the count of values below it: the same compares whatever the
    // order, none of them a branch.
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t v = values[i];
      uint32_t below = 0;
      for (uint32_t j = 0; j < n; ++j) below += values[j] < v;
      m_data[below] = v;
    }
  } else {
    std::memcpy(m_data, values, sizeof(uint32_t) * n);
    std::sort(m_data, m_data + n);
  }
  m_size = m_sorted = n;
  return IFX_OK;
}

bool IFXIndexSet::Grow() {
  // Doubling keeps appends amortised constant; a set holds at most 2^32 - 1 entries.
  uint64_t cap = m_capacity ? uint64_t(m_capacity) * 2 : 8;
  if (cap > UINT32_MAX) cap = UINT32_MAX;
  if (cap <= m_capacity) return false;
  uint32_t* fresh = IFXNewArray<uint32_t>(static_cast<size_t>(cap));
  if (!fresh) return false;
  if (m_size) std::memcpy(fresh, m_data, sizeof(uint32_t) * m_size);
  delete[] m_data;
  m_data = fresh;
  m_capacity = static_cast<uint32_t>(cap);
  return true;
}

void IFXIndexSet::Merge() {
  const uint32_t k = m_size - m_sorted;
  uint32_t local[64];
  uint32_t* waiting = k <= 64 ? local : IFXNewArray<uint32_t>(k);
  if (!waiting) {
    // Short of memory: the same result without the buffer, only slower.
    std::sort(m_data + m_sorted, m_data + m_size);
    std::inplace_merge(m_data, m_data + m_sorted, m_data + m_size);
  } else {
    std::memcpy(waiting, m_data + m_sorted, sizeof(uint32_t) * k);
    std::sort(waiting, waiting + k);
    // Merge from the back: the write position never overtakes the sorted entries still to read.
    int64_t i = int64_t(m_sorted) - 1, j = int64_t(k) - 1, w = int64_t(m_size) - 1;
    while (j >= 0) m_data[w--] = (i >= 0 && m_data[i] > waiting[j]) ? m_data[i--] : waiting[j--];
    if (waiting != local) delete[] waiting;
  }
  m_size = static_cast<uint32_t>(std::unique(m_data, m_data + m_size) - m_data);
  m_sorted = m_size;
}

IFXRESULT IFXIndexSet::Insert(uint32_t value) {
  const bool settled = m_sorted == m_size;
  const bool above = m_sorted == 0 || value > m_data[m_sorted - 1];
  uint32_t at = m_sorted;  // where the value belongs among the sorted members
  if (!above && m_sorted <= kDirectLimit) {
    at = LowerBound(value);
    if (m_data[at] == value) return IFX_OK;
  }
  if (m_size == m_capacity && !Grow()) return IFX_E_OUT_OF_MEMORY;  // the set stays as it was
  if (settled && (above || m_size <= kDirectLimit)) {
    // Above every member, or a small set: in its place at once (a bounded shift).
    for (uint32_t k = m_size; k > at; --k) m_data[k] = m_data[k - 1];
    m_data[at] = value;
    ++m_size;
    ++m_sorted;
    return IFX_OK;
  }
  // A large set leaves the value, and any duplicate, to the merge at its next read. The
  // waiting values never outgrow the sorted ones by much, which bounds the memory they take.
  m_data[m_size++] = value;
  if (m_size - m_sorted > kDirectLimit && m_size - m_sorted > m_sorted) Merge();
  return IFX_OK;
}

bool IFXIndexSet::Erase(uint32_t value) {
  Settle();
  uint32_t i = LowerBound(value);
  if (i >= m_size || m_data[i] != value) return false;
  std::memmove(m_data + i, m_data + i + 1, sizeof(uint32_t) * (m_size - i - 1));
  --m_size;
  --m_sorted;
  return true;
}

void IFXIndexSet::EraseAll(IFXIndexSet& values) {
  Settle();
  values.Settle();
  if (&values == this) {
    m_size = m_sorted = 0;
    return;
  }
  // Both ascending: one merge-like walk keeps the members `values` lacks.
  uint32_t w = 0, j = 0;
  for (uint32_t i = 0; i < m_size; ++i) {
    const uint32_t v = m_data[i];
    while (j < values.m_size && values.m_data[j] < v) ++j;
    if (j < values.m_size && values.m_data[j] == v) continue;
    m_data[w++] = v;
  }
  m_size = m_sorted = w;
}

// ---- reads of the walks ----

bool IFXMeshReader::ReadFaceVirtual(CIFXAuthorMesh::FaceKind kind, uint32_t layer, uint32_t face,
                                    IFXAuthorFace& out) const {
  if (!m_pMesh) return false;
  IFXRESULT r;
  switch (kind) {
    case CIFXAuthorMesh::kPositionFaces: r = m_pMesh->GetPositionFace(face, &out); break;
    case CIFXAuthorMesh::kNormalFaces: r = m_pMesh->GetNormalFace(face, &out); break;
    case CIFXAuthorMesh::kDiffuseFaces: r = m_pMesh->GetDiffuseFace(face, &out); break;
    case CIFXAuthorMesh::kSpecularFaces: r = m_pMesh->GetSpecularFace(face, &out); break;
    default: r = m_pMesh->GetTexFace(layer, face, &out); break;
  }
  return IFXSUCCESS(r);
}

IFXRESULT IFXMeshReader::AddPositions(uint32_t face, IFXIndexSet& to) const {
  IFXAuthorFace pf;
  if (!ReadFace(CIFXAuthorMesh::kPositionFaces, 0, face, pf)) return IFX_OK;
  IFXRESULT r = IFX_OK;
  for (unsigned c = 0; c < 3; ++c)
    if (IFXFAILURE(to.Insert(pf[c]))) r = IFX_E_OUT_OF_MEMORY;
  return r;
}

bool IFXMeshReader::HasAttribute(Attr attr, uint32_t layer, uint32_t face) const {
  // A face whose material cannot be read keeps the fresh material: no colours, no layers.
  const IFXAuthorMaterial* m = nullptr;
  IFXAuthorMaterial read;
  if (m_pFast) {
    m = m_pFast->FaceMaterialAt(face);
  } else if (m_pMesh) {
    uint32_t id = 0;
    if (IFXSUCCESS(m_pMesh->GetFaceMaterial(face, &id)) && IFXSUCCESS(m_pMesh->GetMaterial(id, &read))) m = &read;
  }
  if (!m) return false;
  return attr == Attr::kDiffuse ? m->DiffuseColors : attr == Attr::kSpecular ? m->SpecularColors : m->NumTexLayers > layer;
}

bool IFXMeshReader::AttributeAt(Attr attr, uint32_t arg, uint32_t face, uint32_t position, uint32_t& index) const {
  if (attr == Attr::kNormal ? face >= arg : !HasAttribute(attr, arg, face)) return false;
  const CIFXAuthorMesh::FaceKind kind = attr == Attr::kNormal     ? CIFXAuthorMesh::kNormalFaces
                                        : attr == Attr::kDiffuse  ? CIFXAuthorMesh::kDiffuseFaces
                                        : attr == Attr::kSpecular ? CIFXAuthorMesh::kSpecularFaces
                                                                  : CIFXAuthorMesh::kTexFaces;
  IFXAuthorFace pf, af;
  if (!ReadFace(CIFXAuthorMesh::kPositionFaces, 0, face, pf)) return false;
  if (!ReadFace(kind, arg, face, af)) return false;
  for (unsigned c = 0; c < 3; ++c) {
    if (pf[c] == position) {
      index = af[c];
      return true;
    }
  }
  return false;
}

// ---- adjacency ----

IFXRESULT CIFXSetAdjacencyX_Factory(const IFXGUID& iid, void** ppv) {
  return IFXFactoryCreate<CIFXSetAdjacencyX>(iid, ppv);
}

CIFXSetAdjacencyX::~CIFXSetAdjacencyX() {
  if (m_sets) {
    for (uint32_t i = 0; i < m_count; ++i)
      if (m_sets[i]) m_sets[i]->Release();
    delete[] m_sets;
  }
  if (m_pMesh) m_pMesh->Release();
}

uint32_t CIFXSetAdjacencyX::AddRef() { return ++m_refCount; }

uint32_t CIFXSetAdjacencyX::Release() {
  if (m_refCount <= 1) {
    delete this;
    return 0;
  }
  return --m_refCount;
}

IFXRESULT CIFXSetAdjacencyX::QueryInterface(const IFXGUID& iid, void** ppv) {
  if (!ppv) return IFX_E_NULL_POINTER;
  if (iid == IID_IFXUnknown) {
    *ppv = static_cast<IFXUnknown*>(this);
  } else if (iid == IID_IFXSetAdjacencyX) {
    *ppv = static_cast<IFXSetAdjacencyX*>(this);
  } else {
    *ppv = nullptr;
    return IFX_E_UNSUPPORTED;
  }
  AddRef();
  return IFX_OK;
}

void CIFXSetAdjacencyX::InitializeX(IFXAuthorCLODMesh* pMesh) {
  // A null mesh or a second initialisation is noted and changes nothing.
  if (!pMesh) return IFXCHECKX(IFX_E_NULL_POINTER);
  if (m_pMesh) return IFXCHECKX(IFX_E_ALREADY_INITIALIZED);
  m_pMesh = pMesh;
  m_pMesh->AddRef();
  m_reader.Bind(pMesh);
  uint32_t count = m_pMesh->GetFinalMaxResolution();
  if (count == 0) return;
  m_sets = IFXNewArray<CIFXSetX*>(count);
  // Without the array the adjacency holds no position, and every access is out of range.
  if (!m_sets) return IFXCHECKX(IFX_E_OUT_OF_MEMORY);
  m_count = count;
}

CIFXSetX* CIFXSetAdjacencyX::FaceSet(uint32_t position) {
  if (position >= m_count) IFXCHECKXTHROW(IFX_E_OUT_OF_RANGE);
  CIFXSetX*& s = m_sets[position];
  if (!s) s = IFXNewSetX();
  return s;
}

void CIFXSetAdjacencyX::AddX(uint32_t position, uint32_t face) { IFXCHECKX(FaceSet(position)->Set().Insert(face)); }

void CIFXSetAdjacencyX::RemoveX(uint32_t position, uint32_t face) {
  if (position >= m_count) return IFXCHECKX(IFX_E_OUT_OF_RANGE);
  if (m_sets[position]) m_sets[position]->Set().Erase(face);
}

void CIFXSetAdjacencyX::GetFaceSetX(uint32_t position, IFXSetX*& pOut) {
  CIFXSetX* s = FaceSet(position);
  s->AddRef();
  if (pOut) pOut->Release();
  pOut = s;
}

void CIFXSetAdjacencyX::GetPositionSetX(IFXSetX& faces, IFXSetX*& pOut) {
  // Filled before the old result goes, so `faces` may be the set that pOut holds.
  CIFXSetX* result = nullptr;
  IFXAutoRelease<CIFXSetX> guard(result);
  result = IFXNewSetX();
  if (CIFXSetX* own = dynamic_cast<CIFXSetX*>(&faces)) {
    // Reading one set while filling another: `own` is not `result`.
    IFXIndexSet& in = own->Set();
    for (uint32_t i = 0, n = in.Size(); i < n; ++i) IFXCHECKX(m_reader.AddPositions(in.Member(i), result->Set()));
  } else {
    uint32_t n = 0;
    faces.GetSizeX(n);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t f = 0;
      faces.GetMemberX(i, f);
      IFXCHECKX(m_reader.AddPositions(f, result->Set()));
    }
  }
  if (pOut) pOut->Release();
  pOut = result;
  result = nullptr;  // handed over: the guard lets go of nothing
}

void CIFXSetAdjacencyX::AttributeWalk(uint32_t position, IFXMeshReader::Attr attr, uint32_t arg, IFXSetX*& pOut) {
  IFXIndexSet& faces = FaceSet(position)->Set();  // throws for a position out of range
  CIFXSetX* result = nullptr;
  IFXAutoRelease<CIFXSetX> guard(result);
  result = IFXNewSetX();
  for (uint32_t i = 0, n = faces.Size(); i < n; ++i) {
    uint32_t index = 0;
    if (m_reader.AttributeAt(attr, arg, faces.Member(i), position, index)) IFXCHECKX(result->Set().Insert(index));
  }
  if (pOut) pOut->Release();
  pOut = result;
  result = nullptr;
}

void CIFXSetAdjacencyX::GetNormalSetX(uint32_t position, uint32_t faceLimit, IFXSetX*& pOut) {
  AttributeWalk(position, IFXMeshReader::Attr::kNormal, faceLimit, pOut);
}
void CIFXSetAdjacencyX::GetDiffuseColorSetX(uint32_t position, IFXSetX*& pOut) {
  AttributeWalk(position, IFXMeshReader::Attr::kDiffuse, 0, pOut);
}
void CIFXSetAdjacencyX::GetSpecularColorSetX(uint32_t position, IFXSetX*& pOut) {
  AttributeWalk(position, IFXMeshReader::Attr::kSpecular, 0, pOut);
}
void CIFXSetAdjacencyX::GetTexCoordSetX(uint32_t layer, uint32_t position, IFXSetX*& pOut) {
  AttributeWalk(position, IFXMeshReader::Attr::kTexCoord, layer, pOut);
}

// ---- flat adjacency ----

namespace {

// The slots of a block by size class: 0 for none, then half as large again up to 128,
// where most lists stay, and twice as large above, where a list moves seldom.
constexpr std::array<uint32_t, 32> kRoom = [] {
  std::array<uint32_t, 32> r{};
  const uint32_t small[] = {0, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96};
  unsigned c = 0;
  for (uint32_t v : small) r[c++] = v;
  for (uint32_t v = 128; c < r.size(); v *= 2) r[c++] = v;
  return r;
}();
static_assert(kRoom[31] == 1u << 27, "the largest block holds the longest list");

// The smallest class whose block holds n corners.
unsigned ClassFor(uint32_t n) {
  if (n <= 128) {
    unsigned c = 0;
    while (kRoom[c] < n) ++c;
    return c;
  }
  return 11 + unsigned(std::bit_width(n - 1)) - 7;  // 128 is class 11
}

// Copies n corners; lists are short, and a call would cost more than the copy.
inline void CopyCorners(uint32_t* to, const uint32_t* from, uint32_t n) {
  if (n > 16) {
    std::memcpy(to, from, sizeof(uint32_t) * n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) to[i] = from[i];
}

}  // namespace

void IFXCornerAdjacency::Reserve(uint32_t positions, uint32_t faces) {
  if (faces > kMaxFaces) throw std::bad_alloc();
  // The pages come zeroed: new positions have empty lists, new corners are in none.
  if (positions > m_positions) {
    m_heads.Grow(positions);
    m_positions = positions;
  }
  if (faces > m_faces) {
    m_listed.Grow((uint64_t(faces) * 3 + 63) / 64);
    m_faces = faces;
  }
  if (!m_pool.data()) m_pool.Grow(1);
}

void IFXCornerAdjacency::Clear() {
  if (m_positions) std::memset(static_cast<void*>(m_heads.data()), 0, sizeof(Head) * m_positions);
  if (m_faces) std::memset(m_listed.data(), 0, sizeof(uint64_t) * ((uint64_t(m_faces) * 3 + 63) / 64));
  m_used = 0;
  m_freeSlots = 0;
  std::fill(std::begin(m_free), std::end(m_free), kNone);
}

uint32_t IFXCornerAdjacency::Take(unsigned cls) {
  const uint32_t room = kRoom[cls];
  uint32_t* pool = m_pool.data();
  if (const uint32_t at = m_free[cls]; at != kNone) {
    m_free[cls] = pool[at];  // a free block's first slot holds the next of its size
    m_freeSlots -= room;
    return at;
  }
  if (room > m_pool.size() - m_used) MakeRoom(room);
  const uint32_t at = m_used;
  m_used += room;
  return at;
}

void IFXCornerAdjacency::MakeRoom(uint32_t slots) {
  // Free blocks of sizes no list asks for any more are taken back before the pool grows.
  if (m_freeSlots >= m_used / 2) Compact();
  if (slots <= m_pool.size() - m_used) return;
  // Offsets are 32 bits; room reserved but not written takes no memory, so it grows by doubling.
  const uint64_t need = uint64_t(m_used) + slots;
  if (need > 0xFFFFFFFEu) throw std::bad_alloc();
  m_pool.Grow(size_t(std::min<uint64_t>(0xFFFFFFFEu, std::max<uint64_t>(need, uint64_t(m_pool.size()) * 2))));
}

void IFXCornerAdjacency::Compact() {
  // The lists in the order their blocks lie, each slid down to the end of the one before.
  std::vector<uint32_t> order;
  Head* heads = m_heads.data();
  for (uint32_t p = 0; p < m_positions; ++p)
    if (heads[p].word >> kClassShift) order.push_back(p);
  std::sort(order.begin(), order.end(), [heads](uint32_t a, uint32_t b) { return heads[a].at < heads[b].at; });
  uint32_t* pool = m_pool.data();
  uint32_t end = 0;
  for (const uint32_t p : order) {
    Head& h = heads[p];
    std::memmove(pool + end, pool + h.at, sizeof(uint32_t) * (h.word & kCountMask));
    h.at = end;
    end += kRoom[h.word >> kClassShift];
  }
  m_used = end;
  m_freeSlots = 0;
  std::fill(std::begin(m_free), std::end(m_free), kNone);
}

void IFXCornerAdjacency::Rehouse(uint32_t position, unsigned cls) {
  Head& h = m_heads.data()[position];
  const uint32_t n = h.word & kCountMask;
  uint32_t at = 0;
  if (cls) {
    at = Take(cls);  // may slide the blocks or move the pool: h.at is read after it
    CopyCorners(m_pool.data() + at, m_pool.data() + h.at, n);
  }
  if (const unsigned old = h.word >> kClassShift) {
    m_pool.data()[h.at] = m_free[old];
    m_free[old] = h.at;
    m_freeSlots += kRoom[old];
  }
  h.at = at;
  h.word = n | uint32_t(cls) << kClassShift;
}

void IFXCornerAdjacency::Room(uint32_t position, uint32_t more) {
  if (position >= m_positions) return;
  const Head& h = m_heads.data()[position];
  const uint64_t want = uint64_t(h.word & kCountMask) + more;
  if (want > kRoom[h.word >> kClassShift] && want <= kCountMask) Rehouse(position, ClassFor(uint32_t(want)));
}

inline void IFXCornerAdjacency::Link(uint32_t position, uint32_t corner) {
  // A corner is in one list at the most.
  if (Listed(corner)) return;
  Head& h = m_heads.data()[position];
  const uint32_t n = h.word & kCountMask;
  uint32_t* s = m_pool.data() + h.at;
  // New faces have the highest numbers, and the decoder adds them in rising order: the
  // place is nearly always the end of a block with room.
  if ((n == 0 || s[n - 1] < corner - corner % 3) && n < kRoom[h.word >> kClassShift]) {
    s[n] = corner;
    h.word += 1;
    SetListed(corner, true);
    return;
  }
  LinkInPlace(position, corner);
}

void IFXCornerAdjacency::LinkInPlace(uint32_t position, uint32_t corner) {
  const uint32_t first = corner - corner % 3;  // the face's first corner
  Head& h = m_heads.data()[position];
  const uint32_t n = h.word & kCountMask;
  const uint32_t* s = m_pool.data() + h.at;
  uint32_t i = n;
  while (i > 0 && s[i - 1] >= first + 3) --i;
  if (i > 0 && s[i - 1] >= first) return;  // the face is listed here already
  if (n == kRoom[h.word >> kClassShift]) Rehouse(position, ClassFor(n + 1));
  uint32_t* at = m_pool.data() + h.at;
  for (uint32_t j = n; j > i; --j) at[j] = at[j - 1];
  at[i] = corner;
  h.word += 1;
  SetListed(corner, true);
}

void IFXCornerAdjacency::AddFace(uint32_t face, const IFXAuthorFace& corners, unsigned first, unsigned end) {
  if (face >= m_faces) return;
  // A position a face holds twice is listed once, by the first corner holding it.
  const uint32_t a = corners[0], b = corners[1], c = corners[2];
  const uint32_t held = Positions();
  if (a >= held) IFXCHECKXTHROW(IFX_E_OUT_OF_RANGE);
  if (first == 0 && end > 0) Link(a, 3 * face);
  if (b >= held) IFXCHECKXTHROW(IFX_E_OUT_OF_RANGE);
  if (first <= 1 && end > 1 && b != a) Link(b, 3 * face + 1);
  if (c >= held) IFXCHECKXTHROW(IFX_E_OUT_OF_RANGE);
  if (end > 2 && c != a && c != b) Link(c, 3 * face + 2);
}

void IFXCornerAdjacency::Move(uint32_t from, uint32_t to, const uint32_t* corners, uint32_t count) {
  if (from >= Positions() || to >= Positions()) IFXCHECKXTHROW(IFX_E_OUT_OF_RANGE);
  Head& h = m_heads.data()[from];
  const uint32_t n = h.word & kCountMask;
  uint32_t* s = m_pool.data() + h.at;
  // The corners given are taken in turn, each where the list has it after the one before;
  // a corner the list does not have there ends the move. The list holds each corner once,
  // so those taken are found again, lowest first, as the list is closed up over them.
  uint32_t k = 0, low = n;
  for (uint32_t i = n; i-- > 0 && k < count;) {
    const bool goes = s[i] == corners[k];
    k += goes;
    low = goes ? i : low;
  }
  // Whether a corner goes follows the file: each step stores alike either way, so that it
  // costs no branch.
  uint32_t w = low, j = k;
  for (uint32_t i = low; i < n; ++i) {
    const uint32_t c = s[i];
    const bool goes = j != 0 && c == corners[j - 1];
    s[w] = c;
    w += !goes;
    j -= goes;
  }
  h.word -= k;
  // A list left empty gives its block back, a long one down to a quarter of its block a
  // smaller one; short lists keep theirs, as the split that loses faces gains new ones.
  const unsigned cls = h.word >> kClassShift, fits = ClassFor(n - k);
  if (fits == 0 ? cls != 0 : kRoom[cls] > 16 && fits + 2 <= cls) Rehouse(from, fits);
  if (k == 0) return;
  // The corners taken run in descending face order: where the faces of the list of `to`
  // are all below them (the new position's list is empty), they are its new end, each
  // still marked as listed.
  Head& t = m_heads.data()[to];
  const uint32_t m = t.word & kCountMask;
  if (m == 0 || m_pool.data()[t.at + m - 1] < corners[k - 1] - corners[k - 1] % 3) {
    if (m + k > kRoom[t.word >> kClassShift]) Rehouse(to, ClassFor(m + k));
    uint32_t* end = m_pool.data() + t.at + m;
    for (uint32_t i = 0; i < k; ++i) end[i] = corners[k - 1 - i];
    t.word += k;
    return;
  }
  for (uint32_t i = 0; i < k; ++i) SetListed(corners[i], false);
  for (uint32_t i = k; i-- > 0;) Link(to, corners[i]);
}

std::vector<uint32_t> IFXCornerAdjacency::Faces(uint32_t position) const {
  std::vector<uint32_t> out;
  if (position >= Positions()) return out;
  for (const uint32_t c : Corners(position)) out.push_back(c / 3);
  return out;
}
