// The CLOD decoder's progressive blocks: resolution updates with their new colours, texture
// coordinates, faces, face-corner changes and normals.
#include <algorithm>
#include <bit>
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

// A value joins a scratch set, which only a short memory can stop.
void Add(IFXIndexSet& set, uint32_t value) {
  if (IFXFAILURE(set.Insert(value))) throw std::bad_alloc();
}

// A magnitude as the format scales it: through double (the full unsigned value), then float.
inline float Magnitude(uint32_t m, float factor) { return float(double(m)) * factor; }

IFXVector4 Unpack(uint32_t c) {
  return IFXVector4(float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                    float(c >> 24) / 255.0f);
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

// The unit normal of the face over corners a, b, c, or (-20, 0, 0) for a degenerate one.
inline void FaceNormalOf(const IFXVector3& a, const IFXVector3& b, const IFXVector3& c, IFXVector3& normal) {
  IFXVector3 ab, ac;
  ab.Subtract(b, a);
  ac.Subtract(c, a);
  normal.CrossProduct(ab, ac);
  if (normal.IsApproximately(IFXVector3(0, 0, 0), 1e-7f))
    normal.Set(-20.0f, 0.0f, 0.0f);
  else
    normal.Normalize();
}

// A mesh array as the normal step reads it: the elements and how many of them the mesh holds.
template <class T>
struct MeshView {
  T* data = nullptr;
  uint32_t size = 0;
  bool Has(uint32_t i) const { return i < size; }
};

// The corner (0, 1, 2) of a face holding a position, or 3; the first such corner when it
// holds it twice. Selected without a branch: which corner it is follows the mesh, not a
// pattern the predictor learns.
inline unsigned CornerOf(const IFXAuthorFace& f, uint32_t position) {
  const unsigned holds = unsigned(f.VertexA() == position) | unsigned(f.VertexB() == position) << 1 |
                         unsigned(f.VertexC() == position) << 2 | 8u;
  return unsigned(std::countr_zero(holds));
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

// A new face as read: its corners and shading id, kept for the second pass over the new faces
// also when the face itself is dropped.
struct NewFace {
  IFXAuthorFace face;
  uint32_t id;
};

// The colour and texture coordinate attributes by number: diffuse, specular, then one per
// texture layer (kTexCoord + layer).
constexpr unsigned kDiffuse = 0, kSpecular = 1, kTexCoord = 2;

// The values of an attribute that a mesh holds.
uint32_t CountOf(const IFXAuthorMeshDesc& d, unsigned a) {
  return a == kDiffuse ? d.NumDiffuseColors : a == kSpecular ? d.NumSpecularColors : d.NumTexCoords;
}

// One value of an attribute (a colour unpacked); texture coordinates are those of layer 0.
IFXVector4 ValueOf(IFXAuthorCLODMesh& mesh, unsigned a, uint32_t index) {
  if (a >= kTexCoord) {
    IFXVector4 t(0, 0, 0, 0);
    IFXCHECKX(mesh.GetTexCoord(index, &t));
    return t;
  }
  uint32_t c = 0;  // an index past the colours adds nothing but its share
  IFXCHECKX(a == kDiffuse ? mesh.GetDiffuseColor(index, &c) : mesh.GetSpecularColor(index, &c));
  return Unpack(c);
}

// The mean of the values a set names, or zero for an empty set.
IFXVector4 Mean(IFXAuthorCLODMesh& mesh, unsigned a, IFXIndexSet& set) {
  IFXVector4 sum(0, 0, 0, 0);
  const uint32_t m = set.Size();
  for (uint32_t i = 0; i < m; ++i) sum.Add(ValueOf(mesh, a, set.Member(i)));
  if (m == 0) return sum;
  const float n = float(m);
  return IFXVector4(sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n);
}

// A face's index face of an attribute.
IFXRESULT GetIndexFace(IFXAuthorCLODMesh& mesh, unsigned a, uint32_t face, IFXAuthorFace& out) {
  if (a == kDiffuse) return mesh.GetDiffuseFace(face, &out);
  if (a == kSpecular) return mesh.GetSpecularFace(face, &out);
  return mesh.GetTexFace(a - kTexCoord, face, &out);
}

IFXRESULT SetIndexFace(IFXAuthorCLODMesh& mesh, unsigned a, uint32_t face, const IFXAuthorFace& in) {
  if (a == kDiffuse) return mesh.SetDiffuseFace(face, &in);
  if (a == kSpecular) return mesh.SetSpecularFace(face, &in);
  return mesh.SetTexFace(a - kTexCoord, face, &in);
}

// Where a new face's colour or texture index of one corner is coded: the flags saying which
// corners repeat the last face's index, the index type, a member number of a position's set,
// the index itself. Diffuse and specular colours share theirs; texture layers share theirs.
struct CornerContexts {
  unsigned flags, type, local, index;
};
constexpr CornerContexts kColourCorners{0x38, 0x37, 0x77, 0x78};
constexpr CornerContexts kTexCorners{0x27, 0x1d, 0x79, 0x7a};

// The corners of a new face by role: at the split position, at the new one, the third.
struct CornerRoles {
  unsigned split, fresh, third;
};

CornerRoles RolesOf(const IFXAuthorFace& pf, uint32_t cur, uint32_t split) {
  CornerRoles c;
  c.fresh = CornerOf(pf, cur);
  if (c.fresh == 0) {
    c.split = pf[1] == split ? 1 : 2;
  } else if (c.fresh == 1) {
    c.split = pf[0] == split ? 0 : 2;
  } else {
    c.fresh = 2;
    c.split = pf[1] == split ? 1 : 0;
  }
  c.third = 3 - c.fresh - c.split;
  return c;
}

// A new face's third corner, and whether its attribute's set is made (once a member number
// asks for it).
struct ThirdCorner {
  uint32_t position;
  bool made;
};

}  // namespace

// The progressive blocks' decode. What a block keeps from one update to the next (the
// resolution, the last corner indices of new faces) and what the update under way holds (its
// record, the split position, the sets around it) are plain members; each step of an update
// is one function, and Update calls them in the order the block codes them. The decoder keeps
// one for all its blocks: the sets are flat scratch arrays emptied for each update and never
// made anew, so that an update allocates nothing but the record the mesh keeps, and the
// scratch arrays only while they grow.
class _IFXAuthorCLODDecoder::ProgressiveBlock {
 public:
  explicit ProgressiveBlock(_IFXAuthorCLODDecoder& decoder)
      : m_dec(decoder), m_mesh(*decoder.m_pAuthorMesh), m_adj(decoder.m_adjacency), m_reader(decoder.m_reader),
        m_desc(*m_mesh.GetMeshDesc()) {}

  // A block over the decoder's stream begins; the mesh stands at resolution `cur`, its arrays
  // reserved for the block's positions. Nothing of the last block carries over.
  void Begin(uint32_t cur) {
    m_bs = m_dec.m_pBitStream;
    m_cur = cur;
    for (uint32_t* last : {m_lastDiffuse, m_lastSpecular, m_lastTex}) std::fill(last, last + 3, 0u);
    m_vu = IFXAuthorVertexUpdate2();
    m_thirdsLater.clear();  // a failed block may leave some, of faces the mesh may not hold now
    for (bool& made : m_splitSetMade) made = false;
    m_attributes = false;
    for (uint32_t id = 0, n = m_mesh.GetMaxMeshDesc()->NumMaterials; id < n && !m_attributes; ++id) {
      const IFXAuthorMaterial mat = MaterialFor(m_mesh, id);
      m_attributes = mat.DiffuseColors || mat.SpecularColors || mat.NumTexLayers;
    }
  }

  // Decodes the update of step r: it splits a position into two.
  void Update(uint32_t r) {
    Split(r);
    NewValues(kDiffuse);
    NewValues(kSpecular);
    NewValues(kTexCoord);
    SplitFaces();
    NewFaces();
    StayOrMove();
    MovedFaces();
    RecordFaceUpdates(r);
    NewFaceIndices();
    FollowAdjacency();
    NewPosition();
    if (!m_dec.m_bExcludeNormals) Normals();
    Finish();
  }

  // Lists the third corners of the last update's new faces, where FollowAdjacency left them
  // for later: before anything reads the lists, and at the end of a block.
  void LinkThirds();

 private:
  void Split(uint32_t r);
  void SplitFaces();
  void NewValues(unsigned a);
  IFXVector4 Prediction(unsigned a);
  void NewFaces();
  void ReadNewFace(uint32_t j);
  void StayOrMove();
  unsigned MovePrediction(const IFXAuthorFace& pf, uint32_t stamp);
  void MovedFaces();
  void Change(uint32_t face, unsigned corner, unsigned a);
  void RecordFaceUpdates(uint32_t r);
  void StoreUpdate(uint32_t step);
  void Store(uint32_t step, uint32_t keep, const IFXAuthorFaceUpdate2* fresh, uint32_t n);
  void NewFaceIndices();
  void CornerIndices(uint32_t face, unsigned a, const CornerContexts& ctx, uint32_t last[3], const CornerRoles& roles,
                     uint32_t thirdPosition, bool keep);
  uint32_t CornerIndex(unsigned a, const CornerContexts& ctx, ThirdCorner* third);
  void FollowAdjacency();
  void NewPosition();
  void Normals();
  bool GatherNormalFaces();
  void NormalsAt(uint32_t p, uint32_t i, bool gathered);
  void FaceNormals(uint32_t m);
  void Seeds(uint32_t k);
  void Means();
  void DecodeNormals(uint32_t k);
  template <class EachFace>
  void AssignNormals(uint32_t m, uint32_t p, uint32_t base, EachFace&& each);
  void RecordNormals();
  void StoreNormals();
  void Finish();

  // How many faces are around a position, each visit charged to the work budget; throws
  // IFXException for a position past the mesh.
  uint32_t FacesAround(uint32_t position) {
    if (position >= m_adj.Positions()) IFXCHECKXTHROW(IFX_E_OUT_OF_RANGE);
    const uint32_t n = m_adj.Count(position);
    WorkX(n);
    return n;
  }
  // The positions of the faces around a position into `out`, emptied first, but `except`.
  static constexpr uint32_t kNoPosition = 0xFFFFFFFF;
  void PositionsAround(uint32_t position, IFXIndexSet& out, uint32_t except = kNoPosition);
  // The positions of the faces that `walk` hands to the function it is given, as above.
  template <class Walk>
  void GatherPositions(Walk&& walk, IFXIndexSet& out, uint32_t except);
  void AttributeSet(unsigned a, uint32_t position, IFXIndexSet& out);
  IFXIndexSet& SplitSet(unsigned a);
  void WorkX(uint64_t units) { m_dec.WorkX(units); }

  _IFXAuthorCLODDecoder& m_dec;
  _IFXBitStreamX* m_bs = nullptr;  // the block's
  IFXAuthorCLODMesh& m_mesh;
  IFXCornerAdjacency& m_adj;
  const IFXMeshReader& m_reader;    // over m_mesh
  const IFXAuthorMeshDesc& m_desc;  // live: the counts at resolution m_cur
  uint32_t m_cur = 0;               // the mesh's resolution, and the position the update makes
  // The last indices a new face gave its split, new and third corners, carried from face to
  // face and update to update; texture layers share theirs.
  uint32_t m_lastDiffuse[3] = {}, m_lastSpecular[3] = {}, m_lastTex[3] = {};
  // Whether a material gives faces colours or texture coordinates: when none does, faces
  // carry none of their indices, and a face's material need not be looked up.
  bool m_attributes = true;

  // The update under way.
  IFXAuthorVertexUpdate2 m_vu;
  uint32_t m_split = 0;
  std::vector<uint32_t> m_splitCorners;  // the corners listed at the split position, in list order
  // Their faces as read once for the steps of the update (zero where a face cannot be read):
  // the faces around the split do not change until the adjacency follows the update.
  std::vector<IFXAuthorFace> m_splitFaces;
  std::vector<uint8_t> m_splitRead;  // and whether each could be read
  IFXIndexSet m_posSet;  // their positions but the split, and the new faces' global third positions
  bool m_neighboursGrew = false;  // a global third position joined m_posSet since its last sort
  uint32_t m_firstNew = 0;        // the first new face's index
  uint32_t m_newRead = 0;         // the new faces read, m_kept of them kept
  uint32_t m_kept = 0;
  std::vector<NewFace> m_newFaces;
  // The last update's new faces (with their face numbers in place of shading ids) whose third
  // corners have yet to join the lists: see FollowAdjacency.
  std::vector<NewFace> m_thirdsLater;
  IFXIndexSet m_leftSet, m_rightSet;  // third positions of new faces turning either way
  std::vector<uint32_t> m_moveCorners;  // of m_splitCorners, those whose faces move to the new position
  std::vector<IFXAuthorFace> m_moveFaces;  // and their faces
  uint32_t m_moved = 0;
  std::vector<IFXAuthorFaceUpdate2> m_records;
  // The split position's colour and texture coordinate sets by attribute, asked for once per
  // update and only when an index names a member.
  IFXIndexSet m_splitSets[kTexCoord + IFX_MAX_TEXUNITS];
  bool m_splitSetMade[kTexCoord + IFX_MAX_TEXUNITS] = {};
  IFXIndexSet m_around;     // the values a prediction takes the mean of
  IFXIndexSet m_thirdSet;   // the attribute set of a new face's third position
  IFXIndexSet m_newPosSet;  // the positions around the new position once the adjacency follows
  std::vector<uint32_t> m_gather;  // the positions met around one, each new one once
  std::vector<uint32_t> m_faces;  // the faces around the position whose normals are decoded,
  const uint32_t* m_aroundFaces = nullptr;  // in m_faces or m_gathered
  // The faces around every position of m_newPosSet (member i is m_gatherPos[i]), gathered
  // before their normals are decoded: member i's from m_gatherStart[i] on.
  std::vector<uint32_t> m_gathered, m_gatherPos, m_gatherStart;

  // The normals of the update, and per position around the new one its face normals, seeds
  // and decoded normals.
  uint32_t m_oldFaces = 0, m_oldNormals = 0;
  std::vector<IFXVector3> m_newNormals;
  std::vector<IFXAuthorFaceUpdate2> m_normalRecords;
  std::vector<IFXVector3> m_faceNormals, m_seeds;  // the face normals: the first m_faceNormalCount
  uint32_t m_faceNormalCount = 0;
  std::vector<float> m_closeness;
  std::vector<uint32_t> m_counters;
  // The normal of a face as the mesh stands one step up, known or computed.
  const IFXVector3& FaceNormal(uint32_t face);
  void ComputeFaceNormal(uint32_t face, IFXVector3& normal) const;
  // Binds the arrays the normal step reads and brings the known face normals up to date.
  void BindNormalViews();
  // Lets the known face normals go, with what they were charged.
  void ReleaseFaceNormals();
  // The faces the update moves take the new position at their corner at the split (up), as
  // the mesh one step up has them, or give it back (down).
  void StepMovedFaces(bool up);
  struct MovedFacesUp {
    ProgressiveBlock& block;
    explicit MovedFacesUp(ProgressiveBlock& b) : block(b) { block.StepMovedFaces(true); }
    ~MovedFacesUp() { block.StepMovedFaces(false); }
    MovedFacesUp(const MovedFacesUp&) = delete;
    MovedFacesUp& operator=(const MovedFacesUp&) = delete;
  };

  // The mesh as the normal step reads it, bound at the start of each update's normals:
  // nothing moves these arrays until the new normals are stored. The mesh is always the
  // decoder's own.
  CIFXAuthorMesh* const m_ownMesh = dynamic_cast<CIFXAuthorMesh*>(&m_mesh);
  MeshView<IFXAuthorFace> m_posFaces, m_normFaces;
  MeshView<const IFXVector3> m_positions;
  // Per face its normal, and one bit per face saying it is known. A face normal changes only
  // with the face (new, or moved by an update) or with a base mesh, so it is computed once
  // per state however many positions and updates meet the face; sized with the faces held,
  // and charged with them.
  IFXPagedVector<IFXVector3> m_faceNormalOf;
  IFXPagedVector<uint64_t> m_faceNormalKnown;
  uint32_t m_faceNormalsHeld = 0;  // the size of m_faceNormalOf
  uint32_t m_baseBlocksSeen = 0;  // the decoder's base blocks when the known normals were last all forgotten
  IFXVector3 m_looseNormal;       // the normal of a face past those held

  // The store of the update records: the mesh as ours (it always is: the decoder makes it),
  // and how many of the update's records it holds so far.
  CIFXAuthorMesh* const m_own = dynamic_cast<CIFXAuthorMesh*>(&m_mesh);
  uint32_t m_stored = 0;
};

// Here, where the progressive decode is a complete type.
_IFXAuthorCLODDecoder::_IFXAuthorCLODDecoder() : m_meshGuard(m_pAuthorMesh) {}
_IFXAuthorCLODDecoder::~_IFXAuthorCLODDecoder() = default;

void _IFXAuthorCLODDecoder::EndDecode() {
  // Freed before the mesh is converted, so that they are not held beside the host's copy.
  m_progressiveBlock.reset();
  m_adjacency = IFXCornerAdjacency();
  IFXPagedVector<PositionMarks>().swap(m_marks);
  m_bProgressive = false;
  if (!m_keepFaceUpdates && m_pAuthorMesh) m_pAuthorMesh->SetUpdates(nullptr);
}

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
  // What cannot be read stays zero.
  IFXAuthorFace pf{};
  m_reader.ReadFace(CIFXAuthorMesh::kPositionFaces, 0, face, pf);
  IFXVector3 a(0, 0, 0), b(0, 0, 0), c(0, 0, 0);
  m_reader.ReadPosition(pf.VertexA(), a);
  m_reader.ReadPosition(pf.VertexB(), b);
  m_reader.ReadPosition(pf.VertexC(), c);
  FaceNormalOf(a, b, c, normal);
}

