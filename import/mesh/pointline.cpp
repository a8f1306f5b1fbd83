// Point-set and line-set continuations, decoded straight into the host mesh that the set's
// declaration made: each resolution step adds one position, and new points or lines refer to
// positions already decoded. Lines keep their colour and material; normals, specular colours
// and texture coordinates are read and dropped.
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "import/bitstream/bitstream.h"
#include "import/host/api.h"
#include "import/host/scene.h"
#include "import/mesh/meshimport.h"
#include "import/plugin/plugin.h"
#include "import/reader/reader.h"

POINT3D GetColorPredictionForSplitPos(zq_MESH* mesh, unsigned position, unsigned lineCount) {
  POINT3D sum{0.0f, 0.0f, 0.0f};
  if (!mesh || !mesh->m_lines || !mesh->m_lineColors) return sum;
  if (lineCount > mesh->m_lineCount) lineCount = mesh->m_lineCount;
  unsigned n = 0;
  for (unsigned i = 0; i < lineCount; ++i) {
    const zq_FACE& line = mesh->m_lines[i];
    if (line[0] != position && line[1] != position) continue;
    sum.x += mesh->m_lineColors[i].x;
    sum.y += mesh->m_lineColors[i].y;
    sum.z += mesh->m_lineColors[i].z;
    ++n;
  }
  if (n == 0) return sum;
  const float count = static_cast<float>(n);
  return POINT3D{sum.x / count, sum.y / count, sum.z / count};
}

namespace {

enum : unsigned {
  kCtxPositionSign = 20,
  kCtxPositionX = 21,
  kCtxNormalCount = 40,
  kCtxNormalSign = 41,
  kCtxNormalDiff = 42,
  kCtxItemCount = 1,
  kCtxShading = 1,
  kCtxNormalIndex = 45,
  kCtxColourDup = 56,
  kCtxColourSign = 41,
  kCtxColourDiff = 60,
  kCtxTexDup = 39,
  kCtxTexSign = 32,
  kCtxTexDiff = 33,
};

}  // namespace

// The colours of the lines touching each position, summed in line order, so that the
// prediction of a new line's colour costs one lookup rather than a walk over every line.
struct sLineColourSums {
  std::vector<POINT3D> sum;
  std::vector<uint32_t> count;

