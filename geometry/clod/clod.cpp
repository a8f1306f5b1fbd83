// The CLOD decoder object and the base mesh block.
#include "geometry/clod/clod.h"
#include "geometry/clod/clodcommon.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <new>
#include <vector>

namespace {

using clod::Fail;
using clod::IndexContext;

constexpr uint32_t kMaxShadingID = 0x10000000;

// Which index faces one material gives its faces; looked up once per face.
struct MaterialReads {
  bool diffuse;
  bool specular;
  uint32_t layers;
};

// The six counts at the head of a base mesh block.
IFXAuthorMeshDesc ReadBaseCounts(_IFXBitStreamX& bs) {
  IFXAuthorMeshDesc d;
  bs.ReadU32X(d.NumFaces);
  bs.ReadU32X(d.NumPositions);
  bs.ReadU32X(d.NumNormals);
  bs.ReadU32X(d.NumDiffuseColors);
  bs.ReadU32X(d.NumSpecularColors);
  bs.ReadU32X(d.NumTexCoords);
  return d;
}

// A base mesh holds no more than its declaration.
bool HoldsMore(const IFXAuthorMeshDesc& d, const IFXCLODDeclaration& decl) {
  return d.NumFaces > decl.NumFaces || d.NumPositions > decl.NumPositions || d.NumNormals > decl.NumNormals ||
         d.NumDiffuseColors > decl.NumDiffuseColors || d.NumSpecularColors > decl.NumSpecularColors ||
         d.NumTexCoords > decl.NumTexCoords;
}

// The reads a base block's counts call for: three or four raw values per attribute entry;
// per face its shading and per corner a position, a normal and its material's colours and
// layers at the most.
uint64_t BaseReads(const IFXAuthorMeshDesc& d, const IFXCLODDeclaration& decl) {
  uint32_t most = 0;
  for (const IFXCLODShading& s : decl.Shadings)
    most = std::max(most, (s.Attributes & 1) + (s.Attributes >> 1 & 1) + s.NumTexLayers);
  const uint64_t perFace = 1 + 3 * (2 + uint64_t(most));
  return 3 * (uint64_t(d.NumPositions) + d.NumNormals) +
         4 * (uint64_t(d.NumDiffuseColors) + d.NumSpecularColors + d.NumTexCoords) + perFace * d.NumFaces;
}

void ReadVectors(_IFXBitStreamX& bs, IFXVector3* v, uint32_t count) {
  if (!v) throw std::bad_alloc();
  for (uint32_t i = 0; i < count; ++i) {
    float* c = v[i].Raw();
    bs.ReadF32X(c[0]);
    bs.ReadF32X(c[1]);
    bs.ReadF32X(c[2]);
  }
}

void ReadColors(_IFXBitStreamX& bs, uint32_t* colors, uint32_t count) {
  if (!colors) throw std::bad_alloc();
  IFXVector4 c;
  for (uint32_t i = 0; i < count; ++i) {
    bs.ReadF32X(c[0]);
    bs.ReadF32X(c[1]);
    bs.ReadF32X(c[2]);
    bs.ReadF32X(c[3]);
    colors[i] = c.GetBGRA();
  }
}

void ReadTexCoords(_IFXBitStreamX& bs, IFXVector4* v, uint32_t count) {
  if (!v) throw std::bad_alloc();
  for (uint32_t i = 0; i < count; ++i) {
    float* c = v[i].Raw();
    bs.ReadF32X(c[0]);
    bs.ReadF32X(c[1]);
    bs.ReadF32X(c[2]);
    bs.ReadF32X(c[3]);
  }
}

// The base mesh's attribute values: raw, one tight loop per attribute.
void ReadBaseValues(_IFXBitStreamX& bs, IFXAuthorCLODMesh& mesh, const IFXAuthorMeshDesc& d) {
  IFXVector3* positions = nullptr;
  IFXCHECKX(mesh.GetPositions(&positions));
  ReadVectors(bs, positions, d.NumPositions);
  if (d.NumNormals) {
    IFXVector3* normals = nullptr;
    IFXCHECKX(mesh.GetNormals(&normals));
    ReadVectors(bs, normals, d.NumNormals);
  }
  if (d.NumDiffuseColors) {
    uint32_t* colors = nullptr;
    IFXCHECKX(mesh.GetDiffuseColors(&colors));
    ReadColors(bs, colors, d.NumDiffuseColors);
  }
  if (d.NumSpecularColors) {
    uint32_t* colors = nullptr;
    IFXCHECKX(mesh.GetSpecularColors(&colors));
    ReadColors(bs, colors, d.NumSpecularColors);
  }
  if (d.NumTexCoords) {
    IFXVector4* coords = nullptr;
    IFXCHECKX(mesh.GetTexCoords(&coords));
    ReadTexCoords(bs, coords, d.NumTexCoords);
  }
}

// Where the base faces go: per material the index faces it gives its faces, and the mesh's
// face arrays, null for an index face no material has or that the mesh can never hold.
struct BaseFaceArrays {
  std::vector<MaterialReads> reads;
  IFXAuthorFace* position = nullptr;
  IFXAuthorFace* normal = nullptr;  // null also when normals are excluded
  IFXAuthorFace* diffuse = nullptr;
  IFXAuthorFace* specular = nullptr;
  IFXAuthorFace* tex[IFX_MAX_TEXUNITS] = {};
  uint32_t* materials = nullptr;
  bool readNormals = false;
};

// The index faces a material needs are looked up once per material. An attribute index is
// kept as read, also past its count (later blocks may bring what it names, and the
// conversion bounds it where it is used); only an attribute the mesh can never hold has no
// array to keep it in.
BaseFaceArrays FaceArraysFor(IFXAuthorCLODMesh& mesh, const IFXAuthorMeshDesc& d, bool readNormals) {
  BaseFaceArrays out;
  out.readNormals = readNormals;
  IFXAuthorMaterial* materials = nullptr;
  IFXCHECKX(mesh.GetMaterials(&materials));
  if (!materials && d.NumMaterials) throw std::bad_alloc();
  out.reads.resize(d.NumMaterials);
  bool anyDiffuse = false, anySpecular = false;
  uint32_t maxLayers = 0;
  for (uint32_t i = 0; i < d.NumMaterials; ++i) {
    const IFXAuthorMaterial& m = materials[i];
    out.reads[i] = {m.DiffuseColors, m.SpecularColors, std::min<uint32_t>(m.NumTexLayers, IFX_MAX_TEXUNITS)};
    anyDiffuse |= m.DiffuseColors;
    anySpecular |= m.SpecularColors;
    maxLayers = std::max(maxLayers, out.reads[i].layers);
  }
  if (!d.NumFaces) return out;
  const IFXAuthorMeshDesc& max = *mesh.GetMaxMeshDesc();
  IFXCHECKX(mesh.GetPositionFaces(&out.position));
  IFXCHECKX(mesh.GetFaceMaterials(&out.materials));
  if (!out.position || !out.materials) throw std::bad_alloc();
  if (readNormals && max.NumNormals) IFXCHECKX(mesh.GetNormalFaces(&out.normal));
  if (anyDiffuse && max.NumDiffuseColors) IFXCHECKX(mesh.GetDiffuseFaces(&out.diffuse));
  if (anySpecular && max.NumSpecularColors) IFXCHECKX(mesh.GetSpecularFaces(&out.specular));
  if (max.NumTexCoords)
    for (uint32_t l = 0; l < maxLayers; ++l) IFXCHECKX(mesh.GetTexFaces(l, &out.tex[l]));
  return out;
}

// An index in the context of its count. Past the static ranges the context is raw and the
// field is read as one, without the look for a table of a coded read.
[[gnu::always_inline]] inline void ReadIndex(_IFXBitStreamX& bs, unsigned context, uint32_t& v) {
  if (context == _IFXBitStreamX::kMaxRange)
    bs.ReadU32X(v);
  else
    bs.ReadCompressedU32X(context, v);
}

// The base faces: per face its shading, then per corner its indices in the static contexts
// of the block's counts.
void ReadBaseFaces(_IFXBitStreamX& bs, const BaseFaceArrays& out, const IFXAuthorMeshDesc& d) {
  const unsigned ctxPosition = IndexContext(d.NumPositions);
  const unsigned ctxNormal = IndexContext(d.NumNormals);
  const unsigned ctxDiffuse = IndexContext(d.NumDiffuseColors);
  const unsigned ctxSpecular = IndexContext(d.NumSpecularColors);
  const unsigned ctxTexCoord = IndexContext(d.NumTexCoords);
  const MaterialReads* const reads = out.reads.data();
  const uint32_t numMaterials = uint32_t(out.reads.size());
  const bool readNormals = out.readNormals;
  IFXAuthorFace* const positionFaces = out.position;
  IFXAuthorFace* const normalFaces = out.normal;
  IFXAuthorFace* const diffuseFaces = out.diffuse;
  IFXAuthorFace* const specularFaces = out.specular;
  uint32_t* const faceMaterials = out.materials;
  IFXAuthorFace* texFaces[IFX_MAX_TEXUNITS];
  std::copy(std::begin(out.tex), std::end(out.tex), texFaces);

  for (uint32_t f = 0; f < d.NumFaces; ++f) {
    uint32_t id = 0;
    bs.ReadCompressedU32X(1, id);
    if (id > kMaxShadingID || id >= numMaterials) Fail("a base face's shading names no material");
    const MaterialReads& m = reads[id];

    uint32_t p[3], n[3] = {}, dc[3] = {}, sc[3] = {}, t[IFX_MAX_TEXUNITS][3];
    for (unsigned c = 0; c < 3; ++c) {
      ReadIndex(bs, ctxPosition, p[c]);
      if (readNormals) ReadIndex(bs, ctxNormal, n[c]);
      if (m.diffuse) ReadIndex(bs, ctxDiffuse, dc[c]);
      if (m.specular) ReadIndex(bs, ctxSpecular, sc[c]);
      for (uint32_t l = 0; l < m.layers; ++l) ReadIndex(bs, ctxTexCoord, t[l][c]);
    }
    // The faces of the base mesh join its positions in the adjacency, and are shown over
    // them at every resolution: a position index must name one of them.
    if (p[0] >= d.NumPositions || p[1] >= d.NumPositions || p[2] >= d.NumPositions)
      Fail("a base face names a position the base mesh does not have");

    faceMaterials[f] = id;
    positionFaces[f].Set(p[0], p[1], p[2]);
    if (normalFaces) normalFaces[f].Set(n[0], n[1], n[2]);
    if (m.diffuse && diffuseFaces) diffuseFaces[f].Set(dc[0], dc[1], dc[2]);
    if (m.specular && specularFaces) specularFaces[f].Set(sc[0], sc[1], sc[2]);
    for (uint32_t l = 0; l < m.layers; ++l)
      if (texFaces[l]) texFaces[l][f].Set(t[l][0], t[l][1], t[l][2]);
  }
}

}  // namespace



