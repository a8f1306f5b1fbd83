// The block readers' field reads over blocks whose framing always holds together: the input
// is a list of blocks (type, size, data), written into a file with a header and imported
// through the real plug-in. Whole-file fuzzing spends most of its inputs on broken sizes;
// here every input reaches the reader of each block it names.
//
// Input: byte 0, the header's profile bits (0x4 no compression, 0x8 units); then records of
// one byte (the block type, an index into kTypes), a 16-bit little-endian data size and the
// data (cut at the end of the input).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/fixture/u3dwriter.h"

namespace {

scenovar::Host* g_host = nullptr;

const uint32_t kTypes[] = {
    0xFFFFFF12, 0xFFFFFF13, 0xFFFFFF14, 0xFFFFFF15, 0xFFFFFF16, 0xFFFFFF21, 0xFFFFFF22, 0xFFFFFF23,
    0xFFFFFF24, 0xFFFFFF31, 0xFFFFFF36, 0xFFFFFF37, 0xFFFFFF3B, 0xFFFFFF3C, 0xFFFFFF3E, 0xFFFFFF3F,
    0xFFFFFF41, 0xFFFFFF42, 0xFFFFFF43, 0xFFFFFF44, 0xFFFFFF45, 0xFFFFFF46, 0xFFFFFF51, 0xFFFFFF52,
    0xFFFFFF53, 0xFFFFFF54, 0xFFFFFF55, 0xFFFFFF56, 0xFFFFFF5C, 0x00000000, 0x12345678};
constexpr size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];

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
  u3dfix::Header header;
  header.profile = data[0] & 0xC;
  u3dfix::File file{header};
  size_t at = 1;
  while (at + 3 <= size) {
    const uint32_t type = kTypes[data[at] % kTypeCount];
    size_t n = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
    at += 3;
    if (n > size - at) n = size - at;
    file.Add(type, u3dfix::Fields().Raw(data + at, n));
    at += n;
  }
  const scenovar::ImportResult result = g_host->Import(file.Build(), "fields.u3d");
  if (result.answer != 0 && result.answer != 1) std::abort();
  if (result.answer == 0 && result.log->messages.empty()) std::abort();
  return 0;
}
