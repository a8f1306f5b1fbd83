// TQOVAReader: the reader of one import. It owns the state of the file being read (host
// stream, scene and context, the position in the file, the current block and its buffer, the
// collections of records that later passes need), all of it private; Read drives the whole
// import. Every block reader is a member and reads through the framing and field readers
// declared here, which read the current block through a block cursor (cursor.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "import/limits.h"
#include "import/plugin/options.h"
#include "import/reader/cursor.h"
#include "import/reader/records.h"
#include "import/reader/report.h"

class zq_STREAM;
class zq_SCENE;
class zq_CONTEXT;
class zq_COLLECTION;
class zq_SORTEDCOLLECTION;
class zq_NODE;
class zq_GENERIC;
class zq_EXTENSION;
class zq_OBJECT;
enum zq_TYPE : int;
class zq_MESH;
class IFXAuthorCLODMesh;
class _IFXAuthorCLODDecoder;
struct sConvertNotes;
class cMeshLookahead;
void FreeMeshLookahead(cMeshLookahead* lookahead);

// Compare callbacks of the two sorted collections (wide names, wcscmp).
int MeshParamsSort(void* item, void* key, unsigned user);
int ShaderModSort(void* item, void* key, unsigned user);

// Loads an XML metadata document given as narrow text onto an object's metadata.
void ReadXMLMetaData(char* text, zq_EXTENSION* object);

class zq_MATERIAL;
// Copies map channel from's percentage, flags, offsets and tiling into channel to.
void CopyU3DMapParameters(zq_MATERIAL* material, unsigned long from, unsigned long to);

// ===== lights, materials, shaders, shading modifiers, textures (import/blocks/lights.cpp,
// materials.cpp, shading.cpp, textures.cpp) =====
#include <memory>
class zq_MESH;
class zq_PICTURE;
// Which material each shader names, and the shader lists still waiting for a shader block.
struct sShaderLinks;
void FreeShaderLinks(sShaderLinks* links);
// Turns a host picture's rows top to bottom.
void FlipPicture(zq_PICTURE* picture);
// ===== end of lights, materials, shaders, shading modifiers, textures =====

// ===== point and line sets (import/mesh/pointline.cpp) =====
// The mean colour of those of the mesh's first lineCount lines that end at the position, or
// (0, 0, 0) when none does.
POINT3D GetColorPredictionForSplitPos(zq_MESH* mesh, unsigned position, unsigned lineCount);
// The colours of a line set's lines summed per position, for the prediction of new lines.
struct sLineColourSums;
// ===== end of point and line sets =====

class TQOVAReader : private cOverrunSink {
 public:
  TQOVAReader(zq_STREAM* stream, zq_SCENE* scene, zq_CONTEXT* context, cReadOptions* options);
  ~TQOVAReader();
  TQOVAReader(const TQOVAReader&) = delete;
  TQOVAReader& operator=(const TQOVAReader&) = delete;

  int Read(EQOVARReport* report);

  // --- framing (top-level blocks from the stream, sub-blocks inside the chain's buffer) ---
  int ReadChunkHeader(EQOVARReport* report);
  int ReadChunkData(EQOVARReport* report);
  int SkipChunkData(EQOVARReport* report);
  void DeleteChunk();
  // After the last block: the block buffer goes before the passes build the scene.
  void EndBlocks();
  // The block buffer with room for size bytes, or null when it cannot be had.
  uint8_t* BlockBuffer(uint64_t size);
  void BeginSubChunk();
  void EndSubChunk();

  // --- where the current block lies, for the messages that name it ---
  struct sBlockPlace {
    uint64_t start = 0;   // the byte of the file where the block's header begins
    std::wstring label;   // its type by name and the name it carries: BlockType_NodeGroupU3D "Box"
    std::wstring within;  // for a sub-block, the modifier chain it lies in; else empty
  };
  sBlockPlace CurrentBlock() const;
  // One message about the current block: where it lies, then the text of format (the
  // system's wide convention) with its arguments. For what a block lost: one per block.
  void BlockMessage(const wchar_t* format, ...);