IFXRESULT _IFXAuthorCLODDecoder::InitializeX(const IFXCLODDeclaration& decl, IFXCLODBudget budget) {
  if (m_bInitialized) return IFX_E_ALREADY_INITIALIZED;
  IFXAuthorCLODMesh* mesh = nullptr;
  const IFXRESULT r = IFXCreateComponent(CID_IFXAuthorMesh, IID_IFXAuthorCLODMesh, reinterpret_cast<void**>(&mesh));
  if (IFXFAILURE(r)) return r;
  try {
    m_decl = decl;
  } catch (const std::bad_alloc&) {
    mesh->Release();
    return IFX_E_OUT_OF_MEMORY;
  }
  // The vertex updates wait for the first progressive block.
  if (CIFXAuthorMesh* own = dynamic_cast<CIFXAuthorMesh*>(mesh)) own->SetMakesUpdates(false);
  for (IFXCLODShading& s : m_decl.Shadings) {
    s.NumTexLayers = std::min<uint32_t>(s.NumTexLayers, IFX_MAX_TEXUNITS);
    m_layers = std::max(m_layers, s.NumTexLayers);
  }
  const sImportLimits& limits = ImportLimits();
  m_ownMemory = cImportBudget(limits.MemoryFor(0));
  m_ownWork = cImportBudget(limits.MeshWorkFor(0));
  m_memory = budget.memory ? budget.memory : &m_ownMemory;
  m_work = budget.work ? budget.work : &m_ownWork;
  m_pAuthorMesh = mesh;
  m_reader.Bind(mesh);
  m_bExcludeNormals = decl.ExcludeNormals;
  m_fPositionIQ = decl.PositionIQ;
  m_fNormalIQ = decl.NormalIQ;
  m_fTexCoordIQ = decl.TexCoordIQ;
  m_fDiffuseIQ = decl.DiffuseIQ;
  m_fSpecularIQ = decl.SpecularIQ;
  m_bInitialized = true;
  return IFX_OK;
}

