// The compressed mesh block: materials, float arrays, face streams and the skeleton, written
// straight into a new host mesh.
#include <cmath>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "geometry/meshchunk/meshchunk.h"
#include "import/bitstream/bitstream.h"
#include "import/host/api.h"
#include "import/host/scene.h"
#include "import/mesh/chunk.h"
#include "import/mesh/meshimport.h"
#include "import/mesh/skeleton.h"
#include "import/plugin/options.h"
#include "import/plugin/plugin.h"
#include "import/reader/reader.h"

namespace {

// Answers of the block reader.
enum : int {
  kChunkOK = 0,
  kChunkNoArray = 1,
  kChunkNoName = 2,
  kChunkStreamLeft = 2,
  kChunkBadCount = 3,
  kChunkBadBones = 4,
  kChunkBadIndex = 5,
  kChunkNoMaterial = 5,
  kChunkVersion = 6,
  kChunkNoDeclaration = 255,
};

// Bytes the stream still holds after its position.
uint64_t StreamLeft(const _IFXBitStreamX& s, uint64_t total) {
  uint32_t bits = 0;
  s.GetBitCount(bits);
  const uint64_t used = (uint64_t(bits) + 7) / 8;
  return used < total ? total - used : 0;
}

uint32_t ReadLE(_IFXBitStreamX& s, unsigned bytes) {
  uint32_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) {
    uint8_t b = 0;
    s.ReadU8X(b);
    v |= uint32_t(b) << (8 * i);
  }
  return v;
}

void SetVal(POINT3D* points, float* flat, unsigned components, uint32_t index, unsigned component, float v) {
  if (points && component < 3) (&points[index].x)[component] = v;
  if (flat) flat[size_t(index) * components + component] = v;
}

}  // namespace

uint32_t DecodeFloatArray(_IFXBitStreamX* stream, uint32_t count, unsigned components, POINT3D* points, float* flat,
                          unsigned option, cReadOptions* options) {
  uint8_t method = 0;
  stream->ReadU8X(method);
  const uint32_t overruns = stream->GetOverrunCount();
  switch (method) {
    case 0:
      for (unsigned c = 0; c < components; ++c)
        for (uint32_t i = 0; i < count; ++i) {
          float v = 0.0f;
          stream->ReadF32X(v);
          // Values the block does not hold are not read one by one as zeros.
          if (stream->GetOverrunCount() != overruns) return kFloatArrayStream;
          SetVal(points, flat, components, i, c, v);
        }
      return kFloatArrayDone;
    case 2:
      for (unsigned c = 0; c < components; ++c) {
        float a = 0.0f, b = 0.0f;
        stream->ReadF32X(a);
        stream->ReadF32X(b);
        if (a == b) {
          for (uint32_t i = 0; i < count; ++i) SetVal(points, flat, components, i, c, a);
          continue;
        }
        uint32_t levels = 0;
        stream->ReadU32X(levels);
        if (option) TranslateQMMeshQuantizationToU3DGeneralSettings(option, levels, options);
        // No levels leave only the first end; a step of (b - a) / 0 is none.
        const double step = levels ? (double(b) - double(a)) / double(levels) : 0.0;
        cMeshChunkDecoder values(stream, levels + 1);
        for (uint32_t i = 0; i < count; ++i)
          SetVal(points, flat, components, i, c, float(double(a) + double(values.ReadValue()) * step));
        if (values.ChunkReadingFailed()) return kFloatArrayStream;
      }
      return kFloatArrayDone;
    case 3: {
      if (!points) return kFloatArrayNoPoints;
      uint32_t levels = 0;
      stream->ReadU32X(levels);
      if (option) TranslateQMMeshQuantizationToU3DGeneralSettings(option, levels, options);
      std::vector<uint32_t> theta;
      try {
        theta.resize(count);
      } catch (const std::bad_alloc&) {
        return kFloatArrayMemory;
      }
      const double s = levels ? 2.0 * M_PI / double(levels) : 0.0;
      cMeshChunkDecoder values(stream, levels + 1);
      for (uint32_t i = 0; i < count; ++i) theta[i] = values.ReadValue();
      for (uint32_t i = 0; i < count; ++i) {
        const double t = s * double(theta[i]);
        const double p = s * double(values.ReadValue());
        points[i] = POINT3D{float(std::cos(t) * std::sin(p)), float(std::sin(t) * std::sin(p)), float(std::cos(p))};
      }
      return values.ChunkReadingFailed() ? kFloatArrayStream : kFloatArrayDone;
    }
    default:
      return kFloatArrayMethod;
  }
}

