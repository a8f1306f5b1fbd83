// Quality values 0 to 1000 for the host, derived from the file's inverse quantization factors,
// from the extent of the first decoded positions and from compressed-mesh level counts. The
// first value stored for an id stays, except the compressed mesh's, which overwrite.
#include <cmath>

#include "import/mesh/meshimport.h"
#include "import/plugin/options.h"
#include "import/reader/reader.h"

namespace {

// 2^(11/1000): one quality step of positions; 2^(7/1000) of normals and texture coordinates;
// the colour step.
constexpr double kPositionStep = 1.007653760410504;
constexpr double kNormalStep = 1.0048638204237854;
constexpr double kColourStep = 1.002229451489052;

// A NaN fails both tests and comes back as NaN; Store1000 then turns it into 0.
double Clamp1000(double v) {
  if (v < 0.0) return 0.0;
  if (v > 1000.0) return 1000.0;
  return v;
}

// Integer part toward zero, clamped to 0..1000 before the conversion so that no value of a
// file overflows it (NaN stores 0).
unsigned Store1000(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 1000.0) return 1000;
  return static_cast<unsigned>(v);
}

// In both tables entry k stands for quality 100 * (k + 1), so a normal entry of 1439 means 300.
// The search and the division by the gap between neighbours need strictly rising entries.
constexpr uint32_t kNormalLevels[10] = {359, 719, 1439, 2879, 5759, 11519, 23039, 32768, 65536, 262144};
constexpr uint32_t kGeneralLevels[10] = {256, 1024, 4096, 8192, 16384, 32768, 65536, 262144, 524288, 1048576};

}  // namespace

// Positions take two calls. The kOptionPositionQuant call keeps q and the object's name in
// m_readOptions; a later kOptionPositionQuality call under the same name multiplies the kept q by
// the extent. A result of -1 means there is no quality to store. A negative factor gives 1000
// before the switch, so nothing is kept for it.
double TQOVAReader::DeriveQuantPreferenceValueFromFileInput(int id, double factor, double extent, zq_STRING* name) {
  const double q = 1.0 / factor;
  if (q <= 0.0) return 1000.0;
  switch (id) {
    case kOptionPositionQuant:
      if (m_readOptions) {
        m_readOptions->SetValueMaxVertexQuantPreExtentCameFromMeshPointLine(q);
        m_readOptions->SetPositionQuantObjectName(name);
      }
      return -1.0;
    case kOptionPositionQuality: {
      if (!m_readOptions || !m_readOptions->ComparePositionQuantObjectNameIdentical(name)) return -1.0;
      // The logarithm to base kPositionStep counts quality steps: t = 1024 gives 10 / 0.011 =
      // 909.09, and taking off 544.5 leaves 364.59.
      const double t = m_readOptions->GetValueMaxVertexQuantPreExtentCameFromMeshPointLine() * extent;
      double value;
      if (extent < 1e-10)
        value = -1.0;
      else if (t >= 262144.0)
        value = 1000.0;
      else
        value = Clamp1000(std::log10(t) / std::log10(kPositionStep) - 545.0 + 0.5);
      // The kept name serves one match. It is dropped even when the extent was too small, so the
      // next object needs its own kOptionPositionQuant call.
      m_readOptions->FinishedWithPositionQuantObjectName();
      return value;
    }
    case kOptionNormalQuality:
    case kOptionTexCoordQuality:
      if (q >= 16384.0) return 1000.0;
      // For example, q = 1024 gives 10 / 0.007 - 856.5 = 572.07.
      return Clamp1000(std::log10(q) / std::log10(kNormalStep) - 857.0 + 0.5);
    case kOptionColourQuality:
      if (q >= 16384.0) return 1000.0;
      return Clamp1000(std::log10(q) / std::log10(kColourStep) - 1741.0 + 0.5);
    default:
      return 0.0;
  }
}

// A -1 from DeriveQuantPreferenceValueFromFileInput would be stored here as 0 and then block later
// values, so it has to be filtered out before the call.
void TQOVAReader::SetQuantizationForMeshes(int id, double value) {
  if (!m_readOptions || m_readOptions->IsValueSet(static_cast<unsigned>(id))) return;
  m_readOptions->Set(static_cast<unsigned>(id), Store1000(value));
}