void _IFXAuthorCLODDecoder::SetStream(const uint8_t* data, size_t bytes, unsigned char noCompression) {
  // A block is below 4 GiB by its 32-bit size field; anything longer is cut there.
  if (bytes > UINT32_MAX) bytes = UINT32_MAX;
  if (!data) bytes = 0;
  m_stream = std::make_unique<_IFXBitStreamX>(noCompression);
  m_stream->SetDataBlock(data, unsigned(bytes));
  m_pBitStream = m_stream.get();
}

void _IFXAuthorCLODDecoder::BeginBlock() {
  m_notes = IFXCLODBlockNotes();
  m_why = nullptr;
  m_overBudget = false;
  m_prepareResult = IFX_OK;
}

void _IFXAuthorCLODDecoder::NoteOverruns() {
  if (m_pBitStream) m_notes.readsPastEnd = m_pBitStream->GetOverrunCount();
}

uint64_t _IFXAuthorCLODDecoder::MeshBytes(const IFXAuthorMeshDesc& d, bool progressive) const {
  // A face: its index faces and material. A position: itself.
  const uint64_t faceArrays =
      2 + (d.NumDiffuseColors != 0) + (d.NumSpecularColors != 0) + (d.NumTexCoords ? m_layers : 0);
  uint64_t bytes = uint64_t(d.NumFaces) * (faceArrays * sizeof(IFXAuthorFace) + sizeof(uint32_t)) +
                   uint64_t(d.NumPositions) * sizeof(IFXVector3) + uint64_t(d.NumNormals) * sizeof(IFXVector3) +
                   (uint64_t(d.NumDiffuseColors) + d.NumSpecularColors) * sizeof(uint32_t) +
                   uint64_t(d.NumTexCoords) * sizeof(IFXVector4);
  // Progressive blocks add per face its corners in the lists of the faces around its
  // positions, and per position its vertex update, its list, its two marks of the
  // stay-or-move decisions and its mark of the positions met around another.
  if (progressive)
    bytes += uint64_t(d.NumFaces) * IFXCornerAdjacency::kBytesPerFace +
             uint64_t(d.NumPositions) *
                 (CIFXVertexUpdates::kBytesPerStep + IFXCornerAdjacency::kBytesPerPosition + 3 * sizeof(uint32_t));
  return bytes;
}

