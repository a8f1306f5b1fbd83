// The records the reader keeps between blocks: strings read from the file, mesh declarations,
// shading, textures, nodes waiting for their parents or having several, motions. They are
// created with new, kept in the reader's collections and freed by the reader's destructor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "math/matrix.h"
#include "math/point.h"
#include "math/quat.h"
#include "runtime/collection.h"

class zq_STRING;
class zq_COLLECTION;
class zq_NODE;
class zq_MATERIAL;
class zq_PICTURE;

// The name a record needs where the file left it empty.
inline constexpr const char* kEmptyNameA = "<__EmptyNameIn3DContent__>";
inline constexpr const wchar_t* kEmptyNameW = L"<__EmptyNameIn3DContent__>";

struct sString {
  explicit sString(const char* text);
  // n > 0: an n + 1 byte narrow buffer, 0 at index n, handed back for the caller to fill;
  // the caller then calls update(). n = 0 leaves the narrow copy null and buffer untouched.
  sString(unsigned short n, char*& buffer);
  explicit sString(const zq_STRING& text);
  ~sString();
  sString(const sString&) = delete;
  sString& operator=(const sString&) = delete;

  void update();
  void concat(const char* text);
  char* geta() const { return m_narrow; }
  wchar_t* getw() const { return m_wide; }
  uint32_t Length() const { return m_wideLength; }
  bool IsEmpty() const { return !m_narrow || !m_narrow[0]; }
  void SetParam(unsigned tag) { m_tag = tag; }
  unsigned GetParam() const { return m_tag; }

 private:
  sString() = default;

  char* m_narrow = nullptr;
  wchar_t* m_wide = nullptr;
  uint32_t m_wideLength = 0;
  uint32_t m_tag = 0;
};

// Puts a record into the collection that owns it from then on, and answers it; without a
// collection, or when the insert fails or throws, the record is freed (null answered).
template <typename T>
T* InsertOwned(zq_COLLECTION* collection, std::unique_ptr<T> record) {
  if (!collection || collection->Insert(record.get()) < 0) return nullptr;
  return record.release();
}

struct sTextureInfo {
  explicit sTextureInfo(const char* name);
  sTextureInfo() = default;
  ~sTextureInfo();
  sTextureInfo(const sTextureInfo&) = delete;
  sTextureInfo& operator=(const sTextureInfo&) = delete;

  void SetContinuationImageCount(unsigned n);
  uint8_t GetCompressionType(unsigned i) const;

  sString* name = nullptr;
  sString* fileName = nullptr;
  zq_PICTURE* colourPicture = nullptr;
  zq_PICTURE* secondPicture = nullptr;
  zq_COLLECTION* users = nullptr;  // blocks of {zq_MATERIAL*, channel} (sTextureUse)
  uint32_t imageCount = 0;
  uint8_t* compressionTypes = nullptr;
  uint8_t alpha = 0;
};

// One use of a texture: a host material and its map channel (-1: choose one).
struct sTextureUse {
  zq_MATERIAL* material;
  intptr_t channel;
};

struct sShadingParams {
  explicit sShadingParams(const char* name);
  explicit sShadingParams(const zq_STRING& name);
  ~sShadingParams();
  sShadingParams(const sShadingParams&) = delete;
  sShadingParams& operator=(const sShadingParams&) = delete;

  uint32_t count = 0;
  zq_MATERIAL** materials = nullptr;
  sString* name = nullptr;
};

// One shading description of a mesh declaration.
struct sMeshMaterial {
  uint32_t attributes;  // bit 0 per-vertex diffuse colours, bit 1 per-vertex specular
  uint32_t layerCount;  // at most 8
  uint32_t originalShadingId;
  uint32_t texCoordDimension[8];
};

struct sMeshParams {
  explicit sMeshParams(const char* name);
  explicit sMeshParams(const zq_STRING& name);
  ~sMeshParams();
  sMeshParams(const sMeshParams&) = delete;
  sMeshParams& operator=(const sMeshParams&) = delete;

  void SetNodeName(const char* name);
  sString* NodeName() const { return nodeName; }
  void AllocateMaterialData(unsigned n);
  uint8_t Get_u8NumTexLayers(unsigned i) const { return static_cast<uint8_t>(materials[i].layerCount); }
  uint32_t Get_OriginalMaterialID(unsigned i) const { return materials[i].originalShadingId; }
  bool Get_DiffuseColors(unsigned i) const { return materials[i].attributes & 1; }
  bool Get_SpecularColors(unsigned i) const { return materials[i].attributes & 2; }
  uint32_t Get_TexCoordDimension(unsigned i, unsigned layer) const { return materials[i].texCoordDimension[layer]; }

