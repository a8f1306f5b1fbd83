// The examples, the stored import seeds and the real files of other writers, imported in
// process: each leaves a sound scene (the harness runs the validation pass on every import)
// and answers as it does through the loaded plug-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/validate.h"
#include "tests/harness/inprocess.h"

namespace fs = std::filesystem;

TEST(InProcess, EveryStoredFileLeavesASoundScene) {
  int files = 0;
  for (const std::string& dir : {std::string(U3D_SOURCE_DIR) + "/examples", std::string(U3D_SOURCE_DIR) + "/fuzz/corpus/import",
                                std::string(U3D_CORPUS_DIR)}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (!e.is_regular_file() || e.path().extension() == ".json" || e.path().extension() == ".md") continue;
      std::ifstream in(e.path(), std::ios::binary);
      const u3dfix::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const scenovar::ImportResult r = u3dtest::Import(bytes, {}, e.path().filename().string());
      EXPECT_TRUE(r.answer == 0 || r.answer == 1) << e.path();
      ++files;
    }
  }
  EXPECT_GT(files, 0);
}
