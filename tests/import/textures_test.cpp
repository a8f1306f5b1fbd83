// Textures: declarations inside modifier chains, continuations decoded by the host into
// pictures (PNG and JPEG made here with libpng and libjpeg), the row flip, which channel each
// picture reaches, bounded counts and short blocks; each seen in the material channels of
// the scene an import leaves, and a whole scene through the command-line importer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "host/picture.h"
#include "tests/fixture/resourcewriter.h"
#include "tests/import/scene_lookup.h"

using namespace u3dfix;
using restest::ImportResult;
using restest::MaterialNamed;
using scenovar::HostMaterial;
using scenovar::HostPicture;
using scenovar::MapChannel;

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

// A shader that puts each texture into material "M": the first in channel 0, the second in
// the reflection channel 3, any further one in a channel the material has free.
Fields UsingShader(const std::vector<std::string>& textures) {
  LitTextureShader s;
  s.name = "S";
  s.material = "M";
  for (size_t i = 0; i < textures.size(); ++i) {
    TextureLayer l;
    l.texture = textures[i];
    l.mode = i == 0 ? 0 : (i == 1 ? 4 : 2);
    s.layers.push_back(l);
  }
  return ShaderData(s);
}

HostPicture* PictureOf(const MapChannel& c) { return dynamic_cast<HostPicture*>(c.picture); }

// The channel of material "M" of the scene, or null.
const MapChannel* Channel(const ImportResult& r, int channel) {
  HostMaterial* m = MaterialNamed(r, L"M");
  return m ? &m->m_channels[channel] : nullptr;
}

// The green value of each row of a picture, top row first: MakePNG's rows are told apart by it.
std::vector<int> Greens(const HostPicture* p) {
  std::vector<int> out;
  for (int y = 0; p && p->m_pixels && y < p->m_height; ++y) out.push_back(p->m_pixels[size_t(y) * p->m_bytesPerRow + 1]);
  return out;
}

// The host's notes about pictures it did not load.
std::vector<std::string> NotLoaded(const ImportResult& r) {
  std::vector<std::string> out;
  for (const std::string& n : r.log->notes)
    if (n.rfind("picture not loaded", 0) == 0) out.push_back(n);
  return out;
}

const wchar_t* const kNoPicture = L"Problem loading texture";

}  // namespace

TEST(TextureDeclaration, FillsTheRecordOnlyInsideAChain) {
  // Images: compression 3 with attributes 2 (nothing more is read for it), a PNG, then a JPEG
  // with external references, the first non-empty one kept.
  TextureDeclaration t = Declared("tex", {2, 1});
  t.images[1].attributes = 1;
  t.images[1].urls = {"", "first.png", "second.png"};
  TextureImage odd;
  odd.compression = 3;
  odd.attributes = 2;
  t.images.insert(t.images.begin(), odd);
  TextureDeclaration top = Declared("top", {2});
  top.images[0].attributes = 1;
  top.images[0].urls = {"top.png"};
  const File declared = File(Header{})
                            .Add(kLitTextureShader, UsingShader({"tex", "top"}))
                            .Add(kTextureDeclaration, TextureDeclarationBlock(top).data)
                            .AddChain(TextureChain({t}));

  // Without images the channels name the files: the top-level declaration was not read.
  const ImportResult r = u3dtest::Import(File(declared).Build());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(restest::Count(r, 123), 0);
  ASSERT_NE(Channel(r, 0), nullptr);
  EXPECT_EQ(Channel(r, 0)->file, L"first.png");
  EXPECT_EQ(Channel(r, 3)->file, kNoPicture);

  // Each image is decoded as its own compression says: image 0 a JPEG, image 1 a PNG (the
  // second picture), image 3 none (beyond the declaration); top has no image at all.
  const ImportResult pictures = u3dtest::Import(File(declared)
                                                    .Add(kTextureContinuation, TextureContinuationData("tex", 0, MakeJPEG(8, 8)))
                                                    .Add(kTextureContinuation, TextureContinuationData("tex", 1, MakePNG(2, 2)))
                                                    .Add(kTextureContinuation, TextureContinuationData("tex", 3, MakePNG(2, 2)))
                                                    .Add(kTextureContinuation, TextureContinuationData("top", 0, MakePNG(2, 2)))
                                                    .Build());
  ASSERT_TRUE(pictures.ok);
  ASSERT_NE(PictureOf(*Channel(pictures, 0)), nullptr);
  EXPECT_EQ(PictureOf(*Channel(pictures, 0))->FileType(), "jpeg");
  ASSERT_NE(PictureOf(*Channel(pictures, 2)), nullptr);
  EXPECT_EQ(PictureOf(*Channel(pictures, 2))->FileType(), "png");
  EXPECT_EQ(Channel(pictures, 3)->file, kNoPicture);
  EXPECT_EQ(restest::Texts(pictures, 110),
            std::vector<std::wstring>(2, L"A texture image with the unsupported compression 238 was skipped."));
  EXPECT_TRUE(NotLoaded(pictures).empty());
}

