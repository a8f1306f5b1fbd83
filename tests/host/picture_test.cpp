// Host pictures: PNG and JPEG files made here with libpng and libjpeg decode into rows; bad
// or oversized pictures are failed loads that leave the picture empty.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "host/picture.h"
#include "runtime/memstream.h"

namespace scenovar {
namespace {

// Encodes packed 8-bit rows, top row first, with libpng's simplified API. pixels must hold w * h *
// 3 bytes, or w * h * 4 with alpha, because the row stride passed below is 0, meaning no padding
// between rows.
std::vector<uint8_t> MakePNG(int w, int h, bool alpha, const std::vector<uint8_t>& pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed. The second call fills the buffer and
  // sets size to the bytes really written, hence the final resize.
  EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr), 0);
  std::vector<uint8_t> out(size);
  EXPECT_NE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr), 0);
  out.resize(size);
  return out;
}

// Encodes a picture of one solid colour, so that lossy compression still gives back values close
// to r, g and b at every pixel.
std::vector<uint8_t> MakeJPEG(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // Starting from a null pointer and size 0 makes libjpeg allocate the buffer itself, and the
  // caller must free it.
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. They also reset the quantization
  // tables, so the quality has to follow them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (int x = 0; x < w; ++x) {
    row[3 * x] = r;
    row[3 * x + 1] = g;
    row[3 * x + 2] = b;
  }
  // jpeg_write_scanlines advances next_scanline, which ends the loop; the same row is sent each
  // time.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  // mem and size are final only after jpeg_finish_compress, and the bytes are copied out before
  // the buffer is freed.
  std::vector<uint8_t> out(mem, mem + size);
  jpeg_destroy_compress(&cinfo);
  std::free(mem);
  return out;
}

// Appends one PNG chunk: big-endian data length, four type letters, data, then a CRC-32. The
// length counts the data alone, so an empty IEND stores 0 although its CRC covers the four type
// bytes.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  auto be32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
  };
  be32(static_cast<uint32_t>(data.size()));
  // Taken after the length is written, because the CRC covers type and data but not the length.
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  be32(static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A well-formed PNG header that declares width x height and carries almost no image data.
std::vector<uint8_t> DeclaredPNG(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Width and height are stored big-endian, so 60000 becomes 00 00 EA 60. The last five bytes
  // declare 8-bit RGB without interlacing.
  std::vector<uint8_t> ihdr = {static_cast<uint8_t>(width >> 24), static_cast<uint8_t>(width >> 16),
                               static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),
                               static_cast<uint8_t>(height >> 24), static_cast<uint8_t>(height >> 16),
                               static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                               8, 2, 0, 0, 0};
  Chunk(out, "IHDR", ihdr);
  Chunk(out, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  Chunk(out, "IEND", {});
  return out;
}

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override { picture = new HostPicture(&log); }
  void TearDown() override { picture->Release(); }

  // Loads through a memory stream as the importer hands the bytes over.
  int Load(std::vector<uint8_t> bytes, const zq_GUID& type) {
    // bytes is a by-value parameter, so its buffer outlives the stream, which is released before
    // the return.
    zq_STREAM* s = new ZQ_MEMSTREAM(bytes.data(), static_cast<int64_t>(bytes.size()));
    int answer = picture->Load(s, &type, nullptr);
    s->Release();
    return answer;
  }

  void ExpectEmpty() {
    EXPECT_EQ(picture->m_pixels, nullptr);
    EXPECT_EQ(picture->m_width, 0);
    EXPECT_EQ(picture->m_height, 0);
    EXPECT_EQ(picture->m_bytesPerRow, 0);
  }

  HostLog log;
  HostPicture* picture = nullptr;
};

TEST_F(PictureTest, PngDecodesIntoRowsTopFirst) {
  // 2 x 3 RGB: row y holds the value 10 * y + x in every channel.
  std::vector<uint8_t> px;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 2; ++x) px.insert(px.end(), 3, static_cast<uint8_t>(10 * y + x));
  }
  ASSERT_EQ(Load(MakePNG(2, 3, false, px), IID_FT_PNG), 1);
  EXPECT_EQ(picture->m_width, 2);
  EXPECT_EQ(picture->m_height, 3);
  // Two pixels of three bytes, with no padding up to a multiple of four.
  EXPECT_EQ(picture->m_bytesPerRow, 6);
  EXPECT_EQ(picture->m_header.m_bitCount, 24);
  ASSERT_NE(picture->GetRow(2), nullptr);
  // Byte 3 of row 2 is the first channel of pixel x = 1, so 10 * 2 + 1 = 21. A bottom-first
  // decoder would give 1 here.
  EXPECT_EQ(picture->GetRow(2)[3], 21);
  EXPECT_EQ(picture->GetRow(0)[0], 0);
  EXPECT_EQ(picture->GetRow(3), nullptr);
  EXPECT_EQ(picture->GetRow(-1), nullptr);
}

TEST_F(PictureTest, PngWithAlphaIs32Bit) {
  std::vector<uint8_t> px = {1, 2, 3, 128};
  ASSERT_EQ(Load(MakePNG(1, 1, true, px), IID_FT_PNG), 1);
  EXPECT_EQ(picture->m_header.m_bitCount, 32);
  EXPECT_EQ(picture->m_bytesPerRow, 4);
  EXPECT_EQ(picture->m_pixels[3], 128);
}

