// The scene validation pass: a scene with every kind of link it checks is sound, and each
// fault an importer could leave in such a scene is found and named.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host/objects.h"
#include "host/validate.h"
#include "runtime/collection.h"

namespace scenovar {
namespace {

// A scene of two groups over a model whose mesh has every array the pass looks into, two
// materials, a skin over the mesh weighing it on a bone node, and one level of detail.
struct SoundScene {
  HostLog log;
  HostScene* scene = new HostScene(&log);
  HostScene* other = new HostScene(&log);  // whose nodes and materials are not the scene's
  zq_NODE* group = nullptr;
  zq_NODE* model = nullptr;
  zq_NODE* bone = nullptr;
  HostMesh* mesh = nullptr;
  HostMesh* level = nullptr;
  HostSkin* skin = nullptr;
  zq_MATERIAL* red = nullptr;
  zq_MATERIAL* blue = nullptr;

  SoundScene() {
    group = scene->NewChild();
    group->SetName(L"group");
    model = group->NewChild();
    model->SetName(L"model");
    bone = scene->NewChild();
    bone->SetName(L"bone");
    red = scene->NewMaterial(0);
    blue = scene->NewMaterial(0);

    mesh = Filled(L"mesh");
    model->SetObject(mesh);
    mesh->Release();  // the node's reference is the one left
    level = Filled(L"level");
    mesh->m_lods = zq_COLLECTION::Create(0, 4);
    mesh->m_lods->Insert(level);  // the collection's reference

    skin = static_cast<HostSkin*>(model->AddObject("zq_skin"));
    skin->SetName(L"skin");
    skin->AddWeight(2, bone, 1.0f);
  }
  ~SoundScene() {
    scene->Release();
    other->Release();
  }

  // Three positions and their normals, colours and two layers of coordinates; one face of each
  // kind over them and one line; the face and the line with a material each.
  HostMesh* Filled(const wchar_t* name) {
    auto* m = static_cast<HostMesh*>(scene->NewObject("zq_mesh"));
    m->SetName(name);
    m->MakePositions(3, 1);
    m->MakeNormals(3, 1);
    m->MakeColors(3, 1);
    m->MakeFaces(1, 3, 1);
    m->MakeNormalFaces(1, 1);
    m->MakeColorFaces(1, 1);
    for (int l = 0; l < 2; ++l) {
      m->MakeTexCoords(l, 3, 1);
      m->MakeTexFaces(l, 1, 1);
    }
    m->MakeFaceMaterials();
    m->MakeLines(1, 2, 1);
    m->MakeLineMaterials();
    for (zq_FACE* f : {m->m_faces, m->m_normalFaces, m->m_colorFaces, m->m_texFaces, TexFaces(m, 1)})
      f[0].SetPoints(0, 1, 2);
    m->m_lines[0].SetLine(1, 2);
    m->m_positions[2] = POINT3D{1.0f, 2.0f, 3.0f};
    m->m_material = red;
    m->m_faceMaterials[0] = blue;
    m->m_lineMaterials[0] = red;
    return m;
  }

