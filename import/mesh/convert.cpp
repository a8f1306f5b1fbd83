// The author mesh at its current resolution into an empty host mesh: positions and faces,
// normals, diffuse colours, texture coordinates per layer, and the material of each face.
// Every index is checked against its array before it reaches the host: a position corner past
// the positions refuses the mesh (its faces cannot be shown); a normal, colour or texture
// corner past its array leaves that face's index face as the host made it, and a material
// past the mesh's materials becomes the last one, each counted for the reader's message.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <type_traits>
#include <vector>

#include "geometry/authormesh/authormesh.h"
#include "geometry/authormesh/cifxauthormesh.h"
#include "import/host/scene.h"
#include "import/mesh/lookahead.h"
#include "import/mesh/meshimport.h"
#include "import/plugin/options.h"
#include "import/plugin/plugin.h"
#include "import/reader/reader.h"

namespace {

bool FaceBelow(const IFXAuthorFace& f, uint32_t n) { return f.VertexA() < n && f.VertexB() < n && f.VertexC() < n; }

static_assert(sizeof(IFXAuthorFace) == 3 * sizeof(uint32_t) && std::is_standard_layout_v<IFXAuthorFace>);

// Whether every corner of faces [begin, end) is below n: the faces' corners read as one run
// of indices and compared without a branch, which the compiler does several at a time.
bool CornersBelow(const IFXAuthorFace* faces, uint32_t begin, uint32_t end, uint32_t n) {
  const uint32_t* const corners = reinterpret_cast<const uint32_t*>(faces + begin);
  const size_t count = size_t(end - begin) * 3;
  uint32_t past = 0;
  for (size_t i = 0; i < count; ++i) past |= uint32_t(corners[i] >= n);
  return past == 0;
}

// One attribute's faces as the author mesh holds them, read in place: a face at or past count
// is one the mesh cannot answer.
struct sFaces {
  const IFXAuthorFace* faces = nullptr;
  uint32_t count = 0;
  bool Get(uint32_t i, IFXAuthorFace& f) const {
    if (i >= count) return false;
    f = faces[i];
    return true;
  }
};

// The author mesh's vectors go to the host's points as they are, bit for bit.
static_assert(sizeof(IFXVector3) == sizeof(POINT3D) && std::is_trivially_copyable_v<IFXVector3> &&
              std::is_trivially_copyable_v<POINT3D>);

// Runs of fewer items than this are not worth handing to another thread.
constexpr uint32_t kShareGrain = 2048;

}  // namespace

// One author mesh into one host mesh, array by array: the counts are checked first, so that a
// mesh refused changes nothing; then positions and faces, normals, colours, texture
// coordinates and the materials of the faces.
class TQOVAReader::cMeshConversion {
 public:
  cMeshConversion(TQOVAReader& reader, zq_MESH* mesh, CIFXAuthorMesh* author, EQOVARReport* report,
                  sConvertNotes& said)
      : r(reader), m_mesh(mesh), m_author(author), m_report(report), m_said(said) {}
  int Convert();
  // Set on the last use of the author mesh: its positions, position faces, normals and normal
  // faces each go once the host has its copy, so that the two copies of the largest arrays
  // are not held at once.
  IFXAuthorCLODAccess* m_release = nullptr;

