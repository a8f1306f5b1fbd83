// The stand-in host's picture: PNG and JPEG files decoded with libpng and libjpeg into 24-bit
// (RGB) or 32-bit (RGBA) rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/log.h"
#include "import/host/material.h"

namespace scenovar {

// The most pixels a picture may have; a larger declared size is a failed load.
inline constexpr uint64_t kMaxPicturePixels = 256ull * 1024 * 1024;
// The decoded bytes a picture may take beyond kPictureFreeBytes, per byte of its file: a few
// hundred bytes of header can claim a picture of gigabytes, and the pixels are allocated
// before any of them is decoded. No photograph or texture compresses anywhere near this.
inline constexpr uint64_t kPictureFreeBytes = 192ull * 1024 * 1024;
inline constexpr uint64_t kPictureBytesPerFileByte = 192;

struct DecodedPicture {
  int width = 0;
  int height = 0;
  int channels = 0;  // 3 or 4
  std::vector<uint8_t> pixels;  // rows top first, width * channels bytes each
};

// False with a reason when the bytes are not a picture of the type the host can decode
// within its limits; std::bad_alloc when the memory for its pixels is not there.
bool DecodePNG(const uint8_t* data, size_t size, DecodedPicture* out, std::string* error,
               uint64_t maxPixels = kMaxPicturePixels);
bool DecodeJPEG(const uint8_t* data, size_t size, DecodedPicture* out, std::string* error,
                uint64_t maxPixels = kMaxPicturePixels);

class HostPicture final : public zq_PICTURE {
 public:
  explicit HostPicture(HostLog* log) : m_log(log) {}

  void DeleteThis() override { delete this; }
  const char* GetInterfaceName() override { return "zq_picture"; }
  int Load(zq_STREAM* stream, const zq_GUID* fileType, zq_CONTEXT* context) override;
  uint8_t* GetRow(int y) override;
  int ReadInfo(zq_STREAM* stream) override;

  // Fills the picture from decoded rows (the loader's last step).
  void Assign(DecodedPicture&& decoded);
  void Clear();
  const std::string& FileType() const { return m_fileType; }
  int InfoReads() const { return m_infoReads; }

 private:
  ~HostPicture() override = default;

  HostLog* m_log;
  std::vector<uint8_t> m_data;
  std::string m_fileType;  // "png", "jpeg" once loaded
  int m_infoReads = 0;
};

}  // namespace scenovar
