// Shading modifiers: the material each shader list gives a mesh (through the shader of that
// name, wherever its block stands), the lists' edge cases, counts bounded by the block, and
// which shading a mesh shown by several nodes is converted with; each seen on the meshes the
// scene's nodes show.
#include <gtest/gtest.h>

#include "tests/fixture/clodwriter.h"
#include "tests/fixture/resourcewriter.h"
#include "tests/import/import_checks.h"
#include "tests/import/mesh_files.h"
#include "tests/import/scene_lookup.h"

using namespace u3dfix;
using restest::ImportResult;
using scenovar::HostMesh;

namespace {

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

ShadingModifier ShadingOf(const std::string& name, std::vector<std::vector<std::string>> lists) {
  ShadingModifier s;
  s.name = name;
  s.lists = std::move(lists);
  return s;
}

// A chain holding only these shading modifiers.
Chain ShadingChain(const std::string& chain, const std::vector<ShadingModifier>& modifiers) {
  Chain c;
  c.name = chain;
  for (const ShadingModifier& s : modifiers) c.modifiers.push_back(Shading(s));
  return c;
}

// A model node showing the mesh, with the node's own modifiers after it.
Chain ModelChain(const std::string& node, const std::string& mesh, const std::vector<ShadingModifier>& shading = {}) {
  Chain c = ShadingChain(node, shading);
  c.modifiers.insert(c.modifiers.begin(), ModelNode(node, {Parent{}}, mesh));
  return c;
}

// The declaration and base mesh of a mesh of `materials` shadings, face i of shading i. No
// shading stands for a scene material of its own, so without a shading record that applies
// the mesh has no material.
void AddMesh(File& f, const std::string& name, uint32_t materials) {
  ClodBaseMesh m;
  for (uint32_t p = 0; p < materials + 2; ++p) m.positions.push_back({float(p), float(p % 2), 0.0f});
  m.shadings.assign(materials, ClodShading{});
  for (uint32_t i = 0; i < materials; ++i) {
    ClodFace face;
    face.shading = i;
    face.position = {0, i + 1, i + 2};
    m.faces.push_back(face);
  }
  m.excludeNormals = true;
  meshtest::Decl d = meshtest::DeclFor(m, name);
  d.minResolution = d.maxResolution;
  for (meshtest::Shading& s : d.shadings) s.id = 1000;
  Chain c;
  c.name = name;
  c.chainType = 1;
  c.modifiers = {Block{kCLODMeshDeclaration, meshtest::DeclarationData(d), {}}};
  f.AddChain(c).Add(kCLODBaseMesh, meshtest::BaseBlock(name, WriteClodBaseMesh(m)));
}

HostMesh* MeshOf(const ImportResult& r, const wchar_t* node) { return restest::ObjectOf<HostMesh>(r, node); }

// The material of each face of the mesh, or of the mesh when it has one material.
std::vector<zq_MATERIAL*> Materials(const HostMesh* m) {
  if (!m) return {};
  if (!m->m_faceMaterials) return {m->m_material};
  return std::vector<zq_MATERIAL*>(m->m_faceMaterials, m->m_faceMaterials + m->m_faceCount);
}

zq_MATERIAL* Named(const ImportResult& r, const wchar_t* name) { return restest::MaterialNamed(r, name); }

}  // namespace