 private:
  int TakeCounts(const IFXAuthorMeshDesc& desc);
  void MakeMaterialTable();
  int ConvertPositions();
  int ConvertNormals();
  int ConvertColours();
  int ConvertTexCoords();
  int ConvertMaterials();
  int BadCount();
  int Missing();
  // piece(begin, end) over [0, n) in runs; with meshes decoded ahead, the runs are shared with
  // the workers that are done with their decodes. A piece reads the author mesh and writes its
  // own items of the host's arrays, nothing else.
  template <class Piece>
  void Each(uint32_t n, Piece piece, bool share = true);
  // Every one of the first `faces` faces is there and has its corners below n.
  bool FacesBelow(uint32_t faces, uint32_t n, const sFaces& from);
  // Copies one attribute's index faces into the host's array; a face the mesh cannot answer
  // (get(i, f) false), or one with a corner past the n values, stays as the host made it and
  // is counted. Not shared when `get` may change the mesh (a texture layer is made at its
  // first face). direct: the faces `get` reads, when the mesh holds them in place.
  template <class Get>
  void CopyFaces(uint32_t faces, uint32_t n, zq_FACE* to, uint32_t& bounded, Get get, bool share = true,
                 const sFaces* direct = nullptr);
  // The same from faces the mesh holds in place: a run that holds every face with its
  // corners below n, as runs of a sound mesh do, is copied without a test per face.
  void CopyFaces(uint32_t faces, uint32_t n, zq_FACE* to, uint32_t& bounded, const sFaces& from) {
    CopyFaces(faces, n, to, bounded, [&](uint32_t i, IFXAuthorFace& f) { return from.Get(i, f); }, true, &from);
  }
  // n vectors into the host's points: the first `held` from the mesh, the rest zero.
  void CopyVectors(const IFXVector3* from, uint32_t held, uint32_t n, POINT3D* to);
  sFaces Faces(CIFXAuthorMesh::FaceKind kind) const {
    sFaces f;
    f.faces = m_author->Faces(kind, 0, f.count);
    return f;
  }

  TQOVAReader& r;
  zq_MESH* const m_mesh;
  CIFXAuthorMesh* const m_author;
  EQOVARReport* const m_report;
  sConvertNotes& m_said;
  // The author mesh's faces, positions, normals, diffuse colours, texture coordinates and
  // materials; faces is F, or none without positions.
  uint32_t F = 0, P = 0, N = 0, D = 0, T = 0, M = 0, faces = 0;
  std::vector<zq_MATERIAL*> m_table;  // the scene material of each author material
  uint32_t m_layers = 0;              // the most texture layers of any material
};

int TQOVAReader::Convert_IFXAuthorMesh_To_zq_MESH(zq_MESH* mesh, IFXAuthorCLODMesh* author, EQOVARReport* report,
                                                  sConvertNotes* notes, bool lastUse) {
  // The conversion reads the author mesh's arrays in place; there is one kind of author mesh.
  CIFXAuthorMesh* const direct = dynamic_cast<CIFXAuthorMesh*>(author);
  if (!mesh || !direct) return kMeshNoAllocation;
  sConvertNotes ignored;
  cMeshConversion conversion(*this, mesh, direct, report, notes ? *notes : ignored);
  if (lastUse) conversion.m_release = direct;
  return conversion.Convert();
}

int TQOVAReader::cMeshConversion::Convert() {
  if (m_mesh->m_positionCount != 0) {
    if (r.m_context) r.m_context->Message(nullptr, zqStr(kTextMeshDecodedTwice), m_mesh->m_name.GetCStr());
    m_report->errorKind = kErrRange;
    return kMeshContinuationOK;
  }
  const IFXAuthorMeshDesc* desc = m_author->GetMeshDesc();
  if (!desc) return kMeshNoAllocation;
  if (const int answer = TakeCounts(*desc); answer != kMeshContinuationOK) return answer;
  MakeMaterialTable();
  if (P > 0)
    if (const int answer = ConvertPositions(); answer != kMeshContinuationOK) return answer;
  if (m_release) m_release->SetPositionFaces(nullptr);
  if (N > 0)
    if (const int answer = ConvertNormals(); answer != kMeshContinuationOK) return answer;
  if (m_release) m_release->SetNormalFaces(nullptr);
  if (D > 0)
    if (const int answer = ConvertColours(); answer != kMeshContinuationOK) return answer;
  if (T > 0)
    if (const int answer = ConvertTexCoords(); answer != kMeshContinuationOK) return answer;
  return ConvertMaterials();
}

template <class Piece>
void TQOVAReader::cMeshConversion::Each(uint32_t n, Piece piece, bool share) {
  if (!share || !r.m_lookahead || n < 2 * kShareGrain) {
    if (n) piece(0, n);
    return;
  }
  r.m_lookahead->Share(n, kShareGrain, piece);
}

