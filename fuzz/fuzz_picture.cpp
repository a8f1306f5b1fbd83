// The stand-in host's picture decoding over arbitrary bytes: every input goes to both the PNG
// and the JPEG decoder (each refuses the other's signature at once). A decoded picture has the
// size it claims; a refused one says why.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/picture.h"

namespace {

void Decode(bool png, const uint8_t* data, size_t size) {
  scenovar::DecodedPicture picture;
  std::string error;
  const bool ok = png ? scenovar::DecodePNG(data, size, &picture, &error)
                      : scenovar::DecodeJPEG(data, size, &picture, &error);
  if (!ok) {
    if (error.empty()) std::abort();
    return;
  }
  if (picture.width <= 0 || picture.height <= 0 || (picture.channels != 3 && picture.channels != 4)) std::abort();
  const uint64_t bytes = uint64_t(picture.width) * uint64_t(picture.height) * uint64_t(picture.channels);
  if (picture.pixels.size() != bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Decode(true, data, size);
  Decode(false, data, size);
  return 0;
}