void _IFXAuthorCLODDecoder::ProcessAuthorCLODProgressiveGeometryBlocksX(uint32_t start, uint32_t end) {
  if (!m_pBitStream || !m_pAuthorMesh) Fail("the decoder has no mesh");
  IFXAuthorCLODMesh& mesh = *m_pAuthorMesh;

  // Updates continue the mesh where it stands; a block out of order would record its
  // updates under steps other than the ones it names.
  if (mesh.GetResolution() != start) Fail("it does not continue where the mesh stands");
  if (start == end) return;
  if (!m_bProgressive) BeginProgressiveX();
  IFXAuthorMeshDesc want = *mesh.GetMaxMeshDesc();
  want.NumPositions = end;
  ReserveX(want);
  // The decoder steps the mesh one position at a time, below its minimum resolution too when
  // its base mesh has fewer positions; the minimum holds again once the block is decoded.
  mesh.SetMinResolution(0);
  if (!m_progressiveBlock) m_progressiveBlock = std::make_unique<ProgressiveBlock>(*this);
  ProgressiveBlock& block = *m_progressiveBlock;
  block.Begin(mesh.SetResolution(start));
  try {
    for (uint32_t r = start; r < end; ++r) block.Update(r);
  } catch (...) {
    block.LinkThirds();  // the lists stand as the updates decoded left them
    throw;
  }
  block.LinkThirds();
  mesh.SetMinResolution(m_decl.MinResolution);
}

