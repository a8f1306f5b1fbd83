// Material resources and lit texture shaders: colours and their scale, the specular level,
// nameless blocks, which material a name finds, the texture layers' uses and map parameters,
// the blend rule and the texture transform in both file versions; each seen on the scene's
// materials after an import.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "host/validate.h"
#include "runtime/memstream.h"
#include "tests/fixture/resourcewriter.h"
#include "tests/import/scene_lookup.h"

using namespace u3dfix;
using restest::ImportResult;
using restest::MaterialNamed;
using scenovar::HostMaterial;
using scenovar::MapChannel;

namespace {

MaterialResource Coloured(const std::string& name) {
  MaterialResource m;
  m.name = name;
  const float a[3] = {0.2f, 0.4f, 0.6f}, d[3] = {0.8f, 0.6f, 0.4f}, e[3] = {0.1f, 0.3f, 0.5f};
  for (int i = 0; i < 3; ++i) m.ambient[i] = a[i], m.diffuse[i] = d[i], m.specular[i] = 0.5f, m.emissive[i] = e[i];
  m.reflectivity = 0.7f;
  m.opacity = 0.9f;
  return m;
}

void ExpectColour(const POINT3D& c, float x, float y, float z) {
  EXPECT_FLOAT_EQ(c.x, x);
  EXPECT_FLOAT_EQ(c.y, y);
  EXPECT_FLOAT_EQ(c.z, z);
}

// A texture resource chain declaring each texture with one external image at `<name>.png`,
// so that a material channel the texture reaches names it (no image of it is decoded).
Chain TexturesAt(const std::vector<std::string>& names) {
  Chain c;
  c.name = "textures";
  c.chainType = 2;
  for (const std::string& name : names) {
    TextureDeclaration t;
    t.name = name;
    TextureImage i;
    i.attributes = 1;
    i.urls = {name + ".png"};
    t.images = {i};
    c.modifiers.push_back(TextureDeclarationBlock(t));
  }
  return c;
}

// The channels of a material that any parameter, picture or file was given.
std::set<int> UsedChannels(const HostMaterial* m) {
  std::set<int> used;
  for (int c = 0; c < ZQ_MAX_MAPCHANNELS; ++c)
    if (m->m_channels[c].used) used.insert(c);
  return used;
}

// An import into a scene that holds materials of these names before the file is read, as a
// scene the user has open may: the stand-in host's own scene, given to the import callback
// as the host's Import gives its new one.
ImportResult ImportIntoSceneWith(const Bytes& file, const std::vector<const wchar_t*>& materials) {
  scenovar::Host& host = u3dtest::InProcessHost();
  ImportResult r;
  r.file = "test.u3d";
  r.opened = true;
  r.log = std::make_unique<scenovar::HostLog>();
  r.scene.reset(new scenovar::HostScene(r.log.get()));
  for (const wchar_t* name : materials) r.scene->NewMaterial(0)->SetName(name);
  Bytes copy(file);
  zq_STREAM* stream = new ZQ_MEMSTREAM(copy.data(), static_cast<int64_t>(copy.size()));
  host.Options().Clear();
  scenovar::HostContext context(r.log.get(), &host.Options());
  host.Api().SetLog(r.log.get());
  r.answer = host.FileType()->importProc(ZQ_IMPORT_READ, stream, r.scene.get(), &context);
  host.Api().SetLog(&host.Log());
  stream->Release();
  r.ok = r.answer == 1;
  for (const std::string& fault : scenovar::ValidateScene(r.scene.get())) ADD_FAILURE() << fault;
  return r;
}

}  // namespace

TEST(Material, ColoursAndTheirScalars) {
  const ImportResult r = u3dtest::Import(File(Header{}).Add(kMaterialResource, MaterialData(Coloured("Red"))).Build());
  ASSERT_TRUE(r.ok);
  HostMaterial* m = MaterialNamed(r, L"Red");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->m_colorScale, 1.0f);
  ExpectColour(m->m_ambient, 0.2f, 0.4f, 0.6f);
  ExpectColour(m->m_diffuse, 0.8f, 0.6f, 0.4f);
  ExpectColour(m->m_emission, 0.1f, 0.3f, 0.5f);
  EXPECT_EQ(m->m_glossiness, 0.7f);
  EXPECT_EQ(m->m_alpha, 0.9f);
  EXPECT_TRUE(r.log->messages.empty());
}