TEST(TextureDeclaration, RedeclaredAndOversizedCounts) {
  // A second declaration of the same texture replaces its images (and must not leak the first
  // declaration's); huge counts are cut to what the block holds before anything is allocated.
  TextureDeclaration huge = Declared("huge", {});
  huge.imageCount = 0xFFFFFFFF;
  TextureDeclaration urls = Declared("urls", {});
  urls.imageCount = 1;
  Chain c = TextureChain({Declared("tex", {2, 2, 2}), Declared("tex", {1}), huge, urls});
  Fields manyUrls = c.modifiers.back().data;
  manyUrls.U8(2).U8(0).U16(1).U32(0xFFFFFFF0u).Str("a.png");
  c.modifiers.back().data = manyUrls;
  const ImportResult r = u3dtest::Import(File(Header{})
                                             .Add(kLitTextureShader, UsingShader({"tex", "huge", "urls"}))
                                             .AddChain(c)
                                             .Add(kTextureContinuation, TextureContinuationData("tex", 0, MakeJPEG(8, 8)))
                                             .Add(kTextureContinuation, TextureContinuationData("tex", 1, MakeJPEG(8, 8)))
                                             .Add(kTextureContinuation, TextureContinuationData("huge", 0, MakePNG(2, 2)))
                                             .Build());
  ASSERT_TRUE(r.ok);
  // tex: one JPEG image, the second index beyond it; huge: no image.
  ASSERT_NE(PictureOf(*Channel(r, 0)), nullptr);
  EXPECT_EQ(PictureOf(*Channel(r, 0))->FileType(), "jpeg");
  EXPECT_EQ(Channel(r, 2)->picture, nullptr);
  EXPECT_EQ(restest::Texts(r, 110),
            std::vector<std::wstring>(2, L"A texture image with the unsupported compression 238 was skipped."));
  EXPECT_EQ(Channel(r, 3)->file, kNoPicture);
  // urls: its one URL, after a count far beyond the block.
  HostMaterial* m = MaterialNamed(r, L"M");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->m_channels[11].file, L"a.png");
}

TEST(TextureDeclaration, ANamelessDeclarationFailsTheImport) {
  const ImportResult r = u3dtest::Import(File(Header{})
                                             .Add(kLitTextureShader, UsingShader({"tex"}))
                                             .AddChain(TextureChain({Declared("", {2})}))
                                             .Build());
  EXPECT_EQ(r.answer, 0);
  ASSERT_FALSE(r.log->errorStates.empty());
  EXPECT_EQ(r.log->errorStates.front(), 130);
  ASSERT_EQ(r.log->messages.size(), 1u);
  EXPECT_NE(r.log->messages[0].text.find(L"a block has no name"), std::wstring::npos) << scenovar::ToUtf8(r.log->messages[0].text);
}