bool TQOVAReader::cMeshConversion::FacesBelow(uint32_t faces, uint32_t n, const sFaces& from) {
  if (from.count < faces) return false;
  if (n == 0) return faces == 0;
  std::atomic<bool> below{true};
  Each(faces, [&](uint32_t begin, uint32_t end) {
    if (!CornersBelow(from.faces, begin, end, n)) below.store(false, std::memory_order_relaxed);
  });
  return below.load();
}

template <class Get>
void TQOVAReader::cMeshConversion::CopyFaces(uint32_t faces, uint32_t n, zq_FACE* to, uint32_t& bounded, Get get,
                                             bool share, const sFaces* direct) {
  std::atomic<uint32_t> count{0};
  Each(
      faces,
      [&](uint32_t begin, uint32_t end) {
        if (direct && end <= direct->count && CornersBelow(direct->faces, begin, end, n)) {
          const IFXAuthorFace* const from = direct->faces;
          for (uint32_t i = begin; i < end; ++i) to[i].SetPoints(from[i][0], from[i][1], from[i][2]);
          return;
        }
        uint32_t left = 0;
        for (uint32_t i = begin; i < end; ++i) {
          IFXAuthorFace f;
          f.Set(0, 0, 0);
          if (!get(i, f) || !FaceBelow(f, n)) {
            ++left;
            continue;
          }
          to[i].SetPoints(f.VertexA(), f.VertexB(), f.VertexC());
        }
        if (left) count.fetch_add(left, std::memory_order_relaxed);
      },
      share);
  bounded += count.load();
}

void TQOVAReader::cMeshConversion::CopyVectors(const IFXVector3* from, uint32_t held, uint32_t n, POINT3D* to) {
  if (!from) held = 0;
  Each(n, [&](uint32_t begin, uint32_t end) {
    const uint32_t copied = std::min(end, std::max(begin, held));
    if (copied > begin) std::memcpy(static_cast<void*>(to + begin), from + begin, sizeof(POINT3D) * (copied - begin));
    for (uint32_t i = copied; i < end; ++i) to[i] = POINT3D{0.0f, 0.0f, 0.0f};
  });
}

int TQOVAReader::cMeshConversion::BadCount() {
  return r.FailBlock(m_report, kErrRange, kSceneErrFormat, kMeshBadCount);
}

int TQOVAReader::cMeshConversion::Missing() {
  return r.FailBlock(m_report, kErrRange, kSceneErrMemory, kMeshNoAllocation);
}

// No count past what the host is handed; a position corner past the positions is checked
// before anything is made, so that it changes nothing.
int TQOVAReader::cMeshConversion::TakeCounts(const IFXAuthorMeshDesc& desc) {
  F = desc.NumFaces, P = desc.NumPositions, N = desc.NumNormals, D = desc.NumDiffuseColors;
  T = desc.NumTexCoords, M = desc.NumMaterials;
  const uint32_t counts[8] = {F, P, N, D, desc.NumSpecularColors, T, M, desc.NumBaseVertices};
  for (uint32_t c : counts)
    if (c > ImportLimits().meshConvertCountLimit) return BadCount();
  if (P >= 1 && P <= 0x100000)
    for (uint32_t c : counts)
      if (c > 128u * P) {
        m_report->errorKind = kErrRange;
        break;
      }

  // Without positions no faces are made; every face array of the host follows the faces.
  faces = P > 0 ? F : 0;
  if (faces && !FacesBelow(faces, P, Faces(CIFXAuthorMesh::kPositionFaces))) return BadCount();
  return kMeshContinuationOK;
}