// The update's record as the mesh holds it so far, and the split position, with what the
// faces around it cost.
void _IFXAuthorCLODDecoder::ProgressiveBlock::Split(uint32_t r) {
  IFXCHECKX(m_mesh.GetVertexUpdate(r, &m_vu));
  m_split = 0;
  m_bs->ReadCompressedU32X(IndexContext(r), m_split);
  LinkThirds();
  // The split position exists (the very first update of an empty mesh splits position 0).
  if (m_split >= m_cur && !(m_cur == 0 && m_split == 0)) Fail("an update splits a position the mesh does not have yet");
  m_reader.PrefetchPosition(m_split);  // the new position's prediction
  // The split, the three counts, the new position, and per face around the split its
  // place in the position set and its stay-or-move decision.
  WorkX(MulAdd(FacesAround(m_split), 2, 8));
  // The list comes in while the counts of new values are read; SplitFaces walks it.
  m_adj.PrefetchCorners(m_split);
}

// The split's faces are read for the update, and then their positions gathered: the faces,
// which lie all over a large mesh, are all asked in at once, and so are the marks of their
// positions, not one miss after another.
void _IFXAuthorCLODDecoder::ProgressiveBlock::SplitFaces() {
  const IFXCornerList corners = m_adj.Corners(m_split);
  const uint32_t n = corners.size();
  if (m_ownMesh) {
    uint32_t positionFaces = 0, normalFaces = 0;
    const IFXAuthorFace* const pfs = m_ownMesh->Faces(CIFXAuthorMesh::kPositionFaces, 0, positionFaces);
    const IFXAuthorFace* const nfs = m_ownMesh->Faces(CIFXAuthorMesh::kNormalFaces, 0, normalFaces);
    for (const uint32_t c : corners) {
      const uint32_t f = c / 3;
      if (f < positionFaces) IFXPrefetchLine(pfs + f);
      if (f < normalFaces) IFXPrefetchLine(nfs + f);
    }
  }
  m_splitCorners.resize(n);
  m_splitFaces.resize(n);
  m_splitRead.resize(n);
  const PositionMarks* const marks = m_dec.m_marks.data();
  const size_t held = m_dec.m_marks.size();
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c = corners[i];
    IFXAuthorFace pf{};
    m_splitRead[i] = m_reader.ReadFace(CIFXAuthorMesh::kPositionFaces, 0, c / 3, pf);
    m_splitCorners[i] = c;
    m_splitFaces[i] = pf;
    for (unsigned k = 0; k < 3; ++k)
      if (pf[k] < held) IFXPrefetchLine(marks + pf[k]);
  }
  GatherPositions(
      [this, n](auto&& take) {
        for (uint32_t i = 0; i < n; ++i)
          if (m_splitRead[i]) take(m_splitFaces[i]);
      },
      m_posSet, m_split);
}

void _IFXAuthorCLODDecoder::ProgressiveBlock::LinkThirds() {
  for (const NewFace& f : m_thirdsLater) m_adj.AddFace(f.id, f.face, 2, 3);
  m_thirdsLater.clear();
}

void _IFXAuthorCLODDecoder::ProgressiveBlock::PositionsAround(uint32_t position, IFXIndexSet& out, uint32_t except) {
  GatherPositions(
      [this, position](auto&& take) {
        for (const uint32_t c : m_adj.Corners(position)) {
          IFXAuthorFace pf;
          if (m_reader.ReadFace(CIFXAuthorMesh::kPositionFaces, 0, c / 3, pf)) take(pf);
        }
      },
      out, except);
}

template <class Walk>
void _IFXAuthorCLODDecoder::ProgressiveBlock::GatherPositions(Walk&& walk, IFXIndexSet& out, uint32_t except) {
  // Each position is met once per face that holds it: marked when first met, it is kept
  // once. Every position met is written and the count moves on only for a new one, so that
  // whether a position is new costs no branch; the set then sorts them in one go.
  auto& all = m_dec.m_marks;
  const uint32_t stamp = ++m_dec.m_seenStamp;
  if (stamp == 0) {  // every stamp used: the marks start over
    for (PositionMarks& m : all) m.seen = 0;
    m_dec.m_seenStamp = 1;
  }
  const uint32_t mark = m_dec.m_seenStamp;
  PositionMarks* marks = all.data();
  const size_t held = all.size();
  if (except < held) marks[except].seen = mark;
  bool outside = false;  // a position past the marks, which only the set can keep once
  uint32_t n = 0;
  walk([&](const IFXAuthorFace& pf) {
    if (m_gather.size() < size_t(n) + 3) m_gather.resize(std::max<size_t>(64, m_gather.size() * 2));
    uint32_t* g = m_gather.data();
    for (unsigned k = 0; k < 3; ++k) {
      const uint32_t p = pf[k];
      g[n] = p;
      if (p < held) {
        n += marks[p].seen != mark;
        marks[p].seen = mark;
      } else {
        outside = true;
        ++n;
      }
    }
  });
  if (!outside) {
    if (IFXFAILURE(out.AssignDistinct(m_gather.data(), n))) throw std::bad_alloc();
    return;
  }
  out.Clear();
  for (uint32_t i = 0; i < n; ++i) Add(out, m_gather[i]);
  if (except != kNoPosition) out.Erase(except);
}

