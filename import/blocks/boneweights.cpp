// Bone weight modifiers: per vertex position of a skinned mesh, (bone, weight) pairs decoded
// into the mesh's declaration record; in scene assembly they become the node's skin.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "import/bitstream/bitstream.h"
#include "import/host/scene.h"
#include "import/plugin/plugin.h"
#include "import/reader/reader.h"

namespace {

const wchar_t* WideText(const sString* s) { return s && s->getw() ? s->getw() : L""; }

void ClearWeights(sMeshParams* params) {
  params->weightedPositionCount = 0;
  delete[] params->weightsPerPosition;
  params->weightsPerPosition = nullptr;
  std::free(params->boneIndices);
  params->boneIndices = nullptr;
  std::free(params->boneWeights);
  params->boneWeights = nullptr;
}

// A malloc'd copy (the record frees its weight arrays with free); null when it cannot be had.
template <typename T>
void* MallocCopy(const std::vector<T>& v) {
  void* p = std::malloc(v.empty() ? sizeof(T) : v.size() * sizeof(T));
  if (p && !v.empty()) std::memcpy(p, v.data(), v.size() * sizeof(T));
  return p;
}

}  // namespace

// One bone weight modifier's weights, read into its mesh's declaration record.
struct TQOVAReader::sBoneWeightRead {
  // What one position's weights did to the read.
  enum class eStep { kNext, kStreamEnd, kFailed };

  sBoneWeightRead(TQOVAReader& reader, const sString& modifierName, sMeshParams* record)
      : r(reader), name(modifierName), params(record) {}

  void Read(float wq, uint32_t declaredPositions);
  eStep ReadPosition(_IFXBitStreamX& bs, float wq, uint32_t position);
  void Warn(int text, bool withCode) const;
  void Fail(const wchar_t* refusal, uint32_t count, uint32_t position);
  bool Charge(uint64_t count, uint64_t itemBytes);

  TQOVAReader& r;
  const sString& name;
  sMeshParams* params;
  // A failed modifier leaves the record without weights and gives back what it took, but for
  // a refusal by the budget: the weights decoded up to it cost the time of making them, so
  // they stay charged, and modifiers after it cannot each decode the whole budget again.
  uint64_t charged = 0;
  // Each position keeps its weight count; each weight its bone index and weight, and the
  // entry of the skin the host will make of it.
  const uint64_t weightBytes = sizeof(uint32_t) + sizeof(float) + ImportLimits().hostBytesPerSkinWeight;
  std::vector<uint32_t> bones;
  std::vector<float> weights;
};

void TQOVAReader::sBoneWeightRead::Warn(int text, bool withCode) const {
  if (!r.m_context) return;
  if (withCode)
    r.m_context->Message(nullptr, zqStr(text), WideText(&name), -12);
  else
    r.m_context->Message(nullptr, zqStr(text), WideText(&name));
}

void TQOVAReader::sBoneWeightRead::Fail(const wchar_t* refusal, uint32_t count, uint32_t position) {
  if (refusal && r.m_context) r.m_context->Message(nullptr, refusal, WideText(&name), count, position);
  ClearWeights(params);
  if (!refusal) r.m_budget.Refund(charged);
}

bool TQOVAReader::sBoneWeightRead::Charge(uint64_t count, uint64_t itemBytes) {
  if (!r.m_budget.Charge(count, itemBytes)) return false;
  charged += count * itemBytes;
  return true;
}

void TQOVAReader::sBoneWeightRead::Read(float wq, uint32_t declaredPositions) {
  if (!Charge(declaredPositions, sizeof(uint32_t))) {
    return Fail(L"Bone weights \"%s\": %u weighted positions are more than the import may still hold; the modifier "
                L"is left out.",
                declaredPositions, 0);
  }
  params->weightsPerPosition = new (std::nothrow) uint32_t[declaredPositions ? declaredPositions : 1];
  if (!params->weightsPerPosition) {
    Warn(kTextNoGeometry, true);
    return Fail(nullptr, 0, 0);
  }

  const std::span<const uint8_t> rest = r.DataLeft();
  _IFXBitStreamX bs(r.m_noCompression);
  bs.SetDataBlock(rest.empty() ? nullptr : rest.data(), static_cast<unsigned>(rest.size()));
  // Weights are kept only as they are decoded, so a count the stream does not hold grows
  // nothing; a position cut short by the end of the stream is dropped whole.
  uint32_t positions = 0;
  for (; positions < declaredPositions; ++positions) {
    const eStep step = ReadPosition(bs, wq, positions);
    if (step == eStep::kFailed) return;
    if (step == eStep::kStreamEnd) break;
  }

  params->boneIndices = MallocCopy(bones);
  params->boneWeights = MallocCopy(weights);
  if (!params->boneIndices || !params->boneWeights) {
    Warn(kTextNoGeometry, true);
    return Fail(nullptr, 0, 0);
  }
  params->weightedPositionCount = positions;
}

