// Dispatch of top-level blocks and of the sub-blocks of a modifier chain by block type.
#include <cstdio>

#include "import/host/api.h"
#include "import/mesh/meshimport.h"
#include "import/plugin/plugin.h"
#include "import/reader/reader.h"

// Routes a block to the code that reads its type, and gives block types their names for messages.
// ProcessChunk takes a top-level block whose header has just been read, fetches or seeks past its
// body, and clears the block's state once that has succeeded. ProcessSubChunk takes a block inside
// a modifier chain, whose bytes are already in memory, so it leaves the stream alone. Both choose
// by the type in Frame(), and both pass a type they do not know to SkipUnknownChunk, where
// m_inSubChunk decides whether the stream has to move.
const char* BlockTypeName(uint32_t type) {
  switch (type) {
    case FileHeader_VersionCurrent: return "FileHeader_VersionCurrent";
    case BlockType_FileHeaderU3D: return "BlockType_FileHeaderU3D";
    case BlockType_FileReferenceU3D: return "BlockType_FileReferenceU3D";
    case BlockType_FileModifierChainU3D: return "BlockType_FileModifierChainU3D";
    case BlockType_FilePriorityUpdateU3D: return "BlockType_FilePriorityUpdateU3D";
    case BlockType_FileNewObjectTypeU3D: return "BlockType_FileNewObjectTypeU3D";
    case BlockType_NodeGroupU3D: return "BlockType_NodeGroupU3D";
    case BlockType_NodeModelU3D: return "BlockType_NodeModelU3D";
    case BlockType_NodeLightU3D: return "BlockType_NodeLightU3D";
    case BlockType_NodeViewU3D: return "BlockType_NodeViewU3D";
    case BlockType_GeneratorCLODMeshU3D: return "BlockType_GeneratorCLODMeshU3D";
    case BlockType_GeneratorPointSetU3D: return "BlockType_GeneratorPointSetU3D";
    case BlockType_GeneratorLineSetU3D: return "BlockType_GeneratorLineSetU3D";
    case BlockType_GeneratorCLODBaseMeshContinuationU3D: return "BlockType_GeneratorCLODBaseMeshContinuationU3D";
    case BlockType_GeneratorCLODProgressiveMeshContinuationU3D:
      return "BlockType_GeneratorCLODProgressiveMeshContinuationU3D";
    case BlockType_GeneratorPointSetContinuationU3D: return "BlockType_GeneratorPointSetContinuationU3D";
    case BlockType_GeneratorLineSetContinuationU3D: return "BlockType_GeneratorLineSetContinuationU3D";
    case BlockType_Modifier2DGlyphU3D: return "BlockType_Modifier2DGlyphU3D";
    case BlockType_ModifierSubdivisionU3D: return "BlockType_ModifierSubdivisionU3D";
    case BlockType_ModifierAnimationU3D: return "BlockType_ModifierAnimationU3D";
    case BlockType_ModifierBoneWeightsU3D: return "BlockType_ModifierBoneWeightsU3D";
    case BlockType_ModifierShadingU3D: return "BlockType_ModifierShadingU3D";
    case BlockType_ModifierCLODU3D: return "BlockType_ModifierCLODU3D";
    case BlockType_ResourceLightU3D: return "BlockType_ResourceLightU3D";
    case BlockType_ResourceViewU3D: return "BlockType_ResourceViewU3D";
    case BlockType_ResourceLitTextureShaderU3D: return "BlockType_ResourceLitTextureShaderU3D";
    case BlockType_ResourceMaterialU3D: return "BlockType_ResourceMaterialU3D";
    case BlockType_ResourceTextureU3D: return "BlockType_ResourceTextureU3D";
    case BlockType_ResourceMotionU3D: return "BlockType_ResourceMotionU3D";
    case BlockType_ResourceTextureContinuationU3D: return "BlockType_ResourceTextureContinuationU3D";
    default: return nullptr;
  }
}

// An unknown type answers false because BlockTypeName has no name for it, so a message never tries
// to read a string from bytes of unknown layout. The compressed mesh's type is declared by the
// file itself, so CurrentBlock tests for it separately.
bool BlockCarriesName(uint32_t type) {
  switch (type) {
    case FileHeader_VersionCurrent:
    case BlockType_FileHeaderU3D:
    case BlockType_FilePriorityUpdateU3D: return false;
    default: return BlockTypeName(type) != nullptr;
  }
}

