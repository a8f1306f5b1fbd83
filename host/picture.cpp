/*
 * Decodes PNG and JPEG bytes into rows of 8-bit RGB or RGBA and keeps them in a picture object.
 * Load drops the old picture, reads the rest of the stream into memory, picks the decoder by file
 * type and hands the result to Assign. Both decoders learn the declared size first and put it
 * through CheckSize before they allocate pixels, and they fill the caller's picture only on
 * success. libpng's simplified reader reports errors by return value, libjpeg by a jump out of its
 * own frames.
 */
#include "host/picture.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <png.h>

#include "host/guard.h"
#include "runtime/stream.h"

namespace scenovar {

namespace {

// A picture of width x height pixels of `channels` bytes decoded from a file of fileBytes:
// within the pixel limit, and within what a file of that size can justify.
bool CheckSize(uint64_t width, uint64_t height, unsigned channels, size_t fileBytes, uint64_t maxPixels,
               std::string* error) {
  if (width == 0 || height == 0) {
    *error = "empty picture";
    return false;
  }
  // Each side is compared alone first, so that the product is formed only from two values within
  // maxPixels. With the default limit 16384 x 16384 (268435456 pixels) just passes.
  if (width > maxPixels || height > maxPixels || width * height > maxPixels) {
    *error = "picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is beyond the host's limit";
    return false;
  }
  // width * height <= maxPixels <= 2^32 here: the products cannot overflow.
  if (width * height * channels > kPictureFreeBytes + uint64_t(fileBytes) * kPictureBytesPerFileByte) {
    *error = "picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels from " +
             std::to_string(fileBytes) + " bytes is beyond the host's limit";
    return false;
  }
  // For a file of 1000 bytes the allowance is 201326592 + 192000 = 201518592 bytes: 8000 x 8000
  // RGB (192000000) passes, 9000 x 9000 RGB (243000000) does not.
  return true;
}

// pub has to stay the first member: libjpeg knows only the address of pub, and JpegErrorExit casts
// it back to the whole struct.
struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return. The message is formatted before the jump,
// while the decoder's state is still there to format it from.
void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Drops warnings and traces, so damaged data that libjpeg only warns about still decodes and
// counts as a success.
void JpegQuiet(j_common_ptr, int) {}

}  // namespace

bool DecodePNG(const uint8_t* data, size_t size, DecodedPicture* out, std::string* error, uint64_t maxPixels) {
  png_image image;
  // libpng wants the structure zeroed apart from its version; the guard below also relies on this
  // when reading never got started.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // The decoder's state goes on every way out, an allocation that throws included.
  struct Freed {
    png_image* image;
    ~Freed() { png_image_free(image); }
  } freed{&image};
  if (png_image_begin_read_from_memory(&image, data, size) == 0) {
    *error = std::string("PNG: ") + image.message;
    return false;
  }
  bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  if (!CheckSize(image.width, image.height, alpha ? 4 : 3, size, maxPixels, error)) return false;
  // Setting the format before the final read makes libpng convert: palette, grey and 16-bit
  // pictures all arrive as 8-bit RGB, or RGBA when the file has transparency.
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  DecodedPicture d;
  d.width = static_cast<int>(image.width);
  d.height = static_cast<int>(image.height);
  d.channels = alpha ? 4 : 3;
  // PNG_IMAGE_SIZE depends on the format chosen above; 100 x 50 RGBA gives 20000 bytes.
  d.pixels.resize(PNG_IMAGE_SIZE(image));
  // No background colour is needed, since alpha is kept wherever the file has it. A row stride of
  // 0 means rows without padding, top row first.
  if (png_image_finish_read(&image, nullptr, d.pixels.data(), 0, nullptr) == 0) {
    *error = std::string("PNG: ") + image.message;
    return false;
  }
  *out = std::move(d);
  return true;
}

namespace {

// The decode proper. No exception may cross libjpeg's frames and a decoding error jumps back
// to the setjmp here, so everything this frame changes after it lives outside it (in *out),
// and an exception of ours (a failed allocation) first frees the decoder, then goes on.
bool DecodeJPEGInto(const uint8_t* data, size_t size, DecodedPicture* out, std::string* error, uint64_t maxPixels) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  // The error handlers go in before the decoder is created, because creating it can already fail
  // through error_exit.
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegErrorExit;
  err.pub.emit_message = JpegQuiet;
  err.message[0] = 0;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    *error = std::string("JPEG: ") + err.message;
    return false;
  }
  auto ours = [&cinfo](auto&& step) {
    try {
      return step();
    } catch (...) {
      jpeg_destroy_decompress(&cinfo);
      throw;
    }
  };
  jpeg_create_decompress(&cinfo);
  // libjpeg reads straight from data without copying it, so the bytes must outlive the decoder.
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  if (!ours([&] { return CheckSize(cinfo.image_width, cinfo.image_height, 3, size, maxPixels, error); })) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Takes effect only between reading the header and starting the decoder. Grey files become three
  // channels too; a colour space libjpeg cannot convert to RGB ends in JpegErrorExit.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const size_t row = static_cast<size_t>(cinfo.output_width) * 3;
  // Scaling is off: the output is the checked size.
  ours([&] { out->pixels.resize(row * cinfo.output_height); });
  // jpeg_read_scanlines advances output_scanline itself, which both ends the loop and moves the
  // row pointer.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW r = out->pixels.data() + row * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_decompress(&cinfo);
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->channels = 3;
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

// The picture d lives in this frame, outside the one that calls setjmp, so a jump cannot harm it;
// on failure it is dropped and *out stays as it was.
bool DecodeJPEG(const uint8_t* data, size_t size, DecodedPicture* out, std::string* error, uint64_t maxPixels) {
  if (size == 0) {
    *error = "JPEG: no data";
    return false;
  }
  DecodedPicture d;
  if (!DecodeJPEGInto(data, size, &d, error, maxPixels)) return false;
  *out = std::move(d);
  return true;
}

int HostPicture::Load(zq_STREAM* stream, const zq_GUID* fileType, zq_CONTEXT*) {
  // Clearing comes first, so a failed load leaves an empty picture, not the previous one.
  Clear();
  if (stream == nullptr || fileType == nullptr) {
    m_log->Unknown("zq_picture.Load(null argument)");
    return 0;
  }
  bool png = fileType->Compare(IID_FT_PNG);
  bool jpeg = fileType->Compare(IID_FT_JPG);
  if (!png && !jpeg) {
    m_log->Unknown("zq_picture.Load(unknown file type)");
    return 0;
  }
  return HostCall(m_log, "zq_picture", "Load", 0, [&] {
    int64_t left = stream->GetSize() - stream->GetPos();
    // Reading starts at the stream's current position. The upper bound is there because Read takes
    // its count as an int.
    if (left <= 0 || left > 0x7FFFFFFF) {
      m_log->Note("picture not loaded: %lld bytes to read", static_cast<long long>(left));
      return 0;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(left));
    int got = stream->Read(bytes.data(), static_cast<int>(left));
    if (got <= 0) {
      m_log->Note("picture not loaded: the stream gave no bytes");
      return 0;
    }
    // A short read is not an error by itself: the decoder gets the bytes that came, and CheckSize
    // counts only those.
    bytes.resize(static_cast<size_t>(got));
    DecodedPicture d;
    std::string error;
    bool ok = png ? DecodePNG(bytes.data(), bytes.size(), &d, &error) : DecodeJPEG(bytes.data(), bytes.size(), &d, &error);
    if (!ok) {
      m_log->Note("picture not loaded: %s", error.c_str());
      return 0;
    }
    Assign(std::move(d));
    m_fileType = png ? "png" : "jpeg";
    return 1;
  });
}

// Takes over the pixels and derives the picture's fields from them: 100 x 50 RGBA gives 400 bytes
// per row, 32 bits per pixel and an image size of 20000. m_pixels points into m_data, so it is set
// after the move. The file type is left to Load.
void HostPicture::Assign(DecodedPicture&& d) {
  m_data = std::move(d.pixels);
  m_pixels = m_data.empty() ? nullptr : m_data.data();
  m_width = d.width;
  m_height = d.height;
  m_bytesPerRow = d.width * d.channels;
  m_header.m_width = d.width;
  m_header.m_height = d.height;
  m_header.m_bitCount = static_cast<uint16_t>(d.channels * 8);
  m_header.m_imageSize = static_cast<uint32_t>(m_data.size());
}

void HostPicture::Clear() {
  m_data.clear();
  m_data.shrink_to_fit();
  m_pixels = nullptr;
  m_width = m_height = m_bytesPerRow = 0;
  m_header = zq_BITMAPHEADER{};
  m_fileType.clear();
}

// The pointer leads into the picture's own buffer and holds until the next Load, Assign or Clear.
// Widening y first keeps the offset from overflowing an int.
uint8_t* HostPicture::GetRow(int y) {
  if (m_pixels == nullptr || y < 0 || y >= m_height) {
    m_log->Note("zq_picture.GetRow(%d) outside the picture", y);
    return nullptr;
  }
  return m_pixels + static_cast<size_t>(y) * m_bytesPerRow;
}

// Leaves the stream's position alone; the call is merely counted for InfoReads.
int HostPicture::ReadInfo(zq_STREAM* stream) {
  if (stream == nullptr) return 0;
  ++m_infoReads;
  return 1;
}

}  // namespace scenovar