TEST_F(PictureTest, JpegDecodesToRgb) {
  ASSERT_EQ(Load(MakeJPEG(16, 8, 200, 40, 90), IID_FT_JPG), 1);
  EXPECT_EQ(picture->m_width, 16);
  EXPECT_EQ(picture->m_height, 8);
  EXPECT_EQ(picture->m_header.m_bitCount, 24);
  // The last pixel of the last row: 15 * 3 = 45 is the offset of its first channel in a 48-byte
  // row. The tolerance of 4 allows for JPEG loss.
  const uint8_t* p = picture->GetRow(7) + 15 * 3;
  EXPECT_NEAR(p[0], 200, 4);
  EXPECT_NEAR(p[1], 40, 4);
  EXPECT_NEAR(p[2], 90, 4);
  EXPECT_EQ(picture->ReadInfo(nullptr), 0);
}

TEST_F(PictureTest, BadPicturesAreFailedLoads) {
  std::vector<uint8_t> png = MakePNG(1, 1, false, {9, 9, 9});
  std::vector<uint8_t> jpeg = MakeJPEG(8, 8, 1, 2, 3);
  // Twenty bytes end before the frame header, so the decoder never learns a width or height.
  std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + 20);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const zq_GUID* type;
  } cases[] = {
      {"PNG bytes read as JPEG", png, &IID_FT_JPG},
      {"JPEG bytes read as PNG", jpeg, &IID_FT_PNG},
      {"garbage", {1, 2, 3, 4, 5}, &IID_FT_PNG},
      {"a JPEG cut in its header", cut, &IID_FT_JPG},
      {"nothing", {}, &IID_FT_PNG},
  };
  for (Case& c : cases) {
    // A loaded picture first, so that a failed load is seen to empty it.
    ASSERT_EQ(Load(png, IID_FT_PNG), 1);
    EXPECT_EQ(Load(c.bytes, *c.type), 0) << c.what;
    ExpectEmpty();
  }
  // The log gathers over the whole loop: each failed load adds one note, and the good loads in
  // between add none.
  EXPECT_EQ(log.notes.size(), std::size(cases));
  EXPECT_TRUE(log.unknown.empty());
}

TEST_F(PictureTest, HugeDeclaredSizesAreRefusedBeforeDecoding) {
  // 60000 x 60000 is 3.6 gigapixels, past the host's limit.
  EXPECT_EQ(Load(DeclaredPNG(60000, 60000), IID_FT_PNG), 0);
  ExpectEmpty();
  ASSERT_EQ(log.notes.size(), 1u);
  // The text matters because this file would also fail for its lack of image data; only the note
  // shows that the size was the reason.
  EXPECT_NE(log.notes[0].find("beyond the host's limit"), std::string::npos) << log.notes[0];

  // The same for a JPEG whose frame header is made to declare 60000 x 60000.
  std::vector<uint8_t> jpeg = MakeJPEG(8, 8, 1, 2, 3);
  size_t sof = 0;
  // Looks for the baseline frame marker FF C0. The bound i + 9 < size keeps the writes up to sof +
  // 8 inside the file.
  for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  }
  // Zero can stand for "not found" because a JPEG begins with FF D8, so the marker is never at
  // index 0.
  ASSERT_NE(sof, 0u);
  // Two marker bytes, two length bytes and one precision byte come before the height, which puts
  // it at offset 5 and the width at offset 7.
  jpeg[sof + 5] = 0xEA;  // height 0xEA60 = 60000
  jpeg[sof + 6] = 0x60;
  jpeg[sof + 7] = 0xEA;  // width
  jpeg[sof + 8] = 0x60;
  EXPECT_EQ(Load(jpeg, IID_FT_JPG), 0);
  ExpectEmpty();
  // The PNG's note is already in the log, so the JPEG's is the last one.
  EXPECT_NE(log.notes.back().find("beyond the host's limit"), std::string::npos) << log.notes.back();
}

TEST_F(PictureTest, TheLimitIsThePixelCount) {
  DecodedPicture d;
  std::string error;
  std::vector<uint8_t> px(4 * 4 * 3, 7);
  std::vector<uint8_t> png = MakePNG(4, 4, false, px);
  // The last argument is the largest pixel count accepted. 4 x 4 = 16 passes at 16 and fails at
  // 15, so the limit is inclusive and counts pixels, not the 48 bytes they fill.
  EXPECT_TRUE(DecodePNG(png.data(), png.size(), &d, &error, 16)) << error;
  EXPECT_FALSE(DecodePNG(png.data(), png.size(), &d, &error, 15));
  std::vector<uint8_t> jpeg = MakeJPEG(4, 4, 1, 2, 3);
  EXPECT_TRUE(DecodeJPEG(jpeg.data(), jpeg.size(), &d, &error, 16)) << error;
  EXPECT_FALSE(DecodeJPEG(jpeg.data(), jpeg.size(), &d, &error, 15));
}

TEST_F(PictureTest, UnknownFileTypesAreLogged) {
  // The bytes loaded below are a valid PNG, so only the type id can make the load fail.
  static const zq_GUID other = {7, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7}};
  EXPECT_EQ(Load(MakePNG(1, 1, false, {1, 1, 1}), other), 0);
  EXPECT_EQ(log.unknown.size(), 1u);
}

}  // namespace
}  // namespace scenovar