void _IFXAuthorCLODDecoder::BeginProgressiveX() {
  IFXAuthorCLODMesh& mesh = *m_pAuthorMesh;
  const IFXAuthorMeshDesc held = *mesh.GetMaxMeshDesc();
  ChargeX(*m_memory, MeshBytes(held, true) - MeshBytes(held, false), 1, clod::kMemoryShort);
  IFXAuthorVertexUpdate2 probe;
  if (IFXFAILURE(mesh.GetVertexUpdate(0, &probe))) {
    // Empty updates, one per position the mesh holds; they grow with it from now on.
    IFXAuthorVertexUpdate2* updates = IFXNewArray<IFXAuthorVertexUpdate2>(held.NumPositions);
    if (!updates) throw std::bad_alloc();
    IFXCHECKX(mesh.SetUpdates(updates));
  }
  m_bProgressive = true;
  SizeProgressiveX(true);
}

void _IFXAuthorCLODDecoder::SizeProgressiveX(bool relist) {
  IFXAuthorCLODMesh& mesh = *m_pAuthorMesh;
  const IFXAuthorMeshDesc& max = *mesh.GetMaxMeshDesc();
  m_adjacency.Reserve(max.NumPositions, max.NumFaces);
  static_assert(sizeof(PositionMarks) == 3 * sizeof(uint32_t), "MeshBytes charges three marks a position");
  if (m_marks.size() < max.NumPositions) {
    m_marks.reserve(max.NumPositions);  // exactly what is charged
    m_marks.resize(max.NumPositions);
  }
  if (!relist) return;
  // The faces of the current resolution, around the positions they hold.
  m_adjacency.Clear();
  m_listsRepeat = false;
  const uint32_t faces = mesh.GetMeshDesc()->NumFaces;
  for (uint32_t f = 0; f < faces; ++f) {
    IFXAuthorFace pf{};
    if (!m_reader.ReadFace(CIFXAuthorMesh::kPositionFaces, 0, f, pf)) continue;
    m_listsRepeat |= pf[0] == pf[1] || pf[1] == pf[2] || pf[0] == pf[2];
    m_adjacency.AddFace(f, pf);
  }
  ChargeAdjacencyX();
}