  // --- field readers: little-endian fields of the current block; past the end they answer
  // 0, 0.0, null or an empty string and warn (GetU32 only when asked) ---
  uint8_t GetU8();
  uint16_t GetU16();
  uint32_t GetU32(bool warn);
  int32_t GetI32();
  uint64_t GetU64();
  float GetF32();
  double GetF64();
  // A new sString that the caller owns (never null).
  sString* GetString();
  // n bytes of the block as they stand in the file, or null past the end.
  const uint8_t* _GetBytes(unsigned n, bool warn);
  // The cursor the field readers read through: the sub-block's inside a modifier chain (its
  // fields may run to the end of the chain's data), else the top-level block's (its data and
  // metadata).
  cBlockCursor& Cursor() { return m_inSubChunk ? m_subCursor : m_blockCursor; }
  const cBlockCursor& Cursor() const { return m_inSubChunk ? m_subCursor : m_blockCursor; }
  // The bytes of the current block's data (of the sub-block inside a modifier chain) from the
  // cursor to its end: what a bit stream that fills the rest of the block decodes.
  std::span<const uint8_t> DataLeft() const;

  // --- dispatch ---
  int ProcessChunk(EQOVARReport* report);
  int ProcessSubChunk(EQOVARReport* report);
  int SkipUnknownChunk(EQOVARReport* report);

  // --- metadata of the current block: with an object, sets its information text and
  // answers null; without one, answers the text (caller owns) or null ---
  sString* ProcessNodeMetaData(zq_GENERIC* object, EQOVARReport* report, int* status);

  // --- block readers and passes of the other parts of the reader ---
  int Read_FileModifierChainU3D(EQOVARReport* report);
  sCommonNode* Read_CommonNodeU3D();
  int Read_NodeGroupU3D(EQOVARReport* report);
  int Read_NodeModelU3D(EQOVARReport* report);
  int Read_NodeLightU3D(EQOVARReport* report);
  int Read_NodeViewU3D(EQOVARReport* report);
  void Read_ModifierSubdivisionU3D();
  void Read_FileNewObjectTypeU3D();
  void Read_ResourceLightU3D();
  int Read_ResourceLitTextureShaderU3D(EQOVARReport* report);
  int Read_ResourceMaterialU3D(EQOVARReport* report);
  int Read_ResourceTextureU3D(EQOVARReport* report);
  void Read_ResourceTextureContinuationU3D();
  void Read_ResourceMotionU3D();
  void Read_ModifierAnimationU3D();
  void Read_ModifierBoneWeightsU3D();
  void Read_ModifierShadingU3D();
  void Read_Generator_MeshDescription(int kind);
  int Read_GeneratorCLOD__Base_or_Progressive__MeshContinuationU3D(bool base, EQOVARReport* report);
  bool Read_GeneratorLinePointSetContinuationU3D(bool lines);
  int Read_QMPellarMeshChunk(EQOVARReport* report);
  zq_NODE* GetNodeByName(sString* name);
  void AssignResourcesToNodes();
  void AssignMotionsToNodes();
  void RecursiveCloneTheNode(zq_NODE* source, zq_NODE* newParent, MATRIX3D* transform);

  // --- modifier chains and node blocks (import/blocks/chain.cpp, import/blocks/nodes.cpp) ---
  // The first object of the collection with that host type and name; its index through index.
  zq_OBJECT* GetResourceByNameType(zq_COLLECTION* collection, sString* name, zq_TYPE type, int* index);
  // Where the items of each name stand in a host collection that, while the reader reads,
  // only grows at its end: their places, ascending, by the hash of the name (NameHash; each
  // place found is checked against the name). Brought up to date on use with the items added
  // since (an item is named before the next lookup); a collection that changed in other ways
  // (an item taken out) makes it start again, and so does Forget, which the reader calls after
  // it renames items already in the collection.
  struct sNameIndex {
    using HashOf = size_t (*)(void* item);
    // The places of the items whose hash is `hash`; null when there are none.
    const std::vector<int>* Find(zq_COLLECTION* collection, size_t hash, HashOf hashOf);
    void Forget() {
      indexed = 0;
      last = nullptr;
    }
    std::unordered_map<size_t, std::vector<int>> places;
    zq_COLLECTION* of = nullptr;  // the collection indexed
    int indexed = 0;              // its entries before this one are in the index
    void* last = nullptr;         // the entry at indexed - 1 when it went in
  };
  // The places of the scene's nodes whose names have that hash, in its node collection.
  const std::vector<int>* NodePlaces(size_t nameHash);
  void ForgetNodeNames() { m_nodeNames.Forget(); }

 private:
  // The quality of the positions from a chain's bounding extent, stored unless the file has
  // already said it.
  void ApplyChainExtent(double extent, zq_STRING* chainName);
  sNameIndex m_nodeNames;
  sNameIndex m_resourceNames;  // of m_resources, by host type and name
  // The orphans still waiting, by the name of the parent they wait for (see m_orphans).
  OrphanPlaces m_waitingOrphans;
  // Copies of nodes with several parents are charged to m_budget (see sImportLimits); the
  // first refusal is said once, and once nothing is left for a further step no copy is tried.
  bool m_nodeCopiesRefused = false;
  bool m_nodeCopiesSpent = false;

