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

void TQOVAReader::Read_ModifierBoneWeightsU3D() {
  std::unique_ptr<sString> name(GetString());
  auto warn = [&](int text, bool withCode) {
    if (!m_context) return;
    if (withCode)
      m_context->Message(nullptr, zqStr(text), WideText(name.get()), -12);
    else
      m_context->Message(nullptr, zqStr(text), WideText(name.get()));
  };

  // The weights belong to the mesh that the named model node shows; a node that shows no
  // mesh (a group, light or view, or a model without a resource name) has none to weight.
  zq_NODE* node = GetNodeByName(name.get());
  const auto* resource = node ? static_cast<const sString*>(node->m_resource) : nullptr;
  if (!node || !resource || resource->IsEmpty() || resource->GetParam() != ZQ_T_MESH) {
    warn(kTextBoneWeightsRefused, false);
    return;
  }
  zq_STRING meshName(WideText(resource));
  sMeshParams* params = FindMeshParams(meshName);
  if (!params) {
    // The declaration comes later and finds this record by the mesh's name.
    if (!m_meshDeclarations) return;
    params = new sMeshParams(resource->geta() ? resource->geta() : "");
    params->SetNodeName(name->geta() ? name->geta() : "");
    m_meshDeclarations->Insert(params);
  }

  GetU32(true);  // chain index
  GetU32(true);  // attributes
  const float wq = GetF32();
  const uint32_t declaredPositions = GetU32(true);
  ClearWeights(params);
  m_skinsMade.erase(params);

  // A failed modifier leaves the record without weights and gives back what it took, but for
  // a refusal by the budget: the weights decoded up to it cost the time of making them, so
  // they stay charged, and modifiers after it cannot each decode the whole budget again.
  uint64_t charged = 0;
  auto fail = [&](const wchar_t* refusal, uint32_t count, uint32_t position) {
    if (refusal && m_context) m_context->Message(nullptr, refusal, WideText(name.get()), count, position);
    ClearWeights(params);
    if (!refusal) m_budget.Refund(charged);
  };
  auto charge = [&](uint64_t count, uint64_t itemBytes) {
    if (!m_budget.Charge(count, itemBytes)) return false;
    charged += count * itemBytes;
    return true;
  };

  // Each position keeps its weight count; each weight its bone index and weight, and the
  // entry of the skin the host will make of it.
  const uint64_t weightBytes = sizeof(uint32_t) + sizeof(float) + ImportLimits().hostBytesPerSkinWeight;
  if (!charge(declaredPositions, sizeof(uint32_t))) {
    return fail(L"Bone weights \"%s\": %u weighted positions are more than the import may still hold; the modifier "
                L"is left out.",
                declaredPositions, 0);
  }
  params->weightsPerPosition = new (std::nothrow) uint32_t[declaredPositions ? declaredPositions : 1];
  if (!params->weightsPerPosition) {
    warn(kTextNoGeometry, true);
    return fail(nullptr, 0, 0);
  }

  const std::span<const uint8_t> rest = DataLeft();
  _IFXBitStreamX bs(m_noCompression);
  bs.SetDataBlock(rest.empty() ? nullptr : rest.data(), static_cast<unsigned>(rest.size()));

  std::vector<uint32_t> bones;
  std::vector<float> weights;
  uint32_t positions = 0;
  // Weights are kept only as they are decoded, so a count the stream does not hold grows
  // nothing; a position cut short by the end of the stream is dropped whole.
  for (; positions < declaredPositions; ++positions) {
    uint32_t c = 0;
    bs.ReadCompressedU32X(66, c);
    if (bs.IsOverrun()) break;
    params->weightsPerPosition[positions] = c;
    if (c == 0) continue;
    if (bones.size() + uint64_t(c) > ImportLimits().modifierWeights) {
      warn(kTextBoneWeightsRefused, true);
      return fail(nullptr, 0, 0);
    }
    if (!charge(c, weightBytes)) {
      return fail(L"Bone weights \"%s\": %u weights at position %u are more than the import may still hold; the "
                  L"modifier is left out.",
                  c, positions);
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
      m_budget.Refund(c * weightBytes);
      charged -= c * weightBytes;
      break;
    }
    weights.push_back(1.0f - sum);
  }

  params->boneIndices = MallocCopy(bones);
  params->boneWeights = MallocCopy(weights);
  if (!params->boneIndices || !params->boneWeights) {
    warn(kTextNoGeometry, true);
    return fail(nullptr, 0, 0);
  }
  params->weightedPositionCount = positions;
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
