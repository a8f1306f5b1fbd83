// The CLOD mesh decoder: turns the bit-stream payload of one mesh's continuation blocks into an
// author mesh and the faces around each of its positions.
//
// Use: make one decoder per mesh declaration, InitializeX with the declaration, then hand it
// each continuation block's data after the fields the reader reads itself (name and chain
// index; for a progressive block also the start and end resolutions). The decoder owns the
// author mesh and the adjacency and keeps them between blocks; GetAuthorMesh lends the mesh to
// the conversion.
//
// Bad input: the public entries answer a result code and never throw. Every index read from
// the block is checked against its count before it is stored; a bad one, a count the block
// cannot hold, or a read past the block's end fails the block with IFX_E_DECODE_FAILED. The
// mesh is allocated when the first block arrives, sized by what that block holds, and grows
// (doubling, never above the declaration) as progressive blocks add to it: the declared counts
// alone never size an allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/authormesh/authormesh.h"
#include "geometry/authormesh/sets.h"
#include "import/bitstream/bitstream.h"

// One shading description of the declaration.
struct IFXCLODShading {
  uint32_t Attributes = 0;  // bit 0 per-vertex diffuse colours, bit 1 specular colours
  uint32_t NumTexLayers = 0;  // layers beyond IFX_MAX_TEXUNITS are dropped
  uint32_t TexCoordDimensions[IFX_MAX_TEXUNITS] = {};
  uint32_t OriginalShadingID = 0;
};

// What the decoder needs of a CLOD mesh declaration.
struct IFXCLODDeclaration {
  uint32_t NumFaces = 0;
  uint32_t NumPositions = 0;
  uint32_t NumNormals = 0;
  uint32_t NumDiffuseColors = 0;
  uint32_t NumSpecularColors = 0;
  uint32_t NumTexCoords = 0;
  uint32_t MinResolution = 0;
  uint32_t MaxResolution = 0;  // the final maximum resolution
  bool ExcludeNormals = false;
  // Inverse quantization factors.
  float PositionIQ = 1.0f;
  float NormalIQ = 1.0f;
  float TexCoordIQ = 1.0f;
  float DiffuseIQ = 1.0f;
  float SpecularIQ = 1.0f;
  std::vector<IFXCLODShading> Shadings;
};

class _IFXAuthorCLODDecoder {
 public:
  _IFXAuthorCLODDecoder();
  ~_IFXAuthorCLODDecoder();
  _IFXAuthorCLODDecoder(const _IFXAuthorCLODDecoder&) = delete;
  _IFXAuthorCLODDecoder& operator=(const _IFXAuthorCLODDecoder&) = delete;

  // Creates the author mesh and the adjacency and keeps the declaration. A second call, or a
  // component that cannot be made, answers a failure and changes nothing.
  IFXRESULT InitializeX(const IFXCLODDeclaration& decl);

  // Decodes a base mesh block. `positions` receives the base mesh's position count (0 when
  // nothing was decoded). Answers IFX_OK, IFX_E_DECODE_FAILED for bad data, or the failure of
  // the mesh's allocation (the first block allocates it).
  IFXRESULT DecodeBaseBlock(const uint8_t* data, size_t bytes, unsigned char noCompression, uint32_t& positions);

  // Decodes the resolution updates start to end - 1 of a progressive block. The block must
  // continue where the mesh stands (start is its resolution) and end within the declared
  // positions. Answers IFX_OK, IFX_E_DECODE_FAILED for bad data, or a failed allocation; after
  // a failure the mesh is not to be used further.
  IFXRESULT DecodeProgressiveBlock(const uint8_t* data, size_t bytes, unsigned char noCompression, uint32_t start,
                                   uint32_t end);

  // The author mesh (borrowed; the decoder keeps its reference), null before InitializeX.
  IFXAuthorCLODMesh* GetAuthorMesh() const { return m_pAuthorMesh; }
  IFXSetAdjacencyX* GetAdjacency() const { return m_pAdjacency; }
  // The stream of the last block handed in, kept until the next one (null before the first).
  const _IFXBitStreamX* GetBitStream() const { return m_pBitStream; }

  // The base mesh decode over m_pBitStream; answers the position count or 0. Throws
  // IFXException for bad data; the public entry catches it.
  uint32_t ProcessAuthorCLODStaticGeometryBlockX();

  // The progressive decode over m_pBitStream; throws IFXException for bad data.
  void ProcessAuthorCLODProgressiveGeometryBlocksX(uint32_t start, uint32_t end);

  // The unit normal of a position face, or (-20, 0, 0) for a degenerate one.
  void CalculateFaceNormalX(uint32_t face, IFXVector3& normal);

  _IFXBitStreamX* m_pBitStream = nullptr;  // the block being decoded; held by m_stream
  bool m_bExcludeNormals = false;
  float m_fPositionIQ = 1.0f;
  float m_fNormalIQ = 1.0f;
  float m_fTexCoordIQ = 1.0f;
  float m_fDiffuseIQ = 0.0f;
  float m_fSpecularIQ = 0.0f;
  IFXAuthorCLODMesh* m_pAuthorMesh = nullptr;
  IFXSetAdjacencyX* m_pAdjacency = nullptr;

 private:
  // Allocates the mesh with the counts of the first block (checked by the caller against the
  // declaration and the block), fills its materials and resolution limits and sizes the
  // adjacency.
  IFXRESULT PrepareMesh(const IFXAuthorMeshDesc& counts);
  void SetStream(const uint8_t* data, size_t bytes, unsigned char noCompression);
  // Grows the mesh's arrays to hold at least `want` (each count no more than declared): to
  // twice what they held at the least, so that growth costs amortised constant time per
  // item. A grown position count rebuilds the adjacency at the new size. Throws when memory
  // is short, and fails the block when the mesh would take more memory than the blocks
  // handed in so far can justify (kFreeMeshBytes and kMeshBytesPerBlockByte per byte).
  static constexpr uint64_t kFreeMeshBytes = 64ull << 20;
  static constexpr uint64_t kMeshBytesPerBlockByte = 128;
  void ReserveX(const IFXAuthorMeshDesc& want);
  // Bits of the block not read yet.
  uint64_t BitsLeft() const;

  // Declared after the two references so that they go first: the guards release the
  // adjacency, then the mesh.
  IFXAutoRelease<IFXAuthorCLODMesh> m_meshGuard;
  IFXAutoRelease<IFXSetAdjacencyX> m_adjacencyGuard;
  std::unique_ptr<_IFXBitStreamX> m_stream;
  IFXCLODDeclaration m_decl;
  size_t m_blockBytes = 0;           // size of the block being decoded
  uint64_t m_bytesHandedIn = 0;      // all the blocks' sizes so far, which bound the mesh's size
  IFXRESULT m_prepareResult = IFX_OK;  // why the allocation failed, for the public entry
  bool m_bInitialized = false;
  bool m_bAllocated = false;
};