  static zq_FACE* TexFaces(HostMesh* m, int layer) {
    return static_cast<zq_FACE*>(m->GetItem(static_cast<uint16_t>(ZQ_MI_TEXFACES + layer))->GetBuffer());
  }
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

TEST(ValidateScene, ASoundSceneHasNoFault) {
  SoundScene s;
  EXPECT_EQ(Joined(ValidateScene(s.scene)), "");
  HostLog log;
  HostScene* empty = new HostScene(&log);
  EXPECT_TRUE(ValidateScene(empty).empty());
  empty->Release();
}

TEST(ValidateScene, EveryFaultIsNamed) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* fault;  // a part of the one line the pass answers
    std::function<void(SoundScene&)> spoil;
  } cases[] = {
      {"mesh \"mesh\" face 0 names 3 of 3", [](SoundScene& s) { s.mesh->m_faces[0].m_points[2] = 3; }},
      {"mesh \"mesh\" normal face 0 names 7 of 3", [](SoundScene& s) { s.mesh->m_normalFaces[0].m_points[0] = 7; }},
      {"mesh \"mesh\" colour face 0 names 3 of 3", [](SoundScene& s) { s.mesh->m_colorFaces[0].m_points[1] = 3; }},
      {"mesh \"mesh\" layer 0 texture face 0 names 9 of 3", [](SoundScene& s) { s.mesh->m_texFaces[0].m_points[0] = 9; }},
      {"mesh \"mesh\" layer 1 texture face 0 names 3 of 3",
       [](SoundScene& s) { SoundScene::TexFaces(s.mesh, 1)[0].m_points[2] = 3; }},
      // Texture faces of a layer that has no coordinates name coordinates that are not there.
      {"mesh \"mesh\" layer 2 texture face 0 names 0 of 0", [](SoundScene& s) { s.mesh->MakeTexFaces(2, 1, 1); }},
      {"mesh \"mesh\" line 0 names 5 of 3", [](SoundScene& s) { s.mesh->m_lines[0].m_points[1] = 5; }},
      {"mesh \"level\" face 0 names 4 of 3", [](SoundScene& s) { s.level->m_faces[0].m_points[0] = 4; }},
      {"mesh \"mesh\" position 1 is not finite", [nan](SoundScene& s) { s.mesh->m_positions[1].y = nan; }},
      {"mesh \"level\" position 2 is not finite", [inf](SoundScene& s) { s.level->m_positions[2].z = -inf; }},
      {"mesh \"mesh\" material is not a material of the scene",
       [](SoundScene& s) { s.mesh->m_material = s.other->NewMaterial(0); }},
      {"mesh \"mesh\" face 0 material is not a material of the scene",
       [](SoundScene& s) { s.mesh->m_faceMaterials[0] = s.other->NewMaterial(0); }},
      {"mesh \"level\" line 0 material is not a material of the scene",
       [](SoundScene& s) { s.level->m_lineMaterials[0] = s.other->NewMaterial(0); }},
      {"skin \"skin\" weight 1 names vertex 3 of 3", [](SoundScene& s) { s.skin->AddWeight(3, s.bone, 0.5f); }},
      {"skin \"skin\" weight 1 names a bone that is not a node of the scene",
       [](SoundScene& s) { s.skin->AddWeight(0, s.other->NewChild(), 0.5f); }},
      {"node \"model\" has a parent loop", [](SoundScene& s) { s.group->m_parent = s.model; }},
      {"node \"model\" does not lead to the scene", [](SoundScene& s) { s.group->m_parent = nullptr; }},
      // A second node shows the mesh without taking a reference of it.
      {"object \"mesh\" keeps 1 references for the 2 links of the scene to it",
       [](SoundScene& s) { s.bone->m_object = s.mesh; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    SoundScene s;
    zq_NODE* const parent = s.group->m_parent;
    c.spoil(s);
    const std::vector<std::string> faults = ValidateScene(s.scene);
    ASSERT_FALSE(faults.empty());
    EXPECT_NE(Joined(faults).find(c.fault), std::string::npos) << Joined(faults);
    // The scene goes as it was made, whatever the case unlinked.
    s.group->m_parent = parent;
    s.bone->m_object = nullptr;
  }
}

// A file may carry non-finite floats, which the importer takes as they stand: its scene is
// still sound when its floats are not known to be finite.
TEST(ValidateScene, NonFinitePositionsOfAFileOfAnyFloatsAreNoFault) {
  SoundScene s;
  s.mesh->m_positions[0].x = std::numeric_limits<float>::quiet_NaN();
  s.level->m_positions[1].y = std::numeric_limits<float>::infinity();
  EXPECT_EQ(Joined(ValidateScene(s.scene, FileFloats::kAny)), "");
  EXPECT_EQ(ValidateScene(s.scene, FileFloats::kFinite).size(), 2u);
}

// Meshes may share one collection of levels, which holds one reference of each level.
TEST(ValidateScene, LevelsSharedByMeshesAreHeldOnce) {
  SoundScene s;
  HostMesh* twin = s.Filled(L"twin");
  twin->m_lods = s.mesh->m_lods;
  twin->m_lods->AddRef();
  s.bone->SetObject(twin);
  twin->Release();
  EXPECT_EQ(Joined(ValidateScene(s.scene)), "");
}

// Many faults of one kind are said a few times, then counted.
TEST(ValidateScene, ManyFaultsOfOneKindAreCounted) {
  SoundScene s;
  std::vector<zq_NODE*> loose;
  for (int i = 0; i < 10; ++i) {
    zq_NODE* n = s.scene->NewChild();
    n->SetName(L"loose");
    n->m_parent = nullptr;
    loose.push_back(n);
  }
  const std::vector<std::string> faults = ValidateScene(s.scene);
  ASSERT_EQ(faults.size(), 5u);
  EXPECT_EQ(faults.back(), "and 6 more of the same kind");
  for (zq_NODE* n : loose) n->m_parent = s.scene;
}

}  // namespace
}  // namespace scenovar
