// The CLOD decoder object and the base mesh block.
#include "geometry/clod/clod.h"
#include "geometry/clod/clodcommon.h"

#include <algorithm>
#include <exception>
#include <new>

namespace {

using clod::Fail;
using clod::IndexContext;

// Bits the base mesh's raw attribute values take, and the least a face can take: its three
// position indices cost a bit each at the least.
constexpr uint64_t kBitsPerVector3 = 3 * 32;
constexpr uint64_t kBitsPerVector4 = 4 * 32;
constexpr uint64_t kMinBitsPerFace = 3;
constexpr uint32_t kMaxShadingID = 0x10000000;

// Which index faces one material gives its faces; looked up once per face.
struct MaterialReads {
  bool diffuse;
  bool specular;
  uint32_t layers;
};

}  // namespace

_IFXAuthorCLODDecoder::_IFXAuthorCLODDecoder() : m_meshGuard(m_pAuthorMesh), m_adjacencyGuard(m_pAdjacency) {}

_IFXAuthorCLODDecoder::~_IFXAuthorCLODDecoder() = default;

IFXRESULT _IFXAuthorCLODDecoder::InitializeX(const IFXCLODDeclaration& decl) {
  if (m_bInitialized) return IFX_E_ALREADY_INITIALIZED;
  IFXAuthorCLODMesh* mesh = nullptr;
  IFXSetAdjacencyX* adjacency = nullptr;
  IFXRESULT r = IFXCreateComponent(CID_IFXAuthorMesh, IID_IFXAuthorCLODMesh, reinterpret_cast<void**>(&mesh));
  if (IFXSUCCESS(r))
    r = IFXCreateComponent(CID_IFXSetAdjacencyX, IID_IFXSetAdjacencyX, reinterpret_cast<void**>(&adjacency));
  if (IFXFAILURE(r)) {
    if (mesh) mesh->Release();
    return r;
  }
  try {
    m_decl = decl;
  } catch (const std::bad_alloc&) {
    adjacency->Release();
    mesh->Release();
    return IFX_E_OUT_OF_MEMORY;
  }
  for (IFXCLODShading& s : m_decl.Shadings) s.NumTexLayers = std::min<uint32_t>(s.NumTexLayers, IFX_MAX_TEXUNITS);
  m_pAuthorMesh = mesh;
  m_pAdjacency = adjacency;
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
  m_blockBytes = bytes;
  m_bytesHandedIn += bytes;
}

IFXRESULT _IFXAuthorCLODDecoder::PrepareMesh(const IFXAuthorMeshDesc& counts) {
  IFXAuthorMeshDesc d = counts;
  d.NumMaterials = uint32_t(m_decl.Shadings.size());
  d.NumBaseVertices = 0;
  // Room for one of each declared attribute keeps its arrays in being, so that later blocks
  // can grow them (the mesh only grows arrays it has).
  auto atLeastOne = [](uint32_t& n, uint32_t declared) {
    if (n == 0 && declared != 0) n = 1;
  };
  atLeastOne(d.NumPositions, m_decl.NumPositions);
  atLeastOne(d.NumNormals, m_decl.NumNormals);
  atLeastOne(d.NumDiffuseColors, m_decl.NumDiffuseColors);
  atLeastOne(d.NumSpecularColors, m_decl.NumSpecularColors);
  atLeastOne(d.NumTexCoords, m_decl.NumTexCoords);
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

  // The adjacency holds one entry per position the mesh has room for, not per declared
  // position: a declaration alone does not justify the memory.
  m_pAuthorMesh->SetFinalMaxResolution(d.NumPositions);
  m_pAdjacency->InitializeX(m_pAuthorMesh);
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
  m_prepareResult = IFX_OK;
  IFXRESULT r = IFX_OK;
  try {
    SetStream(data, bytes, noCompression);
    positions = ProcessAuthorCLODStaticGeometryBlockX();
    if (positions == 0) r = IFXFAILURE(m_prepareResult) ? m_prepareResult : IFX_E_DECODE_FAILED;
  } catch (const IFXException&) {
    positions = 0;
    r = IFX_E_DECODE_FAILED;
  } catch (const std::exception&) {  // memory short for a vector: nothing else throws these
    positions = 0;
    r = IFX_E_OUT_OF_MEMORY;
  }
  return r;
}