int ReadMaterials(_IFXBitStreamX* stream, sMeshParams& record, unsigned widthCode, uint64_t bytesLeft) {
  static constexpr unsigned kWidth[4] = {0, 1, 2, 4};
  const uint32_t count = widthCode ? ReadLE(*stream, kWidth[widthCode & 3]) : 1;
  if (count == 0) return kChunkNoMaterial;
  // Every material takes a byte at least: a count the block cannot hold sizes nothing.
  if (count > ImportLimits().meshChunkCountLimit || count > bytesLeft) return kChunkBadCount;
  try {
    record.AllocateMaterialData(count);
  } catch (const std::bad_alloc&) {
    return kChunkNoArray;
  }
  for (uint32_t i = 0; i < count; ++i) {
    sMeshMaterial& m = record.materials[i];
    uint8_t flags = 0;
    stream->ReadU8X(flags);
    m.attributes = ((flags & 0x80) ? 1u : 0u) | ((flags & 0x40) ? 2u : 0u);
    const uint32_t layers = ReadLE(*stream, ((flags >> 4) & 3) + 1);
    const uint32_t id = ReadLE(*stream, ((flags >> 2) & 3) + 1);
    if (layers > 7 || id > ImportLimits().meshChunkCountLimit) return kChunkBadCount;
    m.layerCount = layers;
    m.originalShadingId = id;
    m.texCoordDimension[0] = (flags & 3) + 1u;
    uint8_t dims = 0;
    for (uint32_t l = 1; l < layers; ++l) {
      if (l == 1 || l == 5) stream->ReadU8X(dims);
      m.texCoordDimension[l] = ((dims >> (2 * ((l - 1) & 3))) & 3) + 1u;
    }
  }
  return kChunkOK;
}

