// The CLOD decoder's progressive blocks: resolution updates with their new colours, texture
// coordinates, faces, face-corner changes and normals.
#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <vector>

#include "geometry/authormesh/cifxsets.h"
#include "geometry/clod/clod.h"
#include "geometry/clod/clodcommon.h"

namespace {

using clod::Fail;
using clod::IndexContext;

// Holds one reference to a set and lets it go at scope end (also when an exception passes).
class SetRef {
 public:
  SetRef() = default;
  explicit SetRef(IFXSetX* p) : m_p(p) {}
  ~SetRef() {
    if (m_p) m_p->Release();
  }
  SetRef(const SetRef&) = delete;
  SetRef& operator=(const SetRef&) = delete;
  IFXSetX*& Out() { return m_p; }  // for the adjacency's queries, which release what it held
  IFXSetX* operator->() const { return m_p; }
  bool Empty() const { return m_p == nullptr; }
  IFXSetX& operator*() const { return *m_p; }
  uint32_t Size() const {
    uint32_t n = 0;
    m_p->GetSizeX(n);
    return n;
  }
  uint32_t Member(uint32_t i) const {
    uint32_t v = 0;
    m_p->GetMemberX(i, v);  // throws for a member number out of range
    return v;
  }
  bool Has(uint32_t v) const {
    uint8_t found = 0;
    uint32_t index = 0;
    m_p->GetIndexX(v, found, index);
    return found != 0;
  }

 private:
  IFXSetX* m_p = nullptr;
};

SetRef* NewSet(SetRef& s) {
  s.Out() = IFXNewSetX();
  return &s;
}

// A magnitude as the format scales it: through double (the full unsigned value), then float.
inline float Magnitude(uint32_t m, float factor) { return float(double(m)) * factor; }

IFXVector4 Unpack(uint32_t c) {
  return IFXVector4(float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                    float(c >> 24) / 255.0f);
}

// The mean of the members' values, or zero for an empty set.
template <class Get>
IFXVector4 Mean(const SetRef& set, Get get) {
  IFXVector4 sum(0, 0, 0, 0);
  const uint32_t m = set.Size();
  for (uint32_t i = 0; i < m; ++i) sum.Add(get(set.Member(i)));
  if (m == 0) return sum;
  const float n = float(m);
  return IFXVector4(sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n);
}

// Four signed magnitudes (sign bits 0x01 to 0x08) plus a prediction.
IFXVector4 ReadDelta4(_IFXBitStreamX& bs, unsigned signContext, const unsigned magnitudeContexts[4], float factor,
                      const IFXVector4& prediction) {
  uint8_t sign = 0;
  bs.ReadCompressedU8X(signContext, sign);
  IFXVector4 v;
  for (unsigned k = 0; k < 4; ++k) {
    uint32_t m = 0;
    bs.ReadCompressedU32X(magnitudeContexts[k], m);
    v[k] = Magnitude(m, factor);
    if (sign & (1u << k)) v[k] = -v[k];
    v[k] += prediction[k];
  }
  return v;
}

// The corner (0, 1, 2) of a face holding a position, or 3.
inline unsigned CornerOf(const IFXAuthorFace& f, uint32_t position) {
  return f.VertexA() == position ? 0 : f.VertexB() == position ? 1 : f.VertexC() == position ? 2 : 3;
}

// The material a face's shading id names, or the fresh one (no colours, no texture layers)
// when the id names none: such a face carries no colour or texture indices.
IFXAuthorMaterial MaterialFor(IFXAuthorCLODMesh& mesh, uint32_t id) {
  IFXAuthorMaterial mat;
  IFXCHECKX(mesh.GetMaterial(id, &mat));
  mat.NumTexLayers = std::min<uint32_t>(mat.NumTexLayers, IFX_MAX_TEXUNITS);
  return mat;
}

IFXAuthorMaterial MaterialOfFace(IFXAuthorCLODMesh& mesh, uint32_t face) {
  uint32_t id = 0;
  IFXCHECKX(mesh.GetFaceMaterial(face, &id));
  return MaterialFor(mesh, id);
}

// a * b + c in 64 bits, saturating.
uint64_t MulAdd(uint64_t a, uint64_t b, uint64_t c) {
  if (b != 0 && a > (UINT64_MAX - c) / b) return UINT64_MAX;
  return a * b + c;
}

// Removes every member of `gone` from `from`, in one pass when both are ours.
void RemoveAll(IFXSetX& from, IFXSetX& gone) {
  CIFXSetX* f = dynamic_cast<CIFXSetX*>(&from);
  CIFXSetX* g = dynamic_cast<CIFXSetX*>(&gone);
  if (f && g) return f->EraseAll(*g);
  uint32_t n = 0;
  gone.GetSizeX(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t v = 0;
    gone.GetMemberX(i, v);
    from.RemoveX(v);
  }
}

// A new face as read: its corners and shading id, kept for the second pass over the new faces
// also when the face itself is dropped.
struct NewFace {
  IFXAuthorFace face;
  uint32_t id;
};

}  // namespace

