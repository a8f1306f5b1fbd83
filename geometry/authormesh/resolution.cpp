// Vertex updates and the resolution of the author mesh.
#include <algorithm>
#include <cstring>
#include <new>

#include "geometry/authormesh/cifxauthormesh.h"

IFXRESULT IFXAuthorVertexUpdate2::Assign(const IFXAuthorVertexUpdate2& other) {
  if (this == &other) return IFX_OK;
  NumNewFaces = other.NumNewFaces;
  NumNewNormals = other.NumNewNormals;
  NumNewDiffuseColors = other.NumNewDiffuseColors;
  NumNewSpecularColors = other.NumNewSpecularColors;
  NumNewTexCoords = other.NumNewTexCoords;
  delete[] FaceUpdates;
  FaceUpdates = nullptr;
  NumFaceUpdates = 0;
  if (other.NumFaceUpdates == 0 || !other.FaceUpdates) return IFX_OK;
  FaceUpdates = IFXNewArray<IFXAuthorFaceUpdate2>(other.NumFaceUpdates);
  if (!FaceUpdates) return IFX_E_OUT_OF_MEMORY;
  NumFaceUpdates = other.NumFaceUpdates;
  std::memcpy(static_cast<void*>(FaceUpdates), other.FaceUpdates, sizeof(IFXAuthorFaceUpdate2) * NumFaceUpdates);
  return IFX_OK;
}

void IFXAuthorVertexUpdate2::CopyTo(IFXAuthorVertexUpdate2* target) {
  if (!target || target == this) return;
  target->NumNewFaces = NumNewFaces;
  target->NumNewNormals = NumNewNormals;
  target->NumNewDiffuseColors = NumNewDiffuseColors;
  target->NumNewSpecularColors = NumNewSpecularColors;
  target->NumNewTexCoords = NumNewTexCoords;
  target->NumFaceUpdates = NumFaceUpdates;
  delete[] target->FaceUpdates;
  target->FaceUpdates = FaceUpdates;
  FaceUpdates = nullptr;
  NumFaceUpdates = 0;
}

namespace {

// Unsigned values in 7-bit groups, low first; a set top bit says another follows.
uint8_t* PutVarint(uint8_t* out, uint32_t v) {
  while (v >= 0x80) {
    *out++ = uint8_t(v | 0x80);
    v >>= 7;
  }
  *out++ = uint8_t(v);
  return out;
}

uint32_t GetVarint(const uint8_t*& p) {
  uint32_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    const uint8_t b = *p++;
    v |= uint32_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
}

// A difference of two values, modulo 2^32, with small ones of either sign small.
uint32_t Zigzag(uint32_t d) { return (d << 1) ^ (0u - (d >> 31)); }
uint32_t Unzigzag(uint32_t z) { return (z >> 1) ^ (0u - (z & 1)); }

// The byte of a corner and attribute that name a face array; any other pair is kept as it
// is, after kEscape.
constexpr uint8_t kEscape = 0xFF;

// The values of a step's records, each from the last (incr and decr), from the step for the
// first.
void Pack(const IFXAuthorFaceUpdate2* records, uint32_t n, uint32_t& incr, uint32_t& decr, std::vector<uint8_t>& out) {
  const size_t at = out.size();
  out.resize(at + size_t(n) * (3 + 3 * 5));
  uint8_t* p = out.data() + at;
  for (uint32_t i = 0; i < n; ++i) {
    const IFXAuthorFaceUpdate2& r = records[i];
    if (r.Corner < 3 && r.Attribute >= IFXAUTHOR_FACEUPDATE_POSITION &&
        r.Attribute < IFXAUTHOR_FACEUPDATE_TEXCOORD0 + IFX_MAX_TEXUNITS) {
      *p++ = uint8_t(r.Attribute << 2 | r.Corner);
    } else {
      *p++ = kEscape;
      *p++ = r.Corner;
      *p++ = r.Attribute;
    }
    p = PutVarint(p, r.FaceIndex);
    p = PutVarint(p, Zigzag(r.IncrValue - incr));
    p = PutVarint(p, Zigzag(r.DecrValue - decr));
    incr = r.IncrValue;
    decr = r.DecrValue;
  }
  out.resize(size_t(p - out.data()));
}

void Unpack(uint32_t step, const uint8_t* p, uint32_t n, IFXAuthorFaceUpdate2* out) {
  uint32_t incr = step, decr = step;
  for (uint32_t i = 0; i < n; ++i) {
    IFXAuthorFaceUpdate2& r = out[i];
    const uint8_t kind = *p++;
    if (kind != kEscape) {
      r.Corner = kind & 3;
      r.Attribute = kind >> 2;
    } else {
      r.Corner = *p++;
      r.Attribute = *p++;
    }
    r.FaceIndex = GetVarint(p);
    r.IncrValue = incr += Unzigzag(GetVarint(p));
    r.DecrValue = decr += Unzigzag(GetVarint(p));
  }
}

}  // namespace

