// The compressed mesh's value streams, decoded from hand-made bytes and from our encoder. The
// messages a stream posts go to the stand-in host's context.
#include <gtest/gtest.h>

#include "geometry/meshchunk/meshchunk.h"
#include "host/services.h"
#include "import/bitstream/bitstream.h"
#include "import/host/api.h"
#include "tests/fixture/meshchunkwriter.h"

using namespace u3dfix;

namespace {

// A decoder's surroundings: the bytes, their stream, and the host's API and context for its
// messages.
struct Streams {
  explicit Streams(Bytes b) : bytes(std::move(b)) {
    api = &hostApi;
    g_pContext = &context;
    bs.SetDataBlock(bytes.data(), unsigned(bytes.size()));
  }
  ~Streams() {
    api = nullptr;
    g_pContext = nullptr;
  }
  std::vector<uint32_t> Values(unsigned range, size_t n, bool* failed = nullptr) {
    cMeshChunkDecoder d(&bs, range);
    std::vector<uint32_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(d.ReadValue());
    if (failed) *failed = d.ChunkReadingFailed();
    return out;
  }
  // How many messages used the host text as their format.
  int Count(int number) const {
    int n = 0;
    for (const auto& m : log.messages) n += m.number == number;
    return n;
  }
  Bytes bytes;
  scenovar::HostLog log;
  scenovar::HostApi hostApi{&log};
  scenovar::HostContext context{&log, nullptr};
  _IFXBitStreamX bs{0};
};

using V = std::vector<uint32_t>;

}  // namespace