TEST(Material, SpecularAboveOneBecomesItsLevel) {
  const struct {
    float in[3];
    float out[3];
    float level;
  } cases[] = {
      {{2, 1, 0.5f}, {1, 0.5f, 0.25f}, 2},
      {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, 1},
      {{-3, 0, 0}, {-3, 0, 0}, 1},
  };
  for (const auto& c : cases) {
    MaterialResource mr = Coloured("M");
    std::copy(c.in, c.in + 3, mr.specular);
    const ImportResult r = u3dtest::Import(File(Header{}).Add(kMaterialResource, MaterialData(mr)).Build());
    HostMaterial* m = MaterialNamed(r, L"M");
    ASSERT_NE(m, nullptr);
    ExpectColour(m->m_specular, c.out[0], c.out[1], c.out[2]);
    EXPECT_EQ(m->m_specularLevel, c.level);
  }
}

TEST(Material, NamelessMaterialOrShaderFailsTheBlock) {
  LitTextureShader noShaderName;
  noShaderName.material = "M";
  LitTextureShader noMaterialName;
  noMaterialName.name = "S";
  const struct {
    Fields data;
    uint32_t type;
    const char* label;  // how the message names the block
  } cases[] = {
      {MaterialData(MaterialResource{}), kMaterialResource, "BlockType_ResourceMaterialU3D \"\""},
      {ShaderData(noShaderName), kLitTextureShader, "BlockType_ResourceLitTextureShaderU3D \"\""},
      {ShaderData(noMaterialName), kLitTextureShader, "BlockType_ResourceLitTextureShaderU3D \"S\""},
  };
  const size_t at = File(Header{}).Build().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes file = File(Header{}).Add(c.type, c.data).Add(kMaterialResource, MaterialData(Coloured("After"))).Build();
    const ImportResult r = u3dtest::Import(file);
    EXPECT_EQ(r.answer, 0);
    ASSERT_TRUE(r.scene->HasErrorState());
    EXPECT_EQ(r.scene->ErrorState(), 130);
    ASSERT_EQ(r.log->messages.size(), 1u);
    EXPECT_EQ(scenovar::ToUtf8(r.log->messages[0].text),
              "U3D import stopped at byte " + std::to_string(at) + " of " + std::to_string(file.size()) + ", in " +
                  c.label + ": a block has no name, bad metadata, or failed inside a modifier chain");
    // Nothing of the block, and nothing after it.
    EXPECT_EQ(r.scene->GetMaterialCount(), 0);
  }
}

TEST(Material, ANameFindsTheLastSceneMaterialOfItOrAFreshOne) {
  // Two materials of one name in the scene before the import: the material block and the
  // shader both reach the later one.
  LitTextureShader s;
  s.name = "S";
  s.material = "Dup";
  TextureLayer layer;
  layer.texture = "t";
  layer.intensity = 0.25f;
  s.layers = {layer};
  MaterialResource red = Coloured("Dup");
  red.diffuse[0] = 1.0f, red.diffuse[1] = red.diffuse[2] = 0.0f;
  const ImportResult r = ImportIntoSceneWith(
      File(Header{}).Add(kMaterialResource, MaterialData(red)).Add(kLitTextureShader, ShaderData(s)).Build(),
      {L"Dup", L"Dup"});
  ASSERT_TRUE(r.ok);
  const auto dup = restest::MaterialsNamed(r, L"Dup");
  ASSERT_EQ(dup.size(), 2u);
  ExpectColour(dup[1]->m_diffuse, 1.0f, 0.0f, 0.0f);
  EXPECT_EQ(dup[1]->m_channels[0].percentage, 0.25f);
  ExpectColour(dup[0]->m_diffuse, 0.8f, 0.8f, 0.8f);  // as the host made it
  EXPECT_TRUE(UsedChannels(dup[0]).empty());

  // A name the scene does not have yet makes a material of that name, of colour scale 1.
  s.material = "Fresh";
  const ImportResult fresh = ImportIntoSceneWith(File(Header{}).Add(kLitTextureShader, ShaderData(s)).Build(), {L"Dup"});
  HostMaterial* made = MaterialNamed(fresh, L"Fresh");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->m_colorScale, 1.0f);
  EXPECT_EQ(fresh.scene->GetMaterialCount(), 2);
}