void CIFXVertexUpdates::Make(uint32_t steps) {
  Free();
  m_counts.reserve(steps);  // exactly what the mesh is charged for
  m_counts.resize(steps);
  m_exists = true;
}

void CIFXVertexUpdates::Free() {
  m_exists = false;
  IFXPagedVector<Counts>().swap(m_counts);
  IFXPagedVector<uint32_t>().swap(m_start);
  IFXPagedVector<uint8_t>().swap(m_pool);
  std::vector<IFXAuthorFaceUpdate2>().swap(m_unpacked);
  std::vector<uint8_t>().swap(m_packed);
  std::vector<IFXAuthorFaceUpdate2>().swap(m_pending);
  m_pendingStep = kNone;
  m_top = 0;
  m_faceUpdates = 0;
}

void CIFXVertexUpdates::Resize(uint32_t steps) {
  if (m_pendingStep != kNone && m_pendingStep >= steps) {
    m_pending.clear();
    m_pendingStep = kNone;
  }
  if (steps < m_top) {
    for (uint32_t q = steps; q < m_counts.size(); ++q) m_faceUpdates -= m_counts[q].faceUpdates;
    m_pool.resize(m_start[steps]);
    m_start.resize(steps);
    m_top = steps;
  }
  if (steps > m_counts.capacity()) {
    IFXPagedVector<Counts> fresh;
    fresh.reserve(steps);
    fresh.assign(m_counts.begin(), m_counts.end());
    m_counts.swap(fresh);
  }
  m_counts.resize(steps);
  m_counts.shrink_to_fit();
}

const IFXAuthorFaceUpdate2* CIFXVertexUpdates::FaceUpdates(uint32_t step) const {
  if (step == m_pendingStep) return m_pending.data();
  const uint32_t n = m_counts[step].faceUpdates;
  if (m_unpacked.size() < n) m_unpacked.resize(n);
  Unpack(step, m_pool.data() + Start(step), n, m_unpacked.data());
  return m_unpacked.data();
}

void CIFXVertexUpdates::Seal() {
  if (m_pendingStep == kNone) return;
  const uint32_t step = m_pendingStep;
  // A step passed for good lets its face updates go. A top step without face updates needs
  // no place in the pool, since the steps from m_top on hold none: the decoder's, when
  // nothing replays them, never take one.
  if (!m_keepsPassed && !m_pending.empty()) {
    m_faceUpdates -= m_pending.size();
    m_counts[step].faceUpdates = 0;
    m_pending.clear();
  }
  if (!m_pending.empty()) {
    // Made in this order, so that a short memory changes nothing.
    m_packed.clear();
    uint32_t incr = step, decr = step;
    Pack(m_pending.data(), uint32_t(m_pending.size()), incr, decr, m_packed);
    const size_t need = m_pool.size() + m_packed.size();
    if (need > UINT32_MAX) throw std::bad_alloc();
    if (need > m_pool.capacity()) m_pool.reserve(std::max(need, m_pool.capacity() * 2));
    if (step >= m_start.capacity()) m_start.reserve(std::max<size_t>(size_t(step) + 1, m_start.capacity() * 2));
    m_start.resize(size_t(step) + 1, uint32_t(m_pool.size()));
    m_top = step + 1;
    m_pool.insert(m_pool.end(), m_packed.begin(), m_packed.end());
    m_pending.clear();
  }
  m_pendingStep = kNone;
}

