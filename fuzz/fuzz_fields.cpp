// The block readers' field reads over blocks whose framing always holds together: the input
// (tests/fixture/fieldsinput.h) is a list of blocks, written into a file with a header and
// imported through the real plug-in. Whole-file fuzzing spends most of its inputs on broken
// sizes; here every input reaches the reader of each block it names.
#include <cstdint>

#include "fuzz/imported.h"
#include "tests/fixture/fieldsinput.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  u3dfuzz::TheHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  u3dfuzz::CheckImport(u3dfuzz::TheHost()->Import(u3dfix::FileOfFieldsInput(data, size).Build(), "fields.u3d"));
  return 0;
}