namespace {

struct ChunkCounts {
  uint32_t faces = 0, positions = 0, normals = 0, diffuse = 0, specular = 0, texCoords = 0;
};

// The first float array a block could not decode in full, for the block's message: the arrays
// after it are read on from where its decode stopped.
struct FloatFault {
  const wchar_t* what = nullptr;  // null when every array decoded
  uint32_t answer = kFloatArrayDone;
  void Note(const wchar_t* array, uint32_t a) {
    if (!what && a != kFloatArrayDone) what = array, answer = a;
  }
  const wchar_t* Why() const {
    switch (answer) {
      case kFloatArrayMethod: return L"its coding method is not one of the format's";
      case kFloatArrayMemory: return L"there was no memory for it";
      case kFloatArrayNoPoints: return L"unit vectors need an array of points";
      default: return L"its value stream failed or was not used up";
    }
  }
};

int ReadFPData(_IFXBitStreamX& s, zq_MESH* mesh, const ChunkCounts& n, unsigned layers, cReadOptions* options,
               FloatFault& fault) {
  try {
    if (n.positions) {
      if (mesh->MakePositions(n.positions, 1) != 1 || !mesh->m_positions || mesh->m_positionCount < n.positions)
        return kChunkNoArray;
      fault.Note(L"positions", DecodeFloatArray(&s, n.positions, 3, mesh->m_positions, nullptr, kOptionPositionQuality, options));
    }
    if (n.normals) {
      if (mesh->MakeNormals(n.normals, 1) != 1 || !mesh->m_normals || mesh->m_normalCount < n.normals)
        return kChunkNoArray;
      fault.Note(L"normals", DecodeFloatArray(&s, n.normals, 3, mesh->m_normals, nullptr, kOptionNormalQuality, options));
    }
    if (n.diffuse) {
      if (mesh->MakeColors(n.diffuse, 1) != 1 || !mesh->m_colors || mesh->m_colorCount < n.diffuse)
        return kChunkNoArray;
      std::vector<float> rgba(size_t(n.diffuse) * 4, 0.0f);
      fault.Note(L"diffuse colours", DecodeFloatArray(&s, n.diffuse, 4, nullptr, rgba.data(), kOptionColourQuality, options));
      for (uint32_t i = 0; i < n.diffuse; ++i)
        mesh->m_colors[i] = POINT3D{rgba[size_t(i) * 4], rgba[size_t(i) * 4 + 1], rgba[size_t(i) * 4 + 2]};
    }
    if (n.specular) {
      std::vector<float> dropped(size_t(n.specular) * 4, 0.0f);
      fault.Note(L"specular colours", DecodeFloatArray(&s, n.specular, 4, nullptr, dropped.data(), 0, options));
    }
    if (n.texCoords) {
      if (layers == 0) return kChunkNoMaterial;
      std::vector<float> uvst(size_t(n.texCoords) * 4, 0.0f);
      fault.Note(L"texture coordinates",
               DecodeFloatArray(&s, n.texCoords, 4, nullptr, uvst.data(), kOptionTexCoordQuality, options));
      for (unsigned l = 0; l < layers; ++l) {
        mesh->MakeTexCoords(int(l), n.texCoords, 1);
        MESHITEM* item = mesh->GetItem(uint16_t(ZQ_MI_TEXCOORDS + l));
        auto* coords = item ? static_cast<POINT2D*>(item->GetBuffer()) : nullptr;
        if (!coords || item->m_buffer->m_count < n.texCoords) return kChunkNoArray;
        for (uint32_t i = 0; i < n.texCoords; ++i)
          coords[i] = POINT2D(uvst[size_t(i) * 4], 1.0f - uvst[size_t(i) * 4 + 1]);
      }
    }
  } catch (const std::bad_alloc&) {
    return kChunkNoArray;
  }
  return kChunkOK;
}

// The index of a face stream that reached past its array, for the block's message.
struct FaceFault {
  const wchar_t* what = nullptr;  // the array it reached into; null when none did
  uint32_t face = 0, value = 0, count = 0;
};

// Reads one face's three indices of a pass and stores them only when all lie below count and
// the host made the face; an index at or above count is noted in fault.
bool ReadCorners(cMeshChunkDecoder& d, zq_FACE* target, uint32_t count, uint32_t face, const wchar_t* what,
                 FaceFault& fault) {
  const uint32_t v[3] = {d.ReadValue(), d.ReadValue(), d.ReadValue()};
  for (uint32_t x : v)
    if (x >= count) {
      fault = FaceFault{what, face, x, count};
      return false;
    }
  if (!target || !target->m_points) return false;
  target->SetPoints(v[0], v[1], v[2]);
  return true;
}

int ReadFacesAndMaterialIDs(_IFXBitStreamX& s, zq_MESH* mesh, const ChunkCounts& n, const sMeshParams& record,
                            std::vector<uint32_t>& faceMaterial, FaceFault& fault) {
  const uint32_t faces = n.faces;
  const bool perFace = mesh->m_faceMaterials != nullptr;
  auto materialOf = [&](uint32_t f) { return perFace ? faceMaterial[f] : 0u; };

  if (perFace) {
    cMeshChunkDecoder d(&s, record.materialCount);
    for (uint32_t f = 0; f < faces; ++f) {
      faceMaterial[f] = d.ReadValue();
      if (faceMaterial[f] >= record.materialCount) {
        fault = FaceFault{L"material", f, faceMaterial[f], record.materialCount};
        return kChunkBadIndex;
      }
    }
    if (d.ChunkReadingFailed()) return kChunkStreamLeft;
  }
  {
    cMeshChunkDecoder d(&s, n.positions);
    for (uint32_t f = 0; f < faces; ++f)
      if (!ReadCorners(d, &mesh->m_faces[f], n.positions, f, L"position", fault)) return kChunkBadIndex;
    if (d.ChunkReadingFailed()) return kChunkStreamLeft;
  }
  if (n.normals) {
    cMeshChunkDecoder d(&s, n.normals);
    for (uint32_t f = 0; f < faces; ++f)
      if (!ReadCorners(d, &mesh->m_normalFaces[f], n.normals, f, L"normal", fault)) return kChunkBadIndex;
    if (d.ChunkReadingFailed()) return kChunkStreamLeft;
  }
  {
    cMeshChunkDecoder d(&s, n.diffuse);
    for (uint32_t f = 0; f < faces; ++f)
      if (record.Get_DiffuseColors(materialOf(f)) &&
          !ReadCorners(d, mesh->m_colorFaces ? &mesh->m_colorFaces[f] : nullptr, n.diffuse, f, L"diffuse colour",
                       fault))
        return kChunkBadIndex;
    if (d.ChunkReadingFailed()) return kChunkStreamLeft;
  }
  {
    cMeshChunkDecoder d(&s, n.specular);
    for (uint32_t f = 0; f < faces; ++f)
      if (record.Get_SpecularColors(materialOf(f))) {
        d.ReadValue();
        d.ReadValue();
        d.ReadValue();
      }
    if (d.ChunkReadingFailed()) return kChunkStreamLeft;
  }
  {
    cMeshChunkDecoder d(&s, n.texCoords);
    zq_FACE* layerFaces[8] = {mesh->m_texFaces};
    uint32_t layerCounts[8] = {mesh->m_texFaces ? faces : 0};
    for (unsigned l = 1; l < 8; ++l) {
      MESHITEM* item = mesh->GetItem(uint16_t(ZQ_MI_TEXFACES + l));
      layerFaces[l] = item ? static_cast<zq_FACE*>(item->GetBuffer()) : nullptr;
      layerCounts[l] = layerFaces[l] ? item->m_buffer->m_count : 0;
    }
    for (uint32_t f = 0; f < faces; ++f) {
      const unsigned layers = record.Get_u8NumTexLayers(materialOf(f));
      for (unsigned l = 0; l < layers && l < 8; ++l)
        if (!ReadCorners(d, f < layerCounts[l] ? &layerFaces[l][f] : nullptr, n.texCoords, f, L"texture coordinate",
                         fault))
          return kChunkBadIndex;
    }
    if (d.ChunkReadingFailed()) return kChunkStreamLeft;
  }
  return kChunkOK;
}

// What the block's counts cost in memory: the host's arrays (a face is three indices and a
// pointer to them) and the decoder's scratch arrays of four floats.
uint64_t ArrayBytes(const ChunkCounts& n, unsigned layers, uint32_t materials) {
  constexpr uint64_t kPoint = 12, kFace = 12 + sizeof(void*), kScratch = 16;
  const uint64_t faceArrays = 1 + (n.normals ? 1 : 0) + (n.diffuse ? 1 : 0) + (n.texCoords ? layers : 0);
  const uint64_t perFace = kFace * faceArrays + (materials > 1 ? sizeof(void*) + sizeof(uint32_t) : 0);
  return uint64_t{n.positions} * kPoint + uint64_t{n.normals} * kPoint + uint64_t{n.diffuse} * (kPoint + kScratch) +
         uint64_t{n.specular} * kScratch + uint64_t{n.texCoords} * (kScratch + 8 * uint64_t{layers}) +
         uint64_t{n.faces} * perFace;
}

// A name as the skeleton stores it: U16 length and the bytes.
sString* ReadBoneName(_IFXBitStreamX& s) {
  uint16_t n = 0;
  s.ReadU16X(n);
  char* text = nullptr;
  auto name = std::make_unique<sString>(n, text);
  for (uint16_t i = 0; i < n; ++i) {
    uint8_t b = 0;
    s.ReadU8X(b);
    text[i] = char(b);
  }
  name->update();
  return name.release();
}

}  // namespace