 public:
  // --- end of modifier chains and node blocks ---

  // ==== mesh declarations, CLOD continuations, conversion and quality values ====
  // (import/mesh; see import/mesh/meshimport.h)
 private:
  // Each block reader's steps, over what they share of one block.
  class cCLODContinuation;
  class cPointLineContinuation;
  class cMeshDeclaration;
  class cMeshChunkBlock;
  class cMeshConversion;
  sMeshParams* FindMeshParams(zq_STRING& name);
  // The kind of the declaration that last filled the record: 0 CLOD mesh, 1 line set, 2 point
  // set; -1 for a record that no declaration filled (made by a model node).
  int MeshDeclarationKind(const sMeshParams* params) const;
  // Destroys the CLOD decoder that the record holds, if any, and clears the field.
  void DestroyMeshDecoder(sMeshParams* params);
  static unsigned EvaluateLODVertexCount(unsigned min, unsigned max, unsigned level, unsigned levels);
  // notes, when given, counts what the conversion bounded at its use. lastUse: nothing reads
  // the author mesh afterwards, so each of its large arrays goes once the host has its copy.
  int Convert_IFXAuthorMesh_To_zq_MESH(zq_MESH* mesh, IFXAuthorCLODMesh* authorMesh, EQOVARReport* report,
                                       sConvertNotes* notes = nullptr, bool lastUse = false);
  double DeriveQuantPreferenceValueFromFileInput(int id, double factor, double extent, zq_STRING* name);
  void SetQuantizationForMeshes(int id, double value);
  void SetQuantizationForLinesAndPoints(int id, double value);
  void SetPositionQuantizationFromPositionArray(int count, POINT3D* positions, bool isMesh, zq_STRING* name);
  // Per declaration record: the kind of its last declaration and the positions its base
  // mesh brought (the lowest resolution its faces can be shown at).
  struct sMeshRoad {
    int kind = -1;
    uint32_t basePositions = 0;
  };
  std::map<const sMeshParams*, sMeshRoad> m_meshRoads;
  // The decoding work all CLOD decoders of the import may take (see sImportLimits), made
  // when the first continuation needs it.
  cImportBudget& MeshWorkBudget();
  cImportBudget m_meshWork;
  bool m_meshWorkMade = false;
  // CLOD base blocks decoded ahead on worker threads (import/mesh/lookahead.h), with more than
  // one thread and a file of more than one base block: started before the blocks after the
  // file header, queued by each CLOD mesh declaration, taken by its base block.
  void StartMeshLookahead();
  void QueueDecodeAhead(const sString& name, const sMeshParams& params);
  // The decoder of the current base block decoded ahead for the record, the budgets charged as
  // that decode charged them and end its positions; null when the block is to be decoded here.
  _IFXAuthorCLODDecoder* DecodedAhead(sMeshParams& params, std::span<const uint8_t> data, uint32_t& end);
  std::unique_ptr<cMeshLookahead, void (*)(cMeshLookahead*)> m_lookahead{nullptr, &FreeMeshLookahead};

 public:
  // ==== end of mesh members ====

  // ===== scene assembly (import/assemble) =====
  // Attaches the object, or with meshShading a copy whose materials are those of nodeShading,
  // to the node; gives up one reference to the object unless a copy was made.
  void AssignResource(zq_NODE* node, zq_OBJECT* object, sShadingParams* meshShading, sShadingParams* nodeShading);

 private:
  // The resource collection takes the creation reference of an object a block made, until
  // scene assembly binds it; an object it cannot hold is given up (false answered).
  bool KeepResource(zq_OBJECT* object);
  // The shading records of a node that shows a mesh converted with another shading: the
  // mesh's and the node's; both null when the node shows the mesh as it is.
  struct sPairShading {
    sShadingParams* mesh = nullptr;
    sShadingParams* node = nullptr;
  };
  // AssignResource with a reference of the node's own (the caller keeps its own).
  void AssignShared(zq_NODE* node, zq_OBJECT* object, const sPairShading& shading);
  struct sAssembly;  // one run of AssignResourcesToNodes (import/assemble/assemble.cpp)
  // Per node given a level-of-detail group, the nodes that show its further levels; the
  // back-visible pass turns their faces with the node's.
  std::map<zq_NODE*, std::vector<zq_NODE*>> m_lodLevels;

 public:
  // ===== end of scene assembly =====