TEST(Shader, LayersRecordTheirTexturesAndChannels) {
  LitTextureShader s;
  s.name = "S";
  s.material = "M";
  TextureLayer colour, reflection, other, unnamed;
  colour.texture = "wood";
  colour.intensity = 0.75f;
  colour.repeat = 0;  // neither direction repeats: flags 1 and 2
  reflection.texture = "sky";
  reflection.mode = 4;
  reflection.blendFunction = 2;  // replace: flag 8
  other.texture = "wood";
  other.mode = 2;  // no fixed channel
  other.intensity = 0.1f;
  other.repeat = 0;
  unnamed.mode = 0;
  s.layers = {colour, reflection, other, unnamed};
  s.channels = 0x0F;
  const ImportResult r =
      u3dtest::Import(File(Header{}).Add(kLitTextureShader, ShaderData(s)).AddChain(TexturesAt({"wood", "sky"})).Build());
  ASSERT_TRUE(r.ok);
  HostMaterial* m = MaterialNamed(r, L"M");
  ASSERT_NE(m, nullptr);

  // Each named layer is one use of its texture: wood in channel 0 and, having no fixed
  // channel, in the first free one of the material's own (11); sky in the reflection
  // channel 3. The unnamed layer is no texture.
  EXPECT_EQ(UsedChannels(m), (std::set<int>{0, 3, 11}));
  EXPECT_EQ(m->m_channels[0].file, L"wood.png");
  EXPECT_EQ(m->m_channels[11].file, L"wood.png");
  EXPECT_EQ(m->m_channels[3].file, L"sky.png");

  // The unnamed fourth layer (index 3) warns with its layer and channel; it still sets the
  // channel-0 percentage it carries (1.0), after the first layer's 0.75.
  EXPECT_EQ(restest::Texts(r, 109), std::vector<std::wstring>{L"Texture layer 3 of a shader (map channel 0) names no texture."});
  EXPECT_EQ(r.log->messages.size(), 1u);
  EXPECT_EQ(m->m_channels[0].percentage, 1.0f);
  EXPECT_EQ(m->m_channels[0].flags, 3u);  // first layer: 1 | 2; the fourth repeats both ways
  EXPECT_EQ(m->m_channels[3].flags, 8u);
  EXPECT_EQ(m->m_channels[3].percentage, 1.0f);
  // The layer of no fixed channel writes no map parameter anywhere: its channel is as the
  // host made it but for the file.
  const MapChannel& free = m->m_channels[11];
  EXPECT_EQ(free.flags, 0u);
  EXPECT_EQ(free.percentage, 1.0f);
  EXPECT_EQ((std::array<float, 5>{free.xTile, free.yTile, free.xOffset, free.yOffset, free.angle}),
            (std::array<float, 5>{1, 1, 0, 0, 0}));
  EXPECT_TRUE(r.log->unknown.empty());
}

TEST(Shader, NoChannelsReadNoLayer) {
  LitTextureShader s;
  s.name = "S";
  s.material = "M";
  s.channels = 0;
  TextureLayer wood;
  wood.texture = "wood";
  s.layers = {wood};  // there, but not declared
  const ImportResult r = u3dtest::Import(File(Header{})
                                             .Add(kLitTextureShader, ShaderData(s))
                                             .AddChain(TexturesAt({"wood"}))
                                             .Add(kMaterialResource, MaterialData(Coloured("M")))
                                             .Build());
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.log->messages.empty());
  // The shader's material is the one the material block colours.
  HostMaterial* m = MaterialNamed(r, L"M");
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(UsedChannels(m).empty());
  ExpectColour(m->m_diffuse, 0.8f, 0.6f, 0.4f);
}

