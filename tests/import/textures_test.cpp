// Textures: declarations inside modifier chains, continuations decoded into pictures (PNG and
// JPEG made here with libpng and libjpeg), the row flip, bounded counts, short blocks, and a
// whole scene through the stand-in host with both pictures in their material channels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "tests/fixture/resourcewriter.h"
#include "tests/import/resource_fakes.h"

using namespace u3dfix;
using restest::Harness;
using restest::ResMaterial;
using restest::ResPicture;

namespace {

Chain TextureChain(const std::vector<TextureDeclaration>& textures) {
  Chain c;
  c.name = textures.empty() ? "t" : textures[0].name;
  c.chainType = 2;
  for (const TextureDeclaration& t : textures) c.modifiers.push_back(TextureDeclarationBlock(t));
  return c;
}

TextureDeclaration Declared(const std::string& name, std::vector<uint8_t> compressions) {
  TextureDeclaration t;
  t.name = name;
  for (uint8_t c : compressions) {
    TextureImage i;
    i.compression = c;
    t.images.push_back(i);
  }
  return t;
}

// A shader that puts the texture into channel 0 of material "M".
Fields UsingShader(const std::string& texture) {
  LitTextureShader s;
  s.name = "S";
  s.material = "M";
  TextureLayer l;
  l.texture = texture;
  s.layers = {l};
  return ShaderData(s);
}

sTextureInfo* Texture(Harness& h, const char* name) {
  sString n(name);
  return h.Reader().FindTexture(n.getw());
}

ResPicture* Pic(zq_PICTURE* p) { return static_cast<ResPicture*>(p); }

}  // namespace

TEST(TextureDeclaration, FillsTheRecordOnlyInsideAChain) {
  TextureDeclaration t = Declared("tex", {2, 1});
  t.images[1].attributes = 1;
  t.images[1].urls = {"", "first.png", "second.png"};
  TextureImage odd;  // attributes 2: nothing more is read for the image
  odd.compression = 3;
  odd.attributes = 2;
  t.images.insert(t.images.begin(), odd);
  Harness h(File(Header{})
                .Add(kTextureDeclaration, TextureDeclarationBlock(Declared("top", {2})).data)
                .AddChain(TextureChain({t}))
                .Build());
  ASSERT_EQ(h.ReadBlocks(), 0);
  EXPECT_EQ(Texture(h, "top"), nullptr);
  sTextureInfo* r = Texture(h, "tex");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->imageCount, 3u);
  EXPECT_EQ(r->GetCompressionType(0), 3);
  EXPECT_EQ(r->GetCompressionType(1), 2);
  EXPECT_EQ(r->GetCompressionType(2), 1);
  EXPECT_EQ(r->GetCompressionType(3), 238);
  ASSERT_NE(r->fileName, nullptr);
  EXPECT_STREQ(r->fileName->geta(), "first.png");
  EXPECT_EQ(h.context.Count(123), 0);
}

TEST(TextureDeclaration, RedeclaredAndNamelessAndOversizedCounts) {
  // A second declaration of the same texture replaces its images (and must not leak the first
  // declaration's); a declaration without a name fails the chain; huge counts are cut to what
  // the block holds before anything is allocated.
  TextureDeclaration huge = Declared("huge", {});
  huge.imageCount = 0xFFFFFFFF;
  TextureDeclaration urls = Declared("urls", {});
  urls.imageCount = 1;
  Chain c = TextureChain({Declared("tex", {2, 2, 2}), Declared("tex", {1}), huge, urls});
  Fields manyUrls = c.modifiers.back().data;
  manyUrls.U8(2).U8(0).U16(1).U32(0xFFFFFFF0u).Str("a.png");
  c.modifiers.back().data = manyUrls;
  Harness h(File(Header{}).AddChain(c).AddChain(TextureChain({Declared("", {2})})).Build());
  EXPECT_EQ(h.ReadBlocks(), 2);
  EXPECT_EQ(h.report.errorKind, 255);
  ASSERT_FALSE(h.scene.errors.empty());
  EXPECT_EQ(h.scene.errors.front(), 130);

  sTextureInfo* tex = Texture(h, "tex");
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->imageCount, 1u);
  EXPECT_EQ(tex->GetCompressionType(0), 1);
  EXPECT_EQ(h.Reader().m_textures->Count(), 3);
  sTextureInfo* big = Texture(h, "huge");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->imageCount, 0u);
  sTextureInfo* withUrls = Texture(h, "urls");
  ASSERT_NE(withUrls, nullptr);
  ASSERT_NE(withUrls->fileName, nullptr);
  EXPECT_STREQ(withUrls->fileName->geta(), "a.png");
}

