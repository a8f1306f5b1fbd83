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

// Positions held ready before any is decoded; more grow as they are decoded.
constexpr uint64_t kPositionsReserved = 1 << 16;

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
    warn(122, false);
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
  if (declaredPositions > kMaxBoneWeights) {
    warn(122, true);
    return;
  }

  const uint64_t bytes = BytesLeft();
  _IFXBitStreamX bs(m_noCompression);
  bs.SetDataBlock(bytes ? m_buffer + m_cursor : nullptr, static_cast<unsigned>(bytes));
  // Every position reads at least its weight count.
  const uint64_t positions = std::min<uint64_t>(declaredPositions, bytes * 8 * kMaxCodedReadsPerBit);

  std::vector<uint32_t> counts;
  std::vector<uint32_t> bones;
  std::vector<float> weights;
  counts.reserve(static_cast<size_t>(std::min(positions, kPositionsReserved)));
  uint64_t total = 0;
  // Values are kept only as they are decoded, so a count the stream cannot back grows
  // nothing; a position cut short by the end of the stream is dropped whole.
  for (uint64_t v = 0; v < positions; ++v) {
    uint32_t c = 0;
    bs.ReadCompressedU32X(66, c);
    if (bs.IsOverrun()) break;
    if (c == 0) {
      counts.push_back(0);
      continue;
    }
    // More weights than the limit, or than the rest of the stream can carry, are refused.
    uint32_t at = 0;
    bs.GetBitCount(at);
    const uint64_t bitsLeft = bytes * 8 > at ? bytes * 8 - at : 0;
    if (c > kMaxBoneWeights - total || c > bitsLeft * kMaxCodedReadsPerBit) {
      warn(122, true);
      ClearWeights(params);
      return;
    }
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
      bones.resize(static_cast<size_t>(total));
      weights.resize(static_cast<size_t>(total));
      break;
    }
    weights.push_back(1.0f - sum);
    counts.push_back(c);
    total += c;
  }

  params->weightsPerPosition = new (std::nothrow) uint32_t[counts.empty() ? 1 : counts.size()];
  params->boneIndices = MallocCopy(bones);
  params->boneWeights = MallocCopy(weights);
  if (!params->weightsPerPosition || !params->boneIndices || !params->boneWeights) {
    warn(114, true);
    ClearWeights(params);
    return;
  }
  std::copy(counts.begin(), counts.end(), params->weightsPerPosition);
  params->weightedPositionCount = static_cast<uint32_t>(counts.size());
}

void TQOVAReader::AttachBoneWeights(zq_OBJECT* object, zq_NODE* node) {
  if (!object || !node || object->GetType() != ZQ_T_MESH) return;
  sMeshParams* params = FindMeshParams(object->m_name);
  if (!params || !params->boneWeights || !params->boneIndices || !params->boneNodes || !params->weightsPerPosition)
    return;

  zq_OBJECT* skinObject = node->m_object;
  if (!skinObject || !skinObject->IsTypeOf("zq_skin")) skinObject = node->AddObject("zq_skin");
  if (!skinObject) return;
  auto* skin = static_cast<zq_SKIN*>(skinObject);

  node->m_flags |= ZQ_NF_SKINNED;
  const MATRIX3D identity(true);
  node->SetBindMatrix(&identity);
  skin->SetBindMatrix(&identity);

  const auto* bones = static_cast<const uint32_t*>(params->boneIndices);
  const auto* weights = static_cast<const float*>(params->boneWeights);
  uint64_t k = 0;
  for (uint32_t v = 0; v < params->weightedPositionCount; ++v) {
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