// One compressed mesh block, read in the steps its fields come in: the mesh and its record,
// the stream's head, the materials and counts, the float arrays, the face arrays and their
// streams, the materials of the faces and the skeleton.
class TQOVAReader::cMeshChunkBlock {
 public:
  cMeshChunkBlock(TQOVAReader& reader, EQOVARReport* report) : r(reader), m_report(report) {}
  int Read();

 private:
  int MakeMesh();
  int ReadHead(_IFXBitStreamX& s);
  int ReadCounts(_IFXBitStreamX& s);
  int MakeFaceArrays();
  int ReadFaces(_IFXBitStreamX& s, std::vector<uint32_t>& faceMaterial);
  int AssignMaterials(const std::vector<uint32_t>& faceMaterial);
  int ReadSkeleton(_IFXBitStreamX& s);
  void ReadBone(_IFXBitStreamX& s, uint32_t index, zq_NODE* attachment);
  int Fail(int scene, int status);

  TQOVAReader& r;
  EQOVARReport* const m_report;
  zq_MESH* m_mesh = nullptr;
  sMeshParams* m_record = nullptr;
  uint64_t m_total = 0;  // the bytes of the mesh's stream
  uint8_t m_head = 0;
  unsigned m_layers = 0;  // the most texture layers of any material
  ChunkCounts m_counts;
};

