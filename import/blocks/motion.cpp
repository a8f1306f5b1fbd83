// Motion resources: tracks of key frames decoded from the block's bit stream into motion
// records, which motion assignment later turns into transform-controller keys.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "import/bitstream/bitstream.h"
#include "import/host/scene.h"
#include "import/reader/reader.h"

namespace {

// Key frames held ready before any is decoded; more grow as they are decoded.
constexpr uint32_t kFramesReserved = 4096;

float Dequantize(uint32_t q, float inverse) { return static_cast<float>(static_cast<double>(q)) * inverse; }

struct FrameDecoder {
  _IFXBitStreamX& bs;
  float tq, rq, dq, sq;
  sKeyFrame running;

  // Three coded differences under one sign byte, added to v.
  void AddDifferences(unsigned signContext, unsigned context, float inverse, POINT3D& v) {
    uint8_t sign = 0;
    bs.ReadCompressedU8X(signContext, sign);
    float* out[3] = {&v.x, &v.y, &v.z};
    for (int i = 0; i < 3; ++i) {
      uint32_t q = 0;
      bs.ReadCompressedU32X(context, q);
      float d = Dequantize(q, inverse);
      if (sign & (1u << i)) d = -d;
      *out[i] += d;
    }
  }

  void Plain() {
    bs.ReadF32X(running.time);
    bs.ReadF32X(running.displacement.x);
    bs.ReadF32X(running.displacement.y);
    bs.ReadF32X(running.displacement.z);
    float w, x, y, z;
    bs.ReadF32X(w);
    bs.ReadF32X(x);
    bs.ReadF32X(y);
    bs.ReadF32X(z);
    running.rotation = QUAT(w, x, y, z);
    bs.ReadF32X(running.scale.x);
    bs.ReadF32X(running.scale.y);
    bs.ReadF32X(running.scale.z);
  }

  void Difference() {
    uint8_t sign = 0;
    uint32_t q = 0;
    bs.ReadCompressedU8X(1, sign);
    bs.ReadCompressedU32X(2, q);
    float dt = Dequantize(q, tq);
    if (sign & 1) dt = -dt;
    running.time += dt;

    AddDifferences(3, 4, dq, running.displacement);

    // The rotation step is a unit quaternion given by its vector part; each part is at most 1.
    bs.ReadCompressedU8X(5, sign);
    float v[3];
    for (float& c : v) {
      bs.ReadCompressedU32X(6, q);
      c = std::min(Dequantize(q, rq), 1.0f);
    }
    const double x = v[0], y = v[1], z = v[2];
    float w = static_cast<float>(std::sqrt(std::fabs(1.0 - x * x - y * y - z * z)));
    if (sign & 1) w = -w;
    if (sign & 2) v[0] = -v[0];
    if (sign & 4) v[1] = -v[1];
    if (sign & 8) v[2] = -v[2];
    running.rotation = running.rotation * QUAT(w, v[0], v[1], v[2]);

    AddDifferences(7, 8, sq, running.scale);
  }
};

}  // namespace

void TQOVAReader::Read_ResourceMotionU3D() {
  std::unique_ptr<sString> name(GetString());
  const uint32_t declaredTracks = GetU32(true);
  if (declaredTracks == 0) return;
  const float tq = GetF32();
  const float rq = GetF32();
  const char* motionName = name->IsEmpty() ? kEmptyNameA : name->geta();

  const std::span<const uint8_t> rest = DataLeft();
  _IFXBitStreamX bs(m_noCompression);
  bs.SetDataBlock(rest.empty() ? nullptr : rest.data(), static_cast<unsigned>(rest.size()));

  // A track costs its record, with its copy of the motion's name and its place in the
  // collection, and per key frame the frame and the keys the host will make of it.
  const uint64_t trackBytes = sizeof(sMotionResource) + 2 * kAllocationBytes + StringBytes(std::strlen(motionName)) + sizeof(void*);
  const uint64_t frameBytes = sizeof(sKeyFrame) + ImportLimits().hostBytesPerMotionKeyFrame;
  std::vector<sKeyFrame> frames;
  // Every track begins with raw fields, which take bits of their own: the end of the stream
  // ends a count of tracks that the block does not hold.
  for (uint32_t t = 0; t < declaredTracks && !bs.IsOverrun(); ++t) {
    uint16_t nameLength = 0;
    bs.ReadU16X(nameLength);
    for (uint32_t i = 0; i < nameLength && !bs.IsOverrun(); ++i) {
      uint8_t byte;
      bs.ReadU8X(byte);  // the track's name is not kept
    }
    uint32_t declaredFrames = 0;
    bs.ReadU32X(declaredFrames);
    FrameDecoder decoder{bs, tq, rq, 0.0f, 0.0f, {}};
    bs.ReadF32X(decoder.dq);
    bs.ReadF32X(decoder.sq);
    if (bs.IsOverrun()) break;

    // A track the import cannot hold is refused whole, and with it the rest of the block,
    // which lies behind its key frames.
    const bool fits = m_budget.Charge(trackBytes);
    if (!fits || !m_budget.Charge(declaredFrames, frameBytes)) {
      if (fits) m_budget.Refund(trackBytes);
      if (m_context)
        m_context->Message(nullptr,
                           L"Motion \"%s\": track %u of %u, of %u key frames, is more than the import may still hold; "
                           L"it and the tracks after it are left out.",
                           name->IsEmpty() ? kEmptyNameW : name->getw(), t + 1, declaredTracks, declaredFrames);
      break;
    }

    decoder.running.time = 0.0f;
    decoder.running.displacement = POINT3D(0.0f, 0.0f, 0.0f);
    decoder.running.rotation = QUAT(1.0f, 0.0f, 0.0f, 0.0f);
    decoder.running.scale = POINT3D(1.0f, 1.0f, 1.0f);
    frames.clear();
    frames.reserve(std::min(declaredFrames, kFramesReserved));
    // Only frames read wholly inside the stream are kept; the first and last are plain values.
    for (uint32_t k = 0; k < declaredFrames; ++k) {
      if (k == 0 || k == declaredFrames - 1)
        decoder.Plain();
      else
        decoder.Difference();
      if (bs.IsOverrun()) break;
      frames.push_back(decoder.running);
    }
    // Frames the stream did not hold take nothing.
    m_budget.Refund((uint64_t(declaredFrames) - frames.size()) * frameBytes);

    const unsigned index = declaredTracks > 1 ? t : 0xFFFFFFFFu;
    auto record = std::make_unique<sMotionResource>(motionName, index, static_cast<unsigned>(frames.size()));
    std::copy(frames.begin(), frames.end(), record->keyFrames);
    InsertOwned(m_motionResources, std::move(record));
  }
}
