// examples/scene-shared.u3d, the richer example of the README's import command: three nodes
// that show one mesh, two of them with a shading of their own, a plain and a textured shader,
// two materials, a PNG texture and a point light. With U3D_WRITE_EXAMPLES=1 the test writes
// the file; otherwise it checks that the file in the tree is still what the writer makes, and
// that importing it gives the scene it was made to show.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "host/host.h"
#include "tests/fixture/clodwriter.h"
#include "tests/fixture/nodewriter.h"
#include "tests/fixture/resourcewriter.h"
#include "tests/fixture/u3dwriter.h"
#include "tests/harness/loaded.h"
#include "tests/import/mesh_files.h"

using namespace u3dfix;

namespace {

const char kPath[] = "examples/scene-shared.u3d";

// A 2 x 1 tile of four faces: the left two drawn by the mesh's first shading, the right two
// by its second; both shadings carry one layer of texture coordinates, one per position.
ClodBaseMesh Tile() {
  ClodBaseMesh m = MakeClodGrid(2, 1);
  m.shadings = {ClodShading{0, 1}, ClodShading{0, 1}};
  for (const auto& p : m.positions) m.texCoords.push_back({p[0] / 2.0f, p[1], 0.0f, 0.0f});
  for (size_t i = 0; i < m.faces.size(); ++i) {
    ClodFace& f = m.faces[i];
    f.shading = i < m.faces.size() / 2 ? 0 : 1;
    f.tex = {f.position};
  }
  return m;
}

// A node's modifier chain, named like the node.
Chain NodeChain(const std::string& name, const Block& node, const std::vector<Block>& modifiers = {}) {
  Chain c;
  c.name = name;
  c.modifiers = {node};
  c.modifiers.insert(c.modifiers.end(), modifiers.begin(), modifiers.end());
  return c;
}

Bytes SceneShared() {
  const ClodBaseMesh tile = Tile();
  const Bytes png = MakePNG(8, 8);

  // TileA and TileB name the same mesh with their shader lists crossed; TileC has no shading
  // of its own and shares what TileA shows.
  ShadingModifier shadeA{"TileA", {{"Red"}, {"Wood"}}};
  ShadingModifier shadeB{"TileB", {{"Wood"}, {"Red"}}};
  const Chain group = NodeChain("Tiles", GroupNode("Tiles", {Parent{}}));
  const Chain a = NodeChain("TileA", ModelNode("TileA", {Parent{"Tiles"}}, "Tile"), {Shading(shadeA)});
  const Chain b =
      NodeChain("TileB", ModelNode("TileB", {Parent{"Tiles", Translation16(3, 0, 0)}}, "Tile"), {Shading(shadeB)});
  const Chain c = NodeChain("TileC", ModelNode("TileC", {Parent{"Tiles", Translation16(6, 0, 0)}}, "Tile", 3));
  const Chain lamp = NodeChain("Lamp", LightNode("Lamp", {Parent{"", Translation16(3, 2, 5)}}, "LampLight"));

  Chain mesh;
  mesh.name = "Tile";
  mesh.chainType = 1;
  mesh.modifiers = {Block{kCLODMeshDeclaration, meshtest::DeclarationData(meshtest::DeclFor(tile, "Tile")), {}}};

  TextureDeclaration grain;
  grain.name = "Grain";
  grain.width = grain.height = 8;
  grain.images = {TextureImage{2, 0x0E, 0, uint32_t(png.size()), {}}};
  Chain texture;
  texture.name = "Grain";
  texture.chainType = 2;
  texture.modifiers = {TextureDeclarationBlock(grain)};

  MaterialResource redMaterial{"Red"};
  redMaterial.ambient[0] = 0.2f;
  redMaterial.diffuse[0] = 0.8f;
  redMaterial.specular[0] = redMaterial.specular[1] = redMaterial.specular[2] = 0.3f;
  redMaterial.reflectivity = 0.4f;
  MaterialResource woodMaterial{"Wood"};
  woodMaterial.ambient[0] = woodMaterial.ambient[1] = woodMaterial.ambient[2] = 0.2f;
  woodMaterial.diffuse[0] = woodMaterial.diffuse[1] = woodMaterial.diffuse[2] = 1.0f;
  LitTextureShader plain{"Red", "Red", {}};
  TextureLayer layer;
  layer.texture = "Grain";
  layer.blendFunction = 2;
  LitTextureShader wood{"Wood", "Wood", {layer}};
  LightResource light{"LampLight"};

  File f(Header{}, Metadata({Text("Comment", "three tiles sharing one mesh")}));
  f.AddChain(group).AddChain(a).AddChain(b).AddChain(c).AddChain(lamp).AddChain(mesh);
  f.Add(kLightResource, LightData(light))
      .Add(kLitTextureShader, ShaderData(plain))
      .Add(kLitTextureShader, ShaderData(wood))
      .Add(kMaterialResource, MaterialData(redMaterial))
      .Add(kMaterialResource, MaterialData(woodMaterial))
      .AddChain(texture)
      .Add(kCLODBaseMesh, meshtest::BaseBlock("Tile", WriteClodBaseMesh(tile)))
      .Add(kTextureContinuation, TextureContinuationData("Grain", 0, png));
  return f.Build();
}

// The node of that name in the scene, or null.
zq_NODE* Node(zq_SCENE* scene, const std::wstring& name) {
  for (int i = 0; i < scene->GetNodeCount(); ++i) {
    zq_NODE* n = scene->GetNode(i);
    wchar_t buffer[64] = {};
    if (n != nullptr && n->GetName(buffer, 64) > 0 && name == buffer) return n;
  }
  return nullptr;
}

std::wstring NameOf(zq_GENERIC* g) {
  wchar_t buffer[64] = {};
  if (g == nullptr || g->GetName(buffer, 64) <= 0) return L"";
  return buffer;
}

}  // namespace