void _IFXAuthorCLODDecoder::ChargeX(cImportBudget& budget, uint64_t count, uint64_t itemBytes, const char* what) {
  if (budget.Charge(count, itemBytes)) return;
  m_overBudget = true;
  Fail(what);
}

uint32_t _IFXAuthorCLODDecoder::Room(uint32_t have, uint32_t n, uint32_t declared, uint32_t& dropped) {
  const uint32_t room = have < declared ? declared - have : 0;
  const uint32_t kept = n < room ? n : room;
  dropped = n - kept > UINT32_MAX - dropped ? UINT32_MAX : dropped + (n - kept);
  return kept;
}

void _IFXAuthorCLODDecoder::ReserveX(const IFXAuthorMeshDesc& want) {
  IFXAuthorCLODMesh& mesh = *m_pAuthorMesh;
  const IFXAuthorMeshDesc have = *mesh.GetMaxMeshDesc();
  IFXAuthorMeshDesc next = have;
  bool grow = false;
  // Doubling stops at `cap`, the declared count for what cannot pass it.
  auto field = [&grow](uint32_t& n, uint32_t wanted, uint32_t most, uint32_t cap) {
    if (wanted <= n) return;
    if (wanted > most) Fail("it holds more than its declaration");  // callers stop this first
    n = uint32_t(std::min<uint64_t>(cap, std::max<uint64_t>(wanted, uint64_t(n) * 2)));
    grow = true;
  };
  auto declared = [&field](uint32_t& n, uint32_t wanted, uint32_t most) { field(n, wanted, most, most); };
  declared(next.NumFaces, want.NumFaces, m_decl.NumFaces);
  declared(next.NumPositions, want.NumPositions, m_decl.NumPositions);
  // Normals grow past the declaration; while they fit in it, their doubling stops there too,
  // since an accurate declaration is the common case and the normals are a large array.
  field(next.NumNormals, want.NumNormals, UINT32_MAX,
        want.NumNormals <= m_decl.NumNormals ? m_decl.NumNormals : UINT32_MAX);
  declared(next.NumDiffuseColors, want.NumDiffuseColors, m_decl.NumDiffuseColors);
  declared(next.NumSpecularColors, want.NumSpecularColors, m_decl.NumSpecularColors);
  declared(next.NumTexCoords, want.NumTexCoords, m_decl.NumTexCoords);
  if (!grow) return;
  // A count that grows goes to its declared count at once when the budget can pay for that:
  // an accurate declaration is the common case, and an array made once at its final size is
  // never held twice while it grows, nor leaves the holes of its smaller copies in the heap.
  // Else doubling, else exactly what is wanted, else not at all.
  const uint64_t held = MeshBytes(have);
  IFXAuthorMeshDesc whole = next;
  auto atDeclared = [](uint32_t& n, uint32_t had, uint32_t declared) {
    if (n > had && declared > n) n = declared;
  };
  atDeclared(whole.NumFaces, have.NumFaces, m_decl.NumFaces);
  atDeclared(whole.NumPositions, have.NumPositions, m_decl.NumPositions);
  if (want.NumNormals <= m_decl.NumNormals) atDeclared(whole.NumNormals, have.NumNormals, m_decl.NumNormals);
  atDeclared(whole.NumDiffuseColors, have.NumDiffuseColors, m_decl.NumDiffuseColors);
  atDeclared(whole.NumSpecularColors, have.NumSpecularColors, m_decl.NumSpecularColors);
  atDeclared(whole.NumTexCoords, have.NumTexCoords, m_decl.NumTexCoords);
  // Only when every array of it can be made: a declaration may promise far more than a file
  // sends, and a growth that fails loses the mesh, where growing as the blocks need holds it.
  auto makeable = [this](const IFXAuthorMeshDesc& d) {
    const uint64_t most = IFXMaxArrayBytes() / 16;  // no element of the mesh's arrays is larger
    return d.NumFaces <= most && d.NumPositions <= most && d.NumNormals <= most && d.NumDiffuseColors <= most &&
           d.NumSpecularColors <= most && d.NumTexCoords <= most &&
           (!m_bProgressive || d.NumFaces <= IFXCornerAdjacency::kMaxFaces);
  };
  if (makeable(whole) && m_memory->Charge(MeshBytes(whole) - held)) {
    next = whole;
  } else if (!m_memory->Charge(MeshBytes(next) - held)) {
    auto exact = [](uint32_t& n, uint32_t had, uint32_t wanted) { n = std::max(had, wanted); };
    exact(next.NumFaces, have.NumFaces, want.NumFaces);
    exact(next.NumPositions, have.NumPositions, want.NumPositions);
    exact(next.NumNormals, have.NumNormals, want.NumNormals);
    exact(next.NumDiffuseColors, have.NumDiffuseColors, want.NumDiffuseColors);
    exact(next.NumSpecularColors, have.NumSpecularColors, want.NumSpecularColors);
    exact(next.NumTexCoords, have.NumTexCoords, want.NumTexCoords);
    ChargeX(*m_memory, MeshBytes(next) - held, 1, clod::kMemoryShort);
  }
  if (IFXFAILURE(mesh.Reallocate(&next))) throw std::bad_alloc();
  // The faces around the positions are listed anew when the positions grow, as they stand at
  // the current resolution; the lists kept are those unless a face holds a position twice.
  if (m_bProgressive) SizeProgressiveX(next.NumPositions != have.NumPositions && m_listsRepeat);
}

