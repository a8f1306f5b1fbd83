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
    if (!take(2) || !take(ReadLE(buffer + at - 2, 2)) || !take(2) || !take(ReadLE(buffer + at - 2, 2)) || !take(4)) break;
    const uint64_t attributes = ReadLE(buffer + at - 4, 4);
    if (!take(4 + 12 + 16 + ((attributes & 0x40) ? 8 : 0) + ((attributes & 0x80) ? 32 : 0) + 24)) break;
  }
  return whole;
}

}  // namespace

sMeshParams* TQOVAReader::FindMeshParams(zq_STRING& name) {
  if (name.IsEmpty() || !m_meshDeclarations) return nullptr;
  const auto key = std::make_unique<sMeshParams>(name);
  int index = 0;
  if (!m_meshDeclarations->Search(key.get(), index)) return nullptr;
  return static_cast<sMeshParams*>(m_meshDeclarations->At(index));
}

int TQOVAReader::MeshDeclarationKind(const sMeshParams* params) const {
  const auto it = m_meshRoads.find(params);
  return it == m_meshRoads.end() ? -1 : it->second.kind;
}

// One mesh, line-set or point-set declaration, read in the steps its fields come in: the host
// mesh and the record, the counts, the shading descriptions, the quantization, the quality
// preferences it implies, and the skeleton.
class TQOVAReader::cMeshDeclaration {
 public:
  cMeshDeclaration(TQOVAReader& reader, int kind) : r(reader), m_kind(kind) {}
  void Read();

 private:
  bool MakeRecord();
  void ReadCounts();
  void ReadShadings();
  void ReadQuantization();
  void StoreQualities();
  void ReadSkeleton();
  void ReadBones(uint32_t whole);
  // What the block can still hold bounds every count that drives a loop or an allocation.
  uint64_t BytesLeft() const;
  void SkipToEnd();

  TQOVAReader& r;
  const int m_kind;
  zq_MESH* m_mesh = nullptr;
  sMeshParams* m_params = nullptr;
  zq_STRING m_lookup;  // the declared name
  std::unique_ptr<sString> m_name;  // as the file gives it
};

void TQOVAReader::Read_Generator_MeshDescription(int kind) { cMeshDeclaration(*this, kind).Read(); }

void TQOVAReader::cMeshDeclaration::Read() {
  if (!MakeRecord()) return;
  ReadCounts();
  ReadShadings();
  ReadQuantization();
  StoreQualities();
  ReadSkeleton();
  if (m_kind == kMeshKindCLOD) r.QueueDecodeAhead(*m_name, *m_params);
}

uint64_t TQOVAReader::cMeshDeclaration::BytesLeft() const { return r.Cursor().Left(); }

void TQOVAReader::cMeshDeclaration::SkipToEnd() { r.Cursor().Seek(r.Cursor().End()); }

// The host mesh that later continuations fill, and the declaration record; a record of an
// earlier declaration of the name is filled again.
bool TQOVAReader::cMeshDeclaration::MakeRecord() {
  m_name.reset(r.GetString());
  const std::unique_ptr<sString>& name = m_name;
  const wchar_t* wideName = name->getw() ? name->getw() : L"";
  m_mesh = r.m_scene ? static_cast<zq_MESH*>(r.m_scene->NewObject("zq_mesh")) : nullptr;
  if (m_mesh && !r.KeepResource(m_mesh)) m_mesh = nullptr;
  if (m_mesh) m_mesh->SetName(wideName);
  m_lookup = wideName;
  m_params = r.FindMeshParams(m_lookup);
  if (!m_params) {
    m_params = InsertOwned<sMeshParams>(r.m_meshDeclarations,
                                        std::make_unique<sMeshParams>(name->geta() ? name->geta() : ""));
    if (!m_params) return false;  // nowhere to keep a record
  }
  r.m_meshRoads[m_params] = sMeshRoad{m_kind, 0};
  return true;
}