void CIFXVertexUpdates::SetCounts(Counts& c, const IFXAuthorVertexUpdate2& u, uint32_t faceUpdates) {
  m_faceUpdates = m_faceUpdates - c.faceUpdates + faceUpdates;
  c.faces = u.NumNewFaces;
  c.normals = u.NumNewNormals;
  c.diffuseColors = u.NumNewDiffuseColors;
  c.specularColors = u.NumNewSpecularColors;
  c.texCoords = u.NumNewTexCoords;
  c.faceUpdates = uint16_t(faceUpdates);
}

void CIFXVertexUpdates::Store(uint32_t step, const IFXAuthorVertexUpdate2& u, uint32_t keep,
                              const IFXAuthorFaceUpdate2* records, uint32_t n) {
  Counts& c = m_counts[step];
  if (keep > c.faceUpdates) keep = c.faceUpdates;
  if (step != m_pendingStep) {
    Seal();
    if (step >= m_top) {
      // The steps from m_top on begin where the pool ends: none holds face updates yet. The new
      // top step stays unpacked while the decoder adds to it and replays it; it takes its place
      // in the pool when another is written.
      m_pendingStep = step;
      keep = 0;
    }
  }
  if (step == m_pendingStep) {
    m_pending.resize(keep);
    m_pending.insert(m_pending.end(), records, records + n);
    SetCounts(c, u, keep + n);
    return;
  }
  // The step is packed anew: the values of its records follow from one to the next.
  m_packed.clear();
  uint32_t incr = step, decr = step;
  if (keep) Pack(FaceUpdates(step), keep, incr, decr, m_packed);
  Pack(records, n, incr, decr, m_packed);
  const uint32_t begin = Start(step), end = End(step);
  const uint32_t was = end - begin, now = uint32_t(m_packed.size());
  if (now > was && m_pool.size() + (now - was) > UINT32_MAX) throw std::bad_alloc();
  if (now > was)
    m_pool.insert(m_pool.begin() + end, now - was, 0);
  else if (now < was)
    m_pool.erase(m_pool.begin() + begin + now, m_pool.begin() + end);
  if (now != was)
    for (uint32_t q = step + 1; q < m_top; ++q) m_start[q] = m_start[q] + now - was;  // wraps back for a shrink
  if (now) std::memcpy(m_pool.data() + begin, m_packed.data(), now);
  SetCounts(c, u, keep + n);
}

IFXRESULT CIFXVertexUpdates::Get(uint32_t step, IFXAuthorVertexUpdate2& out) const {
  const Counts& c = m_counts[step];
  out.NumNewFaces = c.faces;
  out.NumNewNormals = c.normals;
  out.NumNewDiffuseColors = c.diffuseColors;
  out.NumNewSpecularColors = c.specularColors;
  out.NumNewTexCoords = c.texCoords;
  delete[] out.FaceUpdates;
  out.FaceUpdates = nullptr;
  out.NumFaceUpdates = 0;
  if (c.faceUpdates == 0) return IFX_OK;
  out.FaceUpdates = IFXNewArray<IFXAuthorFaceUpdate2>(c.faceUpdates);
  if (!out.FaceUpdates) return IFX_E_OUT_OF_MEMORY;
  out.NumFaceUpdates = c.faceUpdates;
  std::memcpy(static_cast<void*>(out.FaceUpdates), FaceUpdates(step), sizeof(IFXAuthorFaceUpdate2) * c.faceUpdates);
  return IFX_OK;
}

