// Mesh, line-set and point-set declarations: the record they fill, the host mesh they make,
// the quality preferences they store and the skeleton they build.
#include <gtest/gtest.h>

#include "tests/geometry/meshimport_files.h"
#include "tests/geometry/meshimport_host.h"

using namespace meshtest;

namespace {

sMeshParams* Record(Import& in, const wchar_t* name) {
  zq_STRING s(name);
  return in.reader->FindMeshParams(s);
}

TEST(MeshDeclaration, ClodDeclarationFillsRecordAndMakesNamedMesh) {
  Decl d;
  d.name = "box";
  d.attributes = 1;
  d.faces = 12;
  d.positions = 8;
  d.normals = 6;
  d.diffuse = 2;
  d.specular = 1;
  d.texCoords = 4;
  // Ten layers: eight kept, all ten read, the shading id is the word after the tenth.
  d.shadings = {Shading{3, {1, 2, 3, 4, 1, 2, 3, 4, 9, 9}, 77}, Shading{0, {}, 5}};
  d.minResolution = 2;
  d.maxResolution = 8;
  d.iq[0] = 0.5f;
  d.iq[4] = 0.25f;
  Import in(FileWith({d}).Build());
  ASSERT_EQ(in.Read(), 0);

  ASSERT_EQ(in.scene.meshes.size(), 1u);
  EXPECT_STREQ(in.scene.Mesh(0)->m_name.GetCStr(), L"box");
  sMeshParams* p = Record(in, L"box");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(in.reader->MeshDeclarationKind(p), kMeshKindCLOD);
  EXPECT_EQ(p->excludeNormals, 1);
  EXPECT_EQ(p->faceCount, 12u);
  EXPECT_EQ(p->positionCount, 8u);
  EXPECT_EQ(p->normalCount, 6u);
  EXPECT_EQ(p->diffuseColourCount, 2u);
  EXPECT_EQ(p->specularColourCount, 1u);
  EXPECT_EQ(p->texCoordCount, 4u);
  ASSERT_EQ(p->materialCount, 2u);
  EXPECT_EQ(p->materials[0].attributes, 3u);
  EXPECT_EQ(p->materials[0].layerCount, 8u);
  EXPECT_EQ(p->Get_TexCoordDimension(0, 7), 4u);
  EXPECT_EQ(p->materials[0].originalShadingId, 77u);
  EXPECT_EQ(p->materials[1].originalShadingId, 5u);
  EXPECT_EQ(p->minResolution, 2u);
  EXPECT_EQ(p->finalMaxResolution, 8u);
  EXPECT_EQ(p->positionInverseQuant, 0.5f);
  EXPECT_EQ(p->specularColourInverseQuant, 0.25f);
  EXPECT_EQ(in.reader->m_declarationCount, 1u);
  EXPECT_EQ(in.reader->m_declaredPositions, 8u);
}

TEST(MeshDeclaration, PointAndLineSetsKeepWhatIsNotTheirs) {
  Decl clod;
  clod.name = "a";
  clod.faces = 5;
  clod.positions = 3;
  clod.minResolution = 1;
  clod.maxResolution = 3;
  Decl points = clod;
  points.kind = kMeshKindPointSet;
  points.faces = 99;  // the point count: read and dropped
  points.positions = 4;
  points.boneCount = 3;  // not read for a point set
  Decl lines;
  lines.name = "b";
  lines.kind = kMeshKindLineSet;
  lines.faces = 6;
  lines.positions = 10;
  Import in(FileWith({clod, points, lines}).Build());
  ASSERT_EQ(in.Read(), 0);

  // One record refilled by the point set, and two host meshes of its name.
  sMeshParams* a = Record(in, L"a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(in.reader->MeshDeclarationKind(a), kMeshKindPointSet);
  EXPECT_EQ(a->faceCount, 5u);
  EXPECT_EQ(a->positionCount, 4u);
  EXPECT_EQ(a->minResolution, 1u);
  EXPECT_EQ(a->finalMaxResolution, 0xFFFFFFFFu);
  EXPECT_EQ(a->boneCount, 0u);
  EXPECT_EQ(a->boneNodes, nullptr);
  sMeshParams* b = Record(in, L"b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->faceCount, 6u);
  EXPECT_EQ(b->finalMaxResolution, 0xFFFFFFFFu);
  ASSERT_EQ(in.scene.meshes.size(), 3u);
  EXPECT_STREQ(in.scene.Mesh(1)->m_name.GetCStr(), L"a");
  EXPECT_EQ(in.reader->m_declarationCount, 3u);
  EXPECT_EQ(in.reader->m_declaredPositions, 17u);
  EXPECT_EQ(in.scene.GetNodeCount(), 0);
}

// Read option 101 says whether normals are present: only CLOD declarations write it.
TEST(MeshDeclaration, OnlyClodDeclarationsWriteTheNormalsOption) {
  struct Case {
    std::vector<std::pair<int, uint32_t>> decls;  // kind, attributes
    unsigned expected;
  } cases[] = {
      {{{kMeshKindCLOD, 0}}, 1},
      {{{kMeshKindCLOD, 1}}, 0},
      {{{kMeshKindCLOD, 0}, {kMeshKindLineSet, 1}}, 1},
      {{{kMeshKindCLOD, 0}, {kMeshKindPointSet, 1}}, 1},
  };
  for (const Case& c : cases) {
    std::vector<Decl> decls;
    for (auto [kind, attributes] : c.decls) {
      Decl d;
      d.name = "m" + std::to_string(decls.size());
      d.kind = kind;
      d.attributes = attributes;
      decls.push_back(d);
    }
    Import in(FileWith(decls).Build());
    ASSERT_EQ(in.Read(), 0);
    EXPECT_EQ(in.Option(101), c.expected) << c.decls.size() << " declarations";
  }
}

// Quality preferences from the inverse quantization factors; 0.0 is never stored.
TEST(MeshDeclaration, QualityPreferencesFromFactors) {
  struct Case {
    int kind;
    float iq[5];
    std::vector<std::pair<unsigned, int>> expect;  // id, value (-1: unset)
  } cases[] = {
      // q = 64 for normals: 857.14 - 857 + 0.5 -> 0.64, stored as 0.
      {kMeshKindCLOD, {1, 1.0f / 64, 1, 1, 1}, {{104, 0}, {105, -1}, {106, -1}, {108, -1}}},
      // A factor of 0 gives q = infinity: 1000. q = 1 gives 0.0: not stored.
      {kMeshKindCLOD, {1, 0.0f, 1.0f / 8192, 0.0f, 1}, {{104, 1000}, {105, 1000}, {106, 1000}}},
      // A negative factor answers 1000 for every id, 108 included.
      {kMeshKindCLOD, {-1, 1, 1, 1, 1}, {{108, 1000}}},
      // The same through the line and point scale: 1000 for 108 maps to 0.
      {kMeshKindLineSet, {-1, 0.0f, 1, 0.0f, 1}, {{108, 0}, {104, 1000}, {105, 1000}, {106, -1}}},
  };
  for (const Case& c : cases) {
    Decl d;
    d.kind = c.kind;
    std::copy(std::begin(c.iq), std::end(c.iq), d.iq);
    Import in(FileWith({d}).Build());
    ASSERT_EQ(in.Read(), 0);
    for (auto [id, value] : c.expect) {
      SCOPED_TRACE(testing::Message() << "kind " << c.kind << " id " << id);
      EXPECT_EQ(in.OptionSet(id), value >= 0);
      if (value >= 0) { EXPECT_EQ(in.Option(id), unsigned(value)); }
    }
  }
}

TEST(MeshDeclaration, SkeletonChainsBindMatricesAndSkipsNonBoneParents) {
  Decl d;
  d.name = "skin";
  d.positions = 4;
  Bone root;
  root.name = "root";
  root.length = 2.0f;
  root.displacement[0] = 1.0f;
  Bone child;
  child.name = "child";
  child.parent = "root";
  child.attributes = 0xC0;  // link and joint fields present, read and dropped
  child.length = 1.0f;
  child.displacement[1] = 3.0f;
  Bone stray;
  stray.name = "stray";
  stray.parent = "skin-node";  // names a node that is not a bone
  stray.displacement[2] = 5.0f;
  d.bones = {root, child, stray};
  Import in(FileWith({d}).Build());
  // A plain node of the name the stray bone asks for.
  in.scene.NewNode(nullptr, nullptr, nullptr)->SetName(L"skin-node");
  ASSERT_EQ(in.Read(), 0);

  sMeshParams* p = Record(in, L"skin");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->boneCount, 3u);
  ASSERT_NE(p->boneNodes, nullptr);
  auto* r = static_cast<FakeNode*>(p->boneNodes[0]);
  auto* c = static_cast<FakeNode*>(p->boneNodes[1]);
  auto* s = static_cast<FakeNode*>(p->boneNodes[2]);
  ASSERT_TRUE(r && c && s);
  EXPECT_STREQ(c->m_name.GetCStr(), L"child");
  auto* bone = static_cast<FakeBone*>(c->m_object);
  EXPECT_EQ(bone->m_index, 1u);
  EXPECT_EQ(bone->m_end.x, 1.0f);
  EXPECT_EQ(bone->m_flags & ZQ_BF_LENGTH, ZQ_BF_LENGTH);
  EXPECT_EQ(bone->attachedTo, in.scene.Mesh(0));
  EXPECT_EQ(c->m_parent, r);
  EXPECT_EQ(s->m_parent, nullptr);  // no record node: left where the scene put it
  // Identity rotations: the child's bind translation is its own, the parent's length along x
  // and the parent's bind; the stray bone's is its own alone.
  EXPECT_DOUBLE_EQ(c->bind.m[3][0], 1.0 + 2.0);
  EXPECT_DOUBLE_EQ(c->bind.m[3][1], 3.0);
  EXPECT_DOUBLE_EQ(r->bind.m[3][0], 1.0);
  EXPECT_DOUBLE_EQ(s->bind.m[3][2], 5.0);
  EXPECT_DOUBLE_EQ(s->bind.m[3][0], 0.0);
  EXPECT_DOUBLE_EQ(c->transform.m[3][0], 3.0);
}

// A record named by a model node before its declaration: bones without a bone parent go under
// the record's node.
TEST(MeshDeclaration, BonesWithoutBoneParentGoUnderTheRecordsNode) {
  Decl d;
  d.name = "skin";
  Bone stray;
  stray.name = "stray";
  stray.parent = "owner";  // the record's node, not a bone
  d.bones = {stray};
  Import in(FileWith({d}).Build());
  zq_NODE* owner = in.scene.NewNode(nullptr, nullptr, nullptr);
  owner->SetName(L"owner");
  auto* early = new sMeshParams("skin");
  early->SetNodeName("owner");
  in.reader->m_meshDeclarations->Insert(early);
  ASSERT_EQ(in.Read(), 0);
  ASSERT_EQ(Record(in, L"skin"), early);
  ASSERT_NE(early->boneNodes, nullptr);
  EXPECT_EQ(early->boneNodes[0]->m_parent, owner);
}

TEST(MeshDeclaration, SkeletonKeepsTheBonesItsBlockHoldsWholeAndSaysWhatItLeftOut) {
  // Bones past the end of the block are left out, with one message for the block; the bones
  // before them are made, and the ones left out keep their places in the array, empty.
  Bone a, b, c;
  a.name = "a";
  b.name = "b";
  b.parent = "a";
  c.name = "c";
  c.attributes = 0x80;  // with its joint fields: the longest bone
  struct Case {
    const char* what;
    uint32_t count;
    std::vector<Bone> bones;
    size_t cut;           // bytes cut from the end of the block
    uint32_t kept;        // bones made
    bool array;           // the record holds a bone array of count entries
    const wchar_t* said;  // the text after the block's place, null for none
  } cases[] = {
      {"all there", 3, {a, b, c}, 0, 3, true, nullptr},
      {"one missing", 3, {a, b}, 0, 2, true,
       L"1 of the 3 bones of its skeleton lie past the end of the block and were left out"},
      {"the last cut short", 3, {a, b, c}, 20, 2, true,
       L"1 of the 3 bones of its skeleton lie past the end of the block and were left out"},
      {"none there", 5, {}, 0, 0, false, L"the 5 bones of its skeleton lie past the end of the block and were left out"},
      {"the largest count", 0xFFFFF, {a}, 0, 1, true,
       L"1048574 of the 1048575 bones of its skeleton lie past the end of the block and were left out"},
      // Above it the word is no bone count: the declaration ends, with no skeleton to lose.
      {"beyond the largest count", 0x100000, {a}, 0, 0, false, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Decl d;
    d.name = "skin";
    d.boneCount = k.count;
    d.bones = k.bones;
    u3dfix::Fields data = DeclarationData(d);
    data.data.resize(data.data.size() - k.cut);
    u3dfix::Chain chain;
    chain.name = "skin";
    chain.chainType = 1;
    chain.modifiers.push_back(u3dfix::Block{u3dfix::kCLODMeshDeclaration, data, {}});
    Import in(u3dfix::File(u3dfix::Header{}).AddChain(chain).Build());
    ASSERT_EQ(in.Read(), 0);
    sMeshParams* p = Record(in, L"skin");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->boneCount, k.count);
    EXPECT_EQ(in.scene.GetNodeCount(), int(k.kept));
    if (k.array) {
      ASSERT_NE(p->boneNodes, nullptr);
      for (uint32_t i = 0; i < 3 && i < k.count; ++i) {
        EXPECT_EQ(p->boneNodes[i] != nullptr, i < k.kept) << i;
        if (i < k.kept) { EXPECT_EQ(std::wstring(1, wchar_t(L'a' + i)), p->boneNodes[i]->m_name.GetCStr()); }
      }
    } else {
      EXPECT_EQ(p->boneNodes, nullptr);
    }
    std::vector<std::wstring> said;
    for (const auto& m : in.context.messages)
      if (m.text.find(L"skeleton") != std::wstring::npos) said.push_back(m.text);
    if (!k.said) {
      EXPECT_TRUE(said.empty());
      continue;
    }
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind(L"BlockType_GeneratorCLODMeshU3D \"skin\" at byte ", 0), 0u) << said[0];
    EXPECT_EQ(said[0].substr(said[0].find(L"): ") + 3), k.said);
  }
}

// Counts that drive loops and allocations are held to what the block holds.
TEST(MeshDeclaration, HugeShadingAndLayerCountsAreBoundedByTheBlock) {
  Decl shadings;
  shadings.shadingCountOverride = 0xFFFFFFFFu - 1;
  shadings.stopAfterShadings = true;
  Decl layers;
  layers.shadings = {Shading{0, {}, 0}};
  layers.stopAfterShadings = true;
  // A layer count with no dimensions after it: rewrite the one shading by hand.
  u3dfix::Fields f;
  f.Str("mesh").U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(1).U32(0).U32(0xFFFFFFF0u);
  for (const u3dfix::Bytes& file : {FileWith({shadings}).Build(), [&] {
                                      u3dfix::File fl{u3dfix::Header{}};
                                      u3dfix::Chain chain;
                                      chain.name = "mesh";
                                      chain.chainType = 1;
                                      chain.modifiers.push_back(u3dfix::Block{u3dfix::kCLODMeshDeclaration, f, {}});
                                      fl.AddChain(chain);
                                      return fl.Build();
                                    }()}) {
    Import in(file);
    ASSERT_EQ(in.Read(), 0);
    sMeshParams* p = Record(in, L"mesh");
    ASSERT_NE(p, nullptr);
    EXPECT_LE(p->materialCount, 8u);
    // Past the end everything reads as zero, with a bounded number of warnings.
    EXPECT_EQ(p->finalMaxResolution, 0u);
    EXPECT_LT(in.context.messages.size(), 40u);
  }
}

}  // namespace
