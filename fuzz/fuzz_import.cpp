// Arbitrary bytes through the real plug-in's import callback into the stand-in host: no
// crash, hang, leak or sanitizer report, and the callback answers 1 or 0.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host.h"

namespace {
scenovar::Host* g_host = nullptr;
}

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
  const std::vector<uint8_t> bytes(data, data + size);
  const scenovar::ImportResult result = g_host->Import(bytes, "fuzz.u3d");
  if (result.answer != 0 && result.answer != 1) std::abort();
  // A failed import always says why.
  if (result.answer == 0 && result.log->messages.empty()) std::abort();
  return 0;
}