bool CIFXAuthorMesh::MakeUpdates(uint32_t steps) {
  try {
    m_updates.Make(steps);
  } catch (const std::bad_alloc&) {
    m_updates.Free();
    return false;
  }
  return true;
}

// The caller's records go into the mesh's own store; the array itself is freed.
IFXRESULT CIFXAuthorMesh::SetUpdates(IFXAuthorVertexUpdate2* pUpdates) {
  IFXAutoPtr<IFXAuthorVertexUpdate2> given;
  given = pUpdates;
  m_updateRecords = nullptr;
  try {
    if (!pUpdates) {
      m_updates.Free();
      return IFX_OK;
    }
    // The caller's array covers the maximum position count.
    m_updates.Make(m_maxDesc.NumPositions);
    for (uint32_t r = 0; r < m_maxDesc.NumPositions; ++r)
      m_updates.Store(r, pUpdates[r], 0, pUpdates[r].FaceUpdates, pUpdates[r].FaceUpdates ? pUpdates[r].NumFaceUpdates : 0);
  } catch (const std::bad_alloc&) {
    m_updates.Free();
    return IFX_E_OUT_OF_MEMORY;
  }
  return IFX_OK;
}

// The updates as an array of records, made anew at each call from the store: what the
// caller changes in it does not reach the mesh.
IFXRESULT CIFXAuthorMesh::GetUpdates(IFXAuthorVertexUpdate2** pp) {
  if (!Locked()) return IFX_E_MESH_NOT_LOCKED;
  if (!pp) return IFX_E_NULL_POINTER;
  m_updateRecords = nullptr;
  *pp = nullptr;
  if (!m_updates.Exists()) return IFX_OK;
  m_updateRecords = IFXNewArray<IFXAuthorVertexUpdate2>(m_updates.Steps());
  if (!m_updateRecords && m_updates.Steps()) return IFX_E_OUT_OF_MEMORY;
  for (uint32_t r = 0; r < m_updates.Steps(); ++r) {
    const IFXRESULT got = m_updates.Get(r, m_updateRecords[r]);
    if (IFXFAILURE(got)) return got;
  }
  *pp = m_updateRecords;
  return IFX_OK;
}

IFXRESULT CIFXAuthorMesh::GetVertexUpdate(uint32_t r, IFXAuthorVertexUpdate2* p) {
  if (!p) return IFX_E_NULL_POINTER;
  if (r >= m_maxDesc.NumPositions || !m_updates.Has(r)) return IFX_E_OUT_OF_RANGE;
  return m_updates.Get(r, *p);
}

IFXRESULT CIFXAuthorMesh::SetVertexUpdate(uint32_t r, const IFXAuthorVertexUpdate2* p) {
  if (!p) return IFX_E_NULL_POINTER;
  return StoreVertexUpdate(r, *p, 0, p->FaceUpdates, p->FaceUpdates ? p->NumFaceUpdates : 0);
}

IFXRESULT CIFXAuthorMesh::StoreVertexUpdate(uint32_t step, const IFXAuthorVertexUpdate2& u, uint32_t keep,
                                            const IFXAuthorFaceUpdate2* records, uint32_t n) {
  if (step >= m_maxDesc.NumPositions || !m_updates.Has(step)) return IFX_E_OUT_OF_RANGE;
  // A step counts its face updates in 16 bits.
  if (std::min<uint32_t>(keep, m_updates.CountsOf(step).faceUpdates) + uint64_t(n) > 0xFFFF) return IFX_E_OUT_OF_RANGE;
  try {
    m_updates.Store(step, u, keep, records, n);
  } catch (const std::bad_alloc&) {
    return IFX_E_OUT_OF_MEMORY;
  }
  return IFX_OK;
}

uint32_t CIFXAuthorMesh::SetMaxResolution(uint32_t r) { return m_maxResolution = r; }