// Only a mesh says whether it leaves its normals out; a line set's lines are its faces, and a
// point set's count of points is not kept (each point is read and dropped).
void TQOVAReader::cMeshDeclaration::ReadCounts() {
  r.GetU32(true);  // chain index
  if (m_kind == kMeshKindCLOD) {
    if (r.GetU32(true) & 1) m_params->excludeNormals = 1;
    m_params->faceCount = r.GetU32(true);
  } else if (m_kind == kMeshKindLineSet) {
    r.GetU32(true);
    m_params->faceCount = r.GetU32(true);
  } else {
    r.GetU32(true);
    r.GetU32(true);
  }
  m_params->positionCount = r.GetU32(true);
  ++r.m_declarationCount;
  r.m_declaredPositions += m_params->positionCount;
  m_params->normalCount = r.GetU32(true);
  m_params->diffuseColourCount = r.GetU32(true);
  m_params->specularColourCount = r.GetU32(true);
  m_params->texCoordCount = r.GetU32(true);
}

// A record only for the shading descriptions the block can hold.
void TQOVAReader::cMeshDeclaration::ReadShadings() {
  const uint32_t shadings = r.GetU32(true);
  const uint64_t fit = BytesLeft() / kShadingBytes;
  m_params->AllocateMaterialData(static_cast<unsigned>(shadings < fit ? shadings : fit));
  for (uint32_t i = 0; i < m_params->materialCount; ++i) {
    sMeshMaterial& m = m_params->materials[i];
    m.attributes = r.GetU32(true);
    const uint32_t layers = r.GetU32(true);
    m.layerCount = layers < 8 ? layers : 8;
    // Dimensions beyond the block's end would only read zeros: stop at the end.
    const uint64_t dims = BytesLeft() / 4;
    const uint64_t read = layers < dims ? layers : dims;
    for (uint64_t l = 0; l < read; ++l) {
      const uint32_t d = r.GetU32(true);
      if (l < 8) m.texCoordDimension[l] = d;
    }
    if (read < layers) {
      r.GetU32(true);  // past the end: the overrun warning, once
      SkipToEnd();
    }
    m.originalShadingId = r.GetU32(true);
  }
  if (shadings > m_params->materialCount) {
    // The rest of the descriptions lie past the block's end.
    r.GetU32(true);
    SkipToEnd();
  }
}

// Resolutions (a set has every resolution), quality factors and the inverse quantization.
void TQOVAReader::cMeshDeclaration::ReadQuantization() {
  if (m_kind == kMeshKindCLOD) {
    m_params->minResolution = r.GetU32(true);
    m_params->finalMaxResolution = r.GetU32(true);
  } else {
    m_params->finalMaxResolution = 0xFFFFFFFFu;
  }
  r.GetU32(true);
  r.GetU32(true);
  r.GetU32(true);
  m_params->positionInverseQuant = r.GetF32();
  m_params->normalInverseQuant = r.GetF32();
  m_params->texCoordInverseQuant = r.GetF32();
  m_params->diffuseColourInverseQuant = r.GetF32();
  m_params->specularColourInverseQuant = r.GetF32();
}

// The quality preferences the inverse quantization implies, kept apart for meshes and for
// point and line sets.
void TQOVAReader::cMeshDeclaration::StoreQualities() {
  if (!r.m_readOptions) return;
  zq_STRING meshName(m_mesh ? m_mesh->m_name.GetCStr() : m_lookup.GetCStr());
  const bool isMesh = m_kind == kMeshKindCLOD;
  r.m_readOptions->SetMaxVertexQuantPreExtentCameFromMesh(isMesh);
  const struct {
    int id;
    float factor;
  } pairs[] = {{kOptionPositionQuant, m_params->positionInverseQuant},
               {kOptionNormalQuality, m_params->normalInverseQuant},
               {kOptionTexCoordQuality, m_params->texCoordInverseQuant},
               {kOptionColourQuality, m_params->diffuseColourInverseQuant}};
  for (const auto& p : pairs) {
    const double v = r.DeriveQuantPreferenceValueFromFileInput(p.id, static_cast<double>(p.factor), 1.0, &meshName);
    if (v > 0.0) {
      if (isMesh)
        r.SetQuantizationForMeshes(p.id, v);
      else
        r.SetQuantizationForLinesAndPoints(p.id, v);
    }
  }
  if (isMesh) r.m_readOptions->Set(kOptionMeshNormals, m_params->excludeNormals ? 0 : 1);
}

