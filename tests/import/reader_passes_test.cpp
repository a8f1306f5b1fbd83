// The passes after the block loop that the driver runs itself, through the plug-in: texture
// binding to free map channels and the ambient-light fold. (Node copies, orphans and the cut
// of names at "##" are in nodes_test.cpp.)
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/fixture/resourcewriter.h"
#include "tests/harness/inprocess.h"
#include "tests/import/import_checks.h"

using namespace u3dfix;
using scenovar::ImportResult;

TEST(ReaderPasses, AmbientLightsFoldIntoTheScene) {
  auto light = [](const std::string& name, uint8_t type, std::array<float, 3> colour, float intensity) {
    LightResource l;
    l.name = name;
    l.type = type;
    for (int i = 0; i < 3; ++i) l.colour[i] = colour[i];
    l.intensity = intensity;
    return LightData(l);
  };
  File f{Header{}};
  f.Add(kLightResource, light("red", 0, {1, 0, 0}, 0.5f));
  f.Add(kLightResource, light("green", 0, {0, 1, 0}, 1.0f));
  f.Add(kLightResource, light("spot", 3, {1, 1, 1}, 1.0f));
  f.Add(ChainBlock("c", {LightNode("Red", {{""}}, "red"), LightNode("Green", {{""}}, "green"),
                         LightNode("Spot", {{""}}, "spot")}));
  const ImportResult r = u3dtest::Import(f.Build());
  ASSERT_EQ(r.answer, 1);
  ASSERT_TRUE(r.scene->HasAmbient());
  EXPECT_EQ(r.scene->Ambient().x, 0.5f);
  EXPECT_EQ(r.scene->Ambient().y, 1.0f);
  EXPECT_EQ(r.scene->Ambient().z, 0.0f);
  // The ambient lights' nodes leave the tree; the others stay.
  std::vector<std::wstring> detached;
  for (zq_NODE* n : r.scene->Detached()) detached.push_back(n->m_name.GetCStr());
  EXPECT_EQ(detached, (std::vector<std::wstring>{L"Red", L"Green"}));
  EXPECT_EQ(r.scene->GetNodeCount(), 1);
  EXPECT_NE(importcheck::Node(r.scene.get(), L"Spot"), nullptr);
}

TEST(ReaderPasses, TexturesGoToFreeChannels) {
  // Eighteen textures on one material: each layer asks for channel 0 (texture coordinates)
  // but t3's, which asks for channel 3 (reflection). The first texture on a free channel keeps
  // it; a texture whose channel is taken goes to the lowest free one from 11 to 25; with those
  // all taken the last one is left out, with a message. Three are declared with a file of
  // their own; the others have no image.
  auto shader = [](const std::string& name, int first, int count) {
    LitTextureShader s;
    s.name = name;
    s.material = "M";
    for (int i = first; i < first + count; ++i) {
      TextureLayer l;
      l.texture = "t" + std::to_string(i);
      l.mode = i == 3 ? 4 : 0;
      s.layers.push_back(l);
    }
    return ShaderData(s);
  };
  File f{Header{}};
  for (const char* name : {"t0", "t1", "t3"}) {
    TextureDeclaration t;
    t.name = name;
    TextureImage external;
    external.attributes = 1;
    external.urls = {std::string(name) + ".png"};
    t.images = {external};
    f.Add(ChainBlock(name, {TextureDeclarationBlock(t)}));
  }
  f.Add(kLitTextureShader, shader("S1", 0, 8));
  f.Add(kLitTextureShader, shader("S2", 8, 8));
  f.Add(kLitTextureShader, shader("S3", 16, 2));
  const ImportResult r = u3dtest::Import(f.Build());
  ASSERT_EQ(r.answer, 1);
  const nlohmann::json doc = r.Json();
  ASSERT_EQ(doc["scene"]["materials"].size(), 1u) << doc.dump();
  std::map<int, std::string> files;
  for (const nlohmann::json& c : doc["scene"]["materials"][0]["channels"])
    if (c.contains("file")) files[c["channel"].get<int>()] = c["file"];
  std::map<int, std::string> expected;
  for (int c = 12; c <= 25; ++c) expected[c] = "Problem loading texture";
  expected[0] = "t0.png";
  expected[3] = "t3.png";
  expected[11] = "t1.png";
  EXPECT_EQ(files, expected);
  EXPECT_EQ(u3dtest::MessageTexts(r), std::vector<std::wstring>{L"Texture \"t17\" not bound to material \"M\": no "
                                                                L"free map channel"});
}