  // Puts the scene into an error state (no-op without a scene).
  void SetSceneError(int code);
  // The way a block fails: the scene's error state, the report's error kind, the status.
  int FailBlock(EQOVARReport* report, int errorKind, int sceneError = kSceneErrFormat,
                int status = kQOVAR_ReadError);
  void SetSceneUnits(float units);
  // The message of a block that nothing reads: host text 102 with 103 (inside a modifier
  // chain) or 104 (top level), the block's name and its data size.
  void ReportUnknownChunk();
  // After the block loop, whatever its outcome: resource binding, back-visible models, nodes
  // with several parents, motions, textures, name cutting, ambient lights.
  void RunPasses();
  void PassBackVisible();
  void PassClones();
  void PassTextures();
  void PassCutNames();
  void PassAmbientLights();

  // ===== lights, materials, shaders, shading modifiers, textures =====
  // The material for a name (aliases first when asked, then the scene's last material of
  // that name), made when none exists; never null while there is a scene.
  zq_MATERIAL* GetMaterial(wchar_t* name, bool useAliases);
  sTextureInfo* FindTexture(wchar_t* name);
  // The shading record that applies to a mesh about to be converted, or null; may queue
  // shading conflicts for scene assembly.
  sShadingParams* FindShadingParams(zq_MESH* mesh);
  // Bytes of the current block's data (of the sub-block inside a modifier chain) from the
  // cursor to its end; 0 once the cursor has passed the end.
  uint64_t BytesLeft() const { return DataLeft().size(); }
  // A count from the file, cut to the items of at least itemSize bytes the block still holds;
  // a cut is said, naming what was counted (only a damaged block is ever cut).
  uint32_t BoundedCount(uint32_t count, uint64_t itemSize, const wchar_t* what);
  // Gives a shading record's shader lists that still wait for their shader the material of
  // the shader's name.
  void ResolveShaderLists(sShadingParams* record);

 private:
  // The texture record of that name, made when none exists; null without a collection.
  sTextureInfo* TextureRecord(const sString& name);
  // The shader's material for the shading lists that wait for the shader.
  void LinkShader(const wchar_t* shader, zq_MATERIAL* m);
  // Texture layer i of a lit texture shader for material m; answers its map channel, or -1
  // when it maps none. previous is the channel of the layer before it.
  int ReadShaderLayer(zq_MATERIAL* m, int i, bool alpha, int previous, bool decompose);
  std::unique_ptr<sShaderLinks, void (*)(sShaderLinks*)> m_shaderLinks{nullptr, &FreeShaderLinks};

 public:
  // ===== end of lights, materials, shaders, shading modifiers, textures =====

  // ===== motions, animation modifiers, bone weights (import/blocks/motion.cpp,
  // animation.cpp, boneweights.cpp) =====
  // Turns the bone weights of the mesh declaration named like object into a skin on node:
  // one (vertex, bone node, weight) per weight. Called by scene assembly for every node that
  // receives a resource; does nothing unless object is a mesh with weights.
  void AttachBoneWeights(zq_OBJECT* object, zq_NODE* node);
  // What the records of these blocks cost the import's budget: an allocation its size and
  // the allocator's bookkeeping; a copy of a text of `length` bytes the string, its narrow
  // and wide copies.
  static constexpr uint64_t kAllocationBytes = 16;
  static uint64_t StringBytes(uint64_t length) {
    return sizeof(sString) + (length + 1) * (1 + sizeof(wchar_t)) + 3 * kAllocationBytes;
  }
 private:
  struct sMotionBinding;  // one run of AssignMotionsToNodes (import/blocks/animation.cpp)
  struct sBoneWeightRead;  // the weights of one bone weight modifier (import/blocks/boneweights.cpp)
  // The declaration record of the mesh that the node of that name shows, made when the
  // declaration is still to come; null (and said) when the node shows no mesh.
  sMeshParams* WeightedRecord(sString& name);
  // Records whose weights have gone to one skin already: the budget paid for one skin of each
  // record when its weights were read, and charges every further one.
  std::set<const sMeshParams*> m_skinsMade;

 public:
  // ===== end of motions, animation modifiers, bone weights =====

  // ===== point and line sets (import/mesh/pointline.cpp) =====
  // Per line set, its colour sums, kept from block to block so that a later block of the set
  // does not sum every line decoded before it again.
 private:
  std::map<const sMeshParams*, std::shared_ptr<sLineColourSums>> m_lineColourSums;

 public:
  // ===== end of point and line sets =====