TEST(TextureContinuation, ImagesBecomeFlippedPicturesInTheirSlots) {
  const Bytes png = MakePNG(3, 4);
  const Bytes jpeg = MakeJPEG(8, 8);
  Harness h(File(Header{})
                .Add(kLitTextureShader, UsingShader("tex"))
                .AddChain(TextureChain({Declared("tex", {2, 1, 2})}))
                .Add(kTextureContinuation, TextureContinuationData("tex", 0, png))
                .Build());
  ASSERT_EQ(h.ReadBlocks(), 0);
  sTextureInfo* r = Texture(h, "tex");
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->colourPicture, nullptr);
  EXPECT_EQ(r->secondPicture, nullptr);
  ResPicture* p = Pic(r->colourPicture);
  EXPECT_EQ(p->fileType, "png");
  ASSERT_EQ(p->m_height, 4);
  // Turned over: the image's bottom row (green 3 * 40) comes first.
  EXPECT_EQ(p->GetRow(0)[1], 120);
  EXPECT_EQ(p->GetRow(3)[1], 0);
  EXPECT_EQ(p->infoReads, 0);
  EXPECT_EQ(h.ReadOption(107), 0u);
  EXPECT_TRUE(h.options.IsValueSet(107));
}

TEST(TextureContinuation, IndexChoosesThePictureAndTheLastImageSetsOption107) {
  const Bytes png = MakePNG(2, 2, 4);
  const Bytes jpeg = MakeJPEG(8, 8);
  Harness h(File(Header{})
                .Add(kLitTextureShader, UsingShader("tex"))
                .AddChain(TextureChain({Declared("tex", {2, 1, 2, 3})}))
                .Add(kTextureContinuation, TextureContinuationData("tex", 1, jpeg))
                .Add(kTextureContinuation, TextureContinuationData("tex", 2, png))
                .Build());
  ASSERT_EQ(h.ReadBlocks(), 0);
  sTextureInfo* r = Texture(h, "tex");
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->secondPicture, nullptr);
  EXPECT_EQ(Pic(r->secondPicture)->fileType, "jpeg");
  EXPECT_EQ(Pic(r->secondPicture)->infoReads, 1);
  ASSERT_NE(r->colourPicture, nullptr);
  EXPECT_EQ(Pic(r->colourPicture)->fileType, "png");
  EXPECT_EQ(r->colourPicture->m_header.m_bitCount, 32);
  EXPECT_EQ(h.ReadOption(107), 0u);

  // Image 3 also goes to the colour picture, which loads again; a JPEG last sets 107 to 1.
  Harness again(File(Header{})
                    .Add(kLitTextureShader, UsingShader("tex"))
                    .AddChain(TextureChain({Declared("tex", {2, 1, 2, 3})}))
                    .Add(kTextureContinuation, TextureContinuationData("tex", 0, png))
                    .Add(kTextureContinuation, TextureContinuationData("tex", 3, jpeg))
                    .Build());
  ASSERT_EQ(again.ReadBlocks(), 0);
  sTextureInfo* t = Texture(again, "tex");
  ASSERT_NE(t->colourPicture, nullptr);
  EXPECT_EQ(Pic(t->colourPicture)->loads, 2);
  EXPECT_EQ(Pic(t->colourPicture)->fileType, "jpeg");
  EXPECT_EQ(again.ReadOption(107), 1u);
}

