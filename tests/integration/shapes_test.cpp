// The hostile shapes' seeds of the field fuzz target are the writer's own: each stored input
// is what the writer makes of the shape's small form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/fixture/fieldsinput.h"
#include "tests/fixture/hostileshapes.h"

using namespace u3dfix;

// With U3D_WRITE_EXAMPLES=1 the seeds are written; otherwise those in the tree are checked.
TEST(HostileShapes, FieldSeedsAreTheWritersOwn) {
  const char* write = std::getenv("U3D_WRITE_EXAMPLES");
  for (const HostileShape& shape : HostileShapes()) {
    SCOPED_TRACE(shape.name);
    Bytes input;
    ASSERT_TRUE(FieldsInput(0, shape.Seed(), &input));
    EXPECT_LE(input.size(), 256u * 1024) << "a seed stays small";
    const std::string path = std::string(U3D_SOURCE_DIR) + "/fuzz/corpus/fields/" + shape.name;
    if (write && std::string(write) == "1") {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
      ASSERT_TRUE(out.good()) << path;
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " is not there (U3D_WRITE_EXAMPLES=1 writes it)";
    const Bytes have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(have, input) << path << " differs from what the writer makes (U3D_WRITE_EXAMPLES=1 rewrites it)";
  }
}