int TQOVAReader::Read_QMPellarMeshChunk(EQOVARReport* report) { return cMeshChunkBlock(*this, report).Read(); }

int TQOVAReader::cMeshChunkBlock::Read() {
  if (const int status = MakeMesh(); status != kChunkOK) return status;
  // The rest of the block is the mesh's stream.
  const std::span<const uint8_t> rest = r.DataLeft();
  m_total = rest.size();
  _IFXBitStreamX s(r.m_noCompression);
  s.SetDataBlock(rest.empty() ? nullptr : rest.data(), unsigned(m_total > 0xFFFFFFFFu ? 0xFFFFFFFFu : m_total));
  if (const int status = ReadHead(s); status != kChunkOK) return status;
  if (const int status = ReadCounts(s); status != kChunkOK) return status;
  FloatFault floats;
  if (const int status = ReadFPData(s, m_mesh, m_counts, m_layers, r.m_readOptions, floats); status != kChunkOK)
    return Fail(kSceneErrFormat, status);
  if (floats.what)
    r.BlockMessage(L"its %s could not be decoded in full: %s", floats.what, floats.Why());
  if (const int status = MakeFaceArrays(); status != kChunkOK) return status;
  std::vector<uint32_t> faceMaterial;
  if (const int status = ReadFaces(s, faceMaterial); status != kChunkOK) return status;
  if (const int status = AssignMaterials(faceMaterial); status != kChunkOK) return status;
  if (const int status = ReadSkeleton(s); status != kChunkOK) return status;
  m_mesh->m_pluginData = 0;
  return kChunkOK;
}

int TQOVAReader::cMeshChunkBlock::Fail(int scene, int status) {
  const int kind = scene == kSceneErrMemory && status != kChunkNoArray ? kErrRange : kErrTextureOrMeshChunk;
  return r.FailBlock(m_report, kind, scene, status);
}

// The block makes its own host mesh, which needs the declaration record of its name.
int TQOVAReader::cMeshChunkBlock::MakeMesh() {
  if (r.m_readOptions) r.m_readOptions->Set(kOptionProgressive, 1);
  std::unique_ptr<sString> name(r.GetString());
  if (name->IsEmpty()) return Fail(kSceneErrFormat, kChunkNoName);
  m_mesh = r.m_scene ? static_cast<zq_MESH*>(r.m_scene->NewObject("zq_mesh")) : nullptr;
  if (m_mesh && !r.KeepResource(m_mesh)) m_mesh = nullptr;
  if (!m_mesh) return Fail(kSceneErrFormat, kChunkNoArray);
  const wchar_t* wideName = name->getw() ? name->getw() : L"";
  m_mesh->SetName(wideName);
  if (r.m_context) r.m_context->SetStatusText(0, wideName);
  zq_STRING lookup(wideName);
  m_record = r.FindMeshParams(lookup);
  if (!m_record) {
    if (r.m_context) r.m_context->Message(nullptr, zqStr(kTextNoDeclaration), wideName, 0u, 0u);
    return Fail(kSceneErrFormat, kChunkNoDeclaration);
  }
  return kChunkOK;
}

// The head: the version, and the pairs the reader passes over.
int TQOVAReader::cMeshChunkBlock::ReadHead(_IFXBitStreamX& s) {
  s.ReadU8X(m_head);
  if ((m_head & 15) >= 2) return Fail(kSceneErrFormat, kChunkVersion);
  if (m_head & 0x10) {
    uint32_t skip = 0;
    uint16_t pairs = 0;
    s.ReadU32X(skip);
    s.ReadU16X(pairs);
    for (uint32_t i = 0; i < pairs && StreamLeft(s, m_total) > 0; ++i) {
      s.ReadU32X(skip);
      uint16_t w = 0;
      s.ReadU16X(w);
    }
  }
  return kChunkOK;
}

