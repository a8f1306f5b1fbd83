// A fuzz target's inputs run once each, as libFuzzer runs the files it is given, for builds
// without libFuzzer (any compiler): CTest replays every stored corpus file through it.
// Arguments that begin with '-' are libFuzzer's options and are passed over, so that one
// command line serves both kinds of build.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  int ran = 0;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    std::fprintf(stderr, "Running: %s\n", argv[i]);
    // A target may take the address of the first byte even of an empty input.
    static const uint8_t kNone = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &kNone : bytes.data(), bytes.size());
    ++ran;
  }
  std::fprintf(stderr, "Executed %d inputs\n", ran);
  return 0;
}
