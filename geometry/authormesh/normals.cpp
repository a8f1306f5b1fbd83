// Normal generation for the author mesh: flat (one per face), smooth (one per position, the
// mean of the unit normals of the faces around it), or none.
#include "geometry/authormesh/cifxauthormesh.h"

// Works on the maximum descriptor, so faces beyond the current resolution get normals too. DROP
// frees the normals and their faces, while NONE leaves both as they stand.
IFXRESULT CIFXAuthorMesh::GenerateNormals(IFXAuthorMeshNormalGen mode) {
  if (Locked()) return IFX_E_MESH_LOCKED;
  const uint32_t F = m_maxDesc.NumFaces;
  switch (mode) {
    case IFXAUTHOR_NORMALGEN_DROP:
      m_normals.Free();
      m_normalFaces.Free();
      m_maxDesc.NumNormals = 0;
      return IFX_OK;

    case IFXAUTHOR_NORMALGEN_FLAT: {
      IFXRESULT r = IFX_OK;
      if (!m_normals.Make(F)) r = IFX_E_OUT_OF_MEMORY;
      // The face array only ever grows here; one that already holds F faces or more is kept.
      if (IFXSUCCESS(r) && m_normalFaces.n < F && !m_normalFaces.Resize(F)) r = IFX_E_OUT_OF_MEMORY;
      if (IFXSUCCESS(r)) r = GenFlatNormals(m_normals.Get(), m_normalFaces.Get());
      if (IFXFAILURE(r)) {
        m_normals.Free();
        m_maxDesc.NumNormals = 0;
        m_curDesc.NumNormals = 0;
        return r;
      }
      m_maxDesc.NumNormals = F;
      // Normal f belongs to face f, so the current count follows the current faces: with F = 10
      // and 4 current faces it becomes 4.
      m_curDesc.NumNormals = F < m_curDesc.NumFaces ? F : m_curDesc.NumFaces;
      return IFX_OK;
    }

    case IFXAUTHOR_NORMALGEN_SMOOTH:
      IFXCHECKX(GenSmoothNormals());  // a failure leaves the mesh without normals
      return IFX_OK;

    case IFXAUTHOR_NORMALGEN_NONE:
      return IFX_OK;

    default:
      return IFX_E_BAD_MODE;
  }
}

IFXRESULT CIFXAuthorMesh::GenFlatNormals(IFXVector3* pNormals, IFXAuthorFace* pNormalFaces) {
  // Both arrays hold the maximum face count. A face that is not held, or a corner beyond the
  // positions, has no plane and gets the default normal like a degenerate face.
  const uint32_t F = m_maxDesc.NumFaces;
  const IFXVector3* pos = m_positions.Get();
  for (uint32_t f = 0; f < F; ++f) {
    IFXVector3 n(0.0f, 0.0f, 0.0f);
    if (m_positionFaces.Has(f)) {
      const IFXAuthorFace& face = m_positionFaces.Get()[f];
      // All three corners are checked before pos is indexed.
      if (m_positions.Has(face.VertexA()) && m_positions.Has(face.VertexB()) && m_positions.Has(face.VertexC())) {
        IFXVector3 e1, e2;
        e1.Subtract(pos[face.VertexB()], pos[face.VertexA()]);
        e2.Subtract(pos[face.VertexC()], pos[face.VertexA()]);
        // The order of the edges sets the side the normal points to; swapping them would flip it.
        n.CrossProduct(e1, e2);
      }
    }
    // A repeated corner or three corners in line give a zero product, which has no direction to
    // normalize.
    if (n.XC() == 0.0f && n.YC() == 0.0f && n.ZC() == 0.0f)
      n.Set(0.0f, 0.0f, 1.0f);
    else
      n.Normalize();
    pNormals[f] = n;
    // All three corners share normal f. GenSmoothNormals passes null because it fills the normal
    // faces itself.
    if (pNormalFaces) pNormalFaces[f].Set(f, f, f);
  }
  return IFX_OK;
}

// Flat normals go into a scratch array, are summed at each position and then scaled to length 1.
// Being unit vectors, they weigh the same whatever the size of their face.
IFXRESULT CIFXAuthorMesh::GenSmoothNormals() {
  const uint32_t F = m_maxDesc.NumFaces;
  const uint32_t P = m_maxDesc.NumPositions;
  IFXRESULT r = IFX_OK;
  IFXMeshArray<IFXVector3> faceNormals;
  if (!faceNormals.Make(F)) r = IFX_E_OUT_OF_MEMORY;
  if (IFXSUCCESS(r) && m_normalFaces.n < F && !m_normalFaces.Resize(F)) r = IFX_E_OUT_OF_MEMORY;
  if (IFXSUCCESS(r)) r = GenFlatNormals(faceNormals.Get(), nullptr);
  if (IFXSUCCESS(r)) {
    if (m_normals.Make(P)) {
      m_maxDesc.NumNormals = P;
      if (m_curDesc.NumNormals > P) m_curDesc.NumNormals = P;
    } else {
      r = IFX_E_OUT_OF_MEMORY;
    }
  }
  if (IFXSUCCESS(r)) {
    IFXVector3* normals = m_normals.Get();  // zeroed by Make
    for (uint32_t f = 0; f < F; ++f) {
      if (!m_positionFaces.Has(f)) continue;
      const IFXAuthorFace& face = m_positionFaces.Get()[f];
      // Normal p belongs to position p, so the position face serves as the normal face: corners 4,
      // 7, 9 use normals 4, 7, 9.
      m_normalFaces.Get()[f] = face;
      for (unsigned c = 0; c < 3; ++c)
        if (face[c] < P) normals[face[c]].Add(faceNormals.Get()[f]);
    }
    for (uint32_t p = 0; p < P; ++p) {
      float len = normals[p].CalcMagnitude();
      // Sums of (0, 0, 1) and (1, 0, 0) give (1, 0, 1), scaled to about (0.707, 0, 0.707). A
      // position that no face uses, or whose normals cancel out, keeps a zero normal and avoids a
      // division by zero.
      if (len > 0.0f) normals[p].Scale(1.0f / len);
    }
  }
  // Both counts drop to 0 along with the array, so neither descriptor counts normals that are
  // gone.
  if (IFXFAILURE(r)) {
    m_normals.Free();
    m_maxDesc.NumNormals = 0;
    m_curDesc.NumNormals = 0;
  }
  return r;
}

IFXRESULT CIFXAuthorMesh::GenSmoothMatNormals() {
  IFXMeshArray<IFXVector3> faceNormals;
  if (!faceNormals.Make(m_maxDesc.NumFaces)) return IFX_E_OUT_OF_MEMORY;
  return GenFlatNormals(faceNormals.Get(), nullptr);
}
