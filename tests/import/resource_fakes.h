// Host stand-ins for the appearance readers: a scene that makes materials and lights, materials
// that keep every colour and map parameter set on them, pictures that really decode PNG and
// JPEG (with libpng and libjpeg) so that the row flip can be seen, and memory streams.
#pragma once

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "import/reader/records.h"
#include "tests/import/reader_fakes.h"

namespace restest {

using readertest::Fake;
using readertest::FakeNode;

// SetParam sorts each value into one of several stores: the four colours, the per-channel maps, or
// the plain floats. GetParam answers only colours and numeric map fields; files, pictures and
// plain floats are read from the public members.
class ResMaterial final : public Fake<zq_MATERIAL, ZQ_T_MATERIAL> {
 public:
  // A picture or file entry is enough to make a channel used, even a null picture, since only the
  // key is looked up. Flags and numbers alone do not.
  int IsChannelUsed(int channel) override { return used.count(channel) || pictures.count(channel) || files.count(channel); }
  int SetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind) override {
    switch (id) {
      // Colours are matched by id alone, without a look at kind, so value must carry the address
      // of a POINT3D.
      case ZQ_P_AMBIENT: ambient = *reinterpret_cast<POINT3D*>(value); return 1;
      case ZQ_P_DIFFUSE: diffuse = *reinterpret_cast<POINT3D*>(value); return 1;
      case ZQ_P_SPECULAR: specular = *reinterpret_cast<POINT3D*>(value); return 1;
      case ZQ_P_EMISSION: emission = *reinterpret_cast<POINT3D*>(value); return 1;
      default: break;
    }
    if (id >= ZQ_P_MAP) {
      // A map id packs the channel above the low eight bits and the field within them: ZQ_P_MAP +
      // 0x203 is channel 2, field 3.
      const int channel = (id - ZQ_P_MAP) >> 8, field = (id - ZQ_P_MAP) & 0xFF;
      if (field == ZQ_MAP_FILE && kind == ZQ_VT_TEXTW) files[channel] = reinterpret_cast<const wchar_t*>(value);
      else if (field == ZQ_MAP_PICTURE) pictures[channel] = reinterpret_cast<zq_PICTURE*>(value);
      else if (field == ZQ_MAP_FLAGS) map[channel][field] = static_cast<float>(value);
      else if (kind == ZQ_VT_FLOAT) map[channel][field] = *reinterpret_cast<float*>(value);
      // Also reached when no branch kept the value, so 1 does not prove that something was stored.
      return 1;
    }
    if (kind == ZQ_VT_FLOAT) floats[id] = *reinterpret_cast<float*>(value);
    return 1;
  }
  int GetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind) override {
    POINT3D* c = reinterpret_cast<POINT3D*>(value);
    switch (id) {
      case ZQ_P_AMBIENT: *c = ambient; return 1;
      case ZQ_P_DIFFUSE: *c = diffuse; return 1;
      case ZQ_P_SPECULAR: *c = specular; return 1;
      case ZQ_P_EMISSION: *c = emission; return 1;
      default: break;
    }
    if (id >= ZQ_P_MAP) {
      const int channel = (id - ZQ_P_MAP) >> 8, field = (id - ZQ_P_MAP) & 0xFF;
      const float v = Map(channel, field);
      // Flags come back as the return value itself and value stays untouched, so a 0 here means no
      // flags rather than failure.
      if (field == ZQ_MAP_FLAGS) return static_cast<int>(v);
      if (kind == ZQ_VT_FLOAT && value) *reinterpret_cast<float*>(value) = v;
      return 1;
    }
    return 0;
  }
  // Uses find rather than the index operator, so asking for an unset field adds no entry; it reads
  // as 0, just like a field set to 0.
  float Map(int channel, int field) const {
    auto c = map.find(channel);
    if (c == map.end()) return 0.0f;
    auto f = c->second.find(field);
    return f == c->second.end() ? 0.0f : f->second;
  }

  POINT3D ambient{0, 0, 0}, diffuse{0, 0, 0}, specular{0, 0, 0}, emission{0, 0, 0};
  std::map<int, float> floats;                // alpha, specular level, glossiness
  std::map<int, std::map<int, float>> map;    // channel -> field -> value (flags as numbers)
  std::map<int, std::wstring> files;
  std::map<int, zq_PICTURE*> pictures;        // not references
  std::set<int> used;

 protected:
  ~ResMaterial() override = default;
};

class ResLight final : public Fake<zq_LIGHT, ZQ_T_LIGHT> {
 public:
  // The flag belongs to the scene that makes the light and must outlive every SetNameRaw call.
  explicit ResLight(bool* namedNull) : m_namedNull(namedNull) {}
  int SetNameRaw(const wchar_t* n) override {
    // Noted before the name is stored, because a null name and an empty one look the same in
    // m_name afterwards.
    if (!n) *m_namedNull = true;
    m_name = n ? n : L"";
    return 1;
  }
  int GetName(wchar_t*, int) override { return 0; }
  zq_OBJECT* Copy(int) override { return nullptr; }
  int AttachBone(zq_OBJECT*) override { return 0; }