// New diffuse colours, specular colours or texture coordinates, predicted from the mean of
// those already around the split position. Diffuse colours past the declared count refuse
// the block; specular colours and texture coordinates past theirs are read and dropped, and
// the update counts only those kept.
void _IFXAuthorCLODDecoder::ProgressiveBlock::NewValues(unsigned a) {
  static const unsigned kColorMagnitudes[4] = {0x3c, 0x3d, 0x3e, 0x3f};
  static const unsigned kTexMagnitudes[4] = {0x21, 0x22, 0x23, 0x24};
  uint16_t n = 0;
  m_bs->ReadCompressedU16X(a == kDiffuse ? 0x63 : a == kSpecular ? 0x65 : 0x7b, n);
  const uint32_t base = CountOf(m_desc, a);
  const IFXCLODDeclaration& decl = m_dec.m_decl;
  uint32_t kept = n;
  if (a == kDiffuse) {
    if (uint64_t(base) + n > decl.NumDiffuseColors) Fail("new diffuse colours go past the declared count");
  } else {
    kept = Room(base, n, a == kSpecular ? decl.NumSpecularColors : decl.NumTexCoords,
                a == kSpecular ? m_dec.m_notes.specularDropped : m_dec.m_notes.texCoordsDropped);
  }
  (a == kDiffuse ? m_vu.NumNewDiffuseColors : a == kSpecular ? m_vu.NumNewSpecularColors : m_vu.NumNewTexCoords) =
      uint16_t(kept);
  if (n == 0) return;
  WorkX(uint64_t(n) * 5);  // a sign and four magnitudes each, the values dropped as well
  IFXVector4 prediction(0, 0, 0, 0);
  if (kept) {
    IFXAuthorMeshDesc want = *m_mesh.GetMaxMeshDesc();
    (a == kDiffuse ? want.NumDiffuseColors : a == kSpecular ? want.NumSpecularColors : want.NumTexCoords) =
        base + kept;
    m_dec.ReserveX(want);
    prediction = Prediction(a);
  }
  for (uint32_t j = 0; j < n; ++j) {
    if (a == kTexCoord) {
      const IFXVector4 t = ReadDelta4(*m_bs, 0x67, kTexMagnitudes, m_dec.m_fTexCoordIQ, prediction);
      if (j < kept) IFXCHECKX(m_mesh.SetTexCoord(base + j, &t));
      continue;
    }
    const float factor = a == kDiffuse ? m_dec.m_fDiffuseIQ : m_dec.m_fSpecularIQ;
    const uint32_t packed =
        ReadDelta4(*m_bs, a == kDiffuse ? 0x64 : 0x66, kColorMagnitudes, factor, prediction).GetBGRA();
    if (j >= kept) continue;
    if (a == kDiffuse)
      IFXCHECKXTHROW(m_mesh.SetDiffuseColor(base + j, &packed));
    else
      IFXCHECKX(m_mesh.SetSpecularColor(base + j, &packed));
  }
}

// The mean of the values around the split position; texture coordinates are predicted from
// layer 0 alone.
IFXVector4 _IFXAuthorCLODDecoder::ProgressiveBlock::Prediction(unsigned a) {
  AttributeSet(a, m_split, m_around);
  return Mean(m_mesh, a, m_around);
}

// New faces. Those past the declared face count are read and dropped: the update counts
// only those kept, and a dropped face joins no adjacency.
void _IFXAuthorCLODDecoder::ProgressiveBlock::NewFaces() {
  uint32_t n = 0;
  m_bs->ReadCompressedU32X(1, n);
  // The update records its new faces in 16 bits; a count past them cannot be honoured.
  if (n > 0xFFFF) Fail("an update brings more than 65535 new faces");
  m_newRead = n;
  m_firstNew = m_desc.NumFaces;
  m_kept = Room(m_firstNew, n, m_dec.m_decl.NumFaces, m_dec.m_notes.facesDropped);
  m_vu.NumNewFaces = uint16_t(m_kept);
  WorkX(uint64_t(n) * 4);  // shading, orientation, type and third position, of dropped faces too
  // The mesh's faces grow by doubling: most updates find room for theirs.
  if (m_kept && m_firstNew + m_kept > m_mesh.GetMaxMeshDesc()->NumFaces) {
    IFXAuthorMeshDesc want = *m_mesh.GetMaxMeshDesc();
    want.NumFaces = m_firstNew + m_kept;
    m_dec.ReserveX(want);
  }
  m_leftSet.Clear();
  m_rightSet.Clear();
  m_newFaces.clear();
  m_neighboursGrew = false;
  for (uint32_t j = 0; j < n; ++j) ReadNewFace(j);
}

// New face j: its shading id, which way it turns, and its third position, a member of the
// split position's neighbours or any position the mesh has.
void _IFXAuthorCLODDecoder::ProgressiveBlock::ReadNewFace(uint32_t j) {
  // The id is kept as read, also when it names no material: the face then carries no
  // colour or texture indices, and the conversion shows it with the last material.
  uint32_t id = 0;
  m_bs->ReadCompressedU32X(0x41, id);
  uint8_t orientation = 0, type = 0;
  m_bs->ReadCompressedU8X(2, orientation);
  m_bs->ReadCompressedU8X(3, type);
  uint32_t third = 0;
  if (type == 1) {
    uint32_t local = 0;
    m_bs->ReadCompressedU32X(4, local);
    // A member number after a global third position sorts the neighbours in again.
    if (m_neighboursGrew) WorkX(m_posSet.Size());
    m_neighboursGrew = false;
    third = m_posSet.MemberX(local);
  } else {
    m_bs->ReadCompressedU32X(IndexContext(m_cur), third);
    if (third >= m_cur) Fail("a new face names a position the mesh does not have yet");
    Add(m_posSet, third);
    m_neighboursGrew = true;
  }
  IFXAuthorFace face{};
  if (orientation == 2) {
    Add(m_rightSet, third);
    face.Set(m_cur, m_split, third);
  } else {
    // Orientation 1; any other value is taken with the same corners but joins no side.
    if (orientation == 1) Add(m_leftSet, third);
    face.Set(m_split, m_cur, third);
  }
  m_newFaces.push_back({face, id});
  if (j < m_kept) {
    m_adj.Prefetch(third);  // the face joins its list once the stay-or-move decisions are read
    const uint32_t f = m_firstNew + j;
    IFXCHECKX(m_mesh.SetFaceMaterial(f, id));
    IFXCHECKX(m_mesh.SetPositionFace(f, &face));
  }
}

// Stay or move, for every face around the split position. The positions of the faces
// decided so far, other than the split, are marked with the update's stamp on their side.
void _IFXAuthorCLODDecoder::ProgressiveBlock::StayOrMove() {
  const uint32_t stamp = ++m_dec.m_stamp;
  // Every corner is written and the count moves on for those that move: the decision picks
  // data, never a branch.
  const size_t n = m_splitCorners.size();
  m_moveCorners.resize(n);
  m_moveFaces.resize(n);
  uint32_t moved = 0;
  for (size_t i = 0; i < n; ++i) {
    const IFXAuthorFace& pf = m_splitFaces[i];
    uint8_t decision = 0;
    m_bs->ReadCompressedU8X(15 + MovePrediction(pf, stamp), decision);
    const bool moves = decision == 1;
    m_moveCorners[moved] = m_splitCorners[i];
    m_moveFaces[moved] = pf;
    moved += moves;
    auto& marks = m_dec.m_marks;
    uint32_t PositionMarks::*const side = moves ? &PositionMarks::moved : &PositionMarks::stayed;
    for (unsigned k = 0; k < 3; ++k)
      if (pf[k] < marks.size()) marks[pf[k]].*side = stamp;
  }
  m_moveCorners.resize(moved);
  m_moveFaces.resize(moved);
}

