// Arbitrary bytes through the real plug-in's import callback into the stand-in host: no
// crash, hang, leak or sanitizer report, the callback answers 1 or 0 and the scene is sound.
#include <cstdint>
#include <vector>

#include "fuzz/imported.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  u3dfuzz::TheHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  u3dfuzz::CheckImport(u3dfuzz::TheHost()->Import(bytes, "fuzz.u3d"));
  return 0;
}