IFXRESULT _IFXAuthorCLODDecoder::DecodeProgressiveBlock(const uint8_t* data, size_t bytes, unsigned char noCompression,
                                                        uint32_t start, uint32_t end) {
  if (!m_bInitialized) return IFX_E_NULL_POINTER;
  BeginBlock();
  if (start > end || end > m_decl.NumPositions) {
    m_why = "its resolutions run backwards or past the declared positions";
    return IFX_E_DECODE_FAILED;
  }
  return Guard([&]() -> IFXRESULT {
    SetStream(data, bytes, noCompression);
    if (!m_bAllocated) {
      // No base mesh came first: the mesh starts empty and grows with the updates.
      const IFXRESULT r = PrepareMesh(IFXAuthorMeshDesc());
      if (IFXFAILURE(r)) return r;
    }
    ProcessAuthorCLODProgressiveGeometryBlocksX(start, end);
    return IFX_OK;
  });
}

void _IFXAuthorCLODDecoder::CalculateFaceNormalX(uint32_t face, IFXVector3& normal) {
  IFXAuthorFace pf{};
  IFXCHECKX(m_pAuthorMesh->GetPositionFace(face, &pf));
  IFXVector3 a(0, 0, 0), b(0, 0, 0), c(0, 0, 0);
  IFXCHECKX(m_pAuthorMesh->GetPosition(pf.VertexA(), &a));
  IFXCHECKX(m_pAuthorMesh->GetPosition(pf.VertexB(), &b));
  IFXCHECKX(m_pAuthorMesh->GetPosition(pf.VertexC(), &c));
  IFXVector3 ab, ac;
  ab.Subtract(b, a);
  ac.Subtract(c, a);
  normal.CrossProduct(ab, ac);
  if (normal.IsApproximately(IFXVector3(0, 0, 0), 1e-7f))
    normal.Set(-20.0f, 0.0f, 0.0f);
  else
    normal.Normalize();
}

