// Point-set and line-set continuations, decoded straight into the host mesh that the set's
// declaration made: each resolution step adds one position, and new points or lines refer to
// positions already decoded. Lines keep their colour and material; normals, specular colours
// and texture coordinates are read and dropped.
#include <memory>
#include <new>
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

bool TQOVAReader::Read_GeneratorLinePointSetContinuationU3D(bool isLineSet) {
  // 1-3. The host mesh, its declaration and the resolution range.
  std::unique_ptr<sString> nameField(GetString());
  auto* mesh = static_cast<zq_MESH*>(GetResourceByNameType(m_resources, nameField.get(), ZQ_T_MESH, nullptr));
  if (!mesh) {
    if (m_context) m_context->Message(nullptr, zqStr(119), nameField->IsEmpty() ? kEmptyNameW : nameField->getw());
    return true;
  }
  nameField.reset();
  const wchar_t* meshName = mesh->m_name.GetCStr();
  sMeshParams* record = FindMeshParams(mesh->m_name);
  if (!record || record->finalMaxResolution != 0xFFFFFFFFu) return true;
  GetU32(true);  // chain index
  const uint32_t start = GetU32(true);
  const uint32_t end = GetU32(true);
  auto post = [&](int text) {
    if (m_context) m_context->Message(nullptr, zqStr(text), meshName);
  };
  if (start > record->positionCount || end > record->positionCount) {
    post(116);
    return true;
  }
  auto failed = [&](int answer) {
    if (m_context) m_context->Message(nullptr, zqStr(114), meshName, unsigned(answer));
    return false;
  };

  // 4. The first block of the set makes the arrays; the material table lives only for it.
  zq_MATERIAL** materialTable = nullptr;
  if (start == 0) {
    // The host's arrays, and for a line set the colour sums of its positions, are charged
    // before they are asked for: each line holds its two ends, a colour and a material.
    const uint64_t positionBytes = sizeof(POINT3D) + (isLineSet ? sizeof(POINT3D) + sizeof(uint32_t) : 0);
    const uint64_t lineBytes = sizeof(zq_FACE) + 2 * sizeof(uint32_t) + sizeof(POINT3D) + sizeof(zq_MATERIAL*);
    const bool fits = m_budget.Charge(record->positionCount, positionBytes);
    if (!fits || (isLineSet && !m_budget.Charge(record->faceCount, lineBytes))) {
      if (fits) m_budget.Refund(uint64_t(record->positionCount) * positionBytes);
      if (m_context) {
        if (isLineSet)
          m_context->Message(nullptr,
                             L"Line set \"%s\": %u positions and %u lines are more than the import may still hold; the "
                             L"set is left out.",
                             meshName, record->positionCount, record->faceCount);
        else
          m_context->Message(nullptr,
                             L"Point set \"%s\": %u positions are more than the import may still hold; the set is left "
                             L"out.",
                             meshName, record->positionCount);
      }
      return false;
    }
    m_lineColourSums.erase(record);
    if (const int a = mesh->MakePositions(record->positionCount, 1); a != 1) return failed(a);
    if (isLineSet)
      if (const int a = mesh->MakeLines(record->faceCount, 2, 1); a != 1) return failed(a);
    record->minResolution = 0;  // the arrays are new: no item decoded yet
    sShadingParams* shading = FindShadingParams(mesh);
    if (shading && shading->materials && shading->count == record->materialCount) {
      if (shading->count == 1) {
        mesh->m_material = shading->materials[0];
      } else if (shading->count > 1 && isLineSet) {
        if (const int a = mesh->MakeLineMaterials(); a != 1) return failed(a);
        if (mesh->m_lineMaterials) materialTable = shading->materials;
      }
    }
  }
  // Positions, lines and their colours are written only where the host's arrays hold them.
  const uint32_t positions = mesh->m_positions ? mesh->m_positionCount : 0;
  const uint32_t lines = isLineSet && mesh->m_lines ? mesh->m_lineCount : 0;
  if (end > positions) {
    post(116);
    return false;
  }
  // The colour sums carry over from the set's earlier blocks; a set without them (its arrays
  // made anew) sums the lines it holds once.
  sLineColourSums* sums = nullptr;
  if (isLineSet) {
    auto& kept = m_lineColourSums[record];
    if (!kept || kept->sum.size() != mesh->m_positionCount) {
      kept = std::make_shared<sLineColourSums>();
      if (!kept->Init(mesh, record->minResolution)) {
        m_lineColourSums.erase(record);
        return failed(0);
      }
    }
    sums = kept.get();
  }

  // 5. The rest of the block.
  const uint64_t left = m_buffer ? BytesLeft() : 0;
  static const unsigned char kNone[1] = {0};
  _IFXBitStreamX bs(m_noCompression);
  bs.SetDataBlock(left ? m_buffer + m_cursor : kNone, unsigned(left > 0xFFFFFFFFu ? 0xFFFFFFFFu : left));

  const float positionIQ = record->positionInverseQuant;
  const float diffuseIQ = record->diffuseColourInverseQuant;
  uint32_t& running = record->minResolution;
  // Normals, points and the values of each end are read and dropped: they are charged as if
  // kept, so that what their counts make the reader decode is bounded like anything kept.
  const uint64_t droppedBytes = ImportLimits().droppedValueBytes;
  auto refuseDropped = [&](uint32_t count, const wchar_t* what, uint32_t r) {
    if (m_context)
      m_context->Message(nullptr,
                         L"%s set \"%s\": %u new %s at resolution %u are more than the import may still hold; the set "
                         L"stops there.",
                         isLineSet ? L"Line" : L"Point", meshName, count, what, r);
    return false;
  };
  for (uint32_t r = start; r < end; ++r) {
    // 6.1-6.2. The split position and the new position, predicted from it after the first.
    uint32_t split = 0;
    bs.ReadCompressedU32X(_IFXBitStreamX::kStaticFull + (r > 1 ? r : 1), split);
    uint8_t sign = 0;
    uint32_t d[4] = {};
    ReadDeltas(bs, kCtxPositionSign, kCtxPositionX, 3, sign, d);
    if (bs.IsOverrun()) return false;  // the block does not hold the steps it announces
    POINT3D p{Component(d[0], positionIQ, sign, 0), Component(d[1], positionIQ, sign, 1),
              Component(d[2], positionIQ, sign, 2)};
    if (r > 0) {
      // The split position is one already decoded.
      if (split >= r) {
        post(116);
        return false;
      }
      p.x += mesh->m_positions[split].x;
      p.y += mesh->m_positions[split].y;
      p.z += mesh->m_positions[split].z;
    }
    mesh->m_positions[r] = p;

    // 6.3. New normals, dropped.
    uint32_t normals = 0;
    bs.ReadCompressedU32X(kCtxNormalCount, normals);
    if (!m_budget.Charge(normals, 4 * droppedBytes)) return refuseDropped(normals, L"normals", r);
    for (uint32_t i = 0; i < normals && !bs.IsOverrun(); ++i) ReadDeltas(bs, kCtxNormalSign, kCtxNormalDiff, 3, sign, d);
    if (bs.IsOverrun()) return false;

    // 6.4. New items.
    uint32_t items = 0;
    bs.ReadCompressedU32X(kCtxItemCount, items);
    if (isLineSet && (running > record->faceCount || running > lines || items > record->faceCount - running ||
                      items > lines - running)) {
      post(116);
      return false;
    }
    for (uint32_t n = 0; n < items; ++n) {
      uint32_t id = 0;
      bs.ReadCompressedU32X(kCtxShading, id);
      if (bs.IsOverrun()) return false;
      if (id >= record->materialCount || !record->materials) {
        if (m_context) m_context->Message(nullptr, zqStr(120));
        return false;
      }
      const int ends = isLineSet ? 2 : 1;
      const bool diffuse = record->Get_DiffuseColors(id), specular = record->Get_SpecularColors(id);
      const uint8_t layers = record->Get_u8NumTexLayers(id);
      // Per end its normal index, and a duplicate flag or a sign and four differences for
      // each colour and texture layer.
      const uint64_t values = (isLineSet ? 2 : 1) + ends * (1 + 6 * (uint64_t(diffuse) + specular + layers));
      if (!m_budget.Charge(values, droppedBytes)) return refuseDropped(items, isLineSet ? L"lines" : L"points", r);
      if (isLineSet) {
        if (materialTable) mesh->m_lineMaterials[running] = materialTable[id];
        uint32_t first = 0;
        bs.ReadCompressedU32X(_IFXBitStreamX::kStaticFull + r, first);
        // Both ends are decoded positions: the new one, r, and one before it.
        if (first > r) {
          post(116);
          return false;
        }
        mesh->m_lines[running].SetLine(first, r);
      }
      for (int k = 0; k < ends; ++k) {
        uint32_t dropped = 0;
        bs.ReadCompressedU32X(kCtxNormalIndex, dropped);
        const bool keep = isLineSet && k == 0;
        if (diffuse) {
          uint8_t dup = 0;
          bs.ReadCompressedU8X(kCtxColourDup, dup);
          if (!dup) ReadDeltas(bs, kCtxColourSign, kCtxColourDiff, 4, sign, d);
          if (keep && (!dup || running > 0)) {
            if (!mesh->m_lineColors) {
              if (const int a = mesh->MakeLineColors(); a != 1 || !mesh->m_lineColors) {
                failed(a);
                return true;
              }
            }
            // A duplicate of the first line's colour has none to copy and keeps its own.
            mesh->m_lineColors[running] =
                dup ? mesh->m_lineColors[running - 1]
                    : [&] {
                        const POINT3D pred = sums->Mean(split);
                        return POINT3D{Component(d[0], diffuseIQ, sign, 0) + pred.x,
                                       Component(d[1], diffuseIQ, sign, 1) + pred.y,
                                       Component(d[2], diffuseIQ, sign, 2) + pred.z};
                      }();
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
      }
      if (bs.IsOverrun()) return false;
      if (isLineSet) sums->Add(mesh, running);
      ++running;
    }
  }

  // 7. The set is complete.
  if (end == record->positionCount) {
    SetPositionQuantizationFromPositionArray(int(record->positionCount), mesh->m_positions, false, &mesh->m_name);
    mesh->m_pluginData = 0;
  }
  return true;
}