// Needs the frame filled by ReadChunkHeader and the stream standing at the first data byte. A
// failure returns before DeleteChunk, so the frame and any bytes read stay in place and
// CurrentBlock can still label the block that stopped the import.
int TQOVAReader::ProcessChunk(EQOVARReport* report) {
  // Read the block's data, then hand it to a handler whose result counts.
  auto readThen = [&](auto handler) {
    // ReadChunkData refuses a block with neither data nor metadata, so an empty block of a handled
    // type fails here, while the skipping path lets one through.
    int status = ReadChunkData(report);
    if (!EQOVARFailed(status)) status = handler();
    if (EQOVARFailed(status)) report->blockType = static_cast<int32_t>(Frame().type);
    return status;
  };
  // Seeks over the body without filling the block buffer, and without the message that an unknown
  // type gets.
  auto skip = [&] {
    const int status = SkipChunkData(report);
    if (EQOVARFailed(status)) report->blockType = static_cast<int32_t>(Frame().type);
    return status;
  };
  // The point and line set reader answers with a bool instead of a status, so the error kind is
  // chosen here, and FailBlock also sets the scene's error state.
  auto pointOrLineSet = [&](bool lines) {
    int status = ReadChunkData(report);
    if (EQOVARFailed(status)) {
      report->blockType = static_cast<int32_t>(Frame().type);
      return status;
    }
    if (!Read_GeneratorLinePointSetContinuationU3D(lines)) return FailBlock(report, kErrPointLineSet);
    return int(kQOVAR_OK);
  };

  int status = kQOVAR_OK;
  switch (Frame().type) {
    case BlockType_FileModifierChainU3D:
      status = readThen([&] { return Read_FileModifierChainU3D(report); });
      break;
    case BlockType_FilePriorityUpdateU3D:
    case BlockType_ResourceViewU3D:
    case BlockType_ResourceTextureU3D:  // a texture declaration is read only inside a chain
      status = skip();
      break;
    case BlockType_GeneratorCLODBaseMeshContinuationU3D:
      status = readThen([&] { return Read_GeneratorCLOD__Base_or_Progressive__MeshContinuationU3D(true, report); });
      break;
    case BlockType_GeneratorCLODProgressiveMeshContinuationU3D:
      status = readThen([&] { return Read_GeneratorCLOD__Base_or_Progressive__MeshContinuationU3D(false, report); });
      break;
    case BlockType_GeneratorPointSetContinuationU3D:
      status = pointOrLineSet(false);
      break;
    case BlockType_GeneratorLineSetContinuationU3D:
      status = pointOrLineSet(true);
      break;
    case BlockType_ResourceLightU3D:
      // This reader has no result, so the lambda answers 0: once the bytes are in, only
      // ReadChunkData's own status can fail the block. The motion and texture continuation cases
      // work alike.
      status = readThen([&] { Read_ResourceLightU3D(); return 0; });
      break;
    case BlockType_ResourceLitTextureShaderU3D:
      status = readThen([&] { return Read_ResourceLitTextureShaderU3D(report); });
      break;
    case BlockType_ResourceMaterialU3D:
      status = readThen([&] { return Read_ResourceMaterialU3D(report); });
      break;
    case BlockType_ResourceMotionU3D:
      status = readThen([&] { Read_ResourceMotionU3D(); return 0; });
      break;
    case BlockType_ResourceTextureContinuationU3D:
      status = readThen([&] { Read_ResourceTextureContinuationU3D(); return 0; });
      break;
    default: {
      // Its report is its own; only a block that cannot be skipped stops the import.
      EQOVARReport own;
      status = SkipUnknownChunk(&own);
      // The error kind was written to the local report, so it must be carried over by hand for the
      // caller to see it. A block of unknown type whose sizes fit the file gets this far with a
      // good status and costs only a message.
      if (EQOVARFailed(status)) {
        report->blockType = static_cast<int32_t>(Frame().type);
        report->errorKind = own.errorKind;
      }
      break;
    }
  }
  if (EQOVARFailed(status)) return status;
  // Clears the frame and the cursors but keeps the allocated buffer, which the next block reuses.
  DeleteChunk();
  return kQOVAR_OK;
}