// Stretches the upper part of the mesh scale over the whole range: 750 becomes 500, and anything
// below 500 turns negative and is stored as 0. Colour stretches 200 to 300 instead, so 250 becomes
// 500.
void TQOVAReader::SetQuantizationForLinesAndPoints(int id, double x) {
  if (!m_readOptions || m_readOptions->IsValueSet(static_cast<unsigned>(id))) return;
  double v;
  switch (id) {
    case kOptionPositionQuality:
    case kOptionNormalQuality:
    case kOptionTexCoordQuality:
      v = x >= 999.0 ? 1000.0 : std::trunc((x - 500.0) * 2.0);
      break;
    case kOptionColourQuality:
      v = x >= 300.0 ? 1000.0 : std::trunc((x - 200.0) * 10.0);
      break;
    default:
      v = 0.0;
      break;
  }
  m_readOptions->Set(static_cast<unsigned>(id), Store1000(v));
}

// The extent is the greatest distance of a position from the centre of the bounding box. It yields
// a quality only if a kOptionPositionQuant call under the same name came first.
void TQOVAReader::SetPositionQuantizationFromPositionArray(int count, POINT3D* positions, bool isMesh,
                                                           zq_STRING* name) {
  if (!m_readOptions || m_readOptions->IsValueSet(kOptionPositionQuality) || !positions || count <= 0) return;
  POINT3D lo = positions[0], hi = positions[0];
  for (int i = 1; i < count; ++i) {
    const POINT3D& p = positions[i];
    if (p.x < lo.x) lo.x = p.x;
    if (p.y < lo.y) lo.y = p.y;
    if (p.z < lo.z) lo.z = p.z;
    if (p.x > hi.x) hi.x = p.x;
    if (p.y > hi.y) hi.y = p.y;
    if (p.z > hi.z) hi.z = p.z;
  }
  const float cx = (lo.x + hi.x) * 0.5f, cy = (lo.y + hi.y) * 0.5f, cz = (lo.z + hi.z) * 0.5f;
  float r2 = 0.0f;
  for (int i = 0; i < count; ++i) {
    const float dx = positions[i].x - cx, dy = positions[i].y - cy, dz = positions[i].z - cz;
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (d2 > r2) r2 = d2;
  }
  // The power adds 50 to the quality before clamping, since the logarithm is taken to the same
  // base. With a kept q of 1024 and a distance of 1, 364.59 becomes 414.59.
  const double radius = std::sqrt(static_cast<double>(r2)) * std::pow(kPositionStep, 50.0);
  if (m_readOptions->IsValueSet(kOptionPositionQuant)) return;
  // A mismatch returns before the kept name is used up, so a later array of the right kind can
  // still match it.
  const bool fromMesh = m_readOptions->GetMaxVertexQuantPreExtentCameFromMesh();
  if (fromMesh != isMesh) return;
  // The factor 1.0 only gets past the sign test; this case works with the kept q.
  const double v = DeriveQuantPreferenceValueFromFileInput(kOptionPositionQuality, 1.0, radius, name);
  // -1, 0 and NaN leave the id unset, so a later value can still fill it.
  if (!(v > 0.0)) return;
  if (isMesh)
    SetQuantizationForMeshes(kOptionPositionQuality, v);
  else
    SetQuantizationForLinesAndPoints(kOptionPositionQuality, v);
}

// Interpolates linearly between table entries. For 1000 normal levels x is 1001, between 719 and
// 1439, so k is 2 and the quality is 200 + 100 * 282 / 720 = 239, rounded down.
void TranslateQMMeshQuantizationToU3DGeneralSettings(unsigned id, unsigned levels, cReadOptions* options) {
  if (!options) return;
  const uint32_t* table = id == kOptionNormalQuality ? kNormalLevels : kGeneralLevels;
  // In 64 bits: a level count of 0xFFFFFFFF is above every table entry, not 0.
  const uint64_t x = uint64_t(levels) + 1;
  unsigned quality;
  if (x > table[9]) {
    quality = 1000;
  } else if (x < table[0]) {
    quality = 100;
  } else {
    // x is at least table[0] here, so k stays 0 only when they are equal, and table[k - 1] is not
    // read for k = 0.
    unsigned k = 0;
    while (table[k] < x) ++k;  // table[9] >= x stops it
    if (table[k] == x)
      quality = 100 * (k + 1);
    else
      quality = 100 * k + static_cast<unsigned>(100 * (x - table[k - 1]) / (table[k] - table[k - 1]));
  }
  options->Set(id, quality);
}

void TranslateQMMeshQuantizationToU3DGeneralSettings(unsigned id, unsigned levels) {
  TranslateQMMeshQuantizationToU3DGeneralSettings(id, levels, &gReadOptions);
}