TEST(TextureContinuation, ImagesBecomeFlippedPicturesInTheirSlots) {
  const ImportResult r = u3dtest::Import(File(Header{})
                                             .Add(kLitTextureShader, UsingShader({"tex"}))
                                             .AddChain(TextureChain({Declared("tex", {2, 1, 2})}))
                                             .Add(kTextureContinuation, TextureContinuationData("tex", 0, MakePNG(3, 4)))
                                             .Build());
  ASSERT_TRUE(r.ok);
  HostPicture* p = PictureOf(*Channel(r, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->FileType(), "png");
  ASSERT_EQ(p->m_height, 4);
  // Turned over: the image's bottom row (green 3 * 40) comes first.
  EXPECT_EQ(Greens(p), (std::vector<int>{120, 80, 40, 0}));
  EXPECT_EQ(p->InfoReads(), 0);
  EXPECT_FALSE(Channel(r, 2)->used) << "no second picture";
  ASSERT_EQ(r.readOptions.count(107), 1u);
  EXPECT_EQ(r.readOptions.at(107), 0u);
}

TEST(TextureContinuation, FlipTurnsRowsAndKeepsTheMiddle) {
  for (int height : {1, 3, 4}) {
    const ImportResult r = u3dtest::Import(File(Header{})
                                               .Add(kLitTextureShader, UsingShader({"tex"}))
                                               .AddChain(TextureChain({Declared("tex", {2})}))
                                               .Add(kTextureContinuation, TextureContinuationData("tex", 0, MakePNG(1, height)))
                                               .Build());
    HostPicture* p = PictureOf(*Channel(r, 0));
    ASSERT_NE(p, nullptr) << height;
    std::vector<int> bottomFirst;
    for (int y = height - 1; y >= 0; --y) bottomFirst.push_back(40 * y);
    EXPECT_EQ(Greens(p), bottomFirst) << height;
  }
}

TEST(TextureContinuation, IndexChoosesThePictureAndTheLastImageSetsOption107) {
  const Bytes png = MakePNG(2, 2, 4);
  const Bytes jpeg = MakeJPEG(8, 8);
  const ImportResult r = u3dtest::Import(File(Header{})
                                             .Add(kLitTextureShader, UsingShader({"tex"}))
                                             .AddChain(TextureChain({Declared("tex", {2, 1, 2, 3})}))
                                             .Add(kTextureContinuation, TextureContinuationData("tex", 1, jpeg))
                                             .Add(kTextureContinuation, TextureContinuationData("tex", 2, png))
                                             .Build());
  ASSERT_TRUE(r.ok);
  // Image 1 is the second picture, which the host shows in channel 2; image 2 the colour one.
  HostPicture* second = PictureOf(*Channel(r, 2));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->FileType(), "jpeg");
  EXPECT_EQ(second->InfoReads(), 1);
  HostPicture* colour = PictureOf(*Channel(r, 0));
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->FileType(), "png");
  EXPECT_EQ(colour->m_header.m_bitCount, 32);
  EXPECT_EQ(r.readOptions.at(107), 0u);

  // Image 3 also goes to the colour picture, which loads again; a JPEG last sets 107 to 1.
  const ImportResult again = u3dtest::Import(File(Header{})
                                                 .Add(kLitTextureShader, UsingShader({"tex"}))
                                                 .AddChain(TextureChain({Declared("tex", {2, 1, 2, 3})}))
                                                 .Add(kTextureContinuation, TextureContinuationData("tex", 0, png))
                                                 .Add(kTextureContinuation, TextureContinuationData("tex", 3, jpeg))
                                                 .Build());
  ASSERT_TRUE(again.ok);
  HostPicture* reloaded = PictureOf(*Channel(again, 0));
  ASSERT_NE(reloaded, nullptr);
  EXPECT_EQ(reloaded->FileType(), "jpeg");
  EXPECT_EQ(reloaded->m_width, 8);
  EXPECT_FALSE(Channel(again, 2)->used);
  EXPECT_EQ(again.readOptions.at(107), 1u);
}