  uint8_t excludeNormals = 0;
  uint32_t faceCount = 0;
  uint32_t positionCount = 0;
  uint32_t normalCount = 0;
  uint32_t diffuseColourCount = 0;
  uint32_t specularColourCount = 0;
  uint32_t texCoordCount = 0;
  float positionInverseQuant = 0;
  float normalInverseQuant = 0;
  float texCoordInverseQuant = 0;
  float diffuseColourInverseQuant = 0;
  float specularColourInverseQuant = 0;
  uint32_t minResolution = 0;
  uint32_t finalMaxResolution = 0;
  uint32_t materialCount = 0;
  sMeshMaterial* materials = nullptr;
  // Kept for the next continuation of the same mesh; destroyed by its owner, not here.
  void* decoderState = nullptr;
  uint32_t weightedPositionCount = 0;
  uint32_t boneCount = 0;
  zq_NODE** boneNodes = nullptr;
  void* boneIndices = nullptr;  // malloc / realloc
  void* boneWeights = nullptr;  // malloc / realloc
  uint32_t* weightsPerPosition = nullptr;
  sString* name = nullptr;
  sString* nodeName = nullptr;
};

// The hash under which a name is indexed. The indexes keep no copy of the names: each place
// found is checked against the name itself, so that names of one hash only share a list.
inline size_t NameHash(const wchar_t* name, size_t length) {
  return std::hash<std::wstring_view>{}(std::wstring_view(name ? name : L"", name ? length : 0));
}
inline size_t NameHash(const wchar_t* name) { return NameHash(name, name ? std::wcslen(name) : 0); }

struct sOrphan;
// The orphans still waiting, by the hash of the name of the parent they wait for: their places
// in the collection of orphan records, in the order they were read. An orphan taken out of
// the collection leaves a null entry there, so that the places of the others hold.
using OrphanPlaces = std::unordered_map<size_t, std::vector<int>>;
// Appends the orphan to the collection and to the places of its parent's name; answers its
// place (-1 when the collection did not take it).
int AddOrphan(zq_COLLECTION* orphans, OrphanPlaces& waiting, sOrphan* orphan);

struct sCommonNode {
  sCommonNode() = default;
  ~sCommonNode();
  sCommonNode(const sCommonNode&) = delete;
  sCommonNode& operator=(const sCommonNode&) = delete;

  char* GetNodeName() const;
  // Names the host node, puts it under its parent, sets its transform, and adopts every
  // orphan waiting for a parent of this name.
  void InitNode(zq_NODE* node, zq_COLLECTION* orphans, OrphanPlaces& waiting);

  sString* name = nullptr;
  MATRIX3D transform;
  zq_NODE* parent = nullptr;
  // The place of the node's own orphan record while its first parent is not read yet; -1 for
  // none.
  int orphanPlace = -1;
};

struct sOrphan {
  sOrphan(const char* parentName, void* node);
  ~sOrphan();
  sOrphan(const sOrphan&) = delete;
  sOrphan& operator=(const sOrphan&) = delete;

  sString* parentName = nullptr;
  // The host node; until it exists, the sCommonNode of its header stands in its place.
  void* node = nullptr;
  // Set by sCommonNode::InitNode when it puts the host node in place of the header record,
  // which its node reader frees: only then may node be looked into.
  bool isHostNode = false;
};

struct sClones {
  sClones(const char* nodeName, unsigned count);
  sClones() = default;
  ~sClones();
  sClones(const sClones&) = delete;
  sClones& operator=(const sClones&) = delete;

  uint32_t count = 0;
  MATRIX3D* transforms = nullptr;
  sString** parentNames = nullptr;
  sString* nodeName = nullptr;
};

struct sKeyFrame {
  float time = 0;
  POINT3D displacement{0, 0, 0};
  POINT3D scale{0, 0, 0};
  QUAT rotation;
};

struct sMotionResource {
  sMotionResource(const char* motionName, unsigned trackIndex, unsigned keyFrameCount);
  sMotionResource() = default;
  ~sMotionResource();
  sMotionResource(const sMotionResource&) = delete;
  sMotionResource& operator=(const sMotionResource&) = delete;

  sString* motionName = nullptr;
  uint32_t keyFrameCount = 0;
  uint32_t trackIndex = 0;
  sKeyFrame* keyFrames = nullptr;
};

struct sMotionAssignment {
  sMotionAssignment(const char* modifierName, const char* motionName, unsigned index);
  sMotionAssignment() = default;
  ~sMotionAssignment();
  sMotionAssignment(const sMotionAssignment&) = delete;
  sMotionAssignment& operator=(const sMotionAssignment&) = delete;

  sString* modifierName = nullptr;
  sString* motionName = nullptr;
  uint32_t index = 0;
};

struct sString2PtrRelationship {
  sString2PtrRelationship(zq_MATERIAL* material, const char* aliasName);
  ~sString2PtrRelationship();
  sString2PtrRelationship(const sString2PtrRelationship&) = delete;
  sString2PtrRelationship& operator=(const sString2PtrRelationship&) = delete;

  zq_MATERIAL* material = nullptr;
  sString* aliasName = nullptr;
};