TEST(Examples, SceneSharedIsTheWritersOwn) {
  const Bytes bytes = SceneShared();
  EXPECT_LT(bytes.size(), 8192u);
  const std::string full = std::string(U3D_SOURCE_DIR) + "/" + kPath;
  const char* write = std::getenv("U3D_WRITE_EXAMPLES");
  if (write != nullptr && std::string(write) == "1") {
    FILE* f = std::fopen(full.c_str(), "wb");
    ASSERT_NE(f, nullptr) << full;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return;
  }
  std::ifstream in(full, std::ios::binary);
  if (!in) GTEST_SKIP() << full << " is not there";
  const Bytes have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(have, bytes) << kPath << " differs from what the writer makes (U3D_WRITE_EXAMPLES=1 rewrites it)";
}

// The first node that names the mesh takes it, the one whose shading is crossed gets a copy
// with the materials exchanged face by face, and the one without shading shares the first.
TEST(Examples, SceneSharedShowsOneMeshThreeWays) {
  u3dtest::LoadedHost host;
  ASSERT_TRUE(host.Loaded());
  scenovar::ImportResult r = host.Import(SceneShared(), "scene-shared.u3d");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.log->errorStates.empty());
  zq_SCENE* scene = r.scene.get();

  zq_NODE* a = Node(scene, L"TileA");
  zq_NODE* b = Node(scene, L"TileB");
  zq_NODE* c = Node(scene, L"TileC");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(Node(scene, L"Lamp"), nullptr);
  EXPECT_EQ(NameOf(a->m_parent), L"Tiles");
  zq_MESH* ma = a->GetMesh();
  zq_MESH* mb = b->GetMesh();
  ASSERT_NE(ma, nullptr);
  ASSERT_NE(mb, nullptr);
  EXPECT_EQ(c->GetMesh(), ma);
  EXPECT_NE(mb, ma);

  // Per face: the material's name (each shader and its material share a name, as writers do).
  auto faceMaterials = [](zq_MESH* m) {
    std::vector<std::wstring> names;
    for (uint32_t i = 0; m->m_faceMaterials != nullptr && i < m->m_faceCount; ++i)
      names.push_back(NameOf(m->m_faceMaterials[i]));
    return names;
  };
  ASSERT_EQ(ma->m_faceCount, 4u);
  ASSERT_EQ(mb->m_faceCount, 4u);
  EXPECT_EQ(faceMaterials(ma), (std::vector<std::wstring>{L"Red", L"Red", L"Wood", L"Wood"}));
  EXPECT_EQ(faceMaterials(mb), (std::vector<std::wstring>{L"Wood", L"Wood", L"Red", L"Red"}));
  EXPECT_EQ(NameOf(mb->m_material), L"Wood");

  // The textured shader's material holds the decoded picture in a map channel.
  zq_MATERIAL* wood = mb->m_material;
  ASSERT_NE(wood, nullptr);
  bool textured = false;
  for (int ch = 0; ch < ZQ_MAX_MAPCHANNELS; ++ch) textured = textured || wood->IsChannelUsed(ch);
  EXPECT_TRUE(textured);
}