// Writers other than the maker's own name shaders and materials apart; the list must get the
// material the shader names, whether the shader block comes before or after the chain.
TEST(ShadingModifier, ShaderListGetsTheMaterialOfItsShader) {
  const ShadingModifier sm = ShadingOf("Box", {{"face_shader_1"}, {"face_shader_2"}});
  for (bool shaderFirst : {false, true}) {
    SCOPED_TRACE(shaderFirst ? "shader first" : "chain first");
    File f(Header{});
    if (shaderFirst) f.Add(kLitTextureShader, ShaderData(Shader("face_shader_1", "face_material_1")));
    f.AddChain(ModelChain("Box", "Box", {sm}));
    if (!shaderFirst) f.Add(kLitTextureShader, ShaderData(Shader("face_shader_1", "face_material_1")));
    f.Add(kLitTextureShader, ShaderData(Shader("face_shader_2", "face_material_2")));
    f.Add(kMaterialResource, MaterialData(Red("face_material_1")));
    f.Add(kMaterialResource, MaterialData(Red("face_material_2")));
    AddMesh(f, "Box", 2);
    const ImportResult r = u3dtest::Import(f.Build());
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.log->messages.empty());
    EXPECT_EQ(Materials(MeshOf(r, L"Box")),
              (std::vector<zq_MATERIAL*>{Named(r, L"face_material_1"), Named(r, L"face_material_2")}));
    EXPECT_EQ(restest::MaterialNamed(r, L"face_material_1")->m_diffuse.x, 1.0f);
    // No empty stand-in named like a shader is left in the scene.
    EXPECT_EQ(r.scene->GetMaterialCount(), 2);
  }
}

TEST(ShadingModifier, WithoutSuchAShaderTheListTakesTheMaterialOfTheShadersName) {
  // "Shared" names both a shader and its material; "Lone" has a material block but no shader;
  // "Nothing" has neither and gets a new material of its name once the mesh needs it.
  File f(Header{});
  f.AddChain(ModelChain("Box", "Box", {ShadingOf("Box", {{"Shared"}, {"Lone"}, {"Nothing"}})}))
      .Add(kLitTextureShader, ShaderData(Shader("Shared", "Shared")))
      .Add(kMaterialResource, MaterialData(Red("Shared")))
      .Add(kMaterialResource, MaterialData(Red("Lone")));
  AddMesh(f, "Box", 3);
  const ImportResult r = u3dtest::Import(f.Build());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(Materials(MeshOf(r, L"Box")),
            (std::vector<zq_MATERIAL*>{Named(r, L"Shared"), Named(r, L"Lone"), Named(r, L"Nothing")}));
  EXPECT_EQ(r.scene->GetMaterialCount(), 3);
}

TEST(ShadingModifier, ListsEdgeCases) {
  const char* const kEmptyName = "<__EmptyNameIn3DContent__>";
  File f(Header{});
  f.Add(kLitTextureShader, ShaderData(Shader("a", "A")))
      .Add(kLitTextureShader, ShaderData(Shader("b", "B")))
      .Add(kLitTextureShader, ShaderData(Shader("c", "C")))
      .AddChain(ModelChain("Three", "Three", {ShadingOf("Three", {{"a", "b", "c"}, {"a", ""}, {}})}))
      // No list at all: no material, where the mesh has one.
      .AddChain(ModelChain("Zero", "Zero", {ShadingOf("Zero", {})}))
      // A nameless modifier stands under the fixed name of nameless records: it is the record
      // of a mesh of that name.
      .AddChain(ModelChain("Nameless", kEmptyName, {ShadingOf("", {{"b"}})}));
  AddMesh(f, "Three", 3);
  AddMesh(f, "Zero", 1);
  AddMesh(f, kEmptyName, 1);
  const ImportResult r = u3dtest::Import(f.Build());
  ASSERT_TRUE(r.ok);
  // The list's last shader decides, also when it is empty; no shader: no material.
  EXPECT_EQ(Materials(MeshOf(r, L"Three")), (std::vector<zq_MATERIAL*>{Named(r, L"C"), nullptr, nullptr}));
  EXPECT_EQ(Materials(MeshOf(r, L"Zero")), std::vector<zq_MATERIAL*>{nullptr});
  EXPECT_EQ(Materials(MeshOf(r, L"Nameless")), std::vector<zq_MATERIAL*>{Named(r, L"B")});
}

