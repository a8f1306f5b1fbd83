// The CLOD mesh decoder: turns the bit-stream payload of one mesh's continuation blocks into an
// author mesh and the faces around each of its positions.
//
// Use: make one decoder per mesh declaration, InitializeX with the declaration and the budgets
// of the import, then hand it each continuation block's data after the fields the reader
// reads itself (name and chain index; for a progressive block also the start and end
// resolutions). The decoder owns the author mesh and keeps it between blocks; GetAuthorMesh
// lends it to the conversion. What only progressive blocks use (the mesh's vertex updates, the
// faces around each position, the marks of the stay-or-move decisions) is made when the first
// progressive block arrives: a mesh sent as a base mesh alone never pays for it.
//
// Bad input: the public entries answer a result code and never throw. The mesh is allocated
// when the first block arrives, sized by what that block holds, and grows as progressive
// blocks add to it: to the declared counts at once when the budget can pay for them, else by
// doubling; a declaration the budget cannot pay for never sizes an allocation. Every growth is
// charged to the import's memory budget before it is made, and the values read and
// faces visited to its work budget; what does not fit refuses the block (IFX_E_OVER_BUDGET).
// Normals grow past the declaration; faces, specular colours and texture coordinates past
// their declared counts are read and dropped; diffuse colours past theirs, and base blocks
// with counts past the declaration, refuse the block. An index that names a position which
// does not exist yet, or a member past its set, refuses the block (IFX_E_DECODE_FAILED, with
// the reason in FailureReason); other attribute indices are kept as read and bounded where
// they are used. Reads past the end of the data answer 0 and decoding goes on. What a block
// held that the mesh could not keep is counted in GetBlockNotes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/authormesh/authormesh.h"
#include "geometry/authormesh/cifxsets.h"
#include "import/bitstream/bitstream.h"
#include "import/limits.h"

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

// What the decoder may spend of its import: memory for what the mesh keeps, work for what it
// reads and the faces it visits (see sImportLimits). A null budget is one of the decoder's
// own, of the import's fixed allowance.
struct IFXCLODBudget {
  cImportBudget* memory = nullptr;
  cImportBudget* work = nullptr;
};

// What one block held that the mesh could not keep as it stood, counted in values; the reader
// says it in one message for the block.
struct IFXCLODBlockNotes {
  uint32_t readsPastEnd = 0;      // field reads past the end of the block's data, answered 0
  uint32_t facesDropped = 0;      // new faces beyond the declared face count
  uint32_t specularDropped = 0;   // new specular colours beyond the declared count
  uint32_t texCoordsDropped = 0;  // new texture coordinates beyond the declared count
  bool Any() const { return readsPastEnd || facesDropped || specularDropped || texCoordsDropped; }
};

class _IFXAuthorCLODDecoder {
 public:
  _IFXAuthorCLODDecoder();
  ~_IFXAuthorCLODDecoder();
  _IFXAuthorCLODDecoder(const _IFXAuthorCLODDecoder&) = delete;
  _IFXAuthorCLODDecoder& operator=(const _IFXAuthorCLODDecoder&) = delete;

  // Creates the author mesh and keeps the declaration and the budgets (which
  // must outlive the decoder). A second call, or a component that cannot be made, answers a
  // failure and changes nothing.
  IFXRESULT InitializeX(const IFXCLODDeclaration& decl, IFXCLODBudget budget = {});

  // Decodes a base mesh block. `positions` receives the base mesh's position count (0 when
  // nothing was decoded). Answers IFX_OK, IFX_E_DECODE_FAILED for bad data, IFX_E_OVER_BUDGET,
  // or the failure of the mesh's allocation (the first block allocates it).
  IFXRESULT DecodeBaseBlock(const uint8_t* data, size_t bytes, unsigned char noCompression, uint32_t& positions);

  // Decodes the resolution updates start to end - 1 of a progressive block. The block must
  // continue where the mesh stands (start is its resolution) and end within the declared
  // positions. Answers IFX_OK, IFX_E_DECODE_FAILED for bad data, IFX_E_OVER_BUDGET, or a
  // failed allocation; after a failure the mesh is not to be used further.
  IFXRESULT DecodeProgressiveBlock(const uint8_t* data, size_t bytes, unsigned char noCompression, uint32_t start,
                                   uint32_t end);

  // The author mesh (borrowed; the decoder keeps its reference), null before InitializeX.
  IFXAuthorCLODMesh* GetAuthorMesh() const { return m_pAuthorMesh; }
  // The faces around each position, null until a progressive block has come.
  const IFXCornerAdjacency* GetAdjacency() const { return m_bProgressive ? &m_adjacency : nullptr; }
  // The stream of the last block handed in, kept until the next one (null before the first).
  const _IFXBitStreamX* GetBitStream() const { return m_pBitStream; }
  // What the last block held that the mesh could not keep as it stood.
  const IFXCLODBlockNotes& GetBlockNotes() const { return m_notes; }
  // Why the last block was refused (bad data or the budget), or null.
  const char* FailureReason() const { return m_why; }
  // Whether the mesh keeps each update's face-corner records once it stands above the update
  // (it does unless told otherwise), so that it can step down and up again, as levels of
  // detail do. A caller that never takes the mesh below the resolution the decode reached
  // says false: an update's records then go once the next update is written (the mesh stands
  // above it for good), and only the counts of each update stay.
  void KeepFaceUpdates(bool keep) { m_keepFaceUpdates = keep; }
  // The mesh has all its blocks: lets go of what only their decode uses (the faces around
  // each position, the marks, the progressive scratch) and, when the face updates are not
  // kept, of the vertex updates, which then nothing replays. The mesh stays as it is; a later
  // progressive block would make them anew, as the first one does.
  void EndDecode();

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
  IFXMeshReader m_reader;  // over m_pAuthorMesh