// The material table and the counts of the arrays, charged to the import's budget. A value
// stream may carry a great many values in a few bytes (a constant, a run, a learnt value):
// what the counts cost is bounded by the import's memory, not by the block's bytes.
int TQOVAReader::cMeshChunkBlock::ReadCounts(_IFXBitStreamX& s) {
  if (const int status = ReadMaterials(&s, *m_record, m_head >> 6, StreamLeft(s, m_total)); status != kChunkOK)
    return status == kChunkNoArray ? status : Fail(kSceneErrFormat, status);
  for (uint32_t i = 0; i < m_record->materialCount; ++i)
    if (m_record->materials[i].layerCount > m_layers) m_layers = m_record->materials[i].layerCount;
  uint8_t present = 0;
  s.ReadU8X(present);
  ChunkCounts& n = m_counts;
  uint32_t* slots[6] = {&n.faces, &n.positions, &n.normals, &n.diffuse, &n.specular, &n.texCoords};
  for (unsigned k = 0; k < 6; ++k)
    if (present & (1u << k)) *slots[k] = ReadLE(s, (present >> 6) + 1u);
  for (uint32_t* c : slots)
    if (*c > ImportLimits().meshChunkCountLimit) return Fail(kSceneErrFormat, kChunkBadCount);
  const uint64_t cost = ArrayBytes(n, m_layers, m_record->materialCount);
  if (!r.m_budget.Charge(cost)) {
    r.BlockMessage(L"its arrays would take %llu bytes, more than the %llu the import has left; the mesh was left out",
                   static_cast<unsigned long long>(cost), static_cast<unsigned long long>(r.m_budget.Left()));
    return Fail(kSceneErrFormat, kChunkBadCount);
  }
  return kChunkOK;
}

// The index faces of every array the block has, and the material of each face when there is
// more than one material.
int TQOVAReader::cMeshChunkBlock::MakeFaceArrays() {
  const ChunkCounts& n = m_counts;
  auto noFaceArray = [&] { return Fail(kSceneErrMemory, kChunkNoArray); };
  if (m_mesh->MakeFaces(n.faces, 3, 1) != 1 || (n.faces && (!m_mesh->m_faces || m_mesh->m_faceCount < n.faces)))
    return noFaceArray();
  if (n.normals) {
    if (m_mesh->MakeNormalFaces(1, 1) != 1 || (n.faces && !m_mesh->m_normalFaces)) return noFaceArray();
    if (r.m_readOptions) r.m_readOptions->Set(kOptionMeshNormals, 1);
  }
  if (n.diffuse && (m_mesh->MakeColorFaces(1, 1) != 1 || (n.faces && !m_mesh->m_colorFaces))) return noFaceArray();
  if (n.texCoords)
    for (unsigned l = 0; l < m_layers; ++l)
      if (m_mesh->MakeTexFaces(int(l), 1, 1) != 1) return noFaceArray();
  if (m_record->materialCount > 1 && (m_mesh->MakeFaceMaterials() != 1 || (n.faces && !m_mesh->m_faceMaterials)))
    return noFaceArray();
  return kChunkOK;
}

// The face streams. An index past its array is never stored: the block fails there, and says
// where.
int TQOVAReader::cMeshChunkBlock::ReadFaces(_IFXBitStreamX& s, std::vector<uint32_t>& faceMaterial) {
  const ChunkCounts& n = m_counts;
  try {
    if (m_mesh->m_faceMaterials) faceMaterial.assign(n.faces, 0);
  } catch (const std::bad_alloc&) {
    return kChunkNoArray;
  }
  FaceFault fault;
  const int status = ReadFacesAndMaterialIDs(s, m_mesh, n, *m_record, faceMaterial, fault);
  if (status == kChunkOK) return kChunkOK;
  if (fault.what)
    r.BlockMessage(L"face %u names %s %u, but the mesh has %u %ss; its faces were read up to there", fault.face,
                   fault.what, fault.value, fault.count, fault.what);
  // Every face names three positions: without any, none of the faces made for the block can
  // stand, and the mesh keeps none rather than faces over positions it does not have.
  if (n.faces && !n.positions) m_mesh->MakeFaces(0, 3, 1);
  return Fail(kSceneErrMemory, status);
}

