// Material resources and lit texture shaders: colours and their scale, the specular level,
// nameless blocks, the texture layers' records and map parameters, the blend rule and the
// texture transform in both file versions.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <set>

#include "tests/fixture/resourcewriter.h"
#include "tests/import/resource_fakes.h"

using namespace u3dfix;
using restest::Harness;
using restest::ResMaterial;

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

ResMaterial* Only(Harness& h, const wchar_t* name) {
  auto found = h.scene.Materials(name);
  EXPECT_EQ(found.size(), 1u) << "materials named so";
  return found.size() == 1 ? found[0] : nullptr;
}

void ExpectColour(const POINT3D& c, float x, float y, float z) {
  EXPECT_FLOAT_EQ(c.x, x);
  EXPECT_FLOAT_EQ(c.y, y);
  EXPECT_FLOAT_EQ(c.z, z);
}

sTextureInfo* Texture(Harness& h, const wchar_t* name) {
  wchar_t buffer[64];
  std::wcsncpy(buffer, name, 63);
  buffer[63] = 0;
  return h.Reader().FindTexture(buffer);
}

std::vector<std::pair<zq_MATERIAL*, intptr_t>> Users(const sTextureInfo* t) {
  std::vector<std::pair<zq_MATERIAL*, intptr_t>> out;
  for (int i = 0; t && i < t->users->Count(); ++i) {
    auto* u = static_cast<sTextureUse*>(t->users->At(i));
    out.emplace_back(u->material, u->channel);
  }
  return out;
}

}  // namespace

TEST(Material, ColoursAndTheirScalars) {
  Harness h(File(Header{}).Add(kMaterialResource, MaterialData(Coloured("Red"))).Build());
  ASSERT_EQ(h.ReadBlocks(), 0);
  ResMaterial* m = Only(h, L"Red");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->m_colorScale, 1.0f);
  ExpectColour(m->ambient, 0.2f, 0.4f, 0.6f);
  ExpectColour(m->diffuse, 0.8f, 0.6f, 0.4f);
  ExpectColour(m->emission, 0.1f, 0.3f, 0.5f);
  EXPECT_EQ(m->floats[ZQ_P_GLOSSINESS], 0.7f);
  EXPECT_EQ(m->floats[ZQ_P_ALPHA], 0.9f);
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
    Harness h(File(Header{}).Add(kMaterialResource, MaterialData(mr)).Build());
    ASSERT_EQ(h.ReadBlocks(), 0);
    ResMaterial* m = Only(h, L"M");
    ASSERT_NE(m, nullptr);
    ExpectColour(m->specular, c.out[0], c.out[1], c.out[2]);
    EXPECT_EQ(m->floats[ZQ_P_SPECULARLEVEL], c.level);
  }
}

TEST(Material, NamelessMaterialOrShaderFailsTheBlock) {
  LitTextureShader noShaderName;
  noShaderName.material = "M";
  LitTextureShader noMaterialName;
  noMaterialName.name = "S";
  const struct {
    uint32_t type;
    Fields data;
  } cases[] = {
      {kMaterialResource, MaterialData(MaterialResource{})},
      {kLitTextureShader, ShaderData(noShaderName)},
      {kLitTextureShader, ShaderData(noMaterialName)},
  };
  for (const auto& c : cases) {
    Harness h(File(Header{}).Add(c.type, c.data).Build());
    EXPECT_EQ(h.ReadBlocks(), 2);
    EXPECT_EQ(h.scene.errors, std::vector<int>{130});
    EXPECT_EQ(h.report.errorKind, 255);
    EXPECT_EQ(h.report.blockType, static_cast<int32_t>(c.type));
    EXPECT_EQ(h.scene.GetMaterialCount(), 0);
  }
}

TEST(Material, LookupByNameTakesTheLastSceneMaterialAndShaderAliasesFirst) {
  Harness h(File(Header{}).Build());
  zq_MATERIAL* first = h.scene.NewMaterial(0);
  first->SetName(L"Dup");
  zq_MATERIAL* second = h.scene.NewMaterial(0);
  second->SetName(L"Dup");
  wchar_t dup[] = L"Dup";
  EXPECT_EQ(h.Reader().GetMaterial(dup, false), second);

  // A shader's material name is an alias that a later material block finds first.
  h.Reader().m_materialAliases->Insert(new sString2PtrRelationship(first, "Dup"));
  EXPECT_EQ(h.Reader().GetMaterial(dup, true), first);
  EXPECT_EQ(h.Reader().GetMaterial(dup, false), second);
  wchar_t fresh[] = L"Fresh";
  zq_MATERIAL* made = h.Reader().GetMaterial(fresh, true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->m_name, L"Fresh");
  EXPECT_EQ(made->m_colorScale, 1.0f);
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
  s.alphaChannels = 0x4;  // the third layer, which names "wood" again
  Harness h(File(Header{}).Add(kLitTextureShader, ShaderData(s)).Build());
  ASSERT_EQ(h.ReadBlocks(), 0);
  ResMaterial* m = Only(h, L"M");
  ASSERT_NE(m, nullptr);

  sTextureInfo* wood = Texture(h, L"wood");
  sTextureInfo* sky = Texture(h, L"sky");
  ASSERT_NE(wood, nullptr);
  ASSERT_NE(sky, nullptr);
  using Users_ = std::vector<std::pair<zq_MATERIAL*, intptr_t>>;
  EXPECT_EQ(Users(wood), (Users_{{m, 0}, {m, -1}}));
  EXPECT_EQ(Users(sky), (Users_{{m, 3}}));
  EXPECT_EQ(wood->alpha, 1);
  EXPECT_EQ(sky->alpha, 0);
  EXPECT_EQ(h.Reader().m_textures->Count(), 2);

  // The unnamed fourth layer (index 3) warns with its layer and channel; it still sets the
  // channel-0 percentage it carries (1.0), after the first layer's 0.75.
  ASSERT_EQ(h.context.Count(109), 1);
  EXPECT_EQ(h.context.messages.back().text, L"layer without texture 3 0");
  EXPECT_EQ(m->Map(0, ZQ_MAP_PERCENTAGE), 1.0f);
  EXPECT_EQ(m->Map(0, ZQ_MAP_FLAGS), 3.0f);  // first layer: 1 | 2; the fourth repeats both ways
  EXPECT_EQ(m->Map(3, ZQ_MAP_FLAGS), 8.0f);
  EXPECT_EQ(m->Map(3, ZQ_MAP_PERCENTAGE), 1.0f);
  // The layer of no fixed channel writes no map parameter anywhere.
  for (const auto& [channel, fields] : m->map) EXPECT_TRUE(channel == 0 || channel == 3) << channel;
}