// What the new faces and the faces decided so far say of a face around the split: 1 or 2
// when a new face turning one way or the other shares its next corner, 3 or 4 when a face
// that moved or stayed shares a position, else 0. It picks the decision's context.
unsigned _IFXAuthorCLODDecoder::ProgressiveBlock::MovePrediction(const IFXAuthorFace& pf, uint32_t stamp) {
  // Every test is made and the first that holds picks the answer, so that the answers,
  // which follow the mesh, cost no mispredicted branch.
  // The corners after the split's (any, for a face without it: their turns are not used).
  static constexpr unsigned kNext[4] = {1, 2, 0, 0}, kAfter[4] = {2, 0, 1, 0};
  const unsigned sc = CornerOf(pf, m_split);
  const uint32_t b = pf[kNext[sc]], c = pf[kAfter[sc]];
  // Bit 0 a right turn at the next corner, 1 at the one after; 2 and 3 the same, left.
  const unsigned turns = (unsigned(m_rightSet.Contains(b)) | unsigned(m_rightSet.Contains(c)) << 1 |
                          unsigned(m_leftSet.Contains(b)) << 2 | unsigned(m_leftSet.Contains(c)) << 3) &
                         (0u - unsigned(sc < 3));
  // By the turns: the first that holds, of right next (1), right after (2), left next (2),
  // left after (1); none (0).
  static constexpr unsigned kByTurns[16] = {0, 1, 2, 1, 2, 1, 2, 1, 1, 1, 2, 1, 2, 1, 2, 1};
  // Whether a face decided earlier in the update put a position of pf other than the split
  // on the side that moves or on the side that stays.
  const PositionMarks* marks = m_dec.m_marks.data();
  const size_t held = m_dec.m_marks.size();
  unsigned moved = 0, stayed = 0;
  if (held) {
    for (unsigned k = 0; k < 3; ++k) {
      const uint32_t p = pf[k];
      const bool inside = p < held;
      const PositionMarks& m = marks[inside ? p : 0];
      const unsigned counts = unsigned(p != m_split) & unsigned(inside);
      moved |= counts & unsigned(m.moved == stamp);
      stayed |= counts & unsigned(m.stayed == stamp);
    }
  }
  const unsigned shared = moved * 3 + (stayed & (moved ^ 1)) * 4;
  const unsigned byTurns = kByTurns[turns];
  return byTurns | (shared & (0u - unsigned(byTurns == 0)));
}

// Records of the moved faces: the corner at the split position goes to the new one, and
// its colours and texture coordinates may change with it.
void _IFXAuthorCLODDecoder::ProgressiveBlock::MovedFaces() {
  m_records.clear();
  m_moved = uint32_t(m_moveCorners.size());
  for (uint32_t i = 0; i < m_moved; ++i) {
    const uint32_t f = m_moveCorners[i] / 3;
    const unsigned corner = CornerOf(m_moveFaces[i], m_split);
    if (corner > 2) Fail("a face around a position does not hold it");  // the adjacency's own faces always do
    m_records.push_back({f, uint8_t(corner), IFXAUTHOR_FACEUPDATE_POSITION, m_cur, m_split});
    if (!m_attributes) continue;
    const IFXAuthorMaterial mat = MaterialOfFace(m_mesh, f);
    if (mat.DiffuseColors) Change(f, corner, kDiffuse);
    if (mat.SpecularColors) Change(f, corner, kSpecular);
    for (uint32_t l = 0; l < mat.NumTexLayers; ++l) Change(f, corner, kTexCoord + l);
  }
}

// One colour or texture index of a moved face's corner: a flag, then the index's type and
// the index. An index is kept as read (the conversion bounds it where it is used); a member
// number past its set refuses the block.
void _IFXAuthorCLODDecoder::ProgressiveBlock::Change(uint32_t face, unsigned corner, unsigned a) {
  // Flag, type, then one index context per type; texture layers share theirs.
  const unsigned ctx = a == kDiffuse ? 0x68 : a == kSpecular ? 0x6d : 0x72;
  WorkX(3);
  uint8_t flag = 0;
  m_bs->ReadCompressedU8X(ctx, flag);
  if (flag != 1) return;
  uint8_t type = 0;
  m_bs->ReadCompressedU8X(ctx + 1, type);
  uint32_t index = 0;
  m_bs->ReadCompressedU32X(type == 1 ? ctx + 2 : type == 2 ? ctx + 3 : ctx + 4, index);
  uint32_t value;
  if (type == 1)
    value = CountOf(m_desc, a) + index;  // one of this update's new values, in 32-bit arithmetic
  else if (type == 2)
    value = SplitSet(a).MemberX(index);
  else
    value = index;
  IFXAuthorFace old{};
  IFXCHECKX(GetIndexFace(m_mesh, a, face, old));
  const uint32_t attribute = a == kDiffuse    ? IFXAUTHOR_FACEUPDATE_DIFFUSE
                             : a == kSpecular ? IFXAUTHOR_FACEUPDATE_SPECULAR
                                              : IFXAUTHOR_FACEUPDATE_TEXCOORD0 + (a - kTexCoord);
  m_records.push_back({face, uint8_t(corner), uint8_t(attribute), value, old[corner]});
}

// The moved faces' records go into the update, which the mesh keeps for step r.
void _IFXAuthorCLODDecoder::ProgressiveBlock::RecordFaceUpdates(uint32_t r) {
  // Without a caller that steps the mesh down again, the last update's records go as this
  // one's are written: the mesh stands above it for good.
  if (m_own) m_own->KeepPassedSteps(m_dec.m_keepFaceUpdates);
  // The update counts its records in 16 bits.
  if (m_records.size() > 0xFFFF) Fail("an update changes more than 65535 face corners");
  // Charged as the most a record takes packed; Finish gives back what the packing saved.
  m_dec.ChargeX(*m_dec.m_memory, m_records.size(), CIFXVertexUpdates::kMostBytesPerFaceUpdate, clod::kMemoryShort);
  // The update's records are these, whatever the step held before.
  delete[] m_vu.FaceUpdates;
  m_vu.FaceUpdates = nullptr;
  m_stored = 0;
  StoreUpdate(r);
}

// The mesh takes the update's counts for step `step`, and the records made since the last
// store after those it holds: each record is written into the mesh's store once.
void _IFXAuthorCLODDecoder::ProgressiveBlock::StoreUpdate(uint32_t step) {
  m_vu.NumFaceUpdates = uint16_t(m_records.size());
  const uint32_t fresh = uint32_t(m_records.size()) - m_stored;
  Store(step, m_stored, m_records.data() + m_stored, fresh);
  m_stored = uint32_t(m_records.size());
}

// The mesh's store writes step `step`; the fresh records were charged as the most they take,
// and the budget gets back what the store holds less (packed, or let go).
void _IFXAuthorCLODDecoder::ProgressiveBlock::Store(uint32_t step, uint32_t keep, const IFXAuthorFaceUpdate2* fresh,
                                                    uint32_t n) {
  if (!m_own) IFXCHECKXTHROW(IFX_E_NULL_POINTER);
  const uint64_t before = m_own->FaceUpdateBytes();
  IFXCHECKXTHROW(m_own->StoreVertexUpdate(step, m_vu, keep, fresh, n));
  const uint64_t charged = before + uint64_t(n) * CIFXVertexUpdates::kMostBytesPerFaceUpdate;
  const uint64_t held = m_own->FaceUpdateBytes();
  if (held < charged) m_dec.m_memory->Refund(charged - held);
}

// Colour and texture coordinate indices of the new faces, by corner role. Indices are kept
// as read; a dropped face reads them as its shading says and keeps none.
void _IFXAuthorCLODDecoder::ProgressiveBlock::NewFaceIndices() {
  if (!m_attributes) return;
  for (uint32_t j = 0; j < m_newRead; ++j) {
    const uint32_t f = m_firstNew + j;
    const IFXAuthorFace& pf = m_newFaces[j].face;
    const CornerRoles roles = RolesOf(pf, m_cur, m_split);
    const uint32_t thirdPosition = pf[roles.third];
    const IFXAuthorMaterial mat = MaterialFor(m_mesh, m_newFaces[j].id);
    const bool keep = j < m_kept;
    if (mat.DiffuseColors) CornerIndices(f, kDiffuse, kColourCorners, m_lastDiffuse, roles, thirdPosition, keep);
    if (mat.SpecularColors) CornerIndices(f, kSpecular, kColourCorners, m_lastSpecular, roles, thirdPosition, keep);
    for (uint32_t l = 0; l < mat.NumTexLayers; ++l)
      CornerIndices(f, kTexCoord + l, kTexCorners, m_lastTex, roles, thirdPosition, keep);
  }
}