uint32_t CIFXAuthorMesh::SetMinResolution(uint32_t r) {
  if (r < 3) r = 0;  // fewer than three positions make no face
  if (r > m_maxResolution) r = m_maxResolution;
  return m_minResolution = r;
}

uint32_t CIFXAuthorMesh::SetFinalMaxResolution(uint32_t r) { return m_finalMaxResolution = r; }

IFXMeshArray<IFXAuthorFace>* CIFXAuthorMesh::FaceArray(uint32_t attribute) {
  switch (attribute) {
    case IFXAUTHOR_FACEUPDATE_POSITION: return &m_positionFaces;
    case IFXAUTHOR_FACEUPDATE_NORMAL: return &m_normalFaces;
    case IFXAUTHOR_FACEUPDATE_DIFFUSE: return &m_diffuseFaces;
    case IFXAUTHOR_FACEUPDATE_SPECULAR: return &m_specularFaces;
    default:
      if (attribute >= IFXAUTHOR_FACEUPDATE_TEXCOORD0 && attribute < IFXAUTHOR_FACEUPDATE_TEXCOORD0 + IFX_MAX_TEXUNITS)
        return &m_texFaces[attribute - IFXAUTHOR_FACEUPDATE_TEXCOORD0];
      return nullptr;
  }
}

namespace {

// Counts of the current descriptor never wrap, whatever the updates say.
void AddCount(uint32_t& c, uint16_t d) { c = (c > UINT32_MAX - d) ? UINT32_MAX : c + d; }
void SubCount(uint32_t& c, uint16_t d) { c = (c < d) ? 0 : c - d; }

// The descriptor crosses a step: up takes its counts in, down gives them back.
void CrossCounts(IFXAuthorMeshDesc& d, const CIFXVertexUpdates::Counts& u, bool up) {
  void (*const by)(uint32_t&, uint16_t) = up ? AddCount : SubCount;
  by(d.NumFaces, u.faces);
  by(d.NumNormals, u.normals);
  by(d.NumDiffuseColors, u.diffuseColors);
  by(d.NumSpecularColors, u.specularColors);
  by(d.NumTexCoords, u.texCoords);
}

}  // namespace

uint32_t CIFXAuthorMesh::SetResolution(uint32_t r) {
  if (r < m_minResolution) r = m_minResolution;
  if (r > m_maxResolution) r = m_maxResolution;
  if (Locked() || !m_updates.Exists()) return m_curDesc.NumPositions;

  // Every face update of a step is applied last to first, whichever way the step is crossed.
  // A face update that names no face, corner or array the mesh holds is passed over.
  auto apply = [this](uint32_t step, bool rising) {
    const IFXAuthorFaceUpdate2* updates = m_updates.FaceUpdates(step);
    for (uint32_t k = m_updates.CountsOf(step).faceUpdates; k-- > 0;) {
      const IFXAuthorFaceUpdate2& fu = updates[k];
      IFXMeshArray<IFXAuthorFace>* a = FaceArray(fu.Attribute);
      if (!a || fu.Corner >= 3 || fu.FaceIndex >= m_maxDesc.NumFaces || !a->Has(fu.FaceIndex)) continue;
      a->Get()[fu.FaceIndex][fu.Corner] = rising ? fu.IncrValue : fu.DecrValue;
    }
  };

  IFXAuthorMeshDesc& d = m_curDesc;
  while (r > d.NumPositions) {
    uint32_t p = d.NumPositions;
    if (!m_updates.Has(p)) break;  // no record for this step: the mesh stops below it
    d.NumPositions = p + 1;
    CrossCounts(d, m_updates.CountsOf(p), true);
    apply(p, true);
  }
  while (r < d.NumPositions) {
    uint32_t p = --d.NumPositions;
    if (!m_updates.Has(p)) continue;
    CrossCounts(d, m_updates.CountsOf(p), false);
    apply(p, false);
  }
  return d.NumPositions;
}
