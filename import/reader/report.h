// The reader's failure record, its status test and the U3D block types it dispatches on.
#pragma once

#include <cstdint>

// Written only on failure: where reading stopped and what went wrong (last writer wins).
struct EQOVARReport {
  int32_t blockType = -1;
  int32_t errorKind = -1;
};

// Every step of the reader answers 0 for success.
inline bool EQOVARFailed(int status) { return status != 0; }

// Statuses answered by Read.
enum : int {
  kQOVAR_OK = 0,
  kQOVAR_ReadError = 2,        // framing or format failure
  kQOVAR_VersionTooHigh = 6,
  kQOVAR_VersionNegative = 7,
};

// Error kinds of the report.
enum : int32_t {
  kErrNotU3D = 1,
  kErrBlockSize = 2,
  kErrTruncatedHeader = 3,
  kErrRange = 4,
  kErrNoDeclaration = 5,
  kErrFileHeader = 6,
  kErrPointLineSet = 7,
  kErrNothingDecoded = 8,
  kErrTextureOrMeshChunk = 9,
  kErrNamedBlock = 255,
};

// Scene error states.
enum : int {
  kSceneErrVersionNegative = 129,
  kSceneErrFormat = 130,
  kSceneErrVersionTooHigh = 131,
  kSceneErrMemory = -12,
};

enum : uint32_t {
  FileHeader_VersionCurrent = 0x00000000,
  BlockType_FileHeaderU3D = 0x00443355,
  BlockType_FileReferenceU3D = 0xFFFFFF12,
  BlockType_FileModifierChainU3D = 0xFFFFFF14,
  BlockType_FilePriorityUpdateU3D = 0xFFFFFF15,
  BlockType_FileNewObjectTypeU3D = 0xFFFFFF16,
  BlockType_NodeGroupU3D = 0xFFFFFF21,
  BlockType_NodeModelU3D = 0xFFFFFF22,
  BlockType_NodeLightU3D = 0xFFFFFF23,
  BlockType_NodeViewU3D = 0xFFFFFF24,
  BlockType_GeneratorCLODMeshU3D = 0xFFFFFF31,
  BlockType_GeneratorPointSetU3D = 0xFFFFFF36,
  BlockType_GeneratorLineSetU3D = 0xFFFFFF37,
  BlockType_GeneratorCLODBaseMeshContinuationU3D = 0xFFFFFF3B,
  BlockType_GeneratorCLODProgressiveMeshContinuationU3D = 0xFFFFFF3C,
  BlockType_GeneratorPointSetContinuationU3D = 0xFFFFFF3E,
  BlockType_GeneratorLineSetContinuationU3D = 0xFFFFFF3F,
  BlockType_Modifier2DGlyphU3D = 0xFFFFFF41,
  BlockType_ModifierSubdivisionU3D = 0xFFFFFF42,
  BlockType_ModifierAnimationU3D = 0xFFFFFF43,
  BlockType_ModifierBoneWeightsU3D = 0xFFFFFF44,
  BlockType_ModifierShadingU3D = 0xFFFFFF45,
  BlockType_ModifierCLODU3D = 0xFFFFFF46,
  BlockType_ResourceLightU3D = 0xFFFFFF51,
  BlockType_ResourceViewU3D = 0xFFFFFF52,
  BlockType_ResourceLitTextureShaderU3D = 0xFFFFFF53,
  BlockType_ResourceMaterialU3D = 0xFFFFFF54,
  BlockType_ResourceTextureU3D = 0xFFFFFF55,
  BlockType_ResourceMotionU3D = 0xFFFFFF56,
  BlockType_ResourceTextureContinuationU3D = 0xFFFFFF5C,
};

// The constant's name of a block type, or null for a type that has none.
const char* BlockTypeName(uint32_t type);
// Whether a block of that type begins with the name of what it makes or changes (a node, a
// resource, a modifier's node or resource); the file header and a priority update do not.
// Types without a name of their own tell nothing of their layout.
bool BlockCarriesName(uint32_t type);