TEST(ShadingModifier, CountsAreBoundedByTheBlock) {
  // A list count and a shader count far beyond the block's bytes: what the block holds after
  // the list count (one name, then padding) makes a list or two whose last shader is empty.
  Fields huge;
  huge.Str("Huge").U32(1).U32(1).U32(0xFFFFFFFFu).U32(0x7FFFFFFFu).Str("a");
  Chain c = ModelChain("Huge", "Huge");
  c.modifiers.push_back(Block{kShadingModifier, huge, {}});
  File f(Header{});
  f.Add(kLitTextureShader, ShaderData(Shader("a", "A"))).AddChain(c);
  AddMesh(f, "Huge", 1);
  const ImportResult r = u3dtest::Import(f.Build());
  ASSERT_TRUE(r.ok);
  ASSERT_NE(MeshOf(r, L"Huge"), nullptr);
  EXPECT_EQ(Materials(MeshOf(r, L"Huge")), std::vector<zq_MATERIAL*>{nullptr});
  // Each cut is said, with what the block said and what it could hold.
  EXPECT_EQ(importcheck::Saying(r, L": 4294967295 shader lists are more than the block's "), 1);
  EXPECT_EQ(importcheck::Saying(r, L": 2147483647 shader names are more than the block's "), 1);
}

TEST(ShadingModifier, MeshFindsItsOwnRecordFirst) {
  File f(Header{});
  f.Add(kLitTextureShader, ShaderData(Shader("s1", "M1"))).Add(kLitTextureShader, ShaderData(Shader("s2", "M2")));
  // A mesh with a record of its own name never looks at the nodes.
  f.AddChain(ShadingChain("own", {ShadingOf("Mesh", {{"s1"}})}));
  f.AddChain(ModelChain("B", "Mesh", {ShadingOf("B", {{"s2"}})}));
  // Two records of the mesh's name: the first in sorted order answers, which is the one read
  // last (a record goes before those of its name already there).
  f.AddChain(ShadingChain("first", {ShadingOf("A", {{"s1"}})}));
  f.AddChain(ShadingChain("second", {ShadingOf("A", {{"s2"}})}));
  f.AddChain(ModelChain("ShowsA", "A"));
  // Nobody names this mesh, nor any node that shows it.
  f.AddChain(ModelChain("ShowsLonely", "Lonely"));
  for (const char* mesh : {"Mesh", "A", "Lonely"}) AddMesh(f, mesh, 1);
  const ImportResult r = u3dtest::Import(f.Build());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(Materials(MeshOf(r, L"B")), std::vector<zq_MATERIAL*>{Named(r, L"M1")});
  EXPECT_EQ(Materials(MeshOf(r, L"ShowsA")), std::vector<zq_MATERIAL*>{Named(r, L"M2")});
  EXPECT_EQ(Materials(MeshOf(r, L"ShowsLonely")), std::vector<zq_MATERIAL*>{nullptr});
}

TEST(ShadingModifier, NodesOfOneMeshWithOtherShadingGetCopies) {
  // Shared by A and B (A first), and by C that has no record: the mesh is converted with A's
  // record, C shares it, and B shows a copy of it with B's material.
  File f(Header{});
  f.Add(kLitTextureShader, ShaderData(Shader("s1", "M1"))).Add(kLitTextureShader, ShaderData(Shader("s2", "M2")));
  f.AddChain(ModelChain("A", "Shared", {ShadingOf("A", {{"s1"}})}));
  f.AddChain(ModelChain("C", "Shared"));
  f.AddChain(ModelChain("B", "Shared", {ShadingOf("B", {{"s2"}})}));
  AddMesh(f, "Shared", 1);
  const ImportResult r = u3dtest::Import(f.Build());
  ASSERT_TRUE(r.ok);
  HostMesh* shared = MeshOf(r, L"A");
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(Materials(shared), std::vector<zq_MATERIAL*>{Named(r, L"M1")});
  EXPECT_EQ(MeshOf(r, L"C"), shared);
  HostMesh* copy = MeshOf(r, L"B");
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, shared);
  EXPECT_EQ(copy->m_name, L"Shared");
  EXPECT_EQ(copy->m_faceCount, 1u);
  EXPECT_EQ(Materials(copy), std::vector<zq_MATERIAL*>{Named(r, L"M2")});
}
