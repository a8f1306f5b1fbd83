// Texture declarations and continuations: the texture records' images, decoded by the host
// into pictures, and the copy of one map channel's parameters to another.
#include <memory>
#include <climits>
#include <cstring>
#include <vector>

#include "import/host/api.h"
#include "import/host/scene.h"
#include "import/plugin/plugin.h"
#include "import/reader/reader.h"
#include "runtime/stream.h"

namespace {

enum : uint8_t {
  kJpeg24 = 1,
  kPng = 2,
  kJpeg8 = 3,
};

bool Loaded(const zq_PICTURE* p) {
  return p->m_pixels != nullptr && p->m_width > 0 && p->m_height > 0 && p->m_bytesPerRow > 0;
}

// The whole of n bytes into the stream, in pieces that its int sizes can carry.
// Gives up the reference it holds on every way out, exceptions included.
struct ReleaseRef {
  void operator()(zq_interface* p) const { p->Release(); }
};

bool WriteAll(zq_STREAM* stream, const uint8_t* p, uint64_t n) {
  while (n > 0) {
    const int piece = n > uint64_t(INT_MAX) ? INT_MAX : static_cast<int>(n);
    if (stream->Write(p, piece) != piece) return false;
    p += piece;
    n -= static_cast<uint64_t>(piece);
  }
  return true;
}

}  // namespace

void FlipPicture(zq_PICTURE* picture) {
  if (!picture || picture->m_height <= 1 || picture->m_bytesPerRow <= 0) return;
  const int h = picture->m_height;
  const size_t b = static_cast<size_t>(picture->m_bytesPerRow);
  std::vector<uint8_t> row(b);
  for (int y = 0; y < h / 2; ++y) {
    uint8_t* top = picture->GetRow(y);
    uint8_t* bottom = picture->GetRow(h - 1 - y);
    if (!top || !bottom) continue;
    std::memcpy(row.data(), top, b);
    std::memcpy(top, bottom, b);
    std::memcpy(bottom, row.data(), b);
  }
}

void CopyU3DMapParameters(zq_MATERIAL* material, unsigned long from, unsigned long to) {
  if (!material) return;
  const int f = static_cast<int>(from), t = static_cast<int>(to);
  material->SetMapPercentage(t, material->GetMapPercentage(f));
  material->SetMapFlags(t, material->GetMapFlags(f));
  material->SetMapXOffset(t, material->GetMapXOffset(f));
  material->SetMapYOffset(t, material->GetMapYOffset(f));
  material->SetMapXTile(t, material->GetMapXTile(f));
  material->SetMapYTile(t, material->GetMapYTile(f));
}

int TQOVAReader::Read_ResourceTextureU3D(EQOVARReport* report) {
  std::unique_ptr<sString> name(GetString());
  if (name->IsEmpty()) return FailBlock(report, kErrNamedBlock);
  sTextureInfo* texture = TextureRecord(*name);
  name.reset();

  GetU32(true);  // height
  GetU32(true);  // width
  GetU8();       // image type
  // Every image holds at least its compression, channels and attributes.
  const uint32_t images = BoundedCount(GetU32(true), 4, L"continuation images");
  if (texture) texture->SetContinuationImageCount(images);
  for (uint32_t i = 0; i < images; ++i) {
    const uint8_t compression = GetU8();
    if (texture) texture->compressionTypes[i] = compression;
    GetU8();  // channels
    const uint16_t attributes = GetU16();
    if (attributes == 0) {
      GetU32(true);  // byte count of the image's continuation data
    } else if (attributes == 1) {
      // Every URL holds at least its byte count.
      const uint32_t urls = BoundedCount(GetU32(true), 2, L"image URLs");
      for (uint32_t u = 0; u < urls; ++u) {
        std::unique_ptr<sString> url(GetString());
        if (texture && !texture->fileName && !url->IsEmpty()) texture->fileName = url.release();
      }
    }
  }
  return kQOVAR_OK;
}

void TQOVAReader::Read_ResourceTextureContinuationU3D() {
  const std::unique_ptr<sString> name(GetString());
  sTextureInfo* texture = name->IsEmpty() ? nullptr : FindTexture(name->getw());
  // A texture that no shader uses is not decoded.
  if (!texture || !texture->users || texture->users->Count() == 0) return;

  const uint32_t index = GetU32(true);
  const uint8_t compression = texture->GetCompressionType(index);
  if (compression == 0 || compression > kJpeg8) {
    if (m_context) m_context->Message(nullptr, zqStr(kTextTextureCompression), static_cast<unsigned>(compression));
    return;
  }
  if (!api) return;
  // The stream goes however the picture's calls end.
  const std::unique_ptr<zq_STREAM, ReleaseRef> owned(api->CreateStream(nullptr, 0, 0x303));
  zq_STREAM* stream = owned.get();
  if (!stream) return;
  // The image is the rest of the block's data; nothing of it once the cursor has passed the end.
  const std::span<const uint8_t> image = DataLeft();
  if (!image.empty() && !WriteAll(stream, image.data(), image.size())) return;
  stream->Seek(0, ZQ_SEEK_SET);

  zq_PICTURE*& target = index == 1 ? texture->secondPicture : texture->colourPicture;
  if (!target) target = api->CreatePicture();
  if (target) {
    target->Load(stream, compression == kPng ? &IID_FT_PNG : &IID_FT_JPG, m_context);
    if (Loaded(target)) {
      if (m_readOptions) m_readOptions->Set(kOptionJpegTexture, compression == kPng ? 0 : 1);
      FlipPicture(target);
      if (compression != kPng) target->ReadInfo(stream);
    } else {
      target->Release();
      target = nullptr;
    }
  }
}
