// Motion resources: tracks of key frames decoded from the block's bit stream into motion
// records, which motion assignment later turns into transform-controller keys.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "import/bitstream/bitstream.h"
#include "import/host/scene.h"
#include "import/reader/reader.h"

namespace {

// A raw byte read through the coder takes very nearly 8 bits of the stream; 7 is a floor.
constexpr uint64_t kMinBitsPerRawByte = 7;
// The raw head of a track: name length, key frame count, two inverse quantizations.
constexpr uint64_t kTrackHeadBits = (2 + 4 + 4 + 4) * kMinBitsPerRawByte;
// A plain key frame: time, displacement, rotation, scale.
constexpr uint64_t kPlainFrameBits = (4 + 12 + 16 + 12) * kMinBitsPerRawByte;
// The coded reads of a key frame between the first and the last: four signs, ten differences.
constexpr uint64_t kCodedReadsPerFrame = 14;
// Key frames held ready before any is decoded; more grow as they are decoded.
constexpr uint32_t kFramesReserved = 4096;

float Dequantize(uint32_t q, float inverse) { return static_cast<float>(static_cast<double>(q)) * inverse; }

// The most key frames of a track that `bits` of stream can still carry: the first and last
// are plain values, every other one at least its coded reads.
uint64_t FramesHeld(uint32_t declared, uint64_t bits) {
  if (declared == 0 || bits < kPlainFrameBits) return 0;
  const uint64_t most = 2 + bits * TQOVAReader::kMaxCodedReadsPerBit / kCodedReadsPerFrame;
  return std::min<uint64_t>(declared, most);
}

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

  const uint64_t bytes = BytesLeft();
  _IFXBitStreamX bs(m_noCompression);
  bs.SetDataBlock(bytes ? m_buffer + m_cursor : nullptr, static_cast<unsigned>(bytes));
  const uint64_t streamBits = bytes * 8;
  auto bitsLeft = [&]() -> uint64_t {
    uint32_t at = 0;
    bs.GetBitCount(at);
    return at < streamBits ? streamBits - at : 0;
  };

  // Every track has its raw head at the least.
  const uint32_t tracks = static_cast<uint32_t>(std::min<uint64_t>(declaredTracks, streamBits / kTrackHeadBits));
  bool limited = false;
  std::vector<sKeyFrame> frames;
  for (uint32_t t = 0; t < tracks && !bs.IsOverrun(); ++t) {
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

    uint64_t held = FramesHeld(declaredFrames, bitsLeft());
    const uint32_t budget = kMaxMotionKeyFrames - m_motionKeyFrames;
    if (held > budget) {
      held = budget;
      limited = true;
    }
    decoder.running.time = 0.0f;
    decoder.running.displacement = POINT3D(0.0f, 0.0f, 0.0f);
    decoder.running.rotation = QUAT(1.0f, 0.0f, 0.0f, 0.0f);
    decoder.running.scale = POINT3D(1.0f, 1.0f, 1.0f);
    frames.clear();
    frames.reserve(static_cast<size_t>(std::min<uint64_t>(held, kFramesReserved)));
    // Only frames read wholly inside the stream are kept; the first and last are plain
    // values as the file numbers them, whatever the bounds keep of the track.
    for (uint64_t k = 0; k < held; ++k) {
      if (k == 0 || k == uint64_t(declaredFrames) - 1)
        decoder.Plain();
      else
        decoder.Difference();
      if (bs.IsOverrun()) break;
      frames.push_back(decoder.running);
    }

    const unsigned index = declaredTracks > 1 ? t : 0xFFFFFFFFu;
    auto* record = new sMotionResource(motionName, index, static_cast<unsigned>(frames.size()));
    std::copy(frames.begin(), frames.end(), record->keyFrames);
    m_motionKeyFrames += static_cast<uint32_t>(frames.size());
    if (m_motionResources)
      m_motionResources->Insert(record);
    else
      delete record;
    // The frames left out of this track are not read, so nothing after them can be.
    if (limited) break;
  }
  if (limited && m_context) {
    m_context->Message(nullptr, L"Motion \"%s\": key frames beyond the import's %u left out.",
                       name->getw() ? name->getw() : L"", static_cast<unsigned>(kMaxMotionKeyFrames));
  }
}
