// The reader's mesh road: the CLOD mesh, point-set and line-set declarations, the CLOD base and
// progressive continuations with their levels of detail, the conversion of an author mesh into
// a host mesh, and the quality values derived from the file's quantization.
//
// The readers themselves are members of TQOVAReader (import/reader/reader.h, the block marked
// "mesh declarations, CLOD continuations"). Each reads one block through an object of its own,
// nested in the reader so that it sees the reader's state, whose short methods are the block's
// steps in the order its fields come: cMeshDeclaration (declaration.cpp), cCLODContinuation
// (continuation.cpp), cMeshConversion (convert.cpp), cPointLineContinuation (pointline.cpp)
// and cMeshChunkBlock (chunk.cpp). What other readers use:
// - FindMeshParams(name): the declaration record of a mesh, or null;
// - MeshDeclarationKind(record): kMeshKindCLOD, kMeshKindLineSet, kMeshKindPointSet or -1;
// - DestroyMeshDecoder(record): the one way a record's CLOD decoder goes;
// - SetQuantizationForMeshes / ...ForLinesAndPoints / SetPositionQuantizationFromPositionArray;
// - TranslateQMMeshQuantizationToU3DGeneralSettings for the compressed mesh's level counts.
#pragma once

#include <cstdint>

#include "import/host/scene.h"

class cReadOptions;
class zq_COLLECTION;
class IFXAuthorCLODMesh;
class _IFXAuthorCLODDecoder;
struct sMeshParams;

// Declaration kinds as the sub-dispatcher passes them.
enum : int {
  kMeshKindCLOD = 0,
  kMeshKindLineSet = 1,
  kMeshKindPointSet = 2,
};

// Answers of the CLOD continuation reader.
enum : int {
  kMeshContinuationOK = 0,
  kMeshNoAllocation = 1,    // author mesh or host array could not be had
  kMeshNothingDecoded = 2,  // decoding failed or decoded nothing
  kMeshBadCount = 3,        // a count beyond its limit, or an index beyond its count
  kMeshBadResolution = 5,   // start or end beyond the declared positions
  kMeshNoSuchMesh = 255,    // no host mesh or no declaration of that name
};

// What a conversion could not hand to the host as the author mesh held it, counted in faces;
// the continuation reader says it in its message for the block.
struct sConvertNotes {
  uint32_t normalFaces = 0;    // a normal corner past the normals: the host's normal face kept
  uint32_t colourFaces = 0;    // a colour corner past the colours: the host's colour face kept
  uint32_t texFaces = 0;       // a texture corner past the coordinates (per layer): kept likewise
  uint32_t materialFaces = 0;  // a material past the mesh's materials: the last one given
  bool Any() const { return normalFaces || colourFaces || texFaces || materialFaces; }
};

// Stores the quality of a compressed-mesh level count under id (the normal quality uses a table of its own),
// replacing any earlier value.
void TranslateQMMeshQuantizationToU3DGeneralSettings(unsigned id, unsigned levels, cReadOptions* options);
void TranslateQMMeshQuantizationToU3DGeneralSettings(unsigned id, unsigned levels);