void _IFXAuthorCLODDecoder::ProcessAuthorCLODProgressiveGeometryBlocksX(uint32_t start, uint32_t end) {
  if (!m_pBitStream || !m_pAuthorMesh || !m_pAdjacency) Fail("the decoder has no mesh");
  _IFXBitStreamX& bs = *m_pBitStream;
  IFXAuthorCLODMesh& mesh = *m_pAuthorMesh;

  // Updates continue the mesh where it stands; a block out of order would record its
  // updates under steps other than the ones it names.
  if (mesh.GetResolution() != start) Fail("it does not continue where the mesh stands");
  if (start == end) return;
  {
    IFXAuthorMeshDesc want = *mesh.GetMaxMeshDesc();
    want.NumPositions = end;
    ReserveX(want);
    if (m_moveMarks.size() < end) {
      m_moveMarks.resize(end);
      m_stayMarks.resize(end);
    }
  }
  // The decoder steps the mesh one position at a time, below its minimum resolution too when
  // its base mesh has fewer positions; the minimum holds again once the block is decoded.
  mesh.SetMinResolution(0);
  uint32_t cur = mesh.SetResolution(start);
  const IFXAuthorMeshDesc& desc = *mesh.GetMeshDesc();  // live: the counts at resolution cur

  uint32_t lastDiffuse[3] = {}, lastSpecular[3] = {}, lastTex[3] = {};
  std::vector<IFXAuthorFaceUpdate2> records;
  std::vector<NewFace> newFaces;
  std::vector<IFXVector3> newNormals;
  std::vector<IFXAuthorFaceUpdate2> normalRecords;
  std::vector<IFXVector3> faceNormals, seeds, decoded;
  std::vector<float> closeness;
  std::vector<uint32_t> counters;

  // The faces around a position, each visit charged to the work budget.
  auto facesAround = [&](uint32_t position, SetRef& out) {
    m_pAdjacency->GetFaceSetX(position, out.Out());
    WorkX(out.Size());
  };
  // The colour and texture coordinate indices around a position, by attribute: 0 diffuse,
  // 1 specular, 2 + l texture layer l.
  auto attributeSet = [&](unsigned a, uint32_t position, SetRef& out) {
    {
      SetRef faces;
      facesAround(position, faces);
    }
    if (a == 0)
      m_pAdjacency->GetDiffuseColorSetX(position, out.Out());
    else if (a == 1)
      m_pAdjacency->GetSpecularColorSetX(position, out.Out());
    else
      m_pAdjacency->GetTexCoordSetX(a - 2, position, out.Out());
  };

  for (uint32_t r = start; r < end; ++r) {
    IFXAuthorVertexUpdate2 vu;
    IFXCHECKX(mesh.GetVertexUpdate(r, &vu));

    uint32_t split = 0;
    bs.ReadCompressedU32X(IndexContext(r), split);
    // The split position exists (the very first update of an empty mesh splits position 0).
    if (split >= cur && !(cur == 0 && split == 0)) Fail("an update splits a position the mesh does not have yet");

    SetRef faceSet, posSet;
    facesAround(split, faceSet);
    // The split, the three counts, the new position, and per face around the split its
    // place in the position set and its stay-or-move decision.
    WorkX(MulAdd(faceSet.Size(), 2, 8));
    m_pAdjacency->GetPositionSetX(*faceSet, posSet.Out());
    posSet->RemoveX(split);

    // New diffuse colours, specular colours and texture coordinates, predicted from the mean
    // of those already around the split position. Diffuse colours past the declared count
    // refuse the block; specular colours and texture coordinates past theirs are read and
    // dropped, and the update counts only those kept.
    static const unsigned kColorMagnitudes[4] = {0x3c, 0x3d, 0x3e, 0x3f};
    static const unsigned kTexMagnitudes[4] = {0x21, 0x22, 0x23, 0x24};
    auto newValues = [&](unsigned a) {
      uint16_t n = 0;
      bs.ReadCompressedU16X(a == 0 ? 0x63 : a == 1 ? 0x65 : 0x7b, n);
      const uint32_t base = a == 0 ? desc.NumDiffuseColors : a == 1 ? desc.NumSpecularColors : desc.NumTexCoords;
      uint32_t kept = n;
      if (a == 0) {
        if (uint64_t(base) + n > m_decl.NumDiffuseColors) Fail("new diffuse colours go past the declared count");
      } else {
        kept = Room(base, n, a == 1 ? m_decl.NumSpecularColors : m_decl.NumTexCoords,
                    a == 1 ? m_notes.specularDropped : m_notes.texCoordsDropped);
      }
      (a == 0 ? vu.NumNewDiffuseColors : a == 1 ? vu.NumNewSpecularColors : vu.NumNewTexCoords) = uint16_t(kept);
      if (n == 0) return;
      WorkX(uint64_t(n) * 5);  // a sign and four magnitudes each, the values dropped as well
      IFXVector4 prediction(0, 0, 0, 0);
      if (kept) {
        IFXAuthorMeshDesc want = *mesh.GetMaxMeshDesc();
        (a == 0 ? want.NumDiffuseColors : a == 1 ? want.NumSpecularColors : want.NumTexCoords) = base + kept;
        ReserveX(want);
        SetRef around;
        if (a == 2) {
          // Texture coordinates are predicted from layer 0 alone.
          attributeSet(2, split, around);
          prediction = Mean(around, [&](uint32_t i) {
            IFXVector4 t(0, 0, 0, 0);
            IFXCHECKX(mesh.GetTexCoord(i, &t));
            return t;
          });
        } else {
          attributeSet(a, split, around);
          prediction = Mean(around, [&](uint32_t i) {
            uint32_t c = 0;  // an index past the colours adds nothing but its share
            IFXCHECKX(a == 0 ? mesh.GetDiffuseColor(i, &c) : mesh.GetSpecularColor(i, &c));
            return Unpack(c);
          });
        }
      }
      for (uint32_t j = 0; j < n; ++j) {
        if (a == 2) {
          const IFXVector4 t = ReadDelta4(bs, 0x67, kTexMagnitudes, m_fTexCoordIQ, prediction);
          if (j < kept) IFXCHECKX(mesh.SetTexCoord(base + j, &t));
          continue;
        }
        const uint32_t packed =
            ReadDelta4(bs, a == 0 ? 0x64 : 0x66, kColorMagnitudes, a == 0 ? m_fDiffuseIQ : m_fSpecularIQ, prediction)
                .GetBGRA();
        if (j >= kept) continue;
        if (a == 0)
          IFXCHECKXTHROW(mesh.SetDiffuseColor(base + j, &packed));
        else
          IFXCHECKX(mesh.SetSpecularColor(base + j, &packed));
      }
    };
    newValues(0);
    newValues(1);
    newValues(2);

    // New faces. Those past the declared face count are read and dropped: the update counts
    // only those kept, and a dropped face joins no adjacency.
    uint32_t n = 0;
    bs.ReadCompressedU32X(1, n);
    // The update records its new faces in 16 bits; a count past them cannot be honoured.
    if (n > 0xFFFF) Fail("an update brings more than 65535 new faces");
    const uint32_t firstNew = desc.NumFaces;
    const uint32_t kept = Room(firstNew, n, m_decl.NumFaces, m_notes.facesDropped);
    vu.NumNewFaces = uint16_t(kept);
    WorkX(uint64_t(n) * 4);  // shading, orientation, type and third position, of dropped faces too
    if (kept) {
      IFXAuthorMeshDesc want = *mesh.GetMaxMeshDesc();
      want.NumFaces = firstNew + kept;
      ReserveX(want);
    }
    SetRef leftSet, rightSet;
    NewSet(leftSet);
    NewSet(rightSet);
    newFaces.clear();
    bool neighboursGrew = false;
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t F = firstNew + j;
      // The id is kept as read, also when it names no material: the face then carries no
      // colour or texture indices, and the conversion shows it with the last material.
      uint32_t id = 0;
      bs.ReadCompressedU32X(0x41, id);
      uint8_t orientation = 0, type = 0;
      bs.ReadCompressedU8X(2, orientation);
      bs.ReadCompressedU8X(3, type);
      uint32_t third = 0;
      if (type == 1) {
        uint32_t local = 0;
        bs.ReadCompressedU32X(4, local);
        // A member number after a global third position sorts the neighbours in again.
        if (neighboursGrew) WorkX(posSet.Size());
        neighboursGrew = false;
        third = posSet.Member(local);
      } else {
        bs.ReadCompressedU32X(IndexContext(cur), third);
        if (third >= cur) Fail("a new face names a position the mesh does not have yet");
        posSet->AddX(third);
        neighboursGrew = true;
      }
      IFXAuthorFace face{};
      if (orientation == 2) {
        rightSet->AddX(third);
        face.Set(cur, split, third);
      } else {
        // Orientation 1; any other value is taken with the same corners but joins no side.
        if (orientation == 1) leftSet->AddX(third);
        face.Set(split, cur, third);
      }
      newFaces.push_back({face, id});
      if (j < kept) {
        IFXCHECKX(mesh.SetFaceMaterial(F, id));
        IFXCHECKX(mesh.SetPositionFace(F, &face));
      }
    }

    // Stay or move, for every face around the split position. The positions of the faces
    // decided so far, other than the split, are marked with the update's stamp on their side.
    SetRef moveFaces;
    NewSet(moveFaces);
    const uint32_t stamp = ++m_stamp;
    auto marked = [&](const std::vector<uint32_t>& side, const IFXAuthorFace& pf) {
      for (unsigned k = 0; k < 3; ++k)
        if (pf[k] != split && pf[k] < side.size() && side[pf[k]] == stamp) return true;
      return false;
    };
    const uint32_t around = faceSet.Size();
    for (uint32_t i = 0; i < around; ++i) {
      const uint32_t f = faceSet.Member(i);
      IFXAuthorFace pf{};
      IFXCHECKX(mesh.GetPositionFace(f, &pf));
      unsigned p = 0;
      const unsigned sc = CornerOf(pf, split);
      if (sc < 3) {
        const uint32_t b = pf[(sc + 1) % 3], c = pf[(sc + 2) % 3];
        if (rightSet.Has(b))
          p = 1;
        else if (rightSet.Has(c))
          p = 2;
        else if (leftSet.Has(b))
          p = 2;
        else if (leftSet.Has(c))
          p = 1;
      }
      if (p == 0 && marked(m_moveMarks, pf)) p = 3;
      if (p == 0 && marked(m_stayMarks, pf)) p = 4;
      uint8_t decision = 0;
      bs.ReadCompressedU8X(15 + p, decision);
      std::vector<uint32_t>& side = decision == 1 ? m_moveMarks : m_stayMarks;
      if (decision == 1) moveFaces->AddX(f);
      for (unsigned k = 0; k < 3; ++k)
        if (pf[k] < side.size()) side[pf[k]] = stamp;
    }

    // The split position's colour and texture coordinate indices, asked once per update and
    // only when an index names a member: the faces around it do not change until the
    // adjacency follows the update below.
    SetRef splitSets[2 + IFX_MAX_TEXUNITS];
    auto splitSet = [&](unsigned a) -> SetRef& {
      if (splitSets[a].Empty()) attributeSet(a, split, splitSets[a]);
      return splitSets[a];
    };

    // Records of the moved faces: the corner at the split position goes to the new one, and
    // its colours and texture coordinates may change with it. An index is kept as read (the
    // conversion bounds it where it is used); a member number past its set refuses the block.
    records.clear();
    const uint32_t moved = moveFaces.Size();
    for (uint32_t i = 0; i < moved; ++i) {
      const uint32_t f = moveFaces.Member(i);
      IFXAuthorFace pf{};
      IFXCHECKX(mesh.GetPositionFace(f, &pf));
      const unsigned corner = CornerOf(pf, split);
      if (corner > 2) Fail("a face around a position does not hold it");  // the adjacency's own faces always do
      records.push_back({f, corner, IFXAUTHOR_FACEUPDATE_POSITION, cur, split});
      const IFXAuthorMaterial mat = MaterialOfFace(mesh, f);

      // flag, type, three index contexts; the attribute.
      auto change = [&](unsigned ctx, unsigned a, uint32_t newBase, uint32_t attribute, auto getFace) {
        WorkX(3);
        uint8_t flag = 0;
        bs.ReadCompressedU8X(ctx, flag);
        if (flag != 1) return;
        uint8_t type = 0;
        bs.ReadCompressedU8X(ctx + 1, type);
        uint32_t index = 0;
        bs.ReadCompressedU32X(type == 1 ? ctx + 2 : type == 2 ? ctx + 3 : ctx + 4, index);
        uint32_t value;
        if (type == 1)
          value = newBase + index;  // one of this update's new values, in 32-bit arithmetic
        else if (type == 2)
          value = splitSet(a).Member(index);
        else
          value = index;
        IFXAuthorFace old{};
        IFXCHECKX(getFace(old));
        records.push_back({f, corner, attribute, value, old[corner]});
      };
      if (mat.DiffuseColors)
        change(0x68, 0, desc.NumDiffuseColors, IFXAUTHOR_FACEUPDATE_DIFFUSE,
               [&](IFXAuthorFace& o) { return mesh.GetDiffuseFace(f, &o); });
      if (mat.SpecularColors)
        change(0x6d, 1, desc.NumSpecularColors, IFXAUTHOR_FACEUPDATE_SPECULAR,
               [&](IFXAuthorFace& o) { return mesh.GetSpecularFace(f, &o); });
      for (uint32_t l = 0; l < mat.NumTexLayers; ++l)
        change(0x72, 2 + l, desc.NumTexCoords, IFXAUTHOR_FACEUPDATE_TEXCOORD0 + l,
               [&](IFXAuthorFace& o) { return mesh.GetTexFace(l, f, &o); });
    }
    // The update counts its records in 16 bits.
    if (records.size() > 0xFFFF) Fail("an update changes more than 65535 face corners");
    ChargeX(*m_memory, records.size(), sizeof(IFXAuthorFaceUpdate2), clod::kMemoryShort);
    delete[] vu.FaceUpdates;
    vu.FaceUpdates = nullptr;
    vu.NumFaceUpdates = 0;
    if (!records.empty()) {
      vu.FaceUpdates = IFXNewArray<IFXAuthorFaceUpdate2>(records.size());
      if (!vu.FaceUpdates) throw std::bad_alloc();
      std::copy(records.begin(), records.end(), vu.FaceUpdates);
      vu.NumFaceUpdates = uint16_t(records.size());
    }
    IFXCHECKXTHROW(mesh.SetVertexUpdate(r, &vu));

    // Colour and texture coordinate indices of the new faces, by corner role: the corner at
    // the split position, the one at the new position, the third. Indices are kept as read;
    // a dropped face reads them as its shading says and keeps none.
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t F = firstNew + j;
      const IFXAuthorFace& pf = newFaces[j].face;
      unsigned nc = CornerOf(pf, cur), sc, tc;
      if (nc == 0) {
        sc = pf[1] == split ? 1 : 2;
      } else if (nc == 1) {
        sc = pf[0] == split ? 0 : 2;
      } else {
        nc = 2;
        sc = pf[1] == split ? 1 : 0;
      }
      tc = 3 - nc - sc;
      const uint32_t thirdPos = pf[tc];
      const IFXAuthorMaterial mat = MaterialFor(mesh, newFaces[j].id);
      const bool keep = j < kept;

      // flags context, type context, local and global index contexts; the attribute.
      auto corners = [&](unsigned flagsCtx, unsigned typeCtx, unsigned localCtx, unsigned indexCtx, unsigned a,
                         uint32_t* last, auto setFace) {
        WorkX(7);
        uint8_t flags = 0;
        bs.ReadCompressedU8X(flagsCtx, flags);
        SetRef thirdSet;
        auto one = [&](unsigned bit, uint32_t lastValue, bool third) {
          if (flags & bit) return lastValue;
          uint8_t type = 0;
          bs.ReadCompressedU8X(typeCtx, type);
          uint32_t v = 0;
          if (type == 2) {
            bs.ReadCompressedU32X(localCtx, v);
            if (!third) return splitSet(a).Member(v);
            if (thirdSet.Empty()) attributeSet(a, thirdPos, thirdSet);
            return thirdSet.Member(v);
          }
          bs.ReadCompressedU32X(indexCtx, v);
          return v;
        };
        const uint32_t s = one(0x01, last[0], false);
        const uint32_t nw = one(0x02, last[1], false);
        const uint32_t t = one(0x04, last[2], true);
        if (keep) {
          IFXAuthorFace face{};
          face[sc] = s;
          face[nc] = nw;
          face[tc] = t;
          IFXCHECKX(setFace(face));
        }
        last[0] = s;
        last[1] = nw;
        last[2] = t;
      };
      if (mat.DiffuseColors)
        corners(0x38, 0x37, 0x77, 0x78, 0, lastDiffuse,
                [&](const IFXAuthorFace& fc) { return mesh.SetDiffuseFace(F, &fc); });
      if (mat.SpecularColors)
        corners(0x38, 0x37, 0x77, 0x78, 1, lastSpecular,
                [&](const IFXAuthorFace& fc) { return mesh.SetSpecularFace(F, &fc); });
      for (uint32_t l = 0; l < mat.NumTexLayers; ++l)
        corners(0x27, 0x1d, 0x79, 0x7a, 2 + l, lastTex,
                [&](const IFXAuthorFace& fc) { return mesh.SetTexFace(l, F, &fc); });
    }

    // The adjacency follows: moved faces go from the split position to the new one, and the
    // new faces kept join their three positions.
    RemoveAll(*faceSet, *moveFaces);  // faceSet is the split position's own set
    for (uint32_t i = 0; i < moved; ++i) m_pAdjacency->AddX(cur, moveFaces.Member(i));
    for (uint32_t j = 0; j < kept; ++j) {
      const IFXAuthorFace& pf = newFaces[j].face;
      m_pAdjacency->AddX(pf.VertexA(), firstNew + j);
      m_pAdjacency->AddX(pf.VertexB(), firstNew + j);
      m_pAdjacency->AddX(pf.VertexC(), firstNew + j);
    }
    SetRef newFaceSet, newPosSet;
    facesAround(cur, newFaceSet);
    m_pAdjacency->GetPositionSetX(*newFaceSet, newPosSet.Out());

    // The new position.
    {
      IFXVector3 prediction(0, 0, 0);
      if (cur != 0) IFXCHECKX(mesh.GetPosition(split, &prediction));
      uint8_t sign = 0;
      bs.ReadCompressedU8X(0x14, sign);
      IFXVector3 v;
      for (unsigned k = 0; k < 3; ++k) {
        uint32_t mag = 0;
        bs.ReadCompressedU32X(0x15 + k, mag);
        v[k] = Magnitude(mag, m_fPositionIQ);
        if (sign & (1u << k)) v[k] = -v[k];
        v[k] += prediction[k];
      }
      IFXCHECKX(mesh.SetPosition(cur, &v));
      mesh.SetMaxResolution(cur + 1);
    }

    // Normals of every position around the new one. The normal array grows past the
    // declaration as the updates bring normals; a corner's normal index is kept as read (the
    // conversion bounds it where it is used).
    if (!m_bExcludeNormals) {
      const uint32_t oldFaces = desc.NumFaces, oldNormals = desc.NumNormals;
      mesh.SetResolution(cur + 1);
      newNormals.clear();
      normalRecords.clear();
      const uint32_t positions = newPosSet.Size();
      for (uint32_t pi = 0; pi < positions; ++pi) {
        const uint32_t p = newPosSet.Member(pi);
        SetRef faces;
        facesAround(p, faces);
        const uint32_t m = faces.Size();
        uint32_t k = 0;
        bs.ReadCompressedU32X(0x28, k);
        if (k > m) Fail("a position has more normals than faces around it");
        // The predictions compare every face normal with every seed, twice; then the k normals
        // and a local index per face.
        WorkX(MulAdd(uint64_t(k) * m, 2, MulAdd(k, 4, m)));

        faceNormals.clear();
        for (uint32_t i = 0; i < m; ++i) {
          IFXVector3 fn;
          CalculateFaceNormalX(faces.Member(i), fn);
          if (fn.XC() > -2.0f) faceNormals.push_back(fn);
        }
        const uint32_t v = uint32_t(faceNormals.size());

        // Seeds: the first face normal, then each time the one least like the seeds so far
        // (kept per face normal as its greatest dot product with a seed).
        seeds.clear();
        if (v) seeds.push_back(faceNormals[0]);
        closeness.assign(v, -2.0f);
        for (uint32_t i = 0; i < v && !seeds.empty(); ++i)
          closeness[i] = std::max(closeness[i], faceNormals[i].DotProduct(seeds.back()));
        while (seeds.size() < k) {
          if (!v) {
            seeds.push_back(IFXVector3(0, 0, 0));
            continue;
          }
          uint32_t chosen = 0;
          float least = closeness[0];
          for (uint32_t i = 1; i < v; ++i)
            if (closeness[i] < least) {
              least = closeness[i];
              chosen = i;
            }
          if (!(least < 1.0f)) chosen = 0;
          seeds.push_back(faceNormals[chosen]);
          for (uint32_t i = 0; i < v; ++i) {
            const float d = faceNormals[i].DotProduct(seeds.back());
            if (d > closeness[i]) closeness[i] = d;
          }
        }
        // Means: each face normal moves the seed nearest it towards itself.
        if (k) {
          counters.assign(seeds.size(), 0);
          for (uint32_t i = 0; i < v; ++i) {
            uint32_t best = 0;
            float bestDot = -2.0f;
            for (uint32_t j = 0; j < seeds.size(); ++j) {
              const float d = faceNormals[i].DotProduct(seeds[j]);
              if (d > bestDot) {
                bestDot = d;
                best = j;
              }
            }
            const float t = 1.0f / float(counters[best] + 1);
            IFXQuaternion q;
            q.Interpolate(t, IFXQuaternion(seeds[best]), IFXQuaternion(faceNormals[i]));
            seeds[best].Set(q[1], q[2], q[3]);
            ++counters[best];
          }
        }
        // The corrections, as rotations of the predictions.
        decoded.clear();
        for (uint32_t j = 0; j < k; ++j) {
          uint8_t sign = 0;
          bs.ReadCompressedU8X(0x29, sign);
          float c[3];
          for (unsigned a = 0; a < 3; ++a) {
            uint32_t mag = 0;
            bs.ReadCompressedU32X(0x2a + a, mag);
            c[a] = Magnitude(mag, m_fNormalIQ);
            if (sign & (2u << a)) c[a] = -c[a];
          }
          float s = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
          if (s > 1.0f) s = 1.0f;
          float w = sqrtf(1.0f - s);
          if (sign & 0x01) w = -w;
          IFXQuaternion out;
          out.Multiply(IFXQuaternion(seeds[j]), IFXQuaternion(w, c[0], c[1], c[2]));
          decoded.push_back(IFXVector3(out[1], out[2], out[3]));
        }
        // Which of them each face's corner at p takes; a local index may name the normals of
        // positions decoded after this one, or none at all.
        const uint32_t base = oldNormals + uint32_t(newNormals.size());
        for (uint32_t i = 0; i < m; ++i) {
          const uint32_t f = faces.Member(i);
          uint32_t local = 0;
          bs.ReadCompressedU32X(0x2d, local);
          const uint32_t index = base + local;  // 32-bit arithmetic, as stored
          IFXAuthorFace pf{}, nf{};
          IFXCHECKX(mesh.GetPositionFace(f, &pf));
          IFXCHECKX(mesh.GetNormalFace(f, &nf));
          const unsigned corner = CornerOf(pf, p);
          if (corner > 2) continue;  // not around p after all: nothing to give it
          if (f >= oldFaces) {
            nf[corner] = index;
            IFXCHECKX(mesh.SetNormalFace(f, &nf));
          } else {
            normalRecords.push_back({f, corner, IFXAUTHOR_FACEUPDATE_NORMAL, index, nf[corner]});
          }
        }
        newNormals.insert(newNormals.end(), decoded.begin(), decoded.end());
      }
      // The update counts its new normals and its records in 16 bits.
      if (newNormals.size() > 0xFFFF) Fail("an update brings more than 65535 new normals");
      if (vu.NumFaceUpdates + normalRecords.size() > 0xFFFF) Fail("an update changes more than 65535 face corners");
      vu.NumNewNormals = uint16_t(newNormals.size());
      if (!normalRecords.empty()) {
        ChargeX(*m_memory, normalRecords.size(), sizeof(IFXAuthorFaceUpdate2), clod::kMemoryShort);
        const size_t total = vu.NumFaceUpdates + normalRecords.size();
        IFXAuthorFaceUpdate2* all = IFXNewArray<IFXAuthorFaceUpdate2>(total);
        if (!all) throw std::bad_alloc();
        std::copy(vu.FaceUpdates, vu.FaceUpdates + vu.NumFaceUpdates, all);
        std::copy(normalRecords.begin(), normalRecords.end(), all + vu.NumFaceUpdates);
        delete[] vu.FaceUpdates;
        vu.FaceUpdates = all;
        vu.NumFaceUpdates = uint16_t(total);
      }
      if (!newNormals.empty()) {
        IFXAuthorMeshDesc want = *mesh.GetMaxMeshDesc();
        want.NumNormals = oldNormals + uint32_t(newNormals.size());
        ReserveX(want);
      }
      for (size_t i = newNormals.size(); i-- > 0;) IFXCHECKX(mesh.SetNormal(oldNormals + uint32_t(i), &newNormals[i]));
      mesh.SetResolution(cur);
    }

    IFXCHECKXTHROW(mesh.SetVertexUpdate(cur, &vu));
    ++cur;
    mesh.SetResolution(cur);
    // What the update kept pays for work to come, so that a mesh's work follows what it holds
    // however densely its block codes it; a position split again and again keeps next to
    // nothing and is soon stopped.
    m_work->Grant(MulAdd(uint64_t(1) + vu.NumNewFaces + vu.NumNewNormals + vu.NumNewDiffuseColors +
                             vu.NumNewSpecularColors + vu.NumNewTexCoords,
                         ImportLimits().meshWorkPerKeptItem, 0));
  }
  mesh.SetMinResolution(m_decl.MinResolution);
}