 private:
  // One progressive block's decode, one function per step of an update (progressive.cpp).
  class ProgressiveBlock;

  // Allocates the mesh with the counts of the first block (checked by the caller against the
  // declaration and the block) and fills its materials and resolution limits.
  IFXRESULT PrepareMesh(const IFXAuthorMeshDesc& counts);
  void SetStream(const uint8_t* data, size_t bytes, unsigned char noCompression);
  // Grows the mesh's arrays to hold at least `want` (positions, diffuse colours and faces no
  // more than declared; the caller holds specular colours, texture coordinates and faces to
  // what Room allows): to the declared count of each that grows when the memory budget can
  // pay for it, so that they are made once at their final size; else to twice what they held
  // at the least, so that growth costs amortised constant time per item, or to exactly `want`
  // when the doubling does not fit either. Once progressive blocks have come, the vertex
  // updates, the adjacency and the marks grow with the mesh, and a grown position count lists
  // the faces around the positions anew from the faces of the current resolution. Throws when
  // memory is short or the budget cannot pay.
  void ReserveX(const IFXAuthorMeshDesc& want);
  // The bytes the mesh's arrays take for the counts d, with what progressive blocks add to
  // them (vertex updates, adjacency, the three marks) when `progressive`.
  uint64_t MeshBytes(const IFXAuthorMeshDesc& d, bool progressive) const;
  uint64_t MeshBytes(const IFXAuthorMeshDesc& d) const { return MeshBytes(d, m_bProgressive); }
  // Makes what progressive blocks use, for the mesh as it is held, and lists the faces of the
  // current resolution around their positions; the first progressive block calls it.
  void BeginProgressiveX();
  // Sizes the vertex updates, the adjacency and the marks for the mesh as it is held; lists
  // the faces around their positions anew when `relist` (and notes m_listsRepeat).
  void SizeProgressiveX(bool relist);
  // How many of n new values after `have` fit below `declared`; the rest are dropped and
  // counted in `dropped`.
  static uint32_t Room(uint32_t have, uint32_t n, uint32_t declared, uint32_t& dropped);
  // Charges memory or work, or throws with the reason when the budget cannot pay.
  void ChargeX(cImportBudget& budget, uint64_t count, uint64_t itemBytes, const char* what);
  void WorkX(uint64_t units) { ChargeX(*m_work, units, 1, "it takes more decoding work than the import may"); }
  // Clears what the last block left: notes, reason, and the allocation's result.
  void BeginBlock();
  // Records what the block read past its end.
  void NoteOverruns();
  // Runs one block's decode: a refusal, a failed allocation or short memory becomes the
  // answer, and the reads past the end are noted.
  template <class Body>
  IFXRESULT Guard(Body&& body);

  // Declared after the reference so that it goes first.
  IFXAutoRelease<IFXAuthorCLODMesh> m_meshGuard;
  std::unique_ptr<_IFXBitStreamX> m_stream;
  IFXCLODDeclaration m_decl;
  cImportBudget m_ownMemory, m_ownWork;  // used when InitializeX is given none
  cImportBudget* m_memory = &m_ownMemory;
  cImportBudget* m_work = &m_ownWork;
  IFXCLODBlockNotes m_notes;
  const char* m_why = nullptr;
  bool m_overBudget = false;
  uint32_t m_layers = 0;  // the most texture layers of a shading
  // The faces around each position, from the first progressive block on.
  IFXCornerAdjacency m_adjacency;
  // The progressive decode with its scratch arrays, made by the first progressive block and
  // kept for the others.
  std::unique_ptr<ProgressiveBlock> m_progressiveBlock;
  // Per position, the stamp of the last gathering of the positions around one that met it,
  // and of the last update whose stay-or-move decisions put it on the side of the faces that
  // move or of those that stay: one visit per face however many faces are around the split.
  // The three lie together, since the steps of an update that gather the positions around
  // the split and decide its faces visit the same positions. Sized with the positions, and
  // charged with them.
  struct PositionMarks {
    uint32_t seen = 0, moved = 0, stayed = 0;
  };
  IFXPagedVector<PositionMarks> m_marks;
  uint32_t m_stamp = 0;      // of the update's decisions
  uint32_t m_seenStamp = 0;  // of the gathering
  // Whether a listed face holds a position twice. Such a face is listed once there, by its
  // first corner, and moving that corner leaves the other unlisted where listing the faces
  // anew would list it: only then do the lists kept update by update differ from the lists
  // made anew, and only then must growth list them anew to stay as it always was.
  bool m_listsRepeat = false;
  bool m_bProgressive = false;  // a progressive block has come: the structures above exist
  // Normal steps: the base blocks decoded, so that the progressive decode knows when the
  // faces and positions under its known face normals were replaced.
  uint32_t m_baseBlocks = 0;
  bool m_keepFaceUpdates = true;  // see KeepFaceUpdates
  IFXRESULT m_prepareResult = IFX_OK;  // why the allocation failed, for the public entry
  bool m_bInitialized = false;
  bool m_bAllocated = false;
  // Adjacency steps: the lists hold more than MeshBytes charges for them (blocks with room to
  // grow, free blocks): what they hold past it is charged as they take it, and never given
  // back, as the rest of what progressive blocks make.
  void ChargeAdjacencyX();
  uint64_t m_adjacencyExtra = 0;  // charged past MeshBytes so far
  uint64_t m_adjacencyHeld = 0;   // the lists' bytes when last charged
};
