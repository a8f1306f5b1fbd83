// The value streams of the compressed mesh block: its faces, material indices and the level
// numbers of quantized float arrays, each decoded by a cMeshChunkDecoder: a header byte (method,
// width of the length), the payload's length in 1 to 4 bytes, then the payload.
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
