// Arbitrary bytes through the real plug-in's import callback into the stand-in host: no
// crash, hang, leak or sanitizer report, the callback answers 1 or 0 and the scene is sound.
// Each input is imported with its meshes decoded on one thread and on four, which must leave
// the same answer, messages and scene.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/imported.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  u3dfuzz::TheHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  scenovar::Host* host = u3dfuzz::TheHost();
  host->SetOption("Threads", 1);
  const scenovar::ImportResult one = host->Import(bytes, "fuzz.u3d");
  u3dfuzz::CheckImport(one);
  host->SetOption("Threads", 4);
  const scenovar::ImportResult four = host->Import(bytes, "fuzz.u3d");
  u3dfuzz::CheckImport(four);
  if (four.Json(true) != one.Json(true)) {
    std::fprintf(stderr, "the import on four threads left another scene or other messages than on one\n");
    std::abort();
  }
  return 0;
}