TEST(TextureContinuation, RefusedIgnoredAndShortBlocks) {
  const Bytes png = MakePNG(2, 2);
  Harness h(File(Header{})
                .Add(kLitTextureShader, UsingShader("tex"))
                .AddChain(TextureChain({Declared("tex", {2, 4}), Declared("unused", {2})}))
                // compression 4 and an index beyond the declaration: warning 110 each
                .Add(kTextureContinuation, TextureContinuationData("tex", 1, png))
                .Add(kTextureContinuation, TextureContinuationData("tex", 9, png))
                // no shader uses it, or no such texture, or no name: silently ignored
                .Add(kTextureContinuation, TextureContinuationData("unused", 0, png))
                .Add(kTextureContinuation, TextureContinuationData("nowhere", 0, png))
                .Add(kTextureContinuation, TextureContinuationData("", 0, png))
                // the block ends inside the image index (read as 0, a PNG): the image is empty,
                // not of a negative length
                .Add(kTextureContinuation, Fields().Str("tex").U16(1))
                .Build());
  ASSERT_EQ(h.ReadBlocks(), 0);
  ASSERT_EQ(h.context.Count(110), 2);
  std::vector<std::wstring> texts;
  for (const auto& m : h.context.messages)
    if (m.number == 110) texts.push_back(m.text);
  EXPECT_EQ(texts, (std::vector<std::wstring>{L"compression 4", L"compression 238"}));
  // Only the short block reached the host's loader, with no bytes; its picture is dropped.
  EXPECT_EQ(h.hostApi.streams, 1);
  EXPECT_EQ(Texture(h, "tex")->colourPicture, nullptr);
  EXPECT_EQ(Texture(h, "unused")->colourPicture, nullptr);
  EXPECT_FALSE(h.options.IsValueSet(107));
}

TEST(TextureContinuation, UndecodableImageLeavesNoPicture) {
  Harness h(File(Header{})
                .Add(kLitTextureShader, UsingShader("tex"))
                .AddChain(TextureChain({Declared("tex", {2})}))
                .Add(kTextureContinuation, TextureContinuationData("tex", 0, MakePNG(2, 2)))
                .Add(kTextureContinuation, TextureContinuationData("tex", 0, Bytes{1, 2, 3, 4}))
                .Build());
  ASSERT_EQ(h.ReadBlocks(), 0);
  EXPECT_EQ(Texture(h, "tex")->colourPicture, nullptr);
}

TEST(Picture, FlipTurnsRowsAndKeepsTheMiddle) {
  for (int height : {1, 3, 4}) {
    ResPicture* p = new ResPicture();
    p->pixels.resize(size_t(height) * 2);
    for (int y = 0; y < height; ++y) p->pixels[size_t(y) * 2] = p->pixels[size_t(y) * 2 + 1] = uint8_t(y);
    p->m_pixels = p->pixels.data();
    p->m_width = 1;
    p->m_height = height;
    p->m_bytesPerRow = 2;
    FlipPicture(p);
    for (int y = 0; y < height; ++y) {
      EXPECT_EQ(p->GetRow(y)[0], height - 1 - y) << height;
      EXPECT_EQ(p->GetRow(y)[1], height - 1 - y) << height;
    }
    p->Release();
  }
}

TEST(Picture, MapParametersCopyToAnotherChannel) {
  ResMaterial* m = new ResMaterial();
  m->SetMapPercentage(4, 0.5f);
  m->SetMapFlags(4, 9);
  m->SetMapXOffset(4, 0.25f);
  m->SetMapYOffset(4, -0.75f);
  m->SetMapXTile(4, 2.0f);
  m->SetMapYTile(4, 3.0f);
  m->SetMapAngle(4, 1.0f);
  CopyU3DMapParameters(m, 4, 2);
  for (int field : {ZQ_MAP_PERCENTAGE, ZQ_MAP_FLAGS, ZQ_MAP_XOFFSET, ZQ_MAP_YOFFSET, ZQ_MAP_XTILE, ZQ_MAP_YTILE})
    EXPECT_EQ(m->Map(2, field), m->Map(4, field)) << field;
  EXPECT_EQ(m->map[2].count(ZQ_MAP_ANGLE), 0u);
  m->Release();
}