// The scene material of each author material's original id.
void TQOVAReader::cMeshConversion::MakeMaterialTable() {
  m_table.assign(M, nullptr);
  const int sceneMaterials = r.m_scene && r.m_scene->m_materials ? r.m_scene->GetMaterialCount() : 0;
  for (uint32_t i = 0; i < M; ++i) {
    IFXAuthorMaterial material;
    if (IFXFAILURE(m_author->GetMaterial(i, &material))) continue;
    if (material.OriginalMaterialID < static_cast<uint32_t>(sceneMaterials))
      m_table[i] = r.m_scene->GetMaterial(static_cast<int>(material.OriginalMaterialID));
    if (material.NumTexLayers > m_layers) m_layers = material.NumTexLayers;
  }
  if (m_layers > IFX_MAX_TEXUNITS) m_layers = IFX_MAX_TEXUNITS;
}

int TQOVAReader::cMeshConversion::ConvertPositions() {
  if (!m_mesh->MakePositions(P, 1) || !m_mesh->m_positions || m_mesh->m_positionCount < P) return Missing();
  uint32_t held = 0;
  const IFXVector3* const from = m_author->Positions(held);
  CopyVectors(from, held, P, m_mesh->m_positions);
  if (m_release) m_release->SetPositionArray(nullptr, 0);
  if (faces) {
    if (!m_mesh->MakeFaces(faces, 3, 1) || !m_mesh->m_faces || m_mesh->m_faceCount < faces) return Missing();
    // Every face is there with its corners below P (TakeCounts).
    zq_FACE* const to = m_mesh->m_faces;
    const IFXAuthorFace* const corners = Faces(CIFXAuthorMesh::kPositionFaces).faces;
    Each(faces, [&](uint32_t begin, uint32_t end) {
      for (uint32_t i = begin; i < end; ++i)
        to[i].SetPoints(corners[i].VertexA(), corners[i].VertexB(), corners[i].VertexC());
    });
  }
  m_mesh->ItemChanged(ZQ_MI_FACES);
  return kMeshContinuationOK;
}

int TQOVAReader::cMeshConversion::ConvertNormals() {
  if (!m_mesh->MakeNormals(N, 1) || !m_mesh->m_normals || m_mesh->m_normalCount < N) return Missing();
  uint32_t held = 0;
  const IFXVector3* const from = m_author->Normals(held);
  CopyVectors(from, held, N, m_mesh->m_normals);
  if (m_release) m_release->SetNormalArray(nullptr, 0);
  if (faces) {
    if (!m_mesh->MakeNormalFaces(1, 1) || !m_mesh->m_normalFaces) return Missing();
    if (r.m_readOptions) r.m_readOptions->Set(kOptionMeshNormals, 1);
    CopyFaces(faces, N, m_mesh->m_normalFaces, m_said.normalFaces, Faces(CIFXAuthorMesh::kNormalFaces));
  }
  m_mesh->ItemChanged(ZQ_MI_NORMALS);
  return kMeshContinuationOK;
}

// Red, green and blue of the packed value; alpha is not carried.
int TQOVAReader::cMeshConversion::ConvertColours() {
  if (!m_mesh->MakeColors(D, 1) || !m_mesh->m_colors || m_mesh->m_colorCount < D) return Missing();
  POINT3D* const colours = m_mesh->m_colors;
  Each(D, [&](uint32_t begin, uint32_t end) {
    for (uint32_t i = begin; i < end; ++i) {
      uint32_t c = 0;
      m_author->GetDiffuseColor(i, &c);
      colours[i] = POINT3D{static_cast<float>(((c >> 16) & 0xFF) / 255.0),
                           static_cast<float>(((c >> 8) & 0xFF) / 255.0), static_cast<float>((c & 0xFF) / 255.0)};
    }
  });
  if (!m_mesh->MakeColorFaces(1, 1) || (faces && !m_mesh->m_colorFaces)) return Missing();
  CopyFaces(faces, D, m_mesh->m_colorFaces, m_said.colourFaces, Faces(CIFXAuthorMesh::kDiffuseFaces));
  m_mesh->ItemChanged(ZQ_MI_COLORS);
  return kMeshContinuationOK;
}