TEST(Shader, NoChannelsReadNoLayer) {
  LitTextureShader s;
  s.name = "S";
  s.material = "M";
  s.channels = 0;
  Harness h(File(Header{}).Add(kLitTextureShader, ShaderData(s)).Build());
  ASSERT_EQ(h.ReadBlocks(), 0);
  EXPECT_EQ(h.Reader().m_textures->Count(), 0);
  EXPECT_EQ(h.context.messages.size(), 0u);
  EXPECT_EQ(h.Reader().m_materialAliases->Count(), 1);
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
    const Bytes file = File(Header{}).Add(kLitTextureShader, ShaderData(s)).Build();
    Harness h(file);
    ASSERT_EQ(h.ReadBlocks(), 0);
    if (c.said) {
      const uint64_t at = File(Header{}).Build().size();
      ASSERT_EQ(h.context.messages.size(), 1u);
      EXPECT_EQ(h.context.messages[0].text,
                L"BlockType_ResourceLitTextureShaderU3D \"Sh8\" at byte " + std::to_wstring(at) + L": " + c.said);
    } else {
      EXPECT_TRUE(h.context.messages.empty());
    }
    EXPECT_EQ(Users(Texture(h, L"wood")).size(), c.written);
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
    Harness h(File(Header{})
                  .Add(kLitTextureShader, ShaderData(s))
                  .Add(kMaterialResource, MaterialData(Coloured("M")))
                  .Build());
    ASSERT_EQ(h.ReadBlocks(), 0);
    ResMaterial* m = Only(h, L"M");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_colorScale, c.constant);
    const float k = c.constant;
    ExpectColour(m->ambient, 0.2f * k, 0.4f * k, 0.6f * k);
    ExpectColour(m->diffuse, 0.8f * k, 0.6f * k, 0.4f * k);
    ExpectColour(m->emission, 0.1f * k, 0.3f * k, 0.5f * k);
    ExpectColour(m->specular, 0.5f * k, 0.5f * k, 0.5f * k);
    EXPECT_FLOAT_EQ(m->Map(0, ZQ_MAP_PERCENTAGE), c.percentage0);
  }
}

TEST(Shader, TextureTransformByFileVersion) {
  // Scale (2, 4) then move by (0.25, 0.5).
  Matrix16 t = Identity16();
  t[0] = 2.0f;
  t[5] = 4.0f;
  t[12] = 0.25f;
  t[13] = 0.5f;
  const struct {
    unsigned version;
    float xOffset, yOffset, xTile, yTile;
  } cases[] = {
      {255, 0.25f, 0.5f, 2.0f, 4.0f},
      // The host's offsets and tiling are those of the inverse mapping, about the top edge.
      {256, -0.25f, 0.5f + 4.0f - 1.0f, 0.5f, 0.25f},
  };
  for (const auto& c : cases) {
    LitTextureShader s;
    s.name = "S";
    s.material = "M";
    TextureLayer l;
    l.texture = "t";
    l.transform = t;
    s.layers = {l};
    Harness h(File(Header{}).Add(kLitTextureShader, ShaderData(s)).Build());
    ASSERT_EQ(h.ReadBlocks(c.version), 0);
    ResMaterial* m = Only(h, L"M");
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m->Map(0, ZQ_MAP_XOFFSET), c.xOffset, 1e-6) << c.version;
    EXPECT_NEAR(m->Map(0, ZQ_MAP_YOFFSET), c.yOffset, 1e-6) << c.version;
    EXPECT_NEAR(m->Map(0, ZQ_MAP_XTILE), c.xTile, 1e-6) << c.version;
    EXPECT_NEAR(m->Map(0, ZQ_MAP_YTILE), c.yTile, 1e-6) << c.version;
    EXPECT_EQ(m->map[0].count(ZQ_MAP_ANGLE), c.version > 255 ? 1u : 0u) << c.version;
  }

  // A quarter turn is the channel's angle.
  Matrix16 turn = Identity16();
  turn[0] = 0.0f, turn[1] = 1.0f, turn[4] = -1.0f, turn[5] = 0.0f;
  LitTextureShader s;
  s.name = "S";
  s.material = "M";
  TextureLayer l;
  l.texture = "t";
  l.transform = turn;
  s.layers = {l};
  Harness h(File(Header{}).Add(kLitTextureShader, ShaderData(s)).Build());
  ASSERT_EQ(h.ReadBlocks(256), 0);
  ResMaterial* m = Only(h, L"M");
  ASSERT_NE(m, nullptr);
  EXPECT_NEAR(std::fabs(m->Map(0, ZQ_MAP_ANGLE)), 3.14159265f / 2, 1e-5);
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