// Handlers read through the sub-block's cursor, which ends with the chain's data. They may leave
// fields unread, since EndSubChunk works out the next position from the header's sizes and not
// from where the reading stopped.
int TQOVAReader::ProcessSubChunk(EQOVARReport* report) {
  // A failing handler fails the sub-block with the error kind of its family.
  auto failedAs = [&](int errorKind, int status) {
    // The handler's own status is what the caller gets back; the error kind it may have put in the
    // report is replaced by the family's.
    return EQOVARFailed(status) ? FailBlock(report, errorKind, kSceneErrFormat, status) : status;
  };
  auto node = [&](int status) { return failedAs(kErrNamedBlock, status); };
  auto textureOrMesh = [&](int status) { return failedAs(kErrTextureOrMeshChunk, status); };
  auto pointOrLineSet = [&](bool lines) {
    if (Read_GeneratorLinePointSetContinuationU3D(lines)) return int(kQOVAR_OK);
    return FailBlock(report, kErrPointLineSet);
  };

  switch (Frame().type) {
    case BlockType_FileNewObjectTypeU3D: Read_FileNewObjectTypeU3D(); return kQOVAR_OK;
    case BlockType_NodeGroupU3D: return node(Read_NodeGroupU3D(report));
    case BlockType_NodeModelU3D: return node(Read_NodeModelU3D(report));
    case BlockType_NodeLightU3D: return node(Read_NodeLightU3D(report));
    case BlockType_NodeViewU3D: return node(Read_NodeViewU3D(report));
    case BlockType_GeneratorCLODMeshU3D: Read_Generator_MeshDescription(kMeshKindCLOD); return kQOVAR_OK;
    case BlockType_GeneratorPointSetU3D: Read_Generator_MeshDescription(kMeshKindPointSet); return kQOVAR_OK;
    case BlockType_GeneratorLineSetU3D: Read_Generator_MeshDescription(kMeshKindLineSet); return kQOVAR_OK;
    case BlockType_GeneratorPointSetContinuationU3D: return pointOrLineSet(false);
    case BlockType_GeneratorLineSetContinuationU3D: return pointOrLineSet(true);
    // Known types with nothing to import: accepted without a message, unlike an unknown type, and
    // passed over by the sizes in their header.
    case BlockType_Modifier2DGlyphU3D:
    case BlockType_ModifierCLODU3D: return kQOVAR_OK;
    case BlockType_ModifierSubdivisionU3D: Read_ModifierSubdivisionU3D(); return kQOVAR_OK;
    case BlockType_ModifierAnimationU3D: Read_ModifierAnimationU3D(); return kQOVAR_OK;
    case BlockType_ModifierBoneWeightsU3D: Read_ModifierBoneWeightsU3D(); return kQOVAR_OK;
    case BlockType_ModifierShadingU3D: Read_ModifierShadingU3D(); return kQOVAR_OK;
    case BlockType_ResourceTextureU3D: return textureOrMesh(Read_ResourceTextureU3D(report));
    default: break;
  }
  // Type 0 is no declared type: only a new object type block declares the compressed mesh's.
  if (m_ownMeshBlockType != 0 && Frame().type == m_ownMeshBlockType) return textureOrMesh(Read_QMPellarMeshChunk(report));
  EQOVARReport own;
  // The result can be dropped: with m_inSubChunk set, the call only reports the block and answers
  // kQOVAR_OK.
  SkipUnknownChunk(&own);
  return kQOVAR_OK;
}

void TQOVAReader::ReportUnknownChunk() {
  if (!m_context) return;
  // The text form takes 11 characters with its terminator, as in 0x0000001F for type 31. The array
  // is declared outside the if because known may point into it until the message is sent.
  char name[16];
  const char* known = BlockTypeName(Frame().type);
  if (!known) {
    std::snprintf(name, sizeof name, "0x%08X", static_cast<unsigned>(Frame().type));
    known = name;
  }
  const uint64_t data = Frame().dataSize;
  // A sub-block's size is rounded up to four bytes and can pass 32 bits: a size field of
  // 4294967293 becomes 4294967296, which a bare cast would show as 0. It is shown as 4294967295
  // instead.
  const unsigned size = data > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(data);
  m_context->Message(nullptr, zqStr(kTextUnknownBlock), zqStr(m_inSubChunk ? kTextInModifierChain : kTextAtTopLevel), known, size);
}

int TQOVAReader::SkipUnknownChunk(EQOVARReport* report) {
  ReportUnknownChunk();
  // SkipChunkData works on the top-level frame, here the chain whose bytes were already consumed,
  // so calling it would move the stream a second time by the chain's length and lose the blocks
  // that follow.
  if (m_inSubChunk) return kQOVAR_OK;
  const int status = SkipChunkData(report);
  if (EQOVARFailed(status)) report->blockType = static_cast<int32_t>(Frame().type);
  return status;
}