TQOVAReader::sBoneWeightRead::eStep TQOVAReader::sBoneWeightRead::ReadPosition(_IFXBitStreamX& bs, float wq,
                                                                                uint32_t position) {
  uint32_t c = 0;
  bs.ReadCompressedU32X(66, c);
  if (bs.IsOverrun()) return eStep::kStreamEnd;
  params->weightsPerPosition[position] = c;
  if (c == 0) return eStep::kNext;
  if (bones.size() + uint64_t(c) > ImportLimits().modifierWeights) {
    Warn(kTextBoneWeightsRefused, true);
    Fail(nullptr, 0, 0);
    return eStep::kFailed;
  }
  if (!Charge(c, weightBytes)) {
    Fail(L"Bone weights \"%s\": %u weights at position %u are more than the import may still hold; the "
         L"modifier is left out.",
         c, position);
    return eStep::kFailed;
  }
  const size_t total = bones.size();
  for (uint32_t j = 0; j < c && !bs.IsOverrun(); ++j) {
    uint32_t b = 0;
    bs.ReadCompressedU32X(67, b);
    bones.push_back(b);
  }
  // The last weight of a position is what the others leave of 1.
  float sum = 0.0f;
  for (uint32_t j = 0; j + 1 < c && !bs.IsOverrun(); ++j) {
    uint32_t q = 0;
    bs.ReadCompressedU32X(68, q);
    const float w = static_cast<float>(static_cast<double>(q)) * wq;
    weights.push_back(w);
    sum += w;
  }
  if (bs.IsOverrun()) {
    bones.resize(total);
    weights.resize(total);
    r.m_budget.Refund(c * weightBytes);
    charged -= c * weightBytes;
    return eStep::kStreamEnd;
  }
  weights.push_back(1.0f - sum);
  return eStep::kNext;
}

sMeshParams* TQOVAReader::WeightedRecord(sString& name) {
  // The weights belong to the mesh that the named model node shows; a node that shows no
  // mesh (a group, light or view, or a model without a resource name) has none to weight.
  zq_NODE* node = GetNodeByName(&name);
  const auto* resource = node ? static_cast<const sString*>(node->m_resource) : nullptr;
  if (!node || !resource || resource->IsEmpty() || resource->GetParam() != ZQ_T_MESH) {
    if (m_context) m_context->Message(nullptr, zqStr(kTextBoneWeightsRefused), WideText(&name));
    return nullptr;
  }
  zq_STRING meshName(WideText(resource));
  if (sMeshParams* params = FindMeshParams(meshName)) return params;
  // The declaration comes later and finds this record by the mesh's name.
  if (!m_meshDeclarations) return nullptr;
  auto made = std::make_unique<sMeshParams>(resource->geta() ? resource->geta() : "");
  made->SetNodeName(name.geta() ? name.geta() : "");
  return InsertOwned<sMeshParams>(m_meshDeclarations, std::move(made));
}

void TQOVAReader::Read_ModifierBoneWeightsU3D() {
  const std::unique_ptr<sString> name(GetString());
  sMeshParams* params = WeightedRecord(*name);
  if (!params) return;
  GetU32(true);  // chain index
  GetU32(true);  // attributes
  const float wq = GetF32();
  const uint32_t declaredPositions = GetU32(true);
  ClearWeights(params);
  m_skinsMade.erase(params);
  sBoneWeightRead read(*this, *name, params);
  read.Read(wq, declaredPositions);
}

void TQOVAReader::AttachBoneWeights(zq_OBJECT* object, zq_NODE* node) {
  if (!object || !node || object->GetType() != ZQ_T_MESH) return;
  sMeshParams* params = FindMeshParams(object->m_name);
  if (!params || !params->boneWeights || !params->boneIndices || !params->boneNodes || !params->weightsPerPosition)
    return;

  // The first skin of the record's weights was paid for when they were read.
  uint64_t weightCount = 0;
  for (uint32_t v = 0; v < params->weightedPositionCount; ++v) weightCount += params->weightsPerPosition[v];
  if (!m_skinsMade.insert(params).second && !m_budget.Charge(weightCount, ImportLimits().hostBytesPerSkinWeight)) {
    if (m_context)
      m_context->Message(nullptr,
                         L"Skin of node \"%s\": its %llu bone weights are more than the import may still hold; the "
                         L"node is left without them.",
                         node->m_name.GetCStr(), static_cast<unsigned long long>(weightCount));
    return;
  }

  zq_OBJECT* skinObject = node->m_object;
  if (!skinObject || !skinObject->IsTypeOf("zq_skin")) skinObject = node->AddObject("zq_skin");
  if (!skinObject) return;
  auto* skin = static_cast<zq_SKIN*>(skinObject);

  node->m_flags |= ZQ_NF_SKINNED;
  const MATRIX3D identity(true);
  node->SetBindMatrix(&identity);
  skin->SetBindMatrix(&identity);

  // A weight names a position of the mesh as it stands: those past its positions (a mesh
  // decoded to fewer than were weighted, or never sent) are left out.
  const uint32_t meshPositions = static_cast<zq_MESH*>(object)->m_positionCount;
  const uint32_t weighted = std::min(params->weightedPositionCount, meshPositions);
  if (weighted < params->weightedPositionCount && m_context)
    m_context->Message(nullptr,
                       L"Skin of node \"%s\": %u weighted positions are past the %u of its mesh; their weights were "
                       L"left out.",
                       node->m_name.GetCStr(), params->weightedPositionCount - weighted, meshPositions);

  const auto* bones = static_cast<const uint32_t*>(params->boneIndices);
  const auto* weights = static_cast<const float*>(params->boneWeights);
  uint64_t k = 0;
  for (uint32_t v = 0; v < weighted; ++v) {
    for (uint32_t j = 0; j < params->weightsPerPosition[v]; ++j) {
      const uint32_t b = bones[k];
      // A bone beyond the skeleton ends the weighting: k stays on it, so no later position
      // gets a weight either.
      if (b >= params->boneCount) break;
      if (zq_NODE* bone = params->boneNodes[b]) skin->AddWeight(v, bone, weights[k]);
      ++k;
    }
  }
  skin->Finish();
}
