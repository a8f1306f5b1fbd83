// The author mesh at its current resolution into an empty host mesh: positions and faces,
// normals, diffuse colours, texture coordinates per layer, and the material of each face.
// Every index is checked against its array before it reaches the host: a position corner past
// the positions refuses the mesh (its faces cannot be shown); a normal, colour or texture
// corner past its array leaves that face's index face as the host made it, and a material
// past the mesh's materials becomes the last one, each counted for the reader's message.
#include <cwchar>
#include <vector>

#include "geometry/authormesh/authormesh.h"
#include "import/host/scene.h"
#include "import/mesh/meshimport.h"
#include "import/plugin/options.h"
#include "import/plugin/plugin.h"
#include "import/reader/reader.h"

namespace {

bool FaceBelow(const IFXAuthorFace& f, uint32_t n) { return f.VertexA() < n && f.VertexB() < n && f.VertexC() < n; }

// Every face of one attribute, fetched through `get`, has its corners below n.
template <class Get>
bool FacesBelow(uint32_t faces, uint32_t n, Get get) {
  IFXAuthorFace f;
  for (uint32_t i = 0; i < faces; ++i) {
    f.Set(0, 0, 0);
    if (IFXFAILURE(get(i, &f)) || !FaceBelow(f, n)) return false;
  }
  return true;
}

// Copies one attribute's index faces into the host's array; a face the mesh cannot answer, or
// one with a corner past the n values, stays as the host made it and is counted.
template <class Get>
void CopyFaces(uint32_t faces, uint32_t n, zq_FACE* to, uint32_t& bounded, Get get) {
  IFXAuthorFace f;
  for (uint32_t i = 0; i < faces; ++i) {
    f.Set(0, 0, 0);
    if (IFXFAILURE(get(i, &f)) || !FaceBelow(f, n)) {
      ++bounded;
      continue;
    }
    to[i].SetPoints(f.VertexA(), f.VertexB(), f.VertexC());
  }
}

}  // namespace