TEST(TextureContinuation, RefusedIgnoredAndShortBlocks) {
  const Bytes png = MakePNG(2, 2);
  const ImportResult r = u3dtest::Import(
      File(Header{})
          .Add(kLitTextureShader, UsingShader({"tex"}))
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
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(restest::Texts(r, 110),
            (std::vector<std::wstring>{L"A texture image with the unsupported compression 4 was skipped.",
                                       L"A texture image with the unsupported compression 238 was skipped."}));
  // Only the short block reached the host's loader, with no bytes; its picture is dropped.
  EXPECT_EQ(NotLoaded(r), std::vector<std::string>{"picture not loaded: 0 bytes to read"});
  EXPECT_EQ(Channel(r, 0)->picture, nullptr);
  EXPECT_EQ(Channel(r, 0)->file, kNoPicture);
  EXPECT_EQ(r.scene->GetMaterialCount(), 1);
  EXPECT_EQ(r.readOptions.count(107), 0u);
}

TEST(TextureContinuation, UndecodableImageLeavesNoPicture) {
  const ImportResult r = u3dtest::Import(File(Header{})
                                             .Add(kLitTextureShader, UsingShader({"tex"}))
                                             .AddChain(TextureChain({Declared("tex", {2})}))
                                             .Add(kTextureContinuation, TextureContinuationData("tex", 0, MakePNG(2, 2)))
                                             .Add(kTextureContinuation, TextureContinuationData("tex", 0, Bytes{1, 2, 3, 4}))
                                             .Build());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(Channel(r, 0)->picture, nullptr);
  EXPECT_EQ(Channel(r, 0)->file, kNoPicture);
  EXPECT_EQ(NotLoaded(r).size(), 1u);
}

// A texture with a second picture shows its colour picture in its own channel and the second
// in channel 2, with the map parameters of its channel but for the angle.
TEST(TextureContinuation, TheSecondPictureTakesTheChannelsParameters) {
  LitTextureShader s;
  s.name = "S";
  s.material = "M";
  TextureLayer l;
  l.texture = "tex";
  l.intensity = 0.5f;
  l.blendFunction = 2;  // flag 8
  l.repeat = 2;         // flag 1
  Matrix16 t = Identity16();
  t[0] = 0.0f, t[1] = 2.0f, t[4] = -4.0f, t[5] = 0.0f;  // a quarter turn and a stretch
  t[12] = 0.25f, t[13] = 0.5f;
  l.transform = t;
  s.layers = {l};
  const ImportResult r = u3dtest::Import(File(Header{})
                                             .Add(kLitTextureShader, ShaderData(s))
                                             .AddChain(TextureChain({Declared("tex", {2, 1})}))
                                             .Add(kTextureContinuation, TextureContinuationData("tex", 0, MakePNG(2, 2)))
                                             .Add(kTextureContinuation, TextureContinuationData("tex", 1, MakeJPEG(8, 8)))
                                             .Build());
  ASSERT_TRUE(r.ok);
  const MapChannel& own = *Channel(r, 0);
  const MapChannel& second = *Channel(r, 2);
  ASSERT_NE(PictureOf(own), nullptr);
  ASSERT_NE(PictureOf(second), nullptr);
  EXPECT_EQ(PictureOf(second)->FileType(), "jpeg");
  EXPECT_EQ(own.flags, 9u);
  EXPECT_EQ(own.percentage, 0.5f);
  EXPECT_NE(own.angle, 0.0f);
  EXPECT_EQ((std::array<float, 5>{second.percentage, second.xOffset, second.yOffset, second.xTile, second.yTile}),
            (std::array<float, 5>{own.percentage, own.xOffset, own.yOffset, own.xTile, own.yTile}));
  EXPECT_EQ(second.flags, own.flags);
  EXPECT_EQ(second.angle, 0.0f);
}

// An alpha texture of three channels is shown in channel 2 with its channel's parameters; one
// with its own alpha channel, or not an alpha texture, in its own channel. A later layer that
// names the texture decides.
TEST(TextureContinuation, AnAlphaTextureOfThreeChannelsGoesToChannel2) {
  const struct {
    const char* what;
    int pictureChannels;
    uint32_t alphaChannels;  // of the shader's two layers, both naming the texture
    std::set<int> shown;
  } cases[] = {
      {"alpha, three channels", 3, 0x3, {2}},
      {"alpha, four channels", 4, 0x3, {0, 3}},
      {"not alpha", 3, 0x0, {0, 3}},
      {"the later layer is not alpha", 3, 0x1, {0, 3}},
      {"the later layer is alpha", 3, 0x2, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LitTextureShader s;
    s.name = "S";
    s.material = "M";
    TextureLayer colour, reflection;
    colour.texture = reflection.texture = "tex";
    colour.intensity = 0.25f;
    reflection.mode = 4;
    reflection.intensity = 0.25f;
    s.layers = {colour, reflection};
    s.alphaChannels = c.alphaChannels;
    const ImportResult r =
        u3dtest::Import(File(Header{})
                            .Add(kLitTextureShader, ShaderData(s))
                            .AddChain(TextureChain({Declared("tex", {2})}))
                            .Add(kTextureContinuation, TextureContinuationData("tex", 0, MakePNG(2, 2, c.pictureChannels)))
                            .Build());
    ASSERT_TRUE(r.ok);
    HostMaterial* m = MaterialNamed(r, L"M");
    ASSERT_NE(m, nullptr);
    std::set<int> shown;
    for (int ch = 0; ch < ZQ_MAX_MAPCHANNELS; ++ch)
      if (m->m_channels[ch].picture) shown.insert(ch);
    EXPECT_EQ(shown, c.shown);
    if (c.shown.count(2)) { EXPECT_EQ(m->m_channels[2].percentage, 0.25f); }
  }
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