// The resource parameters, then for a mesh or a line set the bone count and the bones.
void TQOVAReader::cMeshDeclaration::ReadSkeleton() {
  r.GetF32();
  r.GetF32();
  r.GetF32();
  if (m_kind == kMeshKindPointSet) {
    m_params->boneCount = 0;
    return;
  }
  const uint32_t bones = r.GetU32(false);
  m_params->boneCount = bones;
  // The bone nodes always hold boneCount entries or none: a skeleton of an earlier
  // declaration of this name never stays behind a count it does not match.
  delete[] m_params->boneNodes;
  m_params->boneNodes = nullptr;
  // Above the largest count the word is no bone count (some writers put other fields before
  // it): the declaration ends there, with no skeleton to lose.
  if (bones == 0 || bones > ImportLimits().meshBoneCountLimit || !r.m_scene) return;
  // Only bones that lie whole in the block are made: past its end a bone would be all zeros,
  // and a count that the block does not back would make host nodes without end. Bones left
  // out keep their places in the array, empty, so that weights name the bones they meant.
  const uint32_t whole = WholeBones(r.Cursor().Rest().data(), 0, r.Cursor().Left(), bones);
  if (whole == 0) {
    r.BlockMessage(L"the %u bones of its skeleton lie past the end of the block and were left out", bones);
    return;
  }
  if (!r.m_budget.Charge(bones, sizeof(zq_NODE*)) || !(m_params->boneNodes = new (std::nothrow) zq_NODE*[bones]())) {
    r.BlockMessage(L"its skeleton of %u bones was left out: the import has no memory left for it", bones);
    return;
  }
  if (whole < bones)
    r.BlockMessage(L"%u of the %u bones of its skeleton lie past the end of the block and were left out",
                   bones - whole, bones);
  ReadBones(whole);
}

// Each bone hangs under its parent bone, or under the node the mesh is attached to.
void TQOVAReader::cMeshDeclaration::ReadBones(uint32_t whole) {
  zq_NODE* attachment = nullptr;
  if (m_params->nodeName && !m_params->nodeName->IsEmpty()) attachment = r.GetNodeByName(m_params->nodeName);

  for (uint32_t i = 0; i < whole; ++i) {
    std::unique_ptr<sString> boneName(r.GetString());
    zq_BONE* bone = nullptr;
    zq_NODE* node = MakeBoneNode(r.m_scene, i, boneName.get(), &bone);
    m_params->boneNodes[i] = node;
    boneName.reset();

    std::unique_ptr<sString> parentName(r.GetString());
    zq_NODE* parent = r.GetNodeByName(parentName.get());
    parentName.reset();

    const uint32_t attributes = r.GetU32(true);
    sBoneFields fields;
    fields.length = r.GetF32();
    fields.displacement.x = r.GetF32();
    fields.displacement.y = r.GetF32();
    fields.displacement.z = r.GetF32();
    const float qw = r.GetF32();
    const float qx = r.GetF32();
    const float qy = r.GetF32();
    const float qz = r.GetF32();
    fields.rotation = QUAT(qw, qx, qy, qz);
    PlaceBone(node, bone, parent, attachment, m_mesh, fields);

    if (attributes & 0x40) {
      r.GetU32(true);
      r.GetF32();
    }
    if (attributes & 0x80)
      for (int k = 0; k < 8; ++k) r.GetF32();
    for (int k = 0; k < 6; ++k) r.GetF32();
  }
}
