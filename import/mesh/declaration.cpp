// The CLOD mesh, line-set and point-set declarations inside a modifier chain: the host mesh
// that later continuations fill, the declaration record, the quality preferences and the
// skeleton.
#include <cwchar>
#include <memory>
#include <new>

#include "import/host/scene.h"
#include "import/mesh/meshimport.h"
#include "import/mesh/skeleton.h"
#include "import/plugin/options.h"
#include "import/reader/reader.h"

namespace {

// The least bytes one shading description takes: attributes, layer count, shading id.
constexpr uint64_t kShadingBytes = 12;

uint64_t LE(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// How many of `bones` bones lie whole in buffer[at, end): each takes two names (a U16 byte
// count and the bytes), its attributes, length, displacement, orientation, the fields its
// attributes announce and the six rotation constraints.
uint32_t WholeBones(const uint8_t* buffer, uint64_t at, uint64_t end, uint32_t bones) {
  if (!buffer) return 0;
  auto take = [&](uint64_t n) {
    if (at > end || end - at < n) return false;
    at += n;
    return true;
  };
  uint32_t whole = 0;
  for (; whole < bones; ++whole) {
    if (!take(2) || !take(LE(buffer + at - 2, 2)) || !take(2) || !take(LE(buffer + at - 2, 2)) || !take(4)) break;
    const uint64_t attributes = LE(buffer + at - 4, 4);
    if (!take(4 + 12 + 16 + ((attributes & 0x40) ? 8 : 0) + ((attributes & 0x80) ? 32 : 0) + 24)) break;
  }
  return whole;
}

}  // namespace

sMeshParams* TQOVAReader::FindMeshParams(zq_STRING& name) {
  if (name.IsEmpty() || !m_meshDeclarations) return nullptr;
  sMeshParams* key = new sMeshParams(name);
  int index = 0;
  sMeshParams* found = nullptr;
  if (m_meshDeclarations->Search(key, index)) found = static_cast<sMeshParams*>(m_meshDeclarations->At(index));
  delete key;
  return found;
}

int TQOVAReader::MeshDeclarationKind(const sMeshParams* params) const {
  const auto it = m_meshRoads.find(params);
  return it == m_meshRoads.end() ? -1 : it->second.kind;
}

void TQOVAReader::Read_Generator_MeshDescription(int kind) {
  // What the block can still hold bounds every count that drives a loop or an allocation.
  auto bytesLeft = [this]() -> uint64_t {
    const uint64_t bound = m_inSubChunk ? m_savedDataSize : m_dataSize;
    return m_cursor < bound ? bound - m_cursor : 0;
  };

  // 1-2. The host mesh and the declaration record.
  std::unique_ptr<sString> name(GetString());
  const wchar_t* wideName = name->getw() ? name->getw() : L"";
  zq_MESH* mesh = m_scene ? static_cast<zq_MESH*>(m_scene->NewObject("zq_mesh")) : nullptr;
  if (mesh) {
    if (m_resources) m_resources->Insert(mesh);
    mesh->SetName(wideName);
  }
  zq_STRING lookup(wideName);
  sMeshParams* params = FindMeshParams(lookup);
  if (!params) {
    if (!m_meshDeclarations) return;  // nowhere to keep a record
    params = new sMeshParams(name->geta() ? name->geta() : "");
    m_meshDeclarations->Insert(params);
  }
  m_meshRoads[params] = sMeshRoad{kind, 0};
  name.reset();

  // 3-5. Counts.
  GetU32(true);  // chain index
  if (kind == kMeshKindCLOD) {
    if (GetU32(true) & 1) params->excludeNormals = 1;
    params->faceCount = GetU32(true);
  } else if (kind == kMeshKindLineSet) {
    GetU32(true);
    params->faceCount = GetU32(true);
  } else {
    GetU32(true);
    GetU32(true);
  }
  params->positionCount = GetU32(true);
  ++m_declarationCount;
  m_declaredPositions += params->positionCount;
  params->normalCount = GetU32(true);
  params->diffuseColourCount = GetU32(true);
  params->specularColourCount = GetU32(true);
  params->texCoordCount = GetU32(true);

  // 6. Shading descriptions: a record only for those the block can hold.
  const uint32_t shadings = GetU32(true);
  const uint64_t fit = bytesLeft() / kShadingBytes;
  params->AllocateMaterialData(static_cast<unsigned>(shadings < fit ? shadings : fit));
  for (uint32_t i = 0; i < params->materialCount; ++i) {
    sMeshMaterial& m = params->materials[i];
    m.attributes = GetU32(true);
    const uint32_t layers = GetU32(true);
    m.layerCount = layers < 8 ? layers : 8;
    // Dimensions beyond the block's end would only read zeros: stop at the end.
    const uint64_t dims = bytesLeft() / 4;
    const uint64_t read = layers < dims ? layers : dims;
    for (uint64_t l = 0; l < read; ++l) {
      const uint32_t d = GetU32(true);
      if (l < 8) m.texCoordDimension[l] = d;
    }
    if (read < layers) {
      GetU32(true);  // past the end: the overrun warning, once
      m_cursor = m_inSubChunk ? m_savedDataSize : m_dataSize;
    }
    m.originalShadingId = GetU32(true);
  }
  if (shadings > params->materialCount) {
    // The rest of the descriptions lie past the block's end.
    GetU32(true);
    m_cursor = m_inSubChunk ? m_savedDataSize : m_dataSize;
  }

  // 7-9. Resolutions, quality factors, inverse quantization.
  if (kind == kMeshKindCLOD) {
    params->minResolution = GetU32(true);
    params->finalMaxResolution = GetU32(true);
  } else {
    params->finalMaxResolution = 0xFFFFFFFFu;
  }
  GetU32(true);
  GetU32(true);
  GetU32(true);
  params->positionInverseQuant = GetF32();
  params->normalInverseQuant = GetF32();
  params->texCoordInverseQuant = GetF32();
  params->diffuseColourInverseQuant = GetF32();
  params->specularColourInverseQuant = GetF32();

  // 10. Quality preferences.
  if (m_readOptions) {
    zq_STRING meshName(mesh ? mesh->m_name.GetCStr() : lookup.GetCStr());
    const bool isMesh = kind == kMeshKindCLOD;
    m_readOptions->SetMaxVertexQuantPreExtentCameFromMesh(isMesh);
    const struct {
      int id;
      float factor;
    } pairs[] = {{108, params->positionInverseQuant},
                 {104, params->normalInverseQuant},
                 {106, params->texCoordInverseQuant},
                 {105, params->diffuseColourInverseQuant}};
    for (const auto& p : pairs) {
      const double v = DeriveQuantPreferenceValueFromFileInput(p.id, static_cast<double>(p.factor), 1.0, &meshName);
      if (v > 0.0) {
        if (isMesh)
          SetQuantizationForMeshes(p.id, v);
        else
          SetQuantizationForLinesAndPoints(p.id, v);
      }
    }
    if (isMesh) m_readOptions->Set(101, params->excludeNormals ? 0 : 1);
  }

  // 11-12. Resource parameters and the bone count.
  GetF32();
  GetF32();
  GetF32();
  if (kind == kMeshKindPointSet) {
    params->boneCount = 0;
    return;
  }
  const uint32_t bones = GetU32(false);
  params->boneCount = bones;
  // The bone nodes always hold boneCount entries or none: a skeleton of an earlier
  // declaration of this name never stays behind a count it does not match.
  delete[] params->boneNodes;
  params->boneNodes = nullptr;
  // Above the largest count the word is no bone count (some writers put other fields before
  // it): the declaration ends there, with no skeleton to lose.
  if (bones == 0 || bones > kMaxDeclaredBones || !m_scene) return;
  // Only bones that lie whole in the block are made: past its end a bone would be all zeros,
  // and a count that the block does not back would make host nodes without end. Bones left
  // out keep their places in the array, empty, so that weights name the bones they meant.
  const uint32_t whole = WholeBones(m_buffer, m_cursor, m_inSubChunk ? m_savedDataSize : m_dataSize, bones);
  if (whole == 0) {
    BlockMessage(L"the %u bones of its skeleton lie past the end of the block and were left out", bones);
    return;
  }
  if (!m_budget.Charge(bones, sizeof(zq_NODE*)) || !(params->boneNodes = new (std::nothrow) zq_NODE*[bones]())) {
    BlockMessage(L"its skeleton of %u bones was left out: the import has no memory left for it", bones);
    return;
  }
  if (whole < bones)
    BlockMessage(L"%u of the %u bones of its skeleton lie past the end of the block and were left out", bones - whole,
                 bones);

  // 13. Skeleton.
  zq_NODE* attachment = nullptr;
  if (params->nodeName && !params->nodeName->IsEmpty()) attachment = GetNodeByName(params->nodeName);

  for (uint32_t i = 0; i < whole; ++i) {
    std::unique_ptr<sString> boneName(GetString());
    zq_BONE* bone = nullptr;
    zq_NODE* node = MakeBoneNode(m_scene, i, boneName.get(), &bone);
    params->boneNodes[i] = node;
    boneName.reset();

    std::unique_ptr<sString> parentName(GetString());
    zq_NODE* parent = GetNodeByName(parentName.get());
    parentName.reset();

    const uint32_t attributes = GetU32(true);
    sBoneFields fields;
    fields.length = GetF32();
    fields.displacement.x = GetF32();
    fields.displacement.y = GetF32();
    fields.displacement.z = GetF32();
    const float qw = GetF32();
    const float qx = GetF32();
    const float qy = GetF32();
    const float qz = GetF32();
    fields.rotation = QUAT(qw, qx, qy, qz);
    PlaceBone(node, bone, parent, attachment, mesh, fields);

    if (attributes & 0x40) {
      GetU32(true);
      GetF32();
    }
    if (attributes & 0x80)
      for (int k = 0; k < 8; ++k) GetF32();
    for (int k = 0; k < 6; ++k) GetF32();
  }
}