  bool Init(zq_MESH* mesh, uint32_t lines) {
    try {
      sum.assign(mesh->m_positionCount, POINT3D{0.0f, 0.0f, 0.0f});
      count.assign(mesh->m_positionCount, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (uint32_t i = 0; i < lines && i < mesh->m_lineCount; ++i) Add(mesh, i);
    return true;
  }
  void Add(zq_MESH* mesh, uint32_t line) {
    const zq_FACE& l = mesh->m_lines[line];
    const POINT3D c = mesh->m_lineColors ? mesh->m_lineColors[line] : POINT3D{0.0f, 0.0f, 0.0f};
    for (int end = 0; end < 2; ++end) {
      const uint32_t p = l[end];
      if (end == 1 && p == l[0]) break;  // a line from a position to itself counts once
      if (p >= sum.size()) continue;
      sum[p].x += c.x;
      sum[p].y += c.y;
      sum[p].z += c.z;
      ++count[p];
    }
  }
  POINT3D Mean(uint32_t p) const {
    if (p >= sum.size() || count[p] == 0) return POINT3D{0.0f, 0.0f, 0.0f};
    const float n = static_cast<float>(count[p]);
    return POINT3D{sum[p].x / n, sum[p].y / n, sum[p].z / n};
  }
};

namespace {

// Reads a sign byte and the differences that follow it in consecutive contexts.
void ReadDeltas(_IFXBitStreamX& bs, unsigned signContext, unsigned firstContext, int n, uint8_t& sign, uint32_t* d) {
  bs.ReadCompressedU8X(signContext, sign);
  for (int i = 0; i < n; ++i) bs.ReadCompressedU32X(firstContext + unsigned(i), d[i]);
}

float Component(uint32_t difference, float factor, uint8_t sign, int bit) {
  const float v = static_cast<float>(difference) * factor;
  return (sign >> bit) & 1 ? -v : v;
}

}  // namespace

// One continuation block of a point or line set, read in the steps its fields come in: the
// set it continues, its arrays (made by the set's first block), then for each resolution step
// the new position, its normals (dropped) and its new points or lines.
class TQOVAReader::cPointLineContinuation {
 public:
  cPointLineContinuation(TQOVAReader& reader, bool isLineSet) : r(reader), m_isLineSet(isLineSet) {}
  bool Read();

 private:
  // A step answers kNext to go on, or the block's answer: read (true) or failed (false).
  enum : int { kNext = -1, kFailed = 0, kRead = 1 };
  int FindSet();
  int MakeArrays();
  int TakeArrays();
  int ReadPosition(_IFXBitStreamX& bs, uint32_t res, uint32_t& split);
  int DropNormals(_IFXBitStreamX& bs, uint32_t res);
  int ReadItems(_IFXBitStreamX& bs, uint32_t res, uint32_t split);
  int ReadItem(_IFXBitStreamX& bs, uint32_t res, uint32_t split, uint32_t items);
  int ReadEnd(_IFXBitStreamX& bs, int end, uint32_t split, bool diffuse, bool specular, uint8_t layers);
  void Post(int text);
  int Failed(int answer);
  int RefuseDropped(uint32_t count, const wchar_t* what, uint32_t res);

  TQOVAReader& r;
  const bool m_isLineSet;
  zq_MESH* m_mesh = nullptr;
  const wchar_t* m_meshName = nullptr;
  sMeshParams* m_record = nullptr;
  uint32_t m_start = 0, m_end = 0;
  // The materials of a line set's lines, for the set's first block only.
  zq_MATERIAL** m_materialTable = nullptr;
  // Positions, lines and their colours are written only where the host's arrays hold them.
  uint32_t m_positions = 0, m_lines = 0;
  sLineColourSums* m_sums = nullptr;
};

bool TQOVAReader::Read_GeneratorLinePointSetContinuationU3D(bool isLineSet) {
  return cPointLineContinuation(*this, isLineSet).Read();
}

bool TQOVAReader::cPointLineContinuation::Read() {
  if (const int next = FindSet(); next != kNext) return next == kRead;
  if (m_start == 0)
    if (const int next = MakeArrays(); next != kNext) return next == kRead;
  if (const int next = TakeArrays(); next != kNext) return next == kRead;

  // The rest of the block is the set's bit stream.
  const std::span<const uint8_t> rest = r.DataLeft();
  _IFXBitStreamX bs(r.m_noCompression);
  bs.SetDataBlock(rest.empty() ? nullptr : rest.data(),
                  unsigned(rest.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : rest.size()));
  for (uint32_t res = m_start; res < m_end; ++res) {
    uint32_t split = 0;
    if (const int next = ReadPosition(bs, res, split); next != kNext) return next == kRead;
    if (const int next = DropNormals(bs, res); next != kNext) return next == kRead;
    if (const int next = ReadItems(bs, res, split); next != kNext) return next == kRead;
  }

  if (m_end == m_record->positionCount) {
    r.SetPositionQuantizationFromPositionArray(int(m_record->positionCount), m_mesh->m_positions, false,
                                               &m_mesh->m_name);
    m_mesh->m_pluginData = 0;
  }
  return true;
}

// The host mesh, its declaration and the resolution range. A block of a set that is not
// there, or whose range lies past its positions, is passed over.
int TQOVAReader::cPointLineContinuation::FindSet() {
  std::unique_ptr<sString> nameField(r.GetString());
  m_mesh = static_cast<zq_MESH*>(r.GetResourceByNameType(r.m_resources, nameField.get(), ZQ_T_MESH, nullptr));
  if (!m_mesh) {
    if (r.m_context)
      r.m_context->Message(nullptr, zqStr(kTextUnknownPointLineSet),
                           nameField->IsEmpty() ? kEmptyNameW : nameField->getw());
    return kRead;
  }
  nameField.reset();
  m_meshName = m_mesh->m_name.GetCStr();
  m_record = r.FindMeshParams(m_mesh->m_name);
  if (!m_record || m_record->finalMaxResolution != 0xFFFFFFFFu) return kRead;
  r.GetU32(true);  // chain index
  m_start = r.GetU32(true);
  m_end = r.GetU32(true);
  if (m_start > m_record->positionCount || m_end > m_record->positionCount) {
    Post(kTextMeshIncomplete);
    return kRead;
  }
  return kNext;
}

// The first block of the set makes the arrays; the host's arrays, and for a line set the
// colour sums of its positions, are charged before they are asked for: each line holds its two
// ends, a colour and a material.
int TQOVAReader::cPointLineContinuation::MakeArrays() {
  const uint64_t positionBytes = sizeof(POINT3D) + (m_isLineSet ? sizeof(POINT3D) + sizeof(uint32_t) : 0);
  const uint64_t lineBytes = sizeof(zq_FACE) + 2 * sizeof(uint32_t) + sizeof(POINT3D) + sizeof(zq_MATERIAL*);
  const bool fits = r.m_budget.Charge(m_record->positionCount, positionBytes);
  if (!fits || (m_isLineSet && !r.m_budget.Charge(m_record->faceCount, lineBytes))) {
    if (fits) r.m_budget.Refund(uint64_t(m_record->positionCount) * positionBytes);
    if (r.m_context) {
      if (m_isLineSet)
        r.m_context->Message(nullptr,
                             L"Line set \"%s\": %u positions and %u lines are more than the import may still hold; the "
                             L"set is left out.",
                             m_meshName, m_record->positionCount, m_record->faceCount);
      else
        r.m_context->Message(nullptr,
                             L"Point set \"%s\": %u positions are more than the import may still hold; the set is left "
                             L"out.",
                             m_meshName, m_record->positionCount);
    }
    return kFailed;
  }
  r.m_lineColourSums.erase(m_record);
  if (const int a = m_mesh->MakePositions(m_record->positionCount, 1); a != 1) return Failed(a);
  if (m_isLineSet)
    if (const int a = m_mesh->MakeLines(m_record->faceCount, 2, 1); a != 1) return Failed(a);
  m_record->minResolution = 0;  // the arrays are new: no item decoded yet
  sShadingParams* shading = r.FindShadingParams(m_mesh);
  if (shading && shading->materials && shading->count == m_record->materialCount) {
    if (shading->count == 1) {
      m_mesh->m_material = shading->materials[0];
    } else if (shading->count > 1 && m_isLineSet) {
      if (const int a = m_mesh->MakeLineMaterials(); a != 1) return Failed(a);
      if (m_mesh->m_lineMaterials) m_materialTable = shading->materials;
    }
  }
  return kNext;
}

// The arrays the block writes into. The colour sums carry over from the set's earlier blocks;
// a set without them (its arrays made anew) sums the lines it holds once.
int TQOVAReader::cPointLineContinuation::TakeArrays() {
  m_positions = m_mesh->m_positions ? m_mesh->m_positionCount : 0;
  m_lines = m_isLineSet && m_mesh->m_lines ? m_mesh->m_lineCount : 0;
  if (m_end > m_positions) {
    Post(kTextMeshIncomplete);
    return kFailed;
  }
  if (m_isLineSet) {
    auto& kept = r.m_lineColourSums[m_record];
    if (!kept || kept->sum.size() != m_mesh->m_positionCount) {
      kept = std::make_shared<sLineColourSums>();
      if (!kept->Init(m_mesh, m_record->minResolution)) {
        r.m_lineColourSums.erase(m_record);
        return Failed(0);
      }
    }
    m_sums = kept.get();
  }
  return kNext;
}

// The split position and the new position, predicted from it after the first. The split
// position is one already decoded.
int TQOVAReader::cPointLineContinuation::ReadPosition(_IFXBitStreamX& bs, uint32_t res, uint32_t& split) {
  bs.ReadCompressedU32X(_IFXBitStreamX::kStaticFull + (res > 1 ? res : 1), split);
  uint8_t sign = 0;
  uint32_t d[3] = {};
  ReadDeltas(bs, kCtxPositionSign, kCtxPositionX, 3, sign, d);
  if (bs.IsOverrun()) return kFailed;  // the block does not hold the steps it announces
  const float iq = m_record->positionInverseQuant;
  POINT3D p{Component(d[0], iq, sign, 0), Component(d[1], iq, sign, 1), Component(d[2], iq, sign, 2)};
  if (res > 0) {
    if (split >= res) {
      Post(kTextMeshIncomplete);
      return kFailed;
    }
    p.x += m_mesh->m_positions[split].x;
    p.y += m_mesh->m_positions[split].y;
    p.z += m_mesh->m_positions[split].z;
  }
  m_mesh->m_positions[res] = p;
  return kNext;
}

// Normals, points and the values of each end are read and dropped: they are charged as if
// kept, so that what their counts make the reader decode is bounded like anything kept.
int TQOVAReader::cPointLineContinuation::DropNormals(_IFXBitStreamX& bs, uint32_t res) {
  uint32_t normals = 0;
  bs.ReadCompressedU32X(kCtxNormalCount, normals);
  if (!r.m_budget.Charge(normals, 4 * ImportLimits().droppedValueBytes)) return RefuseDropped(normals, L"normals", res);
  uint8_t sign = 0;
  uint32_t d[3] = {};
  for (uint32_t i = 0; i < normals && !bs.IsOverrun(); ++i) ReadDeltas(bs, kCtxNormalSign, kCtxNormalDiff, 3, sign, d);
  return bs.IsOverrun() ? kFailed : kNext;
}

// The new points or lines of a resolution step; a line set holds no more lines than it
// declared and its host array has.
int TQOVAReader::cPointLineContinuation::ReadItems(_IFXBitStreamX& bs, uint32_t res, uint32_t split) {
  uint32_t items = 0;
  bs.ReadCompressedU32X(kCtxItemCount, items);
  const uint32_t running = m_record->minResolution;
  if (m_isLineSet && (running > m_record->faceCount || running > m_lines || items > m_record->faceCount - running ||
                      items > m_lines - running)) {
    Post(kTextMeshIncomplete);
    return kFailed;
  }
  for (uint32_t n = 0; n < items; ++n)
    if (const int next = ReadItem(bs, res, split, items); next != kNext) return next;
  return kNext;
}

// One point or line: its shading, for a line its first end (the new position is the other),
// then the values of each end.
int TQOVAReader::cPointLineContinuation::ReadItem(_IFXBitStreamX& bs, uint32_t res, uint32_t split, uint32_t items) {
  uint32_t& running = m_record->minResolution;
  uint32_t id = 0;
  bs.ReadCompressedU32X(kCtxShading, id);
  if (bs.IsOverrun()) return kFailed;
  if (id >= m_record->materialCount || !m_record->materials) {
    if (r.m_context) r.m_context->Message(nullptr, zqStr(kTextShadingBeyondMaterials));
    return kFailed;
  }
  const int ends = m_isLineSet ? 2 : 1;
  const bool diffuse = m_record->Get_DiffuseColors(id), specular = m_record->Get_SpecularColors(id);
  const uint8_t layers = m_record->Get_u8NumTexLayers(id);
  // Per end its normal index, and a duplicate flag or a sign and four differences for each
  // colour and texture layer.
  const uint64_t values = (m_isLineSet ? 2 : 1) + ends * (1 + 6 * (uint64_t(diffuse) + specular + layers));
  if (!r.m_budget.Charge(values, ImportLimits().droppedValueBytes))
    return RefuseDropped(items, m_isLineSet ? L"lines" : L"points", res);
  if (m_isLineSet) {
    if (m_materialTable) m_mesh->m_lineMaterials[running] = m_materialTable[id];
    uint32_t first = 0;
    bs.ReadCompressedU32X(_IFXBitStreamX::kStaticFull + res, first);
    // Both ends are decoded positions: the new one, res, and one before it.
    if (first > res) {
      Post(kTextMeshIncomplete);
      return kFailed;
    }
    m_mesh->m_lines[running].SetLine(first, res);
  }
  for (int k = 0; k < ends; ++k)
    if (const int next = ReadEnd(bs, k, split, diffuse, specular, layers); next != kNext) return next;
  if (bs.IsOverrun()) return kFailed;
  if (m_isLineSet) m_sums->Add(m_mesh, running);
  ++running;
  return kNext;
}

// The values of one end: a line keeps the diffuse colour of its first end, predicted from the
// lines at the split position; everything else is read and dropped.
int TQOVAReader::cPointLineContinuation::ReadEnd(_IFXBitStreamX& bs, int end, uint32_t split, bool diffuse,
                                                 bool specular, uint8_t layers) {
  const uint32_t running = m_record->minResolution;
  uint32_t dropped = 0;
  bs.ReadCompressedU32X(kCtxNormalIndex, dropped);
  const bool keep = m_isLineSet && end == 0;
  uint8_t sign = 0;
  uint32_t d[4] = {};
  if (diffuse) {
    uint8_t dup = 0;
    bs.ReadCompressedU8X(kCtxColourDup, dup);
    if (!dup) ReadDeltas(bs, kCtxColourSign, kCtxColourDiff, 4, sign, d);
    if (keep && (!dup || running > 0)) {
      if (!m_mesh->m_lineColors) {
        if (const int a = m_mesh->MakeLineColors(); a != 1 || !m_mesh->m_lineColors) {
          Failed(a);
          return kRead;
        }
      }
      // A duplicate of the first line's colour has none to copy and keeps its own.
      if (dup) {
        m_mesh->m_lineColors[running] = m_mesh->m_lineColors[running - 1];
      } else {
        const float iq = m_record->diffuseColourInverseQuant;
        const POINT3D pred = m_sums->Mean(split);
        m_mesh->m_lineColors[running] = POINT3D{Component(d[0], iq, sign, 0) + pred.x,
                                                Component(d[1], iq, sign, 1) + pred.y,
                                                Component(d[2], iq, sign, 2) + pred.z};
      }
    }
  }
  if (specular) {
    uint8_t dup = 0;
    bs.ReadCompressedU8X(kCtxColourDup, dup);
    if (!dup) ReadDeltas(bs, kCtxColourSign, kCtxColourDiff, 4, sign, d);
  }
  for (uint8_t l = 0; l < layers; ++l) {
    uint8_t dup = 0;
    bs.ReadCompressedU8X(kCtxTexDup, dup);
    if (!dup) ReadDeltas(bs, kCtxTexSign, kCtxTexDiff, 4, sign, d);
  }
  return kNext;
}

void TQOVAReader::cPointLineContinuation::Post(int text) {
  if (r.m_context) r.m_context->Message(nullptr, zqStr(text), m_meshName);
}

int TQOVAReader::cPointLineContinuation::Failed(int answer) {
  if (r.m_context) r.m_context->Message(nullptr, zqStr(kTextNoGeometry), m_meshName, unsigned(answer));
  return kFailed;
}

int TQOVAReader::cPointLineContinuation::RefuseDropped(uint32_t count, const wchar_t* what, uint32_t res) {
  if (r.m_context)
    r.m_context->Message(nullptr,
                         L"%s set \"%s\": %u new %s at resolution %u are more than the import may still hold; the set "
                         L"stops there.",
                         m_isLineSet ? L"Line" : L"Point", m_meshName, count, what, res);
  return kFailed;
}