// The shading modifier's materials when it names one per material, else the scene's by
// original id.
int TQOVAReader::cMeshChunkBlock::AssignMaterials(const std::vector<uint32_t>& faceMaterial) {
  const uint32_t faces = m_counts.faces;
  zq_SCENE* scene = r.m_scene;
  const int sceneMaterials = scene->m_materials ? scene->GetMaterialCount() : 0;
  sShadingParams* shading = r.FindShadingParams(m_mesh);
  if (shading && shading->count == m_record->materialCount && shading->materials) {
    if (!m_mesh->m_faceMaterials)
      m_mesh->m_material = shading->materials[0];
    else
      for (uint32_t f = 0; f < faces; ++f) m_mesh->m_faceMaterials[f] = shading->materials[faceMaterial[f]];
  } else if (m_mesh->m_faceMaterials) {
    std::vector<zq_MATERIAL*> table;
    try {
      table.resize(m_record->materialCount, nullptr);
    } catch (const std::bad_alloc&) {
      return kChunkNoArray;
    }
    for (uint32_t i = 0; i < m_record->materialCount; ++i) {
      const uint32_t id = m_record->materials[i].originalShadingId;
      table[i] = id < uint32_t(sceneMaterials) ? scene->GetMaterial(int(id)) : nullptr;
    }
    for (uint32_t f = 0; f < faces; ++f) m_mesh->m_faceMaterials[f] = table[faceMaterial[f]];
  } else if (m_record->materials[0].originalShadingId < uint32_t(sceneMaterials)) {
    m_mesh->m_material = scene->GetMaterial(int(m_record->materials[0].originalShadingId));
  }
  return kChunkOK;
}

// A bone takes 64 bytes at least: a skeleton the block cannot hold is refused as well.
int TQOVAReader::cMeshChunkBlock::ReadSkeleton(_IFXBitStreamX& s) {
  if (!(m_head & 0x20)) return kChunkOK;
  uint32_t bones = 0;
  s.ReadU32X(bones);
  m_record->boneCount = bones;
  if (bones > ImportLimits().meshBoneCountLimit || bones > StreamLeft(s, m_total) / 64)
    return Fail(kSceneErrFormat, kChunkBadBones);
  if (!bones) return kChunkOK;
  delete[] m_record->boneNodes;
  m_record->boneNodes = new (std::nothrow) zq_NODE*[bones]();
  if (!m_record->boneNodes) return kChunkNoArray;
  zq_NODE* attachment = nullptr;
  if (m_record->nodeName && !m_record->nodeName->IsEmpty()) attachment = r.GetNodeByName(m_record->nodeName);
  for (uint32_t i = 0; i < bones; ++i) ReadBone(s, i, attachment);
  return kChunkOK;
}

// One bone: its names, the fields that place it, and those the reader passes over.
void TQOVAReader::cMeshChunkBlock::ReadBone(_IFXBitStreamX& s, uint32_t index, zq_NODE* attachment) {
  std::unique_ptr<sString> boneName(ReadBoneName(s));
  zq_BONE* bone = nullptr;
  zq_NODE* node = MakeBoneNode(r.m_scene, index, boneName.get(), &bone);
  m_record->boneNodes[index] = node;
  std::unique_ptr<sString> parentName(ReadBoneName(s));
  zq_NODE* parent = r.GetNodeByName(parentName.get());
  uint32_t attributes = 0;
  sBoneFields fields;
  s.ReadU32X(attributes);
  s.ReadF32X(fields.length);
  s.ReadF32X(fields.displacement.x);
  s.ReadF32X(fields.displacement.y);
  s.ReadF32X(fields.displacement.z);
  float qw = 0, qx = 0, qy = 0, qz = 0;
  s.ReadF32X(qw);
  s.ReadF32X(qx);
  s.ReadF32X(qy);
  s.ReadF32X(qz);
  fields.rotation = QUAT(qw, qx, qy, qz);
  PlaceBone(node, bone, parent, attachment, m_mesh, fields);
  const unsigned skip = 24 + ((attributes & 0x40) ? 8 : 0) + ((attributes & 0x80) ? 32 : 0);
  for (unsigned k = 0; k < skip; ++k) {
    uint8_t b = 0;
    s.ReadU8X(b);
  }
}