TEST(Shader, LayersTheBlockDoesNotHoldAreSaidOnce) {
  // Some writers set channel bits for layers they never write: one message for the block
  // names the shader and what was left out; the layers that are there still count.
  TextureLayer wood;
  wood.texture = "wood";
  struct Case {
    const char* what;
    int64_t channels;
    size_t written;
    const wchar_t* said;  // null: nothing to say
  } cases[] = {
      {"three declared, none written", 0x7, 0,
       L"the shader declares 3 texture layers and the block holds 0; the other 3 were left out"},
      {"three declared, one written", 0x13, 1,
       L"the shader declares 3 texture layers and the block holds 1; the other 2 were left out"},
      {"all written", 0x3, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LitTextureShader s;
    s.name = "Sh8";
    s.material = "M";
    s.channels = c.channels;
    s.layers.assign(c.written, wood);
    const ImportResult r =
        u3dtest::Import(File(Header{}).Add(kLitTextureShader, ShaderData(s)).AddChain(TexturesAt({"wood"})).Build());
    ASSERT_TRUE(r.ok);
    if (c.said) {
      const uint64_t at = File(Header{}).Build().size();
      ASSERT_EQ(r.log->messages.size(), 1u);
      EXPECT_EQ(r.log->messages[0].text,
                L"BlockType_ResourceLitTextureShaderU3D \"Sh8\" at byte " + std::to_wstring(at) + L": " + c.said);
    } else {
      EXPECT_TRUE(r.log->messages.empty());
    }
    // Every layer written is a use of the texture, each in a channel of its own.
    HostMaterial* m = MaterialNamed(r, L"M");
    ASSERT_NE(m, nullptr);
    size_t uses = 0;
    for (const MapChannel& ch : m->m_channels) uses += ch.file == L"wood.png";
    EXPECT_EQ(uses, c.written);
  }
}

TEST(Shader, BlendOverTheColourLayerScalesTheMaterial) {
  const struct {
    float constant;
    float percentage0;  // the blended layer's own intensity, times 1 - constant
  } cases[] = {{0.5f, 0.3f}, {1.0f, 0.0f}};
  for (const auto& c : cases) {
    LitTextureShader s;
    s.name = "S";
    s.material = "M";
    TextureLayer base, blended;
    base.texture = "a";
    base.intensity = 0.8f;
    blended.texture = "b";
    blended.intensity = 0.6f;
    blended.blendFunction = 3;
    blended.blendConstant = c.constant;
    s.layers = {base, blended};
    const ImportResult r = u3dtest::Import(File(Header{})
                                               .Add(kLitTextureShader, ShaderData(s))
                                               .Add(kMaterialResource, MaterialData(Coloured("M")))
                                               .Build());
    ASSERT_TRUE(r.ok);
    HostMaterial* m = MaterialNamed(r, L"M");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_colorScale, c.constant);
    const float k = c.constant;
    ExpectColour(m->m_ambient, 0.2f * k, 0.4f * k, 0.6f * k);
    ExpectColour(m->m_diffuse, 0.8f * k, 0.6f * k, 0.4f * k);
    ExpectColour(m->m_emission, 0.1f * k, 0.3f * k, 0.5f * k);
    ExpectColour(m->m_specular, 0.5f * k, 0.5f * k, 0.5f * k);
    EXPECT_FLOAT_EQ(m->m_channels[0].percentage, c.percentage0);
  }
}