 protected:
  ~ResLight() override = default;

 private:
  bool* m_namedNull;
};

using ResMesh = readertest::StubMesh;

// Decodes what the stream holds from its position; rows top first, as the host's loader does.
class ResPicture final : public zq_PICTURE {
 public:
  void DeleteThis() override { delete this; }
  const char* GetInterfaceName() override { return "zq_picture"; }
  int Load(zq_STREAM* stream, const zq_GUID* type, zq_CONTEXT*) override {
    ++loads;
    std::vector<uint8_t> bytes;
    uint8_t buf[4096];
    int n;
    while ((n = stream->Read(buf, sizeof buf)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    // The old state goes before decoding, so after a failed load the size is 0 and GetRow answers
    // null for each row.
    pixels.clear();
    m_pixels = nullptr;
    m_width = m_height = m_bytesPerRow = 0;
    // Every type other than PNG is taken to be JPEG.
    const bool ok = std::memcmp(type, &IID_FT_PNG, sizeof(zq_GUID)) == 0 ? DecodePNG(bytes) : DecodeJPEG(bytes);
    if (!ok) return 0;
    fileType = std::memcmp(type, &IID_FT_PNG, sizeof(zq_GUID)) == 0 ? "png" : "jpeg";
    // Points into the vector, so pixels must not be resized while m_pixels is in use.
    m_pixels = pixels.data();
    // Bits per pixel follow from the row size: 10 pixels in 30 bytes give 24, in 40 bytes 32.
    m_header.m_bitCount = static_cast<uint16_t>(m_bytesPerRow / m_width * 8);
    return 1;
  }
  uint8_t* GetRow(int y) override {
    return y >= 0 && y < m_height ? m_pixels + size_t(y) * m_bytesPerRow : nullptr;
  }
  // Reads nothing from the stream; the running count doubles as a nonzero answer.
  int ReadInfo(zq_STREAM*) override { return ++infoReads; }

  std::vector<uint8_t> pixels;
  std::string fileType;
  int loads = 0;
  int infoReads = 0;

 protected:
  ~ResPicture() override = default;

 private:
  bool DecodePNG(const std::vector<uint8_t>& bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (bytes.empty() || !png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
    // Must be set between begin and finish: libpng converts palette, grey and 16-bit images to
    // this format, and the buffer size below depends on it.
    image.format = (image.format & PNG_FORMAT_FLAG_ALPHA) ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return false;
    m_width = static_cast<int32_t>(image.width);
    m_height = static_cast<int32_t>(image.height);
    // The macro counts components, which equals bytes here because both chosen formats use one
    // byte per component.
    m_bytesPerRow = static_cast<int32_t>(PNG_IMAGE_ROW_STRIDE(image));
    return true;
  }
  struct JpegError {
    // Must stay the first member: JpegFail turns the pointer to mgr that libjpeg holds back into a
    // JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
  };
  // libjpeg's own error_exit ends the process, and a replacement must not return, hence the jump
  // back into DecodeJPEG.
  static void JpegFail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
  bool DecodeJPEG(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return false;
    jpeg_decompress_struct d;
    JpegError err;
    d.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    jpeg_create_decompress(&d);
    // Answers 0 when first passed and 1 when JpegFail jumps back. The jump runs no destructors, so
    // locals declared below should stay plain values.
    if (setjmp(err.jump)) {
      jpeg_destroy_decompress(&d);
      return false;
    }
    jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d, TRUE);
    // jpeg_read_header fills in a default colour space, so this must follow it and precede
    // jpeg_start_decompress, which also fixes the output size used below.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    const size_t stride = size_t(d.output_width) * 3;
    pixels.assign(stride * d.output_height, 0);
    while (d.output_scanline < d.output_height) {
      // jpeg_read_scanlines advances output_scanline, which both moves this row pointer on and
      // ends the loop.
      JSAMPROW row = &pixels[stride * d.output_scanline];
      jpeg_read_scanlines(&d, &row, 1);
    }
    m_width = static_cast<int32_t>(d.output_width);
    m_height = static_cast<int32_t>(d.output_height);
    m_bytesPerRow = static_cast<int32_t>(stride);
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
  }
};

class ResApi final : public readertest::FakeApi {
 public:
  ResApi()
      : FakeApi({{109, L"layer without texture %d %d"},
                 {110, L"compression %u"},
                 {123, L"overrun %s %u %u %08X"},
                 {124, L"sub-block"},
                 {125, L"block"},
                 {126, L"string overrun %s %u %u %08X"}}) {}
  zq_PICTURE* CreatePicture() override { return new ResPicture(); }
  zq_STREAM* CreateStream(void* p, int r, unsigned flags) override {
    // Counts each request, including those refused below for other arguments.
    ++streams;
    return p == nullptr && r == 0 && flags == 0x303 ? new ZQ_MEMSTREAM(true) : nullptr;
  }
  int streams = 0;
};

class ResScene final : public readertest::StubScene {
 public:
  ~ResScene() override {
    for (int i = 0; i < m_nodes->Count(); ++i) static_cast<zq_NODE*>(m_nodes->At(i))->Release();
    for (int i = 0; i < m_materials->Count(); ++i) static_cast<zq_MATERIAL*>(m_materials->At(i))->Release();
  }
  int SetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE) override {
    // Appended rather than overwritten, so a repeated setting shows up as a second entry.
    if (id == ZQ_P_SCENEAMBIENT) ambient.push_back(*reinterpret_cast<POINT3D*>(value));
    return 1;
  }
  zq_OBJECT* NewObject(const char* cls) override {
    if (std::strcmp(cls, "zq_light") != 0) return nullptr;
    auto* light = new ResLight(&lightNamedNull);
    // Lets a test choose the type a light has before the reader touches it.
    light->m_lightType = initialLightType;
    return light;
  }
  zq_MATERIAL* NewMaterial(int) override {
    auto* m = new ResMaterial();
    m->m_colorScale = 0.0f;  // the reader must set it
    m_materials->Insert(m);
    return m;
  }

  // The scene's materials of that name, in the order made.
  std::vector<ResMaterial*> Materials(const wchar_t* name) {
    // The cast below is unchecked and relies on the scene's materials having come from
    // NewMaterial.
    std::vector<ResMaterial*> out;
    for (int i = 0; i < GetMaterialCount(); ++i)
      if (GetMaterial(i)->m_name == name) out.push_back(static_cast<ResMaterial*>(GetMaterial(i)));
    return out;
  }
  FakeNode* AddNode(const wchar_t* name, const char* resource) {
    auto* n = new FakeNode(name);
    // A node made without a resource name keeps no record. The string made here is freed by
    // ~Harness, not by the scene.
    if (resource) n->m_resource = new sString(resource);
    m_nodes->Insert(n);
    return n;
  }

  std::vector<POINT3D> ambient;
  uint32_t initialLightType = ZQ_LIGHT_POINT;
  bool lightNamedNull = false;
};

// One import's surroundings over a fixture file.
struct Harness : readertest::HarnessOf<ResApi, ResScene> {
  using HarnessOf::HarnessOf;
  // The body runs before the members are destroyed, so the scene's nodes and the reader can still
  // be reached.
  ~Harness() {
    // Nodes' resource records are the reader's to free in assembly; here nobody assembles.
    for (int i = 0; i < scene.GetNodeCount(); ++i) {
      delete static_cast<sString*>(scene.GetNode(i)->m_resource);
      // Cleared so that nothing reached later sees the freed string.
      scene.GetNode(i)->m_resource = nullptr;
    }
    // Without scene assembly the resources are still the reader's.
    if (reader && reader->m_resources)
      for (int i = 0; i < reader->m_resources->Count(); ++i) static_cast<zq_OBJECT*>(reader->m_resources->At(i))->Release();
  }
  // The blocks after the file header, each dispatched as the block loop does, without the
  // passes after it; answers the first failing status.
  int ReadBlocks(unsigned version = 256) {
    TQOVAReader& r = Reader();
    options.Set(100, version);
    // Bounds the loop below; with no bytes it does not run and the answer is 0.
    r.m_fileSize = bytes.size();
    while (r.m_position < r.m_fileSize) {
      int status = r.ReadChunkHeader(&report);
      if (status) return status;
      status = r.m_blockType == u3dfix::kFileHeader ? r.SkipChunkData(&report) : r.ProcessChunk(&report);
      if (status) return status;
      // Reached only when the block succeeded; a failing status returns earlier with the block
      // still in the reader.
      r.DeleteChunk();
    }
    return 0;
  }
  unsigned ReadOption(unsigned id) {
    ZQRESULT s = 0;
    return options.Get(id, &s);
  }
  // The resources the reader made, in order.
  template <typename T>
  std::vector<T*> Resources() {
    // The pointers are borrowed, since ~Harness releases the resources. The cast is unchecked, so
    // each resource must really be a T; with no collection the list is empty.
    std::vector<T*> out;
    zq_COLLECTION* c = Reader().m_resources;
    for (int i = 0; c && i < c->Count(); ++i) out.push_back(static_cast<T*>(c->At(i)));
    return out;
  }
};

}  // namespace restest
