// The modifier chain block: its header with the optional bounds, which tell the host how finely
// the file's positions were quantized, and the walk over its sub-blocks inside the chain's
// buffer.
#include <memory>
#include <cstdint>

#include "import/host/api.h"
#include "import/host/scene.h"
#include "import/plugin/options.h"
#include "import/plugin/plugin.h"
#include "import/reader/reader.h"
#include "runtime/string.h"

namespace {

// A sub-block header: type, data size, metadata size.
constexpr uint64_t kSubHeaderBytes = 12;
constexpr int kChainFailed = 4;

}  // namespace

void TQOVAReader::ApplyChainExtent(double extent, zq_STRING* chainName) {
  if (!m_readOptions || m_readOptions->IsValueSet(kOptionPositionQuant)) return;
  const double v = DeriveQuantPreferenceValueFromFileInput(kOptionPositionQuality, 1.0, extent, chainName);
  if (v <= 0.0) return;
  if (m_readOptions->GetMaxVertexQuantPreExtentCameFromMesh())
    SetQuantizationForMeshes(kOptionPositionQuality, v);
  else
    SetQuantizationForLinesAndPoints(kOptionPositionQuality, v);
}

int TQOVAReader::Read_FileModifierChainU3D(EQOVARReport* report) {
  zq_STRING chainName;
  {
    const std::unique_ptr<sString> name(GetString());
    if (name->geta()) chainName = name->geta();
  }
  GetU32(true);  // chain type
  const uint32_t attributes = GetU32(true);
  if (attributes & 1) {
    GetF32();
    GetF32();
    GetF32();  // the centre is not used
    ApplyChainExtent(static_cast<double>(GetF32()), &chainName);
  }
  if (attributes & 2) {
    // The largest distance of the box from the origin along an axis, and never below 0.
    double extent = 0.0;
    for (int i = 0; i < 3; ++i) {
      const double v = -static_cast<double>(GetF32());
      if (v > extent) extent = v;
    }
    for (int i = 0; i < 3; ++i) {
      const double v = static_cast<double>(GetF32());
      if (v > extent) extent = v;
    }
    ApplyChainExtent(extent, &chainName);
  }
  cBlockCursor& chain = Cursor();
  chain.Seek((chain.Position() + 3) & ~uint64_t(3));

  const uint32_t count = GetU32(true);
  if (count > ImportLimits().chainModifiers) return FailBlock(report, kErrRange, kSceneErrFormat, kChainFailed);
  const uint64_t chainData = m_block.dataSize;
  for (uint32_t i = 0; i < count; ++i) {
    // A count larger than the sub-blocks that the chain holds ends the walk at its data's
    // end: what lies beyond would only read as empty blocks.
    const uint64_t at = chain.Position();
    if (at > chainData || chainData - at < kSubHeaderBytes) {
      // Reported as the header's read would be: the cursor past it, against the chain's end.
      chain.Skip(kSubHeaderBytes);
      chain.Warn();
      break;
    }
    // A failing sub-block stays the current block, so that the report names it.
    BeginSubChunk();
    const uint64_t data = m_subBlock.dataSize, meta = m_subBlock.metaSize;
    if (data > chainData || meta > chainData || data + meta > chainData)
      return FailBlock(report, kErrRange, kSceneErrFormat, kChainFailed);
    const int status = ProcessSubChunk(report);
    if (EQOVARFailed(status)) return FailBlock(report, kErrNamedBlock, kSceneErrFormat, status);
    EndSubChunk();
  }
  return kQOVAR_OK;
}