 private:
  // --- state, in the order of the record it mirrors; zero after construction ---
  zq_CONTEXT* m_context = nullptr;
  zq_SCENE* m_scene = nullptr;
  zq_STREAM* m_stream = nullptr;
  uint64_t m_fileSize = 0;
  uint64_t m_position = 0;  // bytes of the file consumed (headers, data, metadata, padding)
  // The memory this import may still take for what it decodes (set once the file's size is
  // known; see import/limits.h).
  cImportBudget m_budget;
  sOptions m_options;
  uint32_t m_ownMeshBlockType = 0;  // declared by a new object type block; 0 = none
  cReadOptions* m_readOptions = nullptr;

  // A block's header: its type and the sizes of its data and metadata (a sub-block's rounded
  // up to a multiple of 4 as they are read).
  struct sBlockFrame {
    uint32_t type = 0;
    uint64_t dataSize = 0;
    uint64_t metaSize = 0;
  };
  // The current block: the sub-block inside a modifier chain, else the top-level block.
  const sBlockFrame& Frame() const { return m_inSubChunk ? m_subBlock : m_block; }
  sBlockFrame m_block;                       // the current top-level block
  // Its data then its metadata: in place in the stream's memory when the stream lies in memory
  // and the two parts are adjacent there, else in the block buffer.
  const uint8_t* m_blockBytes = nullptr;
  // Reused from block to block and grown by doubling, never past what the rest of the file
  // could fill; freed before it grows, so that it is never held twice.
  std::unique_ptr<uint8_t[]> m_blockBuffer;
  uint64_t m_blockCapacity = 0;
  cBlockCursor m_blockCursor;                // over those bytes, once they were read whole
  sBlockFrame m_subBlock;                    // the current sub-block of a modifier chain
  cBlockCursor m_subCursor;                  // from its header to the end of the chain's data
  uint64_t m_subStart = 0;                   // where its data begins in the chain's buffer
  bool m_inSubChunk = false;                 // a sub-block was begun and not ended (it stays so
                                             // when it fails, so that the failure names it)
  uint8_t m_noCompression = 0;
  uint64_t m_blockStart = 0;   // the byte of the file where the current top-level block begins
  bool m_blockTyped = false;   // its type word was read
  bool m_blockRead = false;    // its data lies whole in the buffer
  uint64_t m_subHeaderAt = 0;  // where the current sub-block's header lies in the chain's data
  sBlockPlace m_stopPlace;     // the block that stopped the import

  zq_COLLECTION* m_motionResources = nullptr;    // sMotionResource*
  zq_COLLECTION* m_motionAssignments = nullptr;  // sMotionAssignment*
  zq_COLLECTION* m_backVisibleNodes = nullptr;   // zq_NODE* (the host's)
  zq_COLLECTION* m_materialAliases = nullptr;    // sString2PtrRelationship*
  zq_COLLECTION* m_orphans = nullptr;            // sOrphan*, null where one was taken out
  zq_COLLECTION* m_clones = nullptr;             // sClones*
  zq_COLLECTION* m_resources = nullptr;          // zq_OBJECT* (the host's)
  zq_COLLECTION* m_shadingQueue = nullptr;       // malloc'd blocks of four pointers
  zq_SORTEDCOLLECTION* m_shadingRecords = nullptr;    // sShadingParams*, by ShaderModSort
  zq_SORTEDCOLLECTION* m_meshDeclarations = nullptr;  // sMeshParams*, by MeshParamsSort
  uint32_t m_declarationCount = 0;
  uint32_t m_declaredPositions = 0;
  zq_COLLECTION* m_textures = nullptr;           // sTextureInfo*
  zq_NODE* m_lastNodeFound = nullptr;

  // The message of a field read past the end of its block.
  void Overrun(const cBlockCursor& where, eField field) override;
  // The current top-level block's data, the padding after it and its metadata lie inside the
  // file (the padding after its last part may be missing at the end of the file).
  bool BlockFitsFile() const;
  // Moves past the padding after a part of a block, clamped to the end of the file: a file
  // may end without the padding of its last block, whatever the block's type.
  bool PadPosition();
  int ReadFile(EQOVARReport* report);
  // The file header block: its type, its fields and the units its metadata may give.
  int ReadFileHeader(EQOVARReport* report);
  int ReadHeaderMetadata(EQOVARReport* report, bool unitsGiven);
  // The blocks after the file header, to the end of the file or the first that fails.
  int ReadBlocks(EQOVARReport* report);
  // One message that says why the import stopped, where, and in which block.
  void ReportFailure(const EQOVARReport& report);
  void FreeTextureRecords();
  void FreeMeshDeclarations();
  // Gives up the objects the resource collection still holds, and the collection.
  void ReleaseResources();
  // Frees the resource names that nodes still hold.
  void FreeResourceNames();
  // Host text 101 for each node whose parent never appeared.
  void ReportOrphans();
};