IFXRESULT _IFXAuthorCLODDecoder::PrepareMesh(const IFXAuthorMeshDesc& counts) {
  IFXAuthorMeshDesc d = counts;
  d.NumMaterials = uint32_t(m_decl.Shadings.size());
  d.NumBaseVertices = 0;
  // Room for one of each declared attribute keeps its arrays in being, so that later blocks
  // can grow them (the mesh only grows arrays it has). Normals can come with later blocks
  // whatever the declaration says, so their index faces are kept unless normals are excluded.
  auto atLeastOne = [](uint32_t& n, bool wanted) {
    if (n == 0 && wanted) n = 1;
  };
  atLeastOne(d.NumPositions, m_decl.NumPositions != 0);
  atLeastOne(d.NumNormals, m_decl.NumNormals != 0 || !m_bExcludeNormals);
  atLeastOne(d.NumDiffuseColors, m_decl.NumDiffuseColors != 0);
  atLeastOne(d.NumSpecularColors, m_decl.NumSpecularColors != 0);
  atLeastOne(d.NumTexCoords, m_decl.NumTexCoords != 0);
  if (d.NumPositions == 0 || d.NumMaterials == 0) return m_pAuthorMesh->Allocate(&d);  // its own refusal
  ChargeX(*m_memory, MeshBytes(d), 1, clod::kMemoryShort);
  IFXRESULT r = m_pAuthorMesh->Allocate(&d);
  if (IFXFAILURE(r)) return r;

  IFXAuthorMaterial* materials = nullptr;
  IFXCHECKX(m_pAuthorMesh->Lock());
  IFXCHECKX(m_pAuthorMesh->GetMaterials(&materials));
  if (materials) {
    for (uint32_t i = 0; i < d.NumMaterials; ++i) {
      const IFXCLODShading& s = m_decl.Shadings[i];
      IFXAuthorMaterial& m = materials[i];
      m.DiffuseColors = (s.Attributes & 1) != 0;
      m.SpecularColors = (s.Attributes & 2) != 0;
      m.NumTexLayers = s.NumTexLayers;
      for (uint32_t l = 0; l < s.NumTexLayers; ++l) m.TexCoordDimensions[l] = s.TexCoordDimensions[l];
      m.OriginalMaterialID = s.OriginalShadingID;
      if (m_bExcludeNormals) m.Normals = false;
    }
  }
  IFXCHECKX(m_pAuthorMesh->Unlock());

  m_pAuthorMesh->SetFinalMaxResolution(m_decl.MaxResolution);
  m_pAuthorMesh->SetMaxResolution(m_decl.MaxResolution);
  m_pAuthorMesh->SetMinResolution(m_decl.MinResolution);
  m_bAllocated = true;
  return IFX_OK;
}