int TQOVAReader::Convert_IFXAuthorMesh_To_zq_MESH(zq_MESH* mesh, IFXAuthorCLODMesh* author, EQOVARReport* report,
                                                  sConvertNotes* notes) {
  if (!mesh || !author) return kMeshNoAllocation;
  sConvertNotes ignored;
  sConvertNotes& said = notes ? *notes : ignored;
  if (mesh->m_positionCount != 0) {
    if (m_context) m_context->Message(nullptr, zqStr(111), mesh->m_name.GetCStr());
    report->errorKind = kErrRange;
    return kMeshContinuationOK;
  }

  const IFXAuthorMeshDesc* desc = author->GetMeshDesc();
  if (!desc) return kMeshNoAllocation;
  const uint32_t F = desc->NumFaces, P = desc->NumPositions, N = desc->NumNormals, D = desc->NumDiffuseColors;
  const uint32_t T = desc->NumTexCoords, M = desc->NumMaterials;
  const uint32_t counts[8] = {F, P, N, D, desc->NumSpecularColors, T, M, desc->NumBaseVertices};
  auto badCount = [&] {
    SetSceneError(kSceneErrFormat);
    report->errorKind = kErrRange;
    return int(kMeshBadCount);
  };
  for (uint32_t c : counts)
    if (c > ImportLimits().meshConvertCountLimit) return badCount();
  if (P >= 1 && P <= 0x100000)
    for (uint32_t c : counts)
      if (c > 128u * P) {
        report->errorKind = kErrRange;
        break;
      }

  // Without positions no faces are made; every face array of the host follows the faces.
  const uint32_t faces = P > 0 ? F : 0;

  // A position corner past the positions is checked first, so that it changes nothing.
  if (faces && !FacesBelow(faces, P, [&](uint32_t i, IFXAuthorFace* f) { return author->GetPositionFace(i, f); }))
    return badCount();

  // Material table: the scene material of each author material's original id.
  std::vector<zq_MATERIAL*> table(M, nullptr);
  uint32_t layers = 0;
  const int sceneMaterials = m_scene && m_scene->m_materials ? m_scene->GetMaterialCount() : 0;
  for (uint32_t i = 0; i < M; ++i) {
    IFXAuthorMaterial material;
    if (IFXFAILURE(author->GetMaterial(i, &material))) continue;
    if (material.OriginalMaterialID < static_cast<uint32_t>(sceneMaterials))
      table[i] = m_scene->GetMaterial(static_cast<int>(material.OriginalMaterialID));
    if (material.NumTexLayers > layers) layers = material.NumTexLayers;
  }
  if (layers > IFX_MAX_TEXUNITS) layers = IFX_MAX_TEXUNITS;

  auto missing = [&] {
    SetSceneError(kSceneErrMemory);
    report->errorKind = kErrRange;
    return int(kMeshNoAllocation);
  };

  // Positions and faces.
  if (P > 0) {
    if (!mesh->MakePositions(P, 1) || !mesh->m_positions || mesh->m_positionCount < P) return missing();
    IFXVector3 v;
    for (uint32_t i = 0; i < P; ++i) {
      v.Set(0.0f, 0.0f, 0.0f);
      author->GetPosition(i, &v);
      mesh->m_positions[i] = POINT3D{v[0], v[1], v[2]};
    }
    if (faces) {
      if (!mesh->MakeFaces(faces, 3, 1) || !mesh->m_faces || mesh->m_faceCount < faces) return missing();
      IFXAuthorFace f;
      for (uint32_t i = 0; i < faces; ++i) {
        author->GetPositionFace(i, &f);
        mesh->m_faces[i].SetPoints(f.VertexA(), f.VertexB(), f.VertexC());
      }
    }
    mesh->ItemChanged(ZQ_MI_FACES);
  }

  // Normals.
  if (N > 0) {
    if (!mesh->MakeNormals(N, 1) || !mesh->m_normals || mesh->m_normalCount < N) return missing();
    IFXVector3 v;
    for (uint32_t i = 0; i < N; ++i) {
      v.Set(0.0f, 0.0f, 0.0f);
      author->GetNormal(i, &v);
      mesh->m_normals[i] = POINT3D{v[0], v[1], v[2]};
    }
    if (faces) {
      if (!mesh->MakeNormalFaces(1, 1) || !mesh->m_normalFaces) return missing();
      if (m_readOptions) m_readOptions->Set(101, 1);
      CopyFaces(faces, N, mesh->m_normalFaces, said.normalFaces,
                [&](uint32_t i, IFXAuthorFace* f) { return author->GetNormalFace(i, f); });
    }
    mesh->ItemChanged(ZQ_MI_NORMALS);
  }

  // Diffuse colours: red, green and blue of the packed value; alpha is not carried.
  if (D > 0) {
    if (!mesh->MakeColors(D, 1) || !mesh->m_colors || mesh->m_colorCount < D) return missing();
    for (uint32_t i = 0; i < D; ++i) {
      uint32_t c = 0;
      author->GetDiffuseColor(i, &c);
      mesh->m_colors[i] =
          POINT3D{static_cast<float>(((c >> 16) & 0xFF) / 255.0), static_cast<float>(((c >> 8) & 0xFF) / 255.0),
                  static_cast<float>((c & 0xFF) / 255.0)};
    }
    if (!mesh->MakeColorFaces(1, 1) || (faces && !mesh->m_colorFaces)) return missing();
    CopyFaces(faces, D, mesh->m_colorFaces, said.colourFaces,
              [&](uint32_t i, IFXAuthorFace* f) { return author->GetDiffuseFace(i, f); });
    mesh->ItemChanged(ZQ_MI_COLORS);
  }

  // Texture coordinates: every layer receives the same coordinates, v turned over.
  if (T > 0) {
    POINT2D* coords[IFX_MAX_TEXUNITS] = {};
    for (uint32_t l = 0; l < layers; ++l)
      if (!mesh->MakeTexCoords(static_cast<int>(l), T, 1)) return missing();
    for (uint32_t l = 0; l < layers; ++l) {
      MESHITEM* item = mesh->GetItem(static_cast<uint16_t>(ZQ_MI_TEXCOORDS + l));
      coords[l] = item ? static_cast<POINT2D*>(item->GetBuffer()) : nullptr;
      if (!coords[l] || item->m_buffer->m_count < T) return missing();
    }
    IFXVector4 v;
    for (uint32_t i = 0; i < T; ++i) {
      v = IFXVector4();
      author->GetTexCoord(i, &v);
      for (uint32_t l = 0; l < layers; ++l) coords[l][i] = POINT2D(v[0], 1.0f - v[1]);
    }
    zq_FACE* texFaces[IFX_MAX_TEXUNITS] = {};
    for (uint32_t l = 0; l < layers; ++l) {
      if (!mesh->MakeTexFaces(static_cast<int>(l), 1, 1)) return missing();
      if (l == 0) {
        texFaces[0] = mesh->m_texFaces;
      } else {
        MESHITEM* item = mesh->GetItem(static_cast<uint16_t>(ZQ_MI_TEXFACES + l));
        texFaces[l] = item ? static_cast<zq_FACE*>(item->GetBuffer()) : nullptr;
        if (texFaces[l] && item->m_buffer->m_count < faces) texFaces[l] = nullptr;
      }
      if (faces && !texFaces[l]) return missing();
    }
    for (uint32_t l = 0; l < layers; ++l)
      CopyFaces(faces, T, texFaces[l], said.texFaces,
                [&](uint32_t i, IFXAuthorFace* f) { return author->GetTexFace(l, i, f); });
    mesh->ItemChanged(ZQ_MI_TEXTURE);
  }

  // Materials: the shading record's lists when it has one per author material. A face whose
  // material is past the mesh's takes the last one (with one material, the mesh's own).
  sShadingParams* shading = FindShadingParams(mesh);
  auto materialOf = [&](uint32_t face) {
    uint32_t m = 0;
    if (IFXFAILURE(author->GetFaceMaterial(face, &m)) || m >= M) {
      m = M - 1;
      ++said.materialFaces;
    }
    return m;
  };
  if (M == 1) {
    mesh->m_material = (shading && shading->count == 1 && shading->materials) ? shading->materials[0] : table[0];
    for (uint32_t i = 0; i < faces; ++i) materialOf(i);
  } else {
    if (!mesh->MakeFaceMaterials() || (faces && !mesh->m_faceMaterials)) return missing();
    const bool byList = shading && shading->count == M && shading->materials;
    for (uint32_t i = 0; i < faces && M > 0; ++i) {
      const uint32_t m = materialOf(i);
      mesh->m_faceMaterials[i] = byList ? shading->materials[m] : table[m];
    }
  }
  return kMeshContinuationOK;
}
