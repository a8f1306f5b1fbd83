// Index sets and the faces around each position of an author mesh. Their operations end in X:
// they answer nothing, note failures that do not matter and throw IFXException for an index
// or position out of range.
#pragma once

#include <cstdint>

#include "geometry/authormesh/authormesh.h"

// A set of distinct 32-bit values visited by member number: member 0 is the largest.
class IFXSetX : public IFXUnknown {
 public:
  virtual void AddX(uint32_t value) = 0;                                          // 3
  virtual void RemoveX(uint32_t value) = 0;                                       // 4
  virtual void GetSizeX(uint32_t& size) = 0;                                      // 5
  // Throws IFXException for an index at or beyond the size.
  virtual void GetMemberX(uint32_t index, uint32_t& value) = 0;                   // 6
  // found 1 and the member number, or found 0 and index 0xFFFFFFFF.
  virtual void GetIndexX(uint32_t value, uint8_t& found, uint32_t& index) = 0;    // 7

 protected:
  ~IFXSetX() = default;
};

// One set of face indices per position of an author mesh, and the per-position queries that
// read the mesh's faces. The query results are new sets handed to the caller, who releases them.
class IFXSetAdjacencyX : public IFXUnknown {
 public:
  virtual void InitializeX(IFXAuthorCLODMesh* pMesh) = 0;                                        // 3
  // Throws IFXException for a position at or beyond the position count.
  virtual void AddX(uint32_t position, uint32_t face) = 0;                                       // 4
  virtual void RemoveX(uint32_t position, uint32_t face) = 0;                                    // 5
  // The position's own set, with one reference added; throws for a position out of range.
  virtual void GetFaceSetX(uint32_t position, IFXSetX*& pOut) = 0;                               // 6
  virtual void GetPositionSetX(IFXSetX& faces, IFXSetX*& pOut) = 0;                              // 7
  virtual void GetNormalSetX(uint32_t position, uint32_t faceLimit, IFXSetX*& pOut) = 0;         // 8
  virtual void GetDiffuseColorSetX(uint32_t position, IFXSetX*& pOut) = 0;                       // 9
  virtual void GetSpecularColorSetX(uint32_t position, IFXSetX*& pOut) = 0;                      // 10
  virtual void GetTexCoordSetX(uint32_t layer, uint32_t position, IFXSetX*& pOut) = 0;           // 11

 protected:
  ~IFXSetAdjacencyX() = default;
};
