// The compressed mesh block: one whole mesh in a block whose type a new object type block
// announced. Its faces, material indices and the level numbers of quantized float arrays come
// as value streams, each decoded by a cMeshChunkDecoder: a header byte (method, width of the
// length), the payload's length in 1 to 4 bytes, then the payload.
//
// Bad input: a decoder never reads past its payload's declared length nor past the end of the
// block's bit stream; a read that would fails the decoder, which then answers 0 for every
// further value without touching the stream, so a loop over a file's count costs no reads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class _IFXBitStreamX;
struct zq_FACE;
class zq_MESH;
struct POINT3D;
struct sMeshParams;
class cReadOptions;

class cMeshChunkDecoder {
 public:
  // `range` is the number of distinct values the stream carries (the static context of
  // method 8). The stream is not owned.
  cMeshChunkDecoder(_IFXBitStreamX* stream, unsigned range);
  // Posts host text 163 when payload bytes were left unread, and skips them.
  ~cMeshChunkDecoder();
  cMeshChunkDecoder(const cMeshChunkDecoder&) = delete;
  cMeshChunkDecoder& operator=(const cMeshChunkDecoder&) = delete;

  // The next value; 0 once the decoder has failed. The header is read on the first call.
  uint32_t ReadValue();
  // One command step of method 10 on value with that slot's predictor; false for a command
  // that is not defined.
  bool ReadUIC1Command(uint32_t& value, uint32_t predictor);
  // n (1 to 4) payload bytes as a little-endian value; 0 on failure.
  uint32_t Read(unsigned n);
  // The decoder failed, or its payload was not used up exactly.
  bool ChunkReadingFailed() const { return !m_ok || m_consumed != m_length; }
  // Three values as corners A, B and C.
  void ReadFace(zq_FACE& face);

  uint32_t GetBackValue(unsigned k) const { return m_backValues[(m_valueHead - k) & 31]; }
  int32_t GetBackDelta(unsigned k) const { return m_backDeltas[(m_deltaHead - k) & 15]; }
  void AddBackValue(uint32_t v) { m_backValues[m_valueHead = (m_valueHead + 1) & 31] = v; }
  void AddBackDelta(int32_t d) { m_backDeltas[m_deltaHead = (m_deltaHead + 1) & 15] = d; }

  uint8_t Method() const { return m_method; }
  uint32_t Consumed() const { return m_consumed; }
  uint32_t Length() const { return m_length; }

 private:
  void ReadHeader();
  // Reads payload bytes up to the length, stopping at the end of the block.
  void SkipRest();
  uint32_t Nibble(uint32_t index);
  bool StartRun();
  uint32_t RunValue();

  static constexpr uint8_t kNoHeader = 0x40;

  uint8_t m_method = kNoHeader;
  uint32_t m_valueIndex = 0xFFFFFFFFu;
  uint32_t m_length = 0;
  uint32_t m_consumed = 0;
  uint8_t m_nibbleByte = 0;
  bool m_ok = true;
  uint32_t m_runCount = 0;
  uint32_t m_base = 0;
  uint8_t m_runType = 255;
  _IFXBitStreamX* m_stream;
  uint32_t m_overrunsAtStart = 0;
  std::vector<uint8_t> m_payload;
  std::unique_ptr<_IFXBitStreamX> m_payloadStream;
  unsigned m_context = 0;
  unsigned m_range;
  uint32_t m_predictor[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  uint32_t m_current = 0;
  uint32_t m_backValues[32] = {};
  uint32_t m_valueHead = 0;
  int32_t m_backDeltas[16] = {};
  uint32_t m_deltaHead = 0;
  uint32_t m_repeatCount = 0;
  uint8_t m_repeatPos = 0;
};

// Answers of DecodeFloatArray.
enum : uint32_t {
  kFloatArrayDone = 0,
  kFloatArrayMethod = 0x80000001u,   // a method that cannot be decoded
  kFloatArrayMemory = 0x80000002u,
  kFloatArrayStream = 0x80000003u,   // a value stream failed or was not used up
  kFloatArrayNoPoints = 0x80000008u, // unit vectors without a point array
};

// count values of `components` components into points ([index][component], at most 3) and/or
// flat (index * components + component), whichever is given. Level counts store their quality
// under option (0: none).
uint32_t DecodeFloatArray(_IFXBitStreamX* stream, uint32_t count, unsigned components, POINT3D* points, float* flat,
                          unsigned option, cReadOptions* options);

// The material table of the block: 0, 3 (a count or id beyond its limit, or more than 7
// layers) or 5 (no material). `bytesLeft` bounds the count before anything is allocated.
int ReadMaterials(_IFXBitStreamX* stream, sMeshParams& record, unsigned widthCode, uint64_t bytesLeft);

// No count or id of the compressed mesh above this; what a count costs is bounded by the
// import's memory budget besides.
inline constexpr uint32_t kMaxChunkCount = 0x0FFFFFFF;
// A point or line set's counts are bounded by the file: no more than kValuesPerByte values a
// byte of it.
inline constexpr uint64_t kValuesPerByte = 64;
inline constexpr uint64_t kCountSlack = 64;
