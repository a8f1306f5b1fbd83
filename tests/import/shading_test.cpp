// Shading modifiers: the material each shader list gets (through the shader of that name,
// wherever its block stands), the lists' edge cases, counts bounded by the block, and which
// shading record a mesh is converted with.
#include <gtest/gtest.h>

#include "tests/fixture/resourcewriter.h"
#include "tests/import/resource_fakes.h"

using namespace u3dfix;
using restest::Harness;
using restest::ResMaterial;
using restest::ResMesh;

namespace {

Chain ShadingChain(const ShadingModifier& s) {
  Chain c;
  c.name = s.name;
  c.modifiers = {Shading(s)};
  return c;
}

LitTextureShader Shader(const std::string& name, const std::string& material) {
  LitTextureShader s;
  s.name = name;
  s.material = material;
  return s;
}

MaterialResource Red(const std::string& name) {
  MaterialResource m;
  m.name = name;
  m.diffuse[0] = 1.0f;
  m.ambient[0] = 0.5f;
  return m;
}

// The shading records in collection (sorted) order.
std::vector<sShadingParams*> Records(Harness& h) {
  std::vector<sShadingParams*> out;
  zq_COLLECTION* c = h.Reader().m_shadingRecords;
  for (int i = 0; i < c->Count(); ++i) out.push_back(static_cast<sShadingParams*>(c->At(i)));
  return out;
}

}  // namespace

// Writers other than the maker's own name shaders and materials apart; the list must get the
// material the shader names, whether the shader block comes before or after the chain.
TEST(ShadingModifier, ShaderListGetsTheMaterialOfItsShader) {
  ShadingModifier sm;
  sm.name = "Box";
  sm.lists = {{"face_shader_1"}, {"face_shader_2"}};
  for (bool shaderFirst : {false, true}) {
    File f(Header{});
    if (shaderFirst) f.Add(kLitTextureShader, ShaderData(Shader("face_shader_1", "face_material_1")));
    f.AddChain(ShadingChain(sm));
    if (!shaderFirst) f.Add(kLitTextureShader, ShaderData(Shader("face_shader_1", "face_material_1")));
    f.Add(kLitTextureShader, ShaderData(Shader("face_shader_2", "face_material_2")));
    f.Add(kMaterialResource, MaterialData(Red("face_material_1")));
    f.Add(kMaterialResource, MaterialData(Red("face_material_2")));
    Harness h(f.Build());
    ASSERT_EQ(h.ReadBlocks(), 0);

    auto records = Records(h);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0]->count, 2u);
    auto m1 = h.scene.Materials(L"face_material_1");
    auto m2 = h.scene.Materials(L"face_material_2");
    ASSERT_EQ(m1.size(), 1u);
    ASSERT_EQ(m2.size(), 1u);
    EXPECT_EQ(records[0]->materials[0], m1[0]) << "shader first: " << shaderFirst;
    EXPECT_EQ(records[0]->materials[1], m2[0]) << "shader first: " << shaderFirst;
    EXPECT_EQ(m1[0]->diffuse.x, 1.0f);
    // No empty stand-in named like a shader is left in the scene.
    EXPECT_EQ(h.scene.GetMaterialCount(), 2);

    ResMesh* mesh = new ResMesh(L"Box");
    EXPECT_EQ(h.Reader().FindShadingParams(mesh), records[0]);
    EXPECT_EQ(records[0]->materials[0], m1[0]);
    EXPECT_EQ(h.scene.GetMaterialCount(), 2);
    mesh->Release();
  }
}

TEST(ShadingModifier, WithoutSuchAShaderTheListTakesTheMaterialOfTheShadersName) {
  // "Shared" names both a shader and its material; "Lone" has a material block but no shader;
  // "Nothing" has neither and gets a new material of its name once the mesh needs it.
  ShadingModifier sm;
  sm.name = "Box";
  sm.lists = {{"Shared"}, {"Lone"}, {"Nothing"}};
  Harness h(File(Header{})
                .AddChain(ShadingChain(sm))
                .Add(kLitTextureShader, ShaderData(Shader("Shared", "Shared")))
                .Add(kMaterialResource, MaterialData(Red("Shared")))
                .Add(kMaterialResource, MaterialData(Red("Lone")))
                .Build());
  ASSERT_EQ(h.ReadBlocks(), 0);
  EXPECT_EQ(h.scene.GetMaterialCount(), 2);
  ResMesh* mesh = new ResMesh(L"Box");
  sShadingParams* r = h.Reader().FindShadingParams(mesh);
  mesh->Release();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->count, 3u);
  EXPECT_EQ(r->materials[0], h.scene.Materials(L"Shared").at(0));
  EXPECT_EQ(r->materials[1], h.scene.Materials(L"Lone").at(0));
  ASSERT_EQ(h.scene.Materials(L"Nothing").size(), 1u);
  EXPECT_EQ(r->materials[2], h.scene.Materials(L"Nothing")[0]);
  EXPECT_EQ(h.scene.GetMaterialCount(), 3);
}