uint32_t _IFXAuthorCLODDecoder::ProcessAuthorCLODStaticGeometryBlockX() {
  if (!m_pBitStream || !m_pAuthorMesh || !m_pAdjacency) return 0;
  _IFXBitStreamX& bs = *m_pBitStream;
  IFXAuthorCLODMesh& mesh = *m_pAuthorMesh;

  IFXAuthorMeshDesc d;
  bs.ReadU32X(d.NumFaces);
  bs.ReadU32X(d.NumPositions);
  bs.ReadU32X(d.NumNormals);
  bs.ReadU32X(d.NumDiffuseColors);
  bs.ReadU32X(d.NumSpecularColors);
  bs.ReadU32X(d.NumTexCoords);
  if (bs.IsOverrun()) return 0;

  // The counts can be no more than declared, and no more than the rest of the block holds.
  const IFXCLODDeclaration& decl = m_decl;
  if (d.NumFaces > decl.NumFaces || d.NumPositions > decl.NumPositions || d.NumNormals > decl.NumNormals ||
      d.NumDiffuseColors > decl.NumDiffuseColors || d.NumSpecularColors > decl.NumSpecularColors ||
      d.NumTexCoords > decl.NumTexCoords)
    return 0;
  const uint64_t blockBits = uint64_t(m_blockBytes) * 8;
  const uint64_t leftBits = blockBits > 6 * 32 ? blockBits - 6 * 32 : 0;
  const uint64_t attributeBits = kBitsPerVector3 * (uint64_t(d.NumPositions) + d.NumNormals) +
                                 kBitsPerVector4 * (uint64_t(d.NumDiffuseColors) + d.NumSpecularColors + d.NumTexCoords);
  if (attributeBits > leftBits || uint64_t(d.NumFaces) > (leftBits - attributeBits) / kMinBitsPerFace) return 0;
  // A mesh without positions has nothing to decode.
  if (d.NumPositions == 0) return 0;

  if (!m_bAllocated) {
    m_prepareResult = PrepareMesh(d);
    if (IFXFAILURE(m_prepareResult)) return 0;
  }
  d.NumMaterials = mesh.GetMaxMeshDesc()->NumMaterials;
  d.NumBaseVertices = 0;
  if (IFXFAILURE(mesh.SetMeshDesc(&d))) return 0;

  CIFXAuthorMeshLocker lock(&mesh);

  // Attribute values: raw, one tight loop per attribute.
  IFXVector3* positions = nullptr;
  IFXCHECKX(mesh.GetPositions(&positions));
  if (!positions) Fail();
  for (uint32_t i = 0; i < d.NumPositions; ++i) {
    float* v = positions[i].Raw();
    bs.ReadF32X(v[0]);
    bs.ReadF32X(v[1]);
    bs.ReadF32X(v[2]);
  }
  if (d.NumNormals) {
    IFXVector3* normals = nullptr;
    IFXCHECKX(mesh.GetNormals(&normals));
    if (!normals) Fail();
    for (uint32_t i = 0; i < d.NumNormals; ++i) {
      float* v = normals[i].Raw();
      bs.ReadF32X(v[0]);
      bs.ReadF32X(v[1]);
      bs.ReadF32X(v[2]);
    }
  }
  auto readColors = [&bs](uint32_t* colors, uint32_t count) {
    if (!colors) Fail();
    IFXVector4 c;
    for (uint32_t i = 0; i < count; ++i) {
      bs.ReadF32X(c[0]);
      bs.ReadF32X(c[1]);
      bs.ReadF32X(c[2]);
      bs.ReadF32X(c[3]);
      colors[i] = c.GetBGRA();
    }
  };
  if (d.NumDiffuseColors) {
    uint32_t* colors = nullptr;
    IFXCHECKX(mesh.GetDiffuseColors(&colors));
    readColors(colors, d.NumDiffuseColors);
  }
  if (d.NumSpecularColors) {
    uint32_t* colors = nullptr;
    IFXCHECKX(mesh.GetSpecularColors(&colors));
    readColors(colors, d.NumSpecularColors);
  }
  if (d.NumTexCoords) {
    IFXVector4* coords = nullptr;
    IFXCHECKX(mesh.GetTexCoords(&coords));
    if (!coords) Fail();
    for (uint32_t i = 0; i < d.NumTexCoords; ++i) {
      float* v = coords[i].Raw();
      bs.ReadF32X(v[0]);
      bs.ReadF32X(v[1]);
      bs.ReadF32X(v[2]);
      bs.ReadF32X(v[3]);
    }
  }

  // Faces. The index faces a material needs are looked up once per material; an attribute
  // that no material uses has no array to fetch.
  IFXAuthorMaterial* materials = nullptr;
  IFXCHECKX(mesh.GetMaterials(&materials));
  const uint32_t numMaterials = d.NumMaterials;
  if (!materials && numMaterials) Fail();
  std::vector<MaterialReads> reads(numMaterials);
  bool anyDiffuse = false, anySpecular = false;
  uint32_t maxLayers = 0;
  for (uint32_t i = 0; i < numMaterials; ++i) {
    const IFXAuthorMaterial& m = materials[i];
    reads[i] = {m.DiffuseColors, m.SpecularColors, std::min<uint32_t>(m.NumTexLayers, IFX_MAX_TEXUNITS)};
    anyDiffuse |= m.DiffuseColors;
    anySpecular |= m.SpecularColors;
    maxLayers = std::max(maxLayers, reads[i].layers);
  }

  IFXAuthorFace* positionFaces = nullptr;
  IFXAuthorFace* normalFaces = nullptr;
  IFXAuthorFace* diffuseFaces = nullptr;
  IFXAuthorFace* specularFaces = nullptr;
  IFXAuthorFace* texFaces[IFX_MAX_TEXUNITS] = {};
  uint32_t* faceMaterials = nullptr;
  if (d.NumFaces) {
    IFXCHECKX(mesh.GetPositionFaces(&positionFaces));
    IFXCHECKX(mesh.GetFaceMaterials(&faceMaterials));
    if (!positionFaces || !faceMaterials) Fail();
    // The arrays exist only where their count is nonzero; a zero count fails the first
    // index checked against it, before anything is written.
    if (!m_bExcludeNormals && d.NumNormals) IFXCHECKX(mesh.GetNormalFaces(&normalFaces));
    if (anyDiffuse && d.NumDiffuseColors) IFXCHECKX(mesh.GetDiffuseFaces(&diffuseFaces));
    if (anySpecular && d.NumSpecularColors) IFXCHECKX(mesh.GetSpecularFaces(&specularFaces));
    if (d.NumTexCoords)
      for (uint32_t l = 0; l < maxLayers; ++l) {
        IFXCHECKX(mesh.GetTexFaces(l, &texFaces[l]));
        if (!texFaces[l]) Fail();
      }
    if ((!m_bExcludeNormals && d.NumNormals && !normalFaces) || (anyDiffuse && d.NumDiffuseColors && !diffuseFaces) ||
        (anySpecular && d.NumSpecularColors && !specularFaces))
      Fail();
  }

  const unsigned ctxPosition = IndexContext(d.NumPositions);
  const unsigned ctxNormal = IndexContext(d.NumNormals);
  const unsigned ctxDiffuse = IndexContext(d.NumDiffuseColors);
  const unsigned ctxSpecular = IndexContext(d.NumSpecularColors);
  const unsigned ctxTexCoord = IndexContext(d.NumTexCoords);
  const bool readNormals = !m_bExcludeNormals;

  for (uint32_t f = 0; f < d.NumFaces; ++f) {
    uint32_t id = 0;
    bs.ReadCompressedU32X(1, id);
    if (id > kMaxShadingID || id >= numMaterials) return 0;
    const MaterialReads& m = reads[id];

    uint32_t p[3], n[3] = {}, dc[3] = {}, sc[3] = {}, t[IFX_MAX_TEXUNITS][3];
    bool bad = false;
    for (unsigned c = 0; c < 3; ++c) {
      bs.ReadCompressedU32X(ctxPosition, p[c]);
      bad |= p[c] >= d.NumPositions;
      if (readNormals) {
        bs.ReadCompressedU32X(ctxNormal, n[c]);
        bad |= n[c] >= d.NumNormals;
      }
      if (m.diffuse) {
        bs.ReadCompressedU32X(ctxDiffuse, dc[c]);
        bad |= dc[c] >= d.NumDiffuseColors;
      }
      if (m.specular) {
        bs.ReadCompressedU32X(ctxSpecular, sc[c]);
        bad |= sc[c] >= d.NumSpecularColors;
      }
      for (uint32_t l = 0; l < m.layers; ++l) {
        bs.ReadCompressedU32X(ctxTexCoord, t[l][c]);
        bad |= t[l][c] >= d.NumTexCoords;
      }
    }
    // A bad index, or a face read past the block's end, fails the block.
    if (bad || bs.IsOverrun()) Fail();

    faceMaterials[f] = id;
    positionFaces[f].Set(p[0], p[1], p[2]);
    if (readNormals) normalFaces[f].Set(n[0], n[1], n[2]);
    if (m.diffuse) diffuseFaces[f].Set(dc[0], dc[1], dc[2]);
    if (m.specular) specularFaces[f].Set(sc[0], sc[1], sc[2]);
    for (uint32_t l = 0; l < m.layers; ++l) texFaces[l][f].Set(t[l][0], t[l][1], t[l][2]);
  }
  if (bs.IsOverrun()) Fail();

  // Every index is in range here, so the adjacency takes every corner.
  IFXSetAdjacencyX& adjacency = *m_pAdjacency;
  for (uint32_t f = 0; f < d.NumFaces; ++f) {
    const IFXAuthorFace& pf = positionFaces[f];
    adjacency.AddX(pf.VertexA(), f);
    adjacency.AddX(pf.VertexB(), f);
    adjacency.AddX(pf.VertexC(), f);
  }
  return d.NumPositions;
}