// The whole road through the stand-in host: a PNG on channel 0 and a JPEG on the reflection
// channel 3 of one material, decoded by the host's own loaders.
TEST(TextureScene, PngAndJpegReachTheirMaterialChannels) {
  LitTextureShader s;
  s.name = "Shader";
  s.material = "Wood";
  TextureLayer colour, reflection;
  colour.texture = "grain";
  reflection.texture = "shine";
  reflection.mode = 4;
  reflection.intensity = 0.5f;
  s.layers = {colour, reflection};
  MaterialResource m;
  m.name = "Wood";
  m.diffuse[0] = 0.75f;
  const Bytes png = MakePNG(5, 3), jpeg = MakeJPEG(16, 8);
  for (bool jpegLast : {true, false}) {
    File f(Header{});
    f.Add(kLitTextureShader, ShaderData(s)).Add(kMaterialResource, MaterialData(m));
    f.AddChain(TextureChain({Declared("grain", {2}), Declared("shine", {1})}));
    if (jpegLast) {
      f.Add(kTextureContinuation, TextureContinuationData("grain", 0, png));
      f.Add(kTextureContinuation, TextureContinuationData("shine", 0, jpeg));
    } else {
      f.Add(kTextureContinuation, TextureContinuationData("shine", 0, jpeg));
      f.Add(kTextureContinuation, TextureContinuationData("grain", 0, png));
    }
    const nlohmann::json doc = ImportThroughTool(f.Build(), U3D_PLUGIN_PATH);
    if (doc.is_null()) GTEST_SKIP() << "the command-line importer is not there (U3D_TOOL)";
    ASSERT_EQ(doc["result"], 1) << doc.dump();
    EXPECT_EQ(doc["readOptions"]["107"], jpegLast ? 1 : 0);
    const nlohmann::json& scene = doc["scene"];
    ASSERT_EQ(scene["materials"].size(), 1u);
    const nlohmann::json& wood = scene["materials"][0];
    EXPECT_EQ(wood["name"], "Wood");
    EXPECT_EQ(wood["diffuse"][0], 0.75);
    std::map<int, nlohmann::json> channels;
    for (const nlohmann::json& c : wood["channels"]) channels[c["channel"].get<int>()] = c;
    ASSERT_EQ(channels.size(), 2u) << wood.dump();
    ASSERT_TRUE(channels.count(0) && channels.count(3)) << wood.dump();
    EXPECT_EQ(channels[3]["percentage"], 0.5);
    const nlohmann::json& pictures = scene["pictures"];
    ASSERT_TRUE(channels[0]["picture"].is_number() && channels[3]["picture"].is_number()) << wood.dump();
    const nlohmann::json& p0 = pictures[channels[0]["picture"].get<int>()];
    const nlohmann::json& p3 = pictures[channels[3]["picture"].get<int>()];
    EXPECT_EQ(p0["fileType"], "png");
    EXPECT_EQ(p0["width"], 5);
    EXPECT_EQ(p0["height"], 3);
    EXPECT_EQ(p3["fileType"], "jpeg");
    EXPECT_EQ(p3["width"], 16);
    EXPECT_EQ(p3["height"], 8);
  }
}

// The fuzz seed of a material with a PNG and a JPEG texture. With U3D_WRITE_EXAMPLES=1 this
// writes it; otherwise it checks that the file in the tree is still what the writer makes.
TEST(TextureScene, FuzzSeedIsTheWritersOwn) {
  LitTextureShader s;
  s.name = "Shader";
  s.material = "Wood";
  TextureLayer colour, reflection;
  colour.texture = "grain";
  reflection.texture = "shine";
  reflection.mode = 4;
  s.layers = {colour, reflection};
  MaterialResource m;
  m.name = "Wood";
  m.diffuse[0] = 0.75f;
  const Bytes seed = File(Header{})
                         .Add(kLitTextureShader, ShaderData(s))
                         .Add(kMaterialResource, MaterialData(m))
                         .AddChain(TextureChain({Declared("grain", {2}), Declared("shine", {1})}))
                         .Add(kTextureContinuation, TextureContinuationData("grain", 0, MakePNG(2, 2)))
                         .Add(kTextureContinuation, TextureContinuationData("shine", 0, MakeJPEG(8, 8)))
                         .Build();
  const std::string path = std::string(U3D_SOURCE_DIR) + "/fuzz/corpus/import/material-texture.u3d";
  const char* write = std::getenv("U3D_WRITE_EXAMPLES");
  if (write && std::string(write) == "1") {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    ASSERT_TRUE(out.good()) << path;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) GTEST_SKIP() << path << " is not there";
  const Bytes have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(have, seed) << path << " differs from what the writer makes (U3D_WRITE_EXAMPLES=1 rewrites it)";
}
