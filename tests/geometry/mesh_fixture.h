// A created author mesh released at scope end, and descriptor shorthand.
#pragma once

#include <gtest/gtest.h>

#include "geometry/authormesh/authormesh.h"

// Gives mesh tests an owning handle that creates its component on construction and reaches it
// through `->`, plus helpers that build a descriptor from eight counts and compare two descriptors
// count by count.
struct MeshRef {
  IFXAuthorCLODAccess* m = nullptr;
  MeshRef() {
    // EXPECT, not ASSERT, because ASSERT's bare return does not compile in a constructor; after a
    // failure the test runs on, so `->` may yield null.
    EXPECT_EQ(IFXCreateComponent(CID_IFXAuthorMesh, IID_IFXAuthorCLODAccess, reinterpret_cast<void**>(&m)), IFX_OK);
  }
  ~MeshRef() {
    if (m) m->Release();
  }
  IFXAuthorCLODAccess* operator->() const { return m; }
};

// All eight parameters share one type, so swapped arguments compile silently; keep this order at
// call sites.
inline IFXAuthorMeshDesc MeshDesc(uint32_t faces, uint32_t positions, uint32_t normals, uint32_t diffuse,
                                  uint32_t specular, uint32_t texCoords, uint32_t materials, uint32_t baseVertices) {
  IFXAuthorMeshDesc d;
  d.NumFaces = faces;
  d.NumPositions = positions;
  d.NumNormals = normals;
  d.NumDiffuseColors = diffuse;
  d.NumSpecularColors = specular;
  d.NumTexCoords = texCoords;
  d.NumMaterials = materials;
  d.NumBaseVertices = baseVertices;
  return d;
}

// A count added to the descriptor goes uncompared until it is listed here.
inline bool SameDesc(const IFXAuthorMeshDesc& a, const IFXAuthorMeshDesc& b) {
  return a.NumFaces == b.NumFaces && a.NumPositions == b.NumPositions && a.NumNormals == b.NumNormals &&
         a.NumDiffuseColors == b.NumDiffuseColors && a.NumSpecularColors == b.NumSpecularColors &&
         a.NumTexCoords == b.NumTexCoords && a.NumMaterials == b.NumMaterials &&
         a.NumBaseVertices == b.NumBaseVertices;
}
