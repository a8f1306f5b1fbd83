// The fuzz seeds made by the fixture writer are the writer's own: each stored input is what the
// writer makes of its shape (the small form of a hostile shape for fuzz_fields, and a script of
// fuzz_bitstream). With U3D_WRITE_EXAMPLES=1 the seeds are written; otherwise those in the tree
// are checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fixture/bitwriter.h"
#include "tests/fixture/fieldsinput.h"
#include "tests/fixture/hostileshapes.h"

using namespace u3dfix;

namespace {

void WriteOrCheckSeed(const std::string& relative, const Bytes& input) {
  EXPECT_LE(input.size(), 256u * 1024) << "a seed stays small";
  const std::string path = std::string(U3D_SOURCE_DIR) + "/" + relative;
  const char* write = std::getenv("U3D_WRITE_EXAMPLES");
  if (write && std::string(write) == "1") {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    ASSERT_TRUE(out.good()) << path;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path << " is not there (U3D_WRITE_EXAMPLES=1 writes it)";
  const Bytes have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(have, input) << path << " differs from what the writer makes (U3D_WRITE_EXAMPLES=1 rewrites it)";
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

}  // namespace

TEST(HostileShapes, FieldSeedsAreTheWritersOwn) {
  for (const HostileShape& shape : HostileShapes()) {
    SCOPED_TRACE(shape.name);
    Bytes input;
    ASSERT_TRUE(FieldsInput(0, shape.Seed(), &input));
    WriteOrCheckSeed(std::string("fuzz/corpus/fields/") + shape.name, input);
  }
}

TEST(HostileShapes, BitStreamSeedIsTheWritersOwn) {
  WriteOrCheckSeed("fuzz/corpus/bitstream/stalled-raw-reads", StalledReadsScript());
}