// Every layer receives the same coordinates, v turned over.
int TQOVAReader::cMeshConversion::ConvertTexCoords() {
  POINT2D* coords[IFX_MAX_TEXUNITS] = {};
  for (uint32_t l = 0; l < m_layers; ++l)
    if (!m_mesh->MakeTexCoords(static_cast<int>(l), T, 1)) return Missing();
  for (uint32_t l = 0; l < m_layers; ++l) {
    MESHITEM* item = m_mesh->GetItem(static_cast<uint16_t>(ZQ_MI_TEXCOORDS + l));
    coords[l] = item ? static_cast<POINT2D*>(item->GetBuffer()) : nullptr;
    if (!coords[l] || item->m_buffer->m_count < T) return Missing();
  }
  IFXVector4 v;
  for (uint32_t i = 0; i < T; ++i) {
    v = IFXVector4();
    m_author->GetTexCoord(i, &v);
    for (uint32_t l = 0; l < m_layers; ++l) coords[l][i] = POINT2D(v[0], 1.0f - v[1]);
  }
  zq_FACE* texFaces[IFX_MAX_TEXUNITS] = {};
  for (uint32_t l = 0; l < m_layers; ++l) {
    if (!m_mesh->MakeTexFaces(static_cast<int>(l), 1, 1)) return Missing();
    if (l == 0) {
      texFaces[0] = m_mesh->m_texFaces;
    } else {
      MESHITEM* item = m_mesh->GetItem(static_cast<uint16_t>(ZQ_MI_TEXFACES + l));
      texFaces[l] = item ? static_cast<zq_FACE*>(item->GetBuffer()) : nullptr;
      if (texFaces[l] && item->m_buffer->m_count < faces) texFaces[l] = nullptr;
    }
    if (faces && !texFaces[l]) return Missing();
  }
  for (uint32_t l = 0; l < m_layers; ++l)
    CopyFaces(
        faces, T, texFaces[l], m_said.texFaces,
        [&](uint32_t i, IFXAuthorFace& f) { return IFXSUCCESS(m_author->GetTexFace(l, i, &f)); }, false);
  m_mesh->ItemChanged(ZQ_MI_TEXTURE);
  return kMeshContinuationOK;
}

// The shading record's lists when it has one per author material. A face whose material is
// past the mesh's takes the last one (with one material, the mesh's own).
int TQOVAReader::cMeshConversion::ConvertMaterials() {
  sShadingParams* shading = r.FindShadingParams(m_mesh);
  std::atomic<uint32_t> past{0};
  uint32_t held = 0;
  const uint32_t* const materials = m_author->FaceMaterials(held);
  // The material of each face of a run, through `give(face, material)`; a face without one, or
  // with one past the mesh's, is counted.
  auto materialsOf = [&](uint32_t begin, uint32_t end, auto give) {
    uint32_t left = 0;
    for (uint32_t i = begin; i < end; ++i) {
      uint32_t m = i < held ? materials[i] : M;
      if (m >= M) {
        m = M - 1;
        ++left;
      }
      give(i, m);
    }
    if (left) past.fetch_add(left, std::memory_order_relaxed);
  };
  if (M == 1) {
    m_mesh->m_material = (shading && shading->count == 1 && shading->materials) ? shading->materials[0] : m_table[0];
    Each(faces, [&](uint32_t begin, uint32_t end) { materialsOf(begin, end, [](uint32_t, uint32_t) {}); });
  } else {
    if (!m_mesh->MakeFaceMaterials() || (faces && !m_mesh->m_faceMaterials)) return Missing();
    const bool byList = shading && shading->count == M && shading->materials;
    zq_MATERIAL** const to = m_mesh->m_faceMaterials;
    zq_MATERIAL* const* const table = byList ? shading->materials : m_table.data();
    if (M > 0) Each(faces, [&](uint32_t begin, uint32_t end) {
      materialsOf(begin, end, [&](uint32_t i, uint32_t m) { to[i] = table[m]; });
    });
  }
  m_said.materialFaces += past.load();
  return kMeshContinuationOK;
}