// One attribute's indices of a new face, in the order split, new, third corner; a corner
// whose flag is set repeats the last face's index.
void _IFXAuthorCLODDecoder::ProgressiveBlock::CornerIndices(uint32_t face, unsigned a, const CornerContexts& ctx,
                                                            uint32_t last[3], const CornerRoles& roles,
                                                            uint32_t thirdPosition, bool keep) {
  WorkX(7);
  uint8_t flags = 0;
  m_bs->ReadCompressedU8X(ctx.flags, flags);
  ThirdCorner third{thirdPosition, false};
  const uint32_t s = flags & 0x01 ? last[0] : CornerIndex(a, ctx, nullptr);
  const uint32_t nw = flags & 0x02 ? last[1] : CornerIndex(a, ctx, nullptr);
  const uint32_t t = flags & 0x04 ? last[2] : CornerIndex(a, ctx, &third);
  if (keep) {
    IFXAuthorFace indices{};
    indices[roles.split] = s;
    indices[roles.fresh] = nw;
    indices[roles.third] = t;
    IFXCHECKX(SetIndexFace(m_mesh, a, face, indices));
  }
  last[0] = s;
  last[1] = nw;
  last[2] = t;
}

// One corner's index: a member number of the split position's set (of the third position's
// for the third corner), or the index itself.
uint32_t _IFXAuthorCLODDecoder::ProgressiveBlock::CornerIndex(unsigned a, const CornerContexts& ctx,
                                                              ThirdCorner* third) {
  uint8_t type = 0;
  m_bs->ReadCompressedU8X(ctx.type, type);
  uint32_t v = 0;
  if (type != 2) {
    m_bs->ReadCompressedU32X(ctx.index, v);
    return v;
  }
  m_bs->ReadCompressedU32X(ctx.local, v);
  if (!third) return SplitSet(a).MemberX(v);
  if (!third->made) {
    AttributeSet(a, third->position, m_thirdSet);
    third->made = true;
  }
  return m_thirdSet.MemberX(v);
}

// The adjacency follows: moved faces go from the split position to the new one, and the
// new faces kept join their three positions.
void _IFXAuthorCLODDecoder::ProgressiveBlock::FollowAdjacency() {
  // Without normals the third corners are listed later. With them, the ends of the third
  // positions' lists, whose heads came in as the faces were read, come in while the split's
  // list is moved.
  const bool later = m_dec.m_bExcludeNormals;
  if (!later)
    for (uint32_t j = 0; j < m_kept; ++j) m_adj.PrefetchList(m_newFaces[j].face[2]);
  // The new position takes the moved faces and the new ones, the split the new ones: their
  // blocks are made that large at once.
  m_adj.Room(m_cur, m_moved + m_kept);
  m_adj.Move(m_split, m_cur, m_moveCorners.data(), m_moved);
  m_adj.Room(m_split, m_kept);
  // Without normals nothing reads the third positions' lists before the next update's
  // split: the new faces join them then, when the end of each list, asked in now, has come.
  for (uint32_t j = 0; j < m_kept; ++j) {
    const IFXAuthorFace& pf = m_newFaces[j].face;
    m_dec.m_listsRepeat |= pf[0] == pf[1] || pf[1] == pf[2] || pf[0] == pf[2];
    m_adj.AddFace(m_firstNew + j, pf, 0, later ? 2 : 3);
    if (later) {
      m_thirdsLater.push_back({pf, m_firstNew + j});
      m_adj.PrefetchList(pf[2]);
    }
  }
  m_dec.ChargeAdjacencyX();
  FacesAround(m_cur);
  // Only the normals' decode asks for the positions around the new one.
  if (!later) {
    PositionsAround(m_cur, m_newPosSet);
    // Their list heads come in while the new position is read; the normals' walk needs them.
    for (uint32_t i = 0, n = m_newPosSet.Size(); i < n; ++i) m_adj.Prefetch(m_newPosSet.Member(i));
  }
}

void _IFXAuthorCLODDecoder::ChargeAdjacencyX() {
  // The lists take more memory only as their pool grows.
  const uint64_t held = m_adjacency.Bytes();
  if (held == m_adjacencyHeld) return;
  m_adjacencyHeld = held;
  const IFXAuthorMeshDesc& max = *m_pAuthorMesh->GetMaxMeshDesc();
  const uint64_t paid = uint64_t(max.NumFaces) * IFXCornerAdjacency::kBytesPerFace +
                        uint64_t(max.NumPositions) * IFXCornerAdjacency::kBytesPerPosition + m_adjacencyExtra;
  if (held <= paid) return;
  ChargeX(*m_memory, held - paid, 1, clod::kMemoryShort);
  m_adjacencyExtra += held - paid;
}

// The new position, predicted from the split position (from the origin for the first).
void _IFXAuthorCLODDecoder::ProgressiveBlock::NewPosition() {
  IFXVector3 prediction(0, 0, 0);
  if (m_cur != 0) IFXCHECKX(m_mesh.GetPosition(m_split, &prediction));
  uint8_t sign = 0;
  m_bs->ReadCompressedU8X(0x14, sign);
  IFXVector3 v;
  for (unsigned k = 0; k < 3; ++k) {
    uint32_t mag = 0;
    m_bs->ReadCompressedU32X(0x15 + k, mag);
    v[k] = Magnitude(mag, m_dec.m_fPositionIQ);
    if (sign & (1u << k)) v[k] = -v[k];
    v[k] += prediction[k];
  }
  IFXCHECKX(m_mesh.SetPosition(m_cur, &v));
  m_mesh.SetMaxResolution(m_cur + 1);
}

// Normals of every position around the new one, decoded with the mesh one step up, where
// the update's faces hold the new position. The normal array grows past the declaration as
// the updates bring normals.
void _IFXAuthorCLODDecoder::ProgressiveBlock::Normals() {
  m_oldFaces = m_desc.NumFaces;
  m_oldNormals = m_desc.NumNormals;
  m_newNormals.clear();
  m_normalRecords.clear();
  BindNormalViews();
  {
    // One step up differs from here only in the moved faces' corners at the split (the
    // update's other records change colours and texture coordinates): those alone are set.
    const MovedFacesUp up(*this);
    const bool gathered = GatherNormalFaces();
    const uint32_t positions = uint32_t(m_gatherPos.size());
    for (uint32_t i = 0; i < positions; ++i) NormalsAt(m_gatherPos[i], i, gathered);
  }
  // No update comes after the last position the declaration allows: the known face normals
  // give their memory back before the mesh is converted.
  if (m_cur + 1 >= m_dec.m_decl.NumPositions) ReleaseFaceNormals();
  RecordNormals();
  StoreNormals();
}

void _IFXAuthorCLODDecoder::ProgressiveBlock::BindNormalViews() {
  if (!m_ownMesh) IFXCHECKXTHROW(IFX_E_UNSUPPORTED);
  m_posFaces.data = m_ownMesh->Faces(CIFXAuthorMesh::kPositionFaces, 0, m_posFaces.size);
  m_normFaces.data = m_ownMesh->Faces(CIFXAuthorMesh::kNormalFaces, 0, m_normFaces.size);
  m_positions.data = m_ownMesh->Positions(m_positions.size);
  const uint32_t faces = m_posFaces.size;
  if (m_faceNormalsHeld < faces) {
    const uint64_t added = faces - m_faceNormalsHeld;
    m_dec.ChargeX(*m_dec.m_memory, added, sizeof(IFXVector3) + 1, clod::kMemoryShort);
    m_faceNormalOf.reserve(faces);  // exactly what is charged
    m_faceNormalOf.resize(faces);
    m_faceNormalKnown.resize((size_t(faces) + 63) / 64);
    m_faceNormalsHeld = faces;
  }
  // A base mesh replaces the faces and positions the known normals stood on.
  if (m_baseBlocksSeen != m_dec.m_baseBlocks) {
    std::fill(m_faceNormalKnown.begin(), m_faceNormalKnown.end(), 0);
    m_baseBlocksSeen = m_dec.m_baseBlocks;
  }
  auto forget = [this](uint32_t f) {
    if (f < m_faceNormalsHeld) m_faceNormalKnown[f >> 6] &= ~(uint64_t(1) << (f & 63));
  };
  // Their normals are made anew from positions that are seldom in the caches: asked in now,
  // those come while the lists around the new position are walked.
  auto ask = [this](const IFXAuthorFace& face) {
    for (unsigned k = 0; k < 3; ++k)
      if (m_positions.Has(face[k])) __builtin_prefetch(m_positions.data + face[k]);
  };
  for (uint32_t j = 0; j < m_kept; ++j) {
    forget(m_firstNew + j);
    ask(m_newFaces[j].face);
  }
  for (uint32_t i = 0; i < m_moved; ++i) {
    forget(m_moveCorners[i] / 3);
    ask(m_moveFaces[i]);
  }
}

