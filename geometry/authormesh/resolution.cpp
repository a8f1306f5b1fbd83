// Vertex updates and the resolution of the author mesh.
#include <cstring>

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

IFXRESULT CIFXAuthorMesh::SetUpdates(IFXAuthorVertexUpdate2* pUpdates) {
  // The caller's array covers the maximum position count.
  m_updates.Adopt(pUpdates, m_maxDesc.NumPositions);
  return IFX_OK;
}

IFXRESULT CIFXAuthorMesh::GetUpdates(IFXAuthorVertexUpdate2** pp) {
  if (!Locked()) return IFX_E_MESH_NOT_LOCKED;
  if (!pp) return IFX_E_NULL_POINTER;
  *pp = m_updates.Get();
  return IFX_OK;
}

IFXRESULT CIFXAuthorMesh::GetVertexUpdate(uint32_t r, IFXAuthorVertexUpdate2* p) {
  if (!p) return IFX_E_NULL_POINTER;
  if (r >= m_maxDesc.NumPositions || !m_updates.Has(r)) return IFX_E_OUT_OF_RANGE;
  return p->Assign(m_updates.Get()[r]);
}

IFXRESULT CIFXAuthorMesh::SetVertexUpdate(uint32_t r, const IFXAuthorVertexUpdate2* p) {
  if (!p) return IFX_E_NULL_POINTER;
  if (r >= m_maxDesc.NumPositions || !m_updates.Has(r)) return IFX_E_OUT_OF_RANGE;
  return m_updates.Get()[r].Assign(*p);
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

}  // namespace

uint32_t CIFXAuthorMesh::SetResolution(uint32_t r) {
  if (r < m_minResolution) r = m_minResolution;
  if (r > m_maxResolution) r = m_maxResolution;
  if (Locked() || !m_updates.Get()) return m_curDesc.NumPositions;

  // Every face update of a step is applied last to first, whichever way the step is crossed.
  // A face update that names no face, corner or array the mesh holds is passed over.
  auto apply = [this](const IFXAuthorVertexUpdate2& u, bool rising) {
    if (!u.FaceUpdates) return;
    for (uint32_t k = u.NumFaceUpdates; k-- > 0;) {
      const IFXAuthorFaceUpdate2& fu = u.FaceUpdates[k];
      IFXMeshArray<IFXAuthorFace>* a = FaceArray(fu.Attribute);
      if (!a || fu.Corner >= 3 || fu.FaceIndex >= m_maxDesc.NumFaces || !a->Has(fu.FaceIndex)) continue;
      a->Get()[fu.FaceIndex][fu.Corner] = rising ? fu.IncrValue : fu.DecrValue;
    }
  };

  IFXAuthorMeshDesc& d = m_curDesc;
  while (r > d.NumPositions) {
    uint32_t p = d.NumPositions;
    if (!m_updates.Has(p)) break;  // no record for this step: the mesh stops below it
    const IFXAuthorVertexUpdate2& u = m_updates.Get()[p];
    d.NumPositions = p + 1;
    AddCount(d.NumFaces, u.NumNewFaces);
    AddCount(d.NumNormals, u.NumNewNormals);
    AddCount(d.NumDiffuseColors, u.NumNewDiffuseColors);
    AddCount(d.NumSpecularColors, u.NumNewSpecularColors);
    AddCount(d.NumTexCoords, u.NumNewTexCoords);
    apply(u, true);
  }
  while (r < d.NumPositions) {
    uint32_t p = --d.NumPositions;
    if (!m_updates.Has(p)) continue;
    const IFXAuthorVertexUpdate2& u = m_updates.Get()[p];
    SubCount(d.NumFaces, u.NumNewFaces);
    SubCount(d.NumNormals, u.NumNewNormals);
    SubCount(d.NumDiffuseColors, u.NumNewDiffuseColors);
    SubCount(d.NumSpecularColors, u.NumNewSpecularColors);
    SubCount(d.NumTexCoords, u.NumNewTexCoords);
    apply(u, false);
  }
  return d.NumPositions;
}