TEST(Shader, TextureTransformByFileVersion) {
  // Scale (2, 4) then move by (0.25, 0.5); and a quarter turn.
  Matrix16 t = Identity16();
  t[0] = 2.0f;
  t[5] = 4.0f;
  t[12] = 0.25f;
  t[13] = 0.5f;
  Matrix16 turn = Identity16();
  turn[0] = 0.0f, turn[1] = 1.0f, turn[4] = -1.0f, turn[5] = 0.0f;
  const float quarter = 3.14159265f / 2;
  const struct {
    int32_t version;
    Matrix16 transform;
    float xOffset, yOffset, xTile, yTile, angle;  // the angle's magnitude
  } cases[] = {
      {255, t, 0.25f, 0.5f, 2.0f, 4.0f, 0.0f},
      // The host's offsets and tiling are those of the inverse mapping, about the top edge.
      {256, t, -0.25f, 0.5f + 4.0f - 1.0f, 0.5f, 0.25f, 0.0f},
      // The older version takes the entries as they stand and sets no angle.
      {255, turn, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      // A turn about the top-left corner (v = 1) rather than the origin.
      {256, turn, 1.0f, -1.0f, 1.0f, 1.0f, quarter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    LitTextureShader s;
    s.name = "S";
    s.material = "M";
    TextureLayer l;
    l.texture = "t";
    l.transform = c.transform;
    s.layers = {l};
    Header header;
    header.version = c.version;
    const ImportResult r = u3dtest::Import(File(header).Add(kLitTextureShader, ShaderData(s)).Build());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.readOptions.at(100), unsigned(c.version));
    HostMaterial* m = MaterialNamed(r, L"M");
    ASSERT_NE(m, nullptr);
    const MapChannel& ch = m->m_channels[0];
    EXPECT_NEAR(ch.xOffset, c.xOffset, 1e-6);
    EXPECT_NEAR(ch.yOffset, c.yOffset, 1e-6);
    EXPECT_NEAR(ch.xTile, c.xTile, 1e-6);
    EXPECT_NEAR(ch.yTile, c.yTile, 1e-6);
    EXPECT_NEAR(std::fabs(ch.angle), c.angle, 1e-5);
  }
}

namespace {

nlohmann::json ImportCorpus(const std::string& file) {
  const std::string path = std::string(U3D_CORPUS_DIR) + "/" + file;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ImportThroughTool(bytes, U3D_PLUGIN_PATH);
}

}  // namespace

// The real files come in with their materials' colours, and every mesh that names a material
// names one of those.
TEST(CorpusAppearance, MaterialsKeepTheirColours) {
  const struct {
    const char* file;
    size_t materials;
    const char* first;
    double diffuse[3];
    size_t layersLeftOut;  // shaders that declare layers their block does not hold
  } cases[] = {
      {"haru-animal.u3d", 1, "DefaultMaterial", {0.6f, 0.6f, 0.6f}, 0},
      {"aspose-Ring.u3d", 22, "Sh8", {1.0f, 0.5764706134796143f, 0.0f}, 22},
  };
  for (const auto& c : cases) {
    const nlohmann::json doc = ImportCorpus(c.file);
    if (doc.is_null()) GTEST_SKIP() << "the corpus or the command-line importer is not there";
    ASSERT_EQ(doc["result"], 1) << c.file;
    const nlohmann::json& materials = doc["scene"]["materials"];
    ASSERT_EQ(materials.size(), c.materials) << c.file;
    EXPECT_EQ(materials[0]["name"], c.first);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(materials[0]["diffuse"][i].get<float>(), float(c.diffuse[i])) << c.file;
    std::set<std::string> names;
    for (const nlohmann::json& m : materials) {
      names.insert(m["name"].get<std::string>());
      double sum = 0;  // the line sets' materials are coloured by their ambient part only
      for (const char* part : {"ambient", "diffuse", "specular", "emission"})
        for (int i = 0; i < 3; ++i) sum += m[part][i].get<double>();
      EXPECT_GT(sum, 0.0) << c.file << " " << m["name"];
      // Shaders that declare layers they never wrote put nothing into the channels.
      EXPECT_TRUE(m["channels"].empty()) << c.file << " " << m["name"];
    }
    EXPECT_EQ(names.size(), c.materials) << "no stand-in material beside the file's own";
    for (const nlohmann::json& mesh : doc["scene"]["meshes"])
      if (!mesh["material"].is_null()) { EXPECT_TRUE(names.count(mesh["material"].get<std::string>())) << mesh.dump(); }
    EXPECT_EQ(MessageCount(doc, 109), 0) << c.file;
    // Each shader that declares layers it never wrote says so, once.
    size_t leftOut = 0;
    for (const nlohmann::json& m : doc["messages"]) {
      const std::string text = m["text"].get<std::string>();
      if (text.find("texture layers") == std::string::npos) continue;
      ++leftOut;
      EXPECT_EQ(text.rfind("BlockType_ResourceLitTextureShaderU3D \"Sh", 0), 0u) << text;
      EXPECT_NE(text.find("declares 3 texture layers and the block holds 0; the other 3 were left out"), std::string::npos)
          << text;
    }
    EXPECT_EQ(leftOut, c.layersLeftOut) << c.file;
    EXPECT_EQ(doc["messages"].size(), leftOut) << c.file << ": nothing else to say about these files";
  }
}
