// The fuzz seeds for densely coded data and for the hostile shapes of the bit stream,
// motions, bone weights and point and line sets are made by the fixture writer, in the input
// form of their target (fuzz_fields, and fuzz_bitstream for the bit stream's own). With U3D_WRITE_EXAMPLES=1 this test writes them; otherwise it
// checks that the files in the tree are still what the writer makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixture/bitwriter.h"
#include "tests/fixture/motionwriter.h"
#include "tests/fixture/pointlinewriter.h"

using namespace u3dfix;

namespace {

uint32_t Word(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The block types fuzz_fields names by index, in its order.
const uint32_t kFieldTypes[] = {
    0xFFFFFF12, 0xFFFFFF13, 0xFFFFFF14, 0xFFFFFF15, 0xFFFFFF16, 0xFFFFFF21, 0xFFFFFF22, 0xFFFFFF23,
    0xFFFFFF24, 0xFFFFFF31, 0xFFFFFF36, 0xFFFFFF37, 0xFFFFFF3B, 0xFFFFFF3C, 0xFFFFFF3E, 0xFFFFFF3F,
    0xFFFFFF41, 0xFFFFFF42, 0xFFFFFF43, 0xFFFFFF44, 0xFFFFFF45, 0xFFFFFF46, 0xFFFFFF51, 0xFFFFFF52,
    0xFFFFFF53, 0xFFFFFF54, 0xFFFFFF55, 0xFFFFFF56, 0xFFFFFF5C, 0x00000000, 0x12345678};

// A file made by the writer in fuzz_fields' input form: the header's profile bits, then per
// block after the header its type's index, a 16-bit data size and the data (metadata is left
// out; the target has none).
Bytes FieldsInput(const Bytes& file) {
  Bytes out{uint8_t(Word(file, 16) & 0xC)};
  size_t at = 0;
  bool header = true;
  while (at + 12 <= file.size()) {
    const uint32_t type = Word(file, at), data = Word(file, at + 4), meta = Word(file, at + 8);
    if (!header) {
      size_t index = 0;
      while (index < std::size(kFieldTypes) && kFieldTypes[index] != type) ++index;
      EXPECT_LT(index, std::size(kFieldTypes)) << std::hex << type;
      EXPECT_LE(data, 0xFFFFu) << "a block too large for the target's form";
      out.push_back(uint8_t(index));
      out.push_back(uint8_t(data));
      out.push_back(uint8_t(data >> 8));
      out.insert(out.end(), file.begin() + long(at + 12), file.begin() + long(at + 12 + data));
    }
    header = false;
    at += 12 + ((data + 3) & ~size_t(3)) + ((meta + 3) & ~size_t(3));
  }
  return out;
}

// A script of fuzz_bitstream over a stream whose coder ends busy on a 1 and zeros: two coded
// reads that leave it so, then raw reads that meet the middle of the coder's range.
Bytes StalledReadsScript() {
  BitWriter w;
  w.WriteU8(0x11);
  w.WriteCompressedU32(1024 + 7, 3);
  w.WriteCompressedU32(1, 5);
  const Bytes data = w.Finish();
  struct Read {
    uint8_t kind;
    uint16_t context;
  };
  std::vector<Read> reads = {{0, 0}, {7, 1024 + 7}, {7, 1}};
  while (reads.size() < 64) reads.push_back({uint8_t(reads.size() % 2 ? 0 : 2), 0});  // U8 and U32
  Bytes out{0x80, uint8_t(reads.size())};  // an even count: the stream is compressed
  for (const Read& r : reads) {
    out.push_back(r.kind);
    out.push_back(uint8_t(r.context));
    out.push_back(uint8_t(r.context >> 8));
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<std::pair<std::string, Bytes>> Seeds() {
  return {
      {"fuzz/corpus/fields/dense-motion-20002-frames", FieldsInput(ConstantMotionFile(20002))},
      {"fuzz/corpus/fields/dense-rigid-skin-100000", FieldsInput(RigidSkinFile(100000))},
      {"fuzz/corpus/fields/dense-points-100000", FieldsInput(IdenticalPointsFile(100000))},
      {"fuzz/corpus/fields/dense-lines-100000", FieldsInput(IdenticalLinesFile(100000))},
      {"fuzz/corpus/fields/stalled-motion-tracks", FieldsInput(StalledMotionFile(2015))},
      {"fuzz/corpus/fields/rigid-skins-beyond-the-budget", FieldsInput(ManyRigidSkinsFile(40, 10, 2000000))},
      {"fuzz/corpus/fields/line-set-in-many-blocks", FieldsInput(ManyBlockLineSetFile(100000, 4000))},
      {"fuzz/corpus/bitstream/stalled-raw-reads", StalledReadsScript()},
  };
}

}  // namespace

TEST(FieldsSeeds, FilesInTheTreeAreTheWritersOwn) {
  const char* write = std::getenv("U3D_WRITE_EXAMPLES");
  for (const auto& [path, bytes] : Seeds()) {
    EXPECT_LE(bytes.size(), 256u * 1024) << path;
    const std::string full = std::string(U3D_SOURCE_DIR) + "/" + path;
    if (write && std::string(write) == "1") {
      FILE* f = std::fopen(full.c_str(), "wb");
      ASSERT_NE(f, nullptr) << full;
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
      std::fclose(f);
      continue;
    }
    std::ifstream in(full, std::ios::binary);
    if (!in) GTEST_SKIP() << full << " is not there";
    const Bytes have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(have, bytes) << path << " differs from what the writer makes (U3D_WRITE_EXAMPLES=1 rewrites it)";
  }
}