TEST(ShadingModifier, ListsEdgeCases) {
  ShadingModifier three, none, named;
  three.name = "Three";
  three.lists = {{"a", "b", "c"}, {"a", ""}, {}};
  none.name = "";
  none.lists = {};
  Harness h(File(Header{})
                .Add(kLitTextureShader, ShaderData(Shader("a", "A")))
                .Add(kLitTextureShader, ShaderData(Shader("b", "B")))
                .Add(kLitTextureShader, ShaderData(Shader("c", "C")))
                .AddChain(ShadingChain(three))
                .AddChain(ShadingChain(none))
                .Build());
  ASSERT_EQ(h.ReadBlocks(), 0);
  auto records = Records(h);
  ASSERT_EQ(records.size(), 2u);
  // Sorted by name: "<__EmptyNameIn3DContent__>" before "Three".
  EXPECT_EQ(std::wstring(records[0]->name->getw()), kEmptyNameW);
  EXPECT_EQ(records[0]->count, 0u);
  sShadingParams* r = records[1];
  ASSERT_EQ(r->count, 3u);
  EXPECT_EQ(r->materials[0], h.scene.Materials(L"C").at(0));  // the list's last shader decides
  EXPECT_EQ(r->materials[1], nullptr);                        // ... also when it is empty
  EXPECT_EQ(r->materials[2], nullptr);                        // no shader: no material
}

TEST(ShadingModifier, CountsAreBoundedByTheBlock) {
  // A list count and a shader count far beyond the block's bytes.
  Fields f;
  f.Str("Huge").U32(1).U32(1).U32(0xFFFFFFFFu).U32(0x7FFFFFFFu).Str("a");
  Chain c;
  c.name = "Huge";
  c.modifiers = {Block{kShadingModifier, f, {}}};
  Harness h(File(Header{}).AddChain(c).Build());
  ASSERT_EQ(h.ReadBlocks(), 0);
  auto records = Records(h);
  ASSERT_EQ(records.size(), 1u);
  // What is left after the list count: 4 + 3 bytes and the padding, so at most two lists.
  EXPECT_LE(records[0]->count, 2u);
  for (uint32_t i = 0; i < records[0]->count; ++i) EXPECT_EQ(records[0]->materials[i], nullptr);
}

TEST(ShadingModifier, MeshFindsItsOwnRecordOrItsNodesRecords) {
  ShadingModifier own, a, b, twinA;
  own.name = "Mesh";
  own.lists = {{"s1"}};
  twinA.name = "A";
  twinA.lists = {{"s2"}};
  a.name = "A";
  a.lists = {{"s1"}};
  b.name = "B";
  b.lists = {{"s2"}};
  Harness h(File(Header{})
                .Add(kLitTextureShader, ShaderData(Shader("s1", "M1")))
                .Add(kLitTextureShader, ShaderData(Shader("s2", "M2")))
                .AddChain(ShadingChain(own))
                .AddChain(ShadingChain(a))
                .AddChain(ShadingChain(twinA))
                .AddChain(ShadingChain(b))
                .Build());
  ASSERT_EQ(h.ReadBlocks(), 0);
  auto records = Records(h);
  ASSERT_EQ(records.size(), 4u);
  sShadingParams* firstA = records[0];
  sShadingParams* recordB = records[2];
  ASSERT_EQ(std::wstring(firstA->name->getw()), L"A");
  ASSERT_EQ(std::wstring(recordB->name->getw()), L"B");

  // A mesh with a record of its own name never looks at the nodes.
  h.scene.AddNode(L"B", "Mesh");
  ResMesh* mesh = new ResMesh(L"Mesh");
  EXPECT_EQ(std::wstring(h.Reader().FindShadingParams(mesh)->name->getw()), L"Mesh");
  EXPECT_EQ(h.Reader().m_shadingQueue->Count(), 0);
  mesh->Release();

  // Shared by A and B (A first), and by C that has no record: A's record, one conflict for B.
  zq_NODE* nodeA = h.scene.AddNode(L"A", "Shared");
  h.scene.AddNode(L"C", "Shared");
  zq_NODE* nodeB = h.scene.AddNode(L"B", "Shared");
  ResMesh* shared = new ResMesh(L"Shared");
  EXPECT_EQ(h.Reader().FindShadingParams(shared), firstA);
  ASSERT_EQ(h.Reader().m_shadingQueue->Count(), 1);
  void** conflict = static_cast<void**>(h.Reader().m_shadingQueue->At(0));
  EXPECT_EQ(conflict[0], nodeB);
  EXPECT_EQ(conflict[1], shared);
  EXPECT_EQ(conflict[2], recordB);
  EXPECT_EQ(conflict[3], firstA);
  (void)nodeA;
  shared->Release();

  // Two records of the mesh's name: the first in sorted order answers.
  ResMesh* named = new ResMesh(L"A");
  EXPECT_EQ(h.Reader().FindShadingParams(named), firstA);
  named->Release();

  // Nobody names this mesh.
  ResMesh* lonely = new ResMesh(L"Lonely");
  EXPECT_EQ(h.Reader().FindShadingParams(lonely), nullptr);
  lonely->Release();
}