void _IFXAuthorCLODDecoder::ProgressiveBlock::ReleaseFaceNormals() {
  m_dec.m_memory->Refund(uint64_t(m_faceNormalsHeld) * (sizeof(IFXVector3) + 1));
  IFXPagedVector<IFXVector3>().swap(m_faceNormalOf);
  IFXPagedVector<uint64_t>().swap(m_faceNormalKnown);
  m_faceNormalsHeld = 0;
}

void _IFXAuthorCLODDecoder::ProgressiveBlock::StepMovedFaces(bool up) {
  const uint32_t from = up ? m_split : m_cur, to = up ? m_cur : m_split;
  for (uint32_t i = 0; i < m_moved; ++i) {
    const uint32_t f = m_moveCorners[i] / 3;
    if (!m_posFaces.Has(f)) continue;
    IFXAuthorFace& face = m_posFaces.data[f];
    const unsigned corner = CornerOf(face, from);
    if (corner < 3) face[corner] = to;
  }
}

// The normals at position p: a count, predictions from the faces around p, the corrections,
// and which normal each face's corner at p takes.
// The faces of the lists of the positions around the new one are gathered first, and asked
// in ahead of their reads: the memory of a mesh too large for the caches then comes in for
// all the lists at once, not one face after another. Lists longer in all than a bound are
// left to be walked one by one (false). Nothing is charged here: each position's visit is
// charged as its normals are decoded.
bool _IFXAuthorCLODDecoder::ProgressiveBlock::GatherNormalFaces() {
  constexpr uint64_t kGatherLimit = 4096;
  const uint32_t n = m_newPosSet.Size();
  const uint32_t held = m_adj.Positions();
  m_gatherPos.resize(n);
  m_gatherStart.resize(n + 1);
  uint32_t* const pos = m_gatherPos.data();
  uint32_t* const start = m_gatherStart.data();
  uint64_t total = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t p = m_newPosSet.Member(i);
    pos[i] = p;
    start[i] = uint32_t(std::min(total, kGatherLimit + 1));
    if (p < held) {
      total += m_adj.Count(p);
      // Every list is asked in before the first is walked, not one miss after another.
      m_adj.PrefetchCorners(p);
    }
  }
  if (total > kGatherLimit) return false;
  start[n] = uint32_t(total);
  m_gathered.resize(size_t(total));
  uint32_t* gathered = m_gathered.data();
  const IFXAuthorFace* const posFaces = m_posFaces.data;
  const IFXAuthorFace* const normFaces = m_normFaces.data;
  const IFXVector3* const faceNormals = m_faceNormalOf.data();
  const uint32_t faces = m_posFaces.size, normalFaces = m_normFaces.size;
  for (uint32_t i = 0; i < n; ++i) {
    if (pos[i] >= held) continue;
    for (const uint32_t c : m_adj.Corners(pos[i])) {
      const uint32_t f = c / 3;
      *gathered++ = f;
      if (f < faces) {
        __builtin_prefetch(posFaces + f);
        __builtin_prefetch(faceNormals + f);  // held for every position face
      }
      if (f < normalFaces) __builtin_prefetch(normFaces + f);
    }
  }
  return true;
}

namespace {

// The seed after its count'th face normal: weight 1 / (count + 1) towards it.
inline void MoveSeed(IFXVector3& seed, const IFXVector3& normal, uint32_t& count) {
  const float t = 1.0f / float(count + 1);
  IFXQuaternion q;
  q.Interpolate(t, IFXQuaternion(seed), IFXQuaternion(normal));
  seed.Set(q[1], q[2], q[3]);
  ++count;
}

// A correction as coded: a sign byte and three magnitudes, the rotation (w, x, y, z) that
// turns a seed into its normal.
[[gnu::always_inline]] inline IFXQuaternion ReadCorrection(_IFXBitStreamX& bs, float factor) {
  uint8_t sign = 0;
  bs.ReadCompressedU8X(0x29, sign);
  float c[3];
  for (unsigned a = 0; a < 3; ++a) {
    uint32_t mag = 0;
    bs.ReadCompressedU32X(0x2a + a, mag);
    c[a] = Magnitude(mag, factor);
    if (sign & (2u << a)) c[a] = -c[a];
  }
  float s = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
  if (s > 1.0f) s = 1.0f;
  float w = sqrtf(1.0f - s);
  if (sign & 0x01) w = -w;
  return IFXQuaternion(w, c[0], c[1], c[2]);
}

// The normal a correction makes of its seed (not renormalised).
inline IFXVector3 Corrected(const IFXVector3& seed, const IFXQuaternion& correction) {
  IFXQuaternion out;
  out.Multiply(IFXQuaternion(seed), correction);
  return IFXVector3(out[1], out[2], out[3]);
}

}  // namespace

void _IFXAuthorCLODDecoder::ProgressiveBlock::NormalsAt(uint32_t p, uint32_t i, bool gathered) {
  const uint32_t m = FacesAround(p);
  if (gathered) {
    m_aroundFaces = m_gathered.data() + m_gatherStart[i];
  } else {
    m_faces.clear();
    for (const uint32_t c : m_adj.Corners(p)) m_faces.push_back(c / 3);
    m_aroundFaces = m_faces.data();
  }
  uint32_t k = 0;
  m_bs->ReadCompressedU32X(0x28, k);
  if (k > m) Fail("a position has more normals than faces around it");
  // The predictions compare every face normal with every seed, twice; then the k normals
  // and a local index per face.
  WorkX(MulAdd(uint64_t(k) * m, 2, MulAdd(k, 4, m)));
  // The local indices count from p's first normal.
  const uint32_t base = m_oldNormals + uint32_t(m_newNormals.size());
  if (k == 0) {  // nothing is predicted: the face normals are not needed
    AssignNormals(m, p, base, [](uint32_t) {});
    return;
  }
  if (k > 1) {  // which seed a face normal moves follows from all of them
    FaceNormals(m);
    Seeds(k);
    Means();
    DecodeNormals(k);
    AssignNormals(m, p, base, [](uint32_t) {});
    return;
  }
  // One seed, the first face normal, which every face normal then moves in the faces'
  // order: the mean is taken face by face beside the decode of the faces' local indices,
  // and the correction, coded before them, is read first.
  const IFXQuaternion correction = ReadCorrection(*m_bs, m_dec.m_fNormalIQ);
  IFXVector3 seed(0, 0, 0);  // with no face normal at all
  uint32_t count = 0;
  AssignNormals(m, p, base, [&](uint32_t f) {
    const IFXVector3& fn = FaceNormal(f);
    if (!(fn.XC() > -2.0f)) return;  // a degenerate face gives none
    if (count == 0) seed = fn;
    MoveSeed(seed, fn, count);
  });
  m_newNormals.push_back(Corrected(seed, correction));
}

// The normals of the faces around a position; a degenerate face gives none.
void _IFXAuthorCLODDecoder::ProgressiveBlock::FaceNormals(uint32_t m) {
  if (m_faceNormals.size() < m) m_faceNormals.resize(m);
  IFXVector3* const out = m_faceNormals.data();
  const uint32_t* const faces = m_aroundFaces;
  uint32_t v = 0;
  for (uint32_t i = 0; i < m; ++i) {
    const IFXVector3& fn = FaceNormal(faces[i]);
    if (fn.XC() > -2.0f) out[v++] = fn;
  }
  m_faceNormalCount = v;
}

inline const IFXVector3& _IFXAuthorCLODDecoder::ProgressiveBlock::FaceNormal(uint32_t face) {
  if (face >= m_faceNormalsHeld) {
    ComputeFaceNormal(face, m_looseNormal);
    return m_looseNormal;
  }
  uint64_t& known = m_faceNormalKnown[face >> 6];
  const uint64_t bit = uint64_t(1) << (face & 63);
  IFXVector3& normal = m_faceNormalOf[face];
  if (!(known & bit)) {
    ComputeFaceNormal(face, normal);
    known |= bit;
  }
  return normal;
}

// As CalculateFaceNormalX, over the bound arrays: what cannot be read stays zero.
void _IFXAuthorCLODDecoder::ProgressiveBlock::ComputeFaceNormal(uint32_t face, IFXVector3& normal) const {
  static const IFXVector3 kOrigin(0, 0, 0);
  IFXAuthorFace pf{};
  if (m_posFaces.Has(face)) pf = m_posFaces.data[face];
  auto at = [this](uint32_t p) -> const IFXVector3& { return m_positions.Has(p) ? m_positions.data[p] : kOrigin; };
  FaceNormalOf(at(pf[0]), at(pf[1]), at(pf[2]), normal);
}