IFXRESULT _IFXAuthorCLODDecoder::DecodeBaseBlock(const uint8_t* data, size_t bytes, unsigned char noCompression,
                                                 uint32_t& positions) {
  positions = 0;
  if (!m_bInitialized) return IFX_E_NULL_POINTER;
  BeginBlock();
  const IFXRESULT r = Guard([&]() -> IFXRESULT {
    SetStream(data, bytes, noCompression);
    positions = ProcessAuthorCLODStaticGeometryBlockX();
    return IFXFAILURE(m_prepareResult) ? m_prepareResult : IFX_OK;
  });
  if (IFXFAILURE(r)) positions = 0;
  return r;
}

uint32_t _IFXAuthorCLODDecoder::ProcessAuthorCLODStaticGeometryBlockX() {
  if (!m_pBitStream || !m_pAuthorMesh) return 0;
  _IFXBitStreamX& bs = *m_pBitStream;
  IFXAuthorCLODMesh& mesh = *m_pAuthorMesh;

  IFXAuthorMeshDesc d = ReadBaseCounts(bs);
  if (HoldsMore(d, m_decl)) Fail("its base mesh holds more than its declaration");
  if (d.NumPositions == 0) Fail("its base mesh has no positions");
  // The arrays, charged to the memory budget, and the reads to the work budget, before
  // anything is read.
  WorkX(BaseReads(d, m_decl));
  if (!m_bAllocated) {
    m_prepareResult = PrepareMesh(d);
    if (IFXFAILURE(m_prepareResult)) return 0;
  } else {
    ReserveX(d);
  }
  d.NumMaterials = mesh.GetMaxMeshDesc()->NumMaterials;
  d.NumBaseVertices = 0;
  if (IFXFAILURE(mesh.SetMeshDesc(&d))) Fail("its base mesh holds more than its declaration");

  CIFXAuthorMeshLocker lock(&mesh);
  ++m_baseBlocks;
  ReadBaseValues(bs, mesh, d);
  const BaseFaceArrays faces = FaceArraysFor(mesh, d, !m_bExcludeNormals);
  ReadBaseFaces(bs, faces, d);

  // A base mesh after progressive blocks replaces the faces they stood on: the faces around the
  // positions are listed anew. Otherwise the first progressive block lists them.
  if (m_bProgressive) SizeProgressiveX(true);
  return d.NumPositions;
}