TEST(MeshChunkDecoder, HandMadeStreams) {
  Bytes longRun{0x8F, 0xFF};
  V longValues;
  for (uint32_t i = 0; i < 4112; ++i) {
    for (int k = 0; k < 4; ++k) longRun.push_back(uint8_t(i >> (8 * k)));
    longValues.push_back(i);
  }
  struct Case {
    const char* what;
    Bytes bytes;
    V expected;
    bool usedUp;
  } cases[] = {
      {"method 0: zeros, no payload", {0x00, 0x00}, {0, 0, 0}, true},
      {"method 1: a constant", {0x01, 0x04, 0x78, 0x56, 0x34, 0x12}, {0x12345678, 0x12345678}, true},
      {"method 2: low nibble first", {0x02, 0x01, 0xA5}, {5, 10}, true},
      {"method 3: bytes", {0x03, 0x02, 0x34, 0x12}, {0x34, 0x12}, true},
      {"method 3: a third value is past the payload", {0x03, 0x02, 0x34, 0x12}, {0x34, 0x12, 0}, false},
      {"method 4: words", {0x04, 0x04, 0x01, 0x02, 0x03, 0x04}, {0x0201, 0x0403}, true},
      {"method 6 with a two-byte length", {0x46, 0x04, 0x00, 0xEF, 0xBE, 0xAD, 0xDE}, {0xDEADBEEF}, true},
      {"method 7: base 10000, then base + bytes",
       {0x07, 0x08, 0x72, 0x10, 0x27, 0x00, 0x22, 0x01, 0x02, 0x03},
       {10001, 10002, 10003},
       true},
      {"method 7: nibbles of a run, then the base alone",
       {0x07, 0x05, 0x70, 0x05, 0x11, 0x21, 0x51},
       {6, 7, 5, 5},
       true},
      {"method 7: long run header, 4112 values", ValueStream(7, longRun), longValues, true},
      {"method 7: a base longer than 4 bytes fails", {0x07, 0x06, 0x74, 1, 2, 3, 4, 5}, {0}, false},
      {"method 10: back value 3, then predictor + 2", {0x0A, 0x02, 0x30, 0x13}, {3, 1}, true},
      {"method 10: op 2 is no command", {0x0A, 0x01, 0xE2}, {0}, false},
      {"method 10: op 14 repeats the value four more times",
       {0x0A, 0x02, 0x30, 0x2E},
       {3, 3, 3, 3, 3, 3},
       true},
      {"method 10: op 15 with a of 14 fails", {0x0A, 0x01, 0xEF}, {0}, false},
      {"length beyond the block", {0x06, 0xFF, 0x01, 0x02}, {0, 0}, false},
      {"4 GiB length, method 8", {0xC8, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, {0, 0}, false},
      {"4 GiB length, unknown method", {0xCB, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, {0}, false},
      {"method 11: payload skipped, values 0", {0x0B, 0x02, 0xAA, 0xBB}, {0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Streams s(c.bytes);
    bool failed = false;
    EXPECT_EQ(s.Values(256, c.expected.size(), &failed), c.expected);
    EXPECT_EQ(failed, !c.usedUp);
  }
}

// The first value of a fresh method-10 stream: previous 0, predictors 0xFFFFFFFF, back value
// k = k, back differences 1.
TEST(MeshChunkDecoder, CommandsOnAFreshStream) {
  struct Case {
    Bytes commands;
    uint32_t value;
  } cases[] = {
      {{0x50}, 5},                 // op 0: back value 5
      {{0x31}, 2},                 // op 1, bit 4 set: previous + 1 + 1
      {{0x21}, 0xFFFFFFFEu},       // op 1, bit 4 clear: previous - 1 - 1
      {{0x03}, 0},                 // op 3: predictor + 0 + 1
      {{0x14}, 0xFFFFFFFDu},       // op 4: predictor - 1 - 1
      {{0x15}, 17},                // op 5: back value 16 + 1
      {{0x06}, 1},                 // op 6: previous + back difference 0
      {{0x07}, 16},                // op 7: predictor + 17
      {{0x08}, 0xFFFFFFEEu},       // op 8: predictor - 17
      {{0x29, 0x01}, 21},          // op 9: previous + 16 + 2 + 3
      {{0x2A, 0x01}, 0xFFFFFFEBu}, // op 10: previous - 18 - 3
      {{0x7B, 0x02}, 39},          // op 11: 16 * 2 + 7
      {{0x7C, 0x01, 0x01}, 16 * 257 + 7},
      {{0x5F}, 0xFF},
      {{0xAF}, 0xFFFFFFFFu},
      {{0xBF, 0x01, 0x02, 0x00}, 0x201},
      {{0xCF, 0x78, 0x56, 0x34, 0x12}, 0x12345678},
      {{0x8D}, 2},                 // op 13: back value a >> 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << int(c.commands[0]));
    Streams s(ValueStream(10, c.commands));
    bool failed = true;
    EXPECT_EQ(s.Values(0, 1, &failed), V{c.value});
    EXPECT_FALSE(failed);
  }
}

// The rings: op 13 repeats back value (a & 3) once; op 6 adds a recorded difference.
TEST(MeshChunkDecoder, RingsRememberValuesAndDifferences) {
  // 0x70: back value 7 (difference +7); 0x21: 7 - 2 (-2); 0x06: 5 + (-2); 0x26: 3 + 7, the
  // difference two pushes ago.
  Streams a(ValueStream(10, {0x70, 0x21, 0x06, 0x26}));
  EXPECT_EQ(a.Values(0, 4), (V{7, 5, 3, 10}));
  // 0x70: 7; 0x30: back value 3, which the push of 7 made the former 2; 0x5D (op 13, a = 5):
  // back value 1 (7), then once more back value 1 without a command (2); then nothing left.
  Streams b(ValueStream(10, {0x70, 0x30, 0x5D}));
  EXPECT_EQ(b.Values(0, 5), (V{7, 2, 7, 2, 0}));
}

TEST(MeshChunkDecoder, CodedStreamsRoundTrip) {
  for (bool adaptive : {false, true})
    for (unsigned range : {1u, 5u, 256u, 300u, 70000u}) {
      SCOPED_TRACE(testing::Message() << (adaptive ? "adaptive" : "static") << " range " << range);
      V values;
      for (uint32_t i = 0; i < 200; ++i) values.push_back((i * 7919u + (i % 3)) % range);
      Streams s(CodedStream(values, range, adaptive));
      bool failed = true;
      EXPECT_EQ(s.Values(range, values.size(), &failed), values);
      EXPECT_FALSE(failed);
    }
}

// Streams follow each other: an untouched one takes no bytes, an unknown method and unread
// payload are skipped (with their messages), so the next stream starts in its place.
TEST(MeshChunkDecoder, NextStreamStartsAfterThePayload) {
  Bytes b = {0x0B, 0x02, 0xAA, 0xBB,  // method 11
             0x03, 0x03, 1, 2, 3,     // method 3, one value read of three
             0x03, 0x01, 9};
  Streams s(b);
  { cMeshChunkDecoder untouched(&s.bs, 10); }
  uint32_t bits = 1;
  s.bs.GetBitCount(bits);
  EXPECT_EQ(bits, 0u);
  EXPECT_EQ(s.Values(10, 1), V{0});
  EXPECT_EQ(s.Count(164), 1);
  EXPECT_EQ(s.Values(10, 1), V{1});
  EXPECT_EQ(s.Count(163), 1);
  EXPECT_EQ(s.Values(10, 1), V{9});
}