// k seeds (two or more; NormalsAt takes a single one face by face): the first face normal,
// then each time the one least like the seeds so far (kept per face normal as its greatest
// dot product with a seed); zero when no face has a normal.
void _IFXAuthorCLODDecoder::ProgressiveBlock::Seeds(uint32_t k) {
  const IFXVector3* normals = m_faceNormals.data();
  const uint32_t v = m_faceNormalCount;
  m_seeds.clear();
  if (v) m_seeds.push_back(normals[0]);
  m_closeness.assign(v, -2.0f);
  float* closeness = m_closeness.data();
  for (uint32_t i = 0; i < v && !m_seeds.empty(); ++i)
    closeness[i] = std::max(closeness[i], normals[i].DotProduct(m_seeds.back()));
  while (m_seeds.size() < k) {
    if (!v) {
      m_seeds.push_back(IFXVector3(0, 0, 0));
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
    m_seeds.push_back(normals[chosen]);
    const IFXVector3 seed = m_seeds.back();
    for (uint32_t i = 0; i < v; ++i) {
      const float d = normals[i].DotProduct(seed);
      if (d > closeness[i]) closeness[i] = d;
    }
  }
}

// Means: each face normal moves the seed nearest it towards itself, the first one all the
// way, later ones to the running spherical mean.
void _IFXAuthorCLODDecoder::ProgressiveBlock::Means() {
  const IFXVector3* const normals = m_faceNormals.data();
  const uint32_t v = m_faceNormalCount;
  const uint32_t seeds = uint32_t(m_seeds.size());
  IFXVector3* const seed = m_seeds.data();
  m_counters.assign(seeds, 0);
  for (uint32_t i = 0; i < v; ++i) {
    const IFXVector3& fn = normals[i];
    uint32_t best = 0;
    float bestDot = -2.0f;
    for (uint32_t j = 0; j < seeds; ++j) {
      const float d = fn.DotProduct(seed[j]);
      if (d > bestDot) {
        bestDot = d;
        best = j;
      }
    }
    MoveSeed(seed[best], fn, m_counters[best]);
  }
}

// The corrections, as rotations of the seeds.
void _IFXAuthorCLODDecoder::ProgressiveBlock::DecodeNormals(uint32_t k) {
  for (uint32_t j = 0; j < k; ++j)
    m_newNormals.push_back(Corrected(m_seeds[j], ReadCorrection(*m_bs, m_dec.m_fNormalIQ)));
}

// Which normal each face's corner at p takes. A new face takes it at once; an older face
// changes only when the mesh passes the update, so it gets a record. A local index may name
// the normals of positions decoded after this one, or none at all: the index is kept as read
// (the conversion bounds it where it is used).
// `each` is given every face after its index is read, for work of its own beside the decode.
template <class EachFace>
void _IFXAuthorCLODDecoder::ProgressiveBlock::AssignNormals(uint32_t m, uint32_t p, uint32_t base, EachFace&& each) {
  const uint32_t* const faces = m_aroundFaces;
  const MeshView<IFXAuthorFace> posFaces = m_posFaces, normFaces = m_normFaces;
  const uint32_t oldFaces = m_oldFaces;
  for (uint32_t i = 0; i < m; ++i) {
    const uint32_t f = faces[i];
    uint32_t local = 0;
    m_bs->ReadCompressedU32X(0x2d, local);
    each(f);
    const uint32_t index = base + local;  // 32-bit arithmetic, as stored
    IFXAuthorFace pf{};  // what cannot be read stays zero
    if (posFaces.Has(f)) pf = posFaces.data[f];
    const unsigned corner = CornerOf(pf, p);
    if (corner > 2) continue;  // not around p after all: nothing to give it
    const bool held = normFaces.Has(f);
    if (f >= oldFaces) {
      if (held) {
        normFaces.data[f][corner] = index;
      } else {
        IFXAuthorFace nf{};  // the mesh answers why it cannot hold it
        nf[corner] = index;
        IFXCHECKX(m_mesh.SetNormalFace(f, &nf));
      }
    } else {
      const uint32_t was = held ? normFaces.data[f][corner] : 0;
      m_normalRecords.push_back({f, uint8_t(corner), IFXAUTHOR_FACEUPDATE_NORMAL, index, was});
    }
  }
}

// The update counts its new normals, and the normal records follow its other records.
void _IFXAuthorCLODDecoder::ProgressiveBlock::RecordNormals() {
  // The update counts its new normals and its records in 16 bits.
  if (m_newNormals.size() > 0xFFFF) Fail("an update brings more than 65535 new normals");
  if (m_vu.NumFaceUpdates + m_normalRecords.size() > 0xFFFF) Fail("an update changes more than 65535 face corners");
  m_vu.NumNewNormals = uint16_t(m_newNormals.size());
  if (m_normalRecords.empty()) return;
  m_dec.ChargeX(*m_dec.m_memory, m_normalRecords.size(), CIFXVertexUpdates::kMostBytesPerFaceUpdate,
                clod::kMemoryShort);
  m_records.insert(m_records.end(), m_normalRecords.begin(), m_normalRecords.end());
  m_vu.NumFaceUpdates = uint16_t(m_records.size());
}

// The new normals, stored from the last so that the first store grows the array once.
void _IFXAuthorCLODDecoder::ProgressiveBlock::StoreNormals() {
  if (!m_newNormals.empty()) {
    IFXAuthorMeshDesc want = *m_mesh.GetMaxMeshDesc();
    want.NumNormals = m_oldNormals + uint32_t(m_newNormals.size());
    m_dec.ReserveX(want);
  }
  for (size_t i = m_newNormals.size(); i-- > 0;)
    IFXCHECKX(m_mesh.SetNormal(m_oldNormals + uint32_t(i), &m_newNormals[i]));
}

// The update is recorded for the new position's step and the mesh steps up to it; the
// update's sets and record are let go.
void _IFXAuthorCLODDecoder::ProgressiveBlock::Finish() {
  StoreUpdate(m_cur);
  ++m_cur;
  m_mesh.SetResolution(m_cur);
  // What the update kept pays for work to come, so that a mesh's work follows what it holds
  // however densely its block codes it; a position split again and again keeps next to
  // nothing and is soon stopped.
  m_dec.m_work->Grant(MulAdd(uint64_t(1) + m_vu.NumNewFaces + m_vu.NumNewNormals + m_vu.NumNewDiffuseColors +
                                 m_vu.NumNewSpecularColors + m_vu.NumNewTexCoords,
                             ImportLimits().meshWorkPerKeptItem, 0));
  m_vu.NumNewFaces = m_vu.NumNewNormals = m_vu.NumNewDiffuseColors = m_vu.NumNewSpecularColors = 0;
  m_vu.NumNewTexCoords = m_vu.NumFaceUpdates = 0;
  for (bool& made : m_splitSetMade) made = false;
}

// The colour and texture coordinate indices around a position, by attribute; each visit of
// the faces around it is charged to the work budget.
void _IFXAuthorCLODDecoder::ProgressiveBlock::AttributeSet(unsigned a, uint32_t position, IFXIndexSet& out) {
  FacesAround(position);
  const IFXMeshReader::Attr attr = a == kDiffuse    ? IFXMeshReader::Attr::kDiffuse
                                   : a == kSpecular ? IFXMeshReader::Attr::kSpecular
                                                    : IFXMeshReader::Attr::kTexCoord;
  const uint32_t layer = a >= kTexCoord ? a - kTexCoord : 0;
  out.Clear();
  for (const uint32_t c : m_adj.Corners(position)) {
    uint32_t index = 0;
    if (m_reader.AttributeAt(attr, layer, c / 3, position, index)) Add(out, index);
  }
}

// The split position's set of an attribute, asked for once per update: the faces around it
// do not change until the adjacency follows the update.
IFXIndexSet& _IFXAuthorCLODDecoder::ProgressiveBlock::SplitSet(unsigned a) {
  if (!m_splitSetMade[a]) {
    AttributeSet(a, m_split, m_splitSets[a]);
    m_splitSetMade[a] = true;
  }
  return m_splitSets[a];
}
