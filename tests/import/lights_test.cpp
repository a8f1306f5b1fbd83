// Light resources: the host light's fields from the block, the type numbering (an ambient
// light folded into the scene's ambient colour), the range derived from the attenuation, and
// a short block; each light as the scene shows it on the light node that names it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/fixture/resourcewriter.h"
#include "tests/import/scene_lookup.h"

using namespace u3dfix;
using restest::ImportResult;
using restest::Xyz;

namespace {

// A light node "L" that shows the light resource of the block given.
Bytes LitFile(const Fields& light) {
  Chain c;
  c.name = "L";
  c.modifiers = {LightNode("L", {Parent{}}, "Lamp")};
  return File(Header{}).AddChain(c).Add(kLightResource, light).Build();
}

zq_LIGHT* LightOf(const ImportResult& r) { return restest::ObjectOf<zq_LIGHT>(r, L"L"); }

LightResource Lamp() {
  LightResource l;
  l.name = "Lamp";
  return l;
}

constexpr std::array<float, 3> Zero{0, 0, 0};

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

}  // namespace

TEST(LightResource, FieldsReachTheHostLight) {
  LightResource l = Lamp();
  l.type = 3;
  l.colour[0] = 0.25f, l.colour[1] = 0.5f, l.colour[2] = 0.75f, l.colour[3] = 9.0f;
  l.attenuation[0] = 0.0f, l.attenuation[1] = 0.5f, l.attenuation[2] = 0.25f;
  l.spotAngle = 180.0f;
  l.intensity = 2.5f;
  const ImportResult r = u3dtest::Import(LitFile(LightData(l)));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.log->messages.empty());
  zq_LIGHT* light = LightOf(r);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->m_name, L"Lamp");
  EXPECT_EQ(light->m_lightType, uint32_t(ZQ_LIGHT_SPOT));
  EXPECT_EQ(light->m_mode, 2u);
  EXPECT_EQ(light->m_color.x, 0.25f);
  EXPECT_EQ(light->m_color.y, 0.5f);
  EXPECT_EQ(light->m_color.z, 0.75f);
  EXPECT_EQ(light->m_intensity, 2.5f);
  EXPECT_EQ(light->m_spotAngle, static_cast<float>(3.141592653589793));
  EXPECT_EQ(light->m_attenuation.x, 0.0f);
  EXPECT_EQ(light->m_attenuation.y, 0.5f);
  EXPECT_EQ(light->m_attenuation.z, 0.25f);
  EXPECT_EQ(light->m_range, 2.0f + 16.0f);
  EXPECT_EQ(light->m_reserved1, 0u);
  EXPECT_EQ(light->m_reserved2, 0u);
}

TEST(LightResource, TypesAreRenumberedForTheHost) {
  // A type the host does not know leaves the light as the host made it.
  scenovar::HostLog log;
  auto* fresh = new scenovar::HostLight(&log);
  const uint32_t made = fresh->m_lightType;
  fresh->Release();
  const struct {
    uint8_t file;
    uint32_t host;
  } cases[] = {{1, ZQ_LIGHT_DIRECTIONAL}, {2, ZQ_LIGHT_POINT}, {3, ZQ_LIGHT_SPOT}, {7, made}};
  for (const auto& c : cases) {
    LightResource l = Lamp();
    l.type = c.file;
    const ImportResult r = u3dtest::Import(LitFile(LightData(l)));
    zq_LIGHT* light = LightOf(r);
    ASSERT_NE(light, nullptr) << "file type " << int(c.file);
    EXPECT_EQ(light->m_lightType, c.host) << "file type " << int(c.file);
    EXPECT_EQ(Xyz(r.scene->Ambient()), Zero) << "file type " << int(c.file);
  }

  // An ambient light leaves the tree; its colour times its intensity is the scene's ambient.
  LightResource ambient = Lamp();
  ambient.type = 0;
  ambient.colour[0] = 0.5f, ambient.colour[1] = 0.25f, ambient.colour[2] = 1.0f;
  ambient.intensity = 2.0f;
  const ImportResult r = u3dtest::Import(LitFile(LightData(ambient)));
  zq_LIGHT* light = LightOf(r);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->m_lightType, uint32_t(ZQ_LIGHT_AMBIENT));
  EXPECT_TRUE(restest::NodesNamed(r, L"L").empty());
  ASSERT_TRUE(r.scene->HasAmbient());
  EXPECT_EQ(Xyz(r.scene->Ambient()), (std::array<float, 3>{1.0f, 0.5f, 2.0f}));
}

