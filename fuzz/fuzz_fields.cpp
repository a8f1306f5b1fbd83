// The block readers' field reads over blocks whose framing always holds together: the input
// (tests/fixture/fieldsinput.h) is a list of blocks, written into a file with a header and
// imported through the real plug-in. Whole-file fuzzing spends most of its inputs on broken
// sizes; here every input reaches the reader of each block it names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host.h"
#include "tests/fixture/fieldsinput.h"

namespace {

scenovar::Host* g_host = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_host = new scenovar::Host();
  std::string error;
  if (!g_host->LoadPlugin(U3D_PLUGIN_PATH, &error)) {
    std::fprintf(stderr, "cannot load %s: %s\n", U3D_PLUGIN_PATH, error.c_str());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const scenovar::ImportResult result = g_host->Import(u3dfix::FileOfFieldsInput(data, size).Build(), "fields.u3d");
  if (result.answer != 0 && result.answer != 1) std::abort();
  if (result.answer == 0 && result.log->messages.empty()) std::abort();
  return 0;
}