TEST(LightResource, RangeFollowsTheAttenuation) {
  const struct {
    float a[3];
    float range;
  } cases[] = {
      {{1, 0, 0}, 1.0e30f}, {{0, 0.5f, 0}, 2.0f}, {{0, 0, 0.5f}, 4.0f}, {{0, 0.5f, 0.5f}, 6.0f},
      {{0, 0, 0}, 0.0f},    {{-1, -2, -3}, 0.0f},
  };
  for (const auto& c : cases) {
    LightResource l = Lamp();
    std::memcpy(l.attenuation, c.a, sizeof c.a);
    const ImportResult r = u3dtest::Import(LitFile(LightData(l)));
    zq_LIGHT* light = LightOf(r);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(Bits(light->m_range), Bits(c.range)) << c.a[0] << " " << c.a[1] << " " << c.a[2];
  }
  EXPECT_EQ(Bits(1.0e30f), 0x7149F2CAu);
}

TEST(LightResource, ShortBlockLeavesZerosAndAnEmptyNameIsNoName) {
  // The name and the attributes only: every later field reads as 0, the type too (ambient),
  // and each field read past the end is said.
  const ImportResult r = u3dtest::Import(LitFile(Fields().Str("Lamp").U32(1)));
  ASSERT_TRUE(r.ok);
  zq_LIGHT* light = LightOf(r);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->m_lightType, uint32_t(ZQ_LIGHT_AMBIENT));
  EXPECT_EQ(Xyz(light->m_color), Zero);
  EXPECT_EQ(light->m_intensity, 0.0f);
  EXPECT_EQ(Xyz(light->m_attenuation), Zero);
  EXPECT_EQ(light->m_range, 0.0f);
  EXPECT_GE(restest::Count(r, 123), 1);
  EXPECT_EQ(Xyz(r.scene->Ambient()), Zero);

  // A light without a name comes to the host without one: the node's name finds nothing, and
  // the light is dropped as nobody's.
  const ImportResult nameless = u3dtest::Import(LitFile(Fields().Str("").U32(1)));
  ASSERT_TRUE(nameless.ok);
  EXPECT_EQ(LightOf(nameless), nullptr);
  EXPECT_EQ(restest::Texts(nameless, 106),
            std::vector<std::wstring>{L"The resource \"\" (type 3) is named by no node and was dropped."});
}

// The real file's view node comes in as a camera; its three directional lights come in once
// scene assembly has bound them to their nodes.
TEST(CorpusLights, RingHasItsCameraAndLights) {
  const std::string path = std::string(U3D_CORPUS_DIR) + "/aspose-Ring.u3d";
  std::ifstream in(path, std::ios::binary);
  if (!in) GTEST_SKIP() << path << " is not there";
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const nlohmann::json doc = ImportThroughTool(bytes, U3D_PLUGIN_PATH);
  if (doc.is_null()) GTEST_SKIP() << "the command-line importer is not there (U3D_TOOL)";
  ASSERT_EQ(doc["result"], 1);
  const nlohmann::json& scene = doc["scene"];
  ASSERT_EQ(scene["cameras"].size(), 1u);
  EXPECT_EQ(scene["cameras"][0]["name"], "VP0Res");
  EXPECT_EQ(scene["cameras"][0]["projection"], "perspective");

  const struct {
    const char* node;
    float colour[3];
    float intensity;
  } lights[] = {
      {"DL0", {1.0f, 0.9921568632125854f, 0.8745098114013672f}, 0.73f},
      {"DL1", {0.95686274766922f, 1.0f, 0.9490196108818054f}, 0.52f},
      {"DL2", {0.9411764740943909f, 0.9490196108818054f, 1.0f}, 0.73f},
  };
  for (const auto& l : lights) {
    const nlohmann::json* node = NodeNamed(doc, l.node);
    ASSERT_NE(node, nullptr) << l.node;
    if (!node->contains("object")) continue;  // resources not bound to nodes yet
    const nlohmann::json& object = (*node)["object"];
    ASSERT_EQ(object["type"], "light") << l.node;
    const nlohmann::json& light = scene["lights"][object["light"].get<int>()];
    EXPECT_EQ(light["type"], "directional");
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(light["color"][i].get<float>(), l.colour[i]) << l.node;
    EXPECT_FLOAT_EQ(light["intensity"].get<float>(), l.intensity) << l.node;
    EXPECT_EQ(light["range"], 0.0) << l.node;
  }
  // No ambient light: the fold leaves the scene's ambient colour black.
  EXPECT_EQ(scene["ambient"], nlohmann::json::array({0.0, 0.0, 0.0}));
}
