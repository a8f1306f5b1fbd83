// The stand-in host's scene: the node tree with the scene as root, reference counts of
// objects, mesh arrays, parameters through the plug-in's accessors, controllers.
#include <cmath>
#include <gtest/gtest.h>

#include <cstddef>

#include "host/objects.h"
#include "host/picture.h"
#include "runtime/collection.h"
#include "tests/host/bounds.h"

namespace scenovar {
namespace {

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override { scene = new HostScene(&log); }
  void TearDown() override { scene->Release(); }

  zq_NODE* Node(zq_NODE* parent, const wchar_t* name) {
    zq_NODE* n = parent->NewChild();
    n->SetName(name);
    return n;
  }

  HostLog log;
  HostScene* scene = nullptr;
};

TEST_F(SceneTest, NodesFormATreeUnderTheScene) {
  zq_NODE* a = Node(scene, L"a");
  zq_NODE* b = Node(scene, L"b");
  zq_NODE* c = Node(a, L"c");
  EXPECT_EQ(a->GetParent(), scene);
  EXPECT_EQ(c->GetParent(), a);
  EXPECT_EQ(scene->GetParent(), nullptr);
  EXPECT_EQ(scene->m_child, a);
  EXPECT_EQ(a->m_next, b);
  ASSERT_EQ(scene->GetNodeCount(), 3);
  EXPECT_EQ(scene->GetNode(2), c);

  // Moving appends under the new parent and unlinks from the old one.
  ASSERT_TRUE(c->SetParent(b));
  EXPECT_EQ(a->m_child, nullptr);
  EXPECT_EQ(b->m_child, c);
  ASSERT_TRUE(a->SetParent(b));
  EXPECT_EQ(c->m_next, a);
  EXPECT_EQ(scene->m_child, b);
  EXPECT_EQ(b->m_next, nullptr);
  EXPECT_TRUE(log.unknown.empty());
}

TEST_F(SceneTest, ParentChangesThatMakeACycleAreRefused) {
  zq_NODE* a = Node(scene, L"a");
  zq_NODE* b = Node(a, L"b");
  zq_NODE* c = Node(b, L"c");
  EXPECT_FALSE(a->SetParent(a));
  EXPECT_FALSE(a->SetParent(c));
  EXPECT_FALSE(a->SetParent(b));
  EXPECT_FALSE(scene->SetParent(a));
  // Nothing moved.
  EXPECT_EQ(a->GetParent(), scene);
  EXPECT_EQ(b->GetParent(), a);
  EXPECT_EQ(c->GetParent(), b);
  EXPECT_EQ(a->m_next, nullptr);
  EXPECT_EQ(log.notes.size(), 4u);
  // The other way round is fine.
  EXPECT_TRUE(c->SetParent(scene));
  EXPECT_TRUE(a->SetParent(c));
  EXPECT_EQ(a->GetParent(), c);
}

// The cycle check walks up from the new parent and down through the moving subtree by turns;
// on every pair of a tree with deep, wide, childless and detached parts it answers as the
// plain walk up the parents does, whichever of its two walks ends first.
TEST_F(SceneTest, TheCycleCheckAgreesWithTheWalkUpOnEveryPair) {
  std::vector<zq_NODE*> all = {scene};
  auto add = [&](zq_NODE* parent) {
    all.push_back(parent->NewChild());
    return all.back();
  };
  zq_NODE* chain = add(scene);
  for (int i = 0; i < 6; ++i) chain = add(chain);
  zq_NODE* wide = add(scene);
  for (int i = 0; i < 4; ++i) add(add(wide));
  zq_NODE* loose = add(scene);
  add(add(loose));
  add(loose);
  ASSERT_TRUE(loose->SetParent(nullptr));
  for (zq_NODE* node : all) {
    for (zq_NODE* top : all) {
      bool above = false;
      for (zq_NODE* n = node; n != nullptr && !above; n = n->m_parent) above = n == top;
      uint64_t steps = 0;
      EXPECT_EQ(IsInSubtree(node, top, &steps), above);
      // Never more than a walk up plus one.
      int depth = 0;
      for (zq_NODE* n = node; n != nullptr; n = n->m_parent) ++depth;
      EXPECT_LE(steps, static_cast<uint64_t>(depth) + 1);
    }
  }
}

// The hostile shapes: a chain as deep as it is long, made by moving each new node under the
// one before, and orphans each adopted, with all it holds, by the node after it. Each move
// costs a few steps, not the depth.
TEST_F(SceneTest, MovesCostAFewStepsWhateverTheDepth) {
  constexpr int kNodes = 60000;
  zq_NODE* last = nullptr;
  for (int i = 0; i < kNodes; ++i) {
    zq_NODE* n = scene->NewChild();
    if (last != nullptr) {
      ASSERT_TRUE(n->SetParent(last));
    }
    last = n;
  }
  zq_NODE* waiting = nullptr;
  for (int i = 0; i < kNodes; ++i) {
    zq_NODE* n = scene->NewChild();
    if (waiting != nullptr) {
      ASSERT_TRUE(waiting->SetParent(n));
    }
    waiting = n;
  }
  EXPECT_LE(scene->m_treeSteps, 4u * kNodes);
  int depth = 0;
  for (zq_NODE* n = last; n != scene; n = n->m_parent) ++depth;
  EXPECT_EQ(depth, kNodes);
  depth = 0;
  for (zq_NODE* n = waiting; n != nullptr; n = n->m_child) ++depth;
  EXPECT_EQ(depth, kNodes);
  EXPECT_EQ(scene->GetNodeCount(), 2 * kNodes);
  // A move that would close a cycle is still found, at the cost of the depth it spans.
  zq_NODE* first = scene->GetNode(0);
  uint64_t steps = scene->m_treeSteps;
  EXPECT_FALSE(first->SetParent(last));
  EXPECT_EQ(last->m_child, nullptr);
  EXPECT_LE(scene->m_treeSteps - steps, 2u * kNodes + 2);
}

// A subtree as deep as it has nodes leaves and enters the scene whole, on a small stack, and
// the scene keeps its other nodes in their order.
TEST_F(SceneTest, DeepSubtreesLeaveAndEnterWithoutRecursion) {
  zq_NODE* before = Node(scene, L"before");
  zq_NODE* top = Node(scene, L"top");
  zq_NODE* after = Node(scene, L"after");
  zq_NODE* n = top;
  for (int i = 0; i < 60000; ++i) n = n->NewChild();
  ASSERT_TRUE(testalloc::RunOnStack(256 * 1024, [&] {
    EXPECT_TRUE(top->SetParent(nullptr));
    EXPECT_EQ(scene->GetNodeCount(), 2);
    EXPECT_EQ(scene->GetNode(0), before);
    EXPECT_EQ(scene->GetNode(1), after);
    EXPECT_FALSE(CoreOf(n)->inScene);
    EXPECT_TRUE(top->SetParent(after));
    EXPECT_EQ(scene->GetNodeCount(), 60003);
    EXPECT_EQ(scene->GetNode(2), top);
    EXPECT_EQ(scene->GetNode(60002), n);
    EXPECT_TRUE(CoreOf(n)->inScene);
  }));
  EXPECT_TRUE(scene->Detached().empty());
}

TEST_F(SceneTest, DetachingTakesTheSubtreeOutOfTheSceneAndBackIn) {
  zq_NODE* a = Node(scene, L"a");
  zq_NODE* b = Node(a, L"b");
  zq_NODE* other = Node(scene, L"other");
  ASSERT_TRUE(a->SetParent(nullptr));
  EXPECT_EQ(a->GetParent(), nullptr);
  EXPECT_EQ(scene->m_child, other);
  ASSERT_EQ(scene->GetNodeCount(), 1);
  EXPECT_EQ(scene->GetNode(0), other);
  // A child made under a detached node is outside the scene too.
  zq_NODE* d = Node(b, L"d");
  EXPECT_EQ(scene->GetNodeCount(), 1);
  ASSERT_TRUE(a->SetParent(other));
  EXPECT_EQ(scene->GetNodeCount(), 4);
  EXPECT_NE(scene->m_nodes->IndexOf(d), -1);
}

TEST_F(SceneTest, NamesLieWhereCollectionsLookForThem) {
  zq_NODE* a = Node(scene, L"alpha");
  Node(scene, L"beta");
  auto offset = reinterpret_cast<const char*>(&a->m_name) - reinterpret_cast<const char*>(a);
  EXPECT_EQ(static_cast<size_t>(offset), ZQ_NAME_FIELD_OFFSET);
  EXPECT_EQ(scene->m_nodes->GetByNameW(L"beta"), scene->GetNode(1));
  wchar_t buf[4];
  EXPECT_EQ(a->GetName(buf, 4), 3);
  EXPECT_STREQ(buf, L"alp");
  // An empty name is no name.
  a->SetName(L"");
  EXPECT_TRUE(a->m_name.IsEmpty());
}

TEST_F(SceneTest, NodeClassesAndTheirObjects) {
  zq_NODE* cam = scene->NewNode(nullptr, nullptr, "zq_camera");
  ASSERT_NE(cam, nullptr);
  auto* camera = static_cast<zq_CAMERA*>(cam->GetObjectOfType(ZQ_T_CAMERA));
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->RefCount(), 1u);
  EXPECT_TRUE(camera->SetZoomFactor(2.5f));
  EXPECT_EQ(static_cast<HostCamera*>(camera)->m_zoom, 2.5f);

  zq_NODE* bone = scene->NewNode(nullptr, nullptr, "zq_bone");
  ASSERT_NE(bone->m_object, nullptr);
  EXPECT_TRUE(bone->m_object->IsType(ZQ_T_BONE));

  zq_NODE* lod = scene->NewChild("zq_lod");
  EXPECT_EQ(CoreOf(lod)->nodeClass, "zq_lod");
  EXPECT_EQ(scene->NewNode(nullptr, "zq_whatever", nullptr), nullptr);
  EXPECT_EQ(scene->NewObject("zq_teapot"), nullptr);
  EXPECT_EQ(log.unknown.size(), 2u);
}

TEST_F(SceneTest, ObjectsAreReferenceCounted) {
  zq_NODE* a = Node(scene, L"a");
  zq_NODE* b = Node(scene, L"b");
  zq_OBJECT* mesh = scene->NewObject("zq_mesh");
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->RefCount(), 1u);
  a->SetObject(mesh);
  b->SetObject(mesh);
  EXPECT_EQ(mesh->RefCount(), 3u);
  mesh->Release();  // the creator's reference
  EXPECT_EQ(mesh->RefCount(), 2u);
  b->SetObject(nullptr);
  EXPECT_EQ(mesh->RefCount(), 1u);

  // An added object sits over the node's object, which stays reachable by type.
  zq_OBJECT* skin = a->AddObject("zq_skin");
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(a->m_object, skin);
  EXPECT_EQ(skin->m_input, mesh);
  EXPECT_TRUE(skin->IsTypeOf("ZQ_SKIN"));
  EXPECT_FALSE(skin->IsTypeOf("zq_mesh"));
  EXPECT_EQ(a->GetObjectOfType(ZQ_T_MESH), mesh);
  EXPECT_EQ(a->GetMesh(), mesh);
  EXPECT_EQ(mesh->RefCount(), 1u);
  EXPECT_EQ(a->AddObject("zq_teapot"), nullptr);
}

TEST_F(SceneTest, MaterialsBelongToTheScene) {
  zq_MATERIAL* m = scene->NewMaterial(0);
  m->SetName(L"red");
  ASSERT_EQ(scene->GetMaterialCount(), 1);
  EXPECT_EQ(scene->GetMaterial(0), m);
  EXPECT_EQ(m->RefCount(), 1u);
  EXPECT_EQ(m->m_colorScale, 1.0f);
}

TEST_F(SceneTest, MeshMakeOperationsSizeAndZeroTheirArrays) {
  auto* mesh = static_cast<zq_MESH*>(scene->NewObject("zq_mesh"));
  ASSERT_EQ(mesh->MakePositions(4, 1), 1);
  EXPECT_EQ(mesh->m_positionCount, 4u);
  mesh->m_positions[3] = POINT3D(1.0f, 2.0f, 3.0f);
  ASSERT_EQ(mesh->MakeFaces(2, 3, 1), 1);
  EXPECT_EQ(mesh->m_faceCount, 2u);
  EXPECT_EQ(mesh->m_faces[1][2], 0u);
  mesh->m_faces[1].SetPoints(3, 2, 1);
  EXPECT_EQ(mesh->m_faces[1][0], 3u);
  EXPECT_EQ(mesh->m_faces[0][0], 0u);
  ASSERT_EQ(mesh->MakeNormals(2, 1), 1);
  ASSERT_EQ(mesh->MakeNormalFaces(1, 1), 1);
  ASSERT_EQ(mesh->MakeColors(1, 1), 1);
  ASSERT_EQ(mesh->MakeColorFaces(1, 1), 1);
  ASSERT_EQ(mesh->MakeFaceMaterials(), 1);
  EXPECT_EQ(mesh->m_faceMaterials[1], nullptr);

  // Texture layers live in items: coordinates in 1000 + l, faces of layers above 0 in 900 + l.
  ASSERT_EQ(mesh->MakeTexCoords(0, 3, 1), 1);
  ASSERT_EQ(mesh->MakeTexCoords(2, 3, 1), 1);
  ASSERT_EQ(mesh->MakeTexFaces(0, 1, 1), 1);
  ASSERT_EQ(mesh->MakeTexFaces(2, 1, 1), 1);
  auto* uv = static_cast<POINT2D*>(mesh->GetItem(1002)->GetBuffer());
  ASSERT_NE(uv, nullptr);
  uv[2] = POINT2D(0.25f, 0.75f);
  auto* tf = static_cast<zq_FACE*>(mesh->GetItem(902)->GetBuffer());
  ASSERT_NE(tf, nullptr);
  tf[1].SetPoints(0, 1, 2);
  ASSERT_NE(mesh->m_texFaces, nullptr);
  EXPECT_EQ(mesh->GetItem(1001)->GetBuffer(), nullptr);
  EXPECT_EQ(static_cast<HostMesh*>(mesh)->TexLayerCount(), 3);
  EXPECT_EQ(mesh->ItemChanged(ZQ_MI_TEXTURE), 1);

  // A copy owns its own arrays.
  auto* copy = static_cast<zq_MESH*>(mesh->Copy(0));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_positions[3].y, 2.0f);
  EXPECT_EQ(copy->m_faces[1][0], 3u);
  copy->m_faces[1].SetPoints(7, 7, 7);
  EXPECT_EQ(mesh->m_faces[1][0], 3u);
  auto* copyUv = static_cast<POINT2D*>(copy->GetItem(1002)->GetBuffer());
  EXPECT_NE(copyUv, uv);
  EXPECT_EQ(copyUv[2].y, 0.75f);
  EXPECT_EQ(static_cast<zq_FACE*>(copy->GetItem(902)->GetBuffer())[1][2], 2u);
  copy->Release();

  // Made arrays have an address even when empty; sizes beyond the host's limit are refused.
  ASSERT_EQ(mesh->MakeFaces(0, 3, 1), 1);
  EXPECT_NE(mesh->m_faces, nullptr);
  EXPECT_EQ(mesh->m_normalFaces, nullptr);  // belonged to the old faces
  EXPECT_EQ(mesh->MakePositions(kMaxMeshItems + 1, 1), 0);
  EXPECT_EQ(mesh->m_positionCount, 4u);
  EXPECT_EQ(mesh->MakeFaces(2, 4, 1), 0);
  EXPECT_EQ(mesh->MakeTexCoords(8, 1, 1), 0);
  EXPECT_EQ(mesh->GetItem(77), nullptr);
  EXPECT_EQ(log.unknown.size(), 3u);
  mesh->Release();
}

TEST_F(SceneTest, AMeshGivesUpTheLevelsItStillHolds) {
  auto* mesh = static_cast<zq_MESH*>(scene->NewObject("zq_mesh"));
  mesh->m_lods = zq_COLLECTION::Create(4, 4);
  mesh->m_lods->Insert(scene->NewObject("zq_mesh"));
  zq_OBJECT* shared = scene->NewObject("zq_mesh");
  shared->AddRef();
  mesh->m_lods->Insert(shared);
  mesh->Release();  // the leak checker sees the first level go
  EXPECT_EQ(shared->RefCount(), 1u);
  shared->Release();
}

TEST_F(SceneTest, LinesTheirColoursAndMaterials) {
  auto* mesh = static_cast<zq_MESH*>(scene->NewObject("zq_mesh"));
  ASSERT_EQ(mesh->MakeLines(3, 2, 1), 1);
  ASSERT_EQ(mesh->MakeLineColors(), 1);
  ASSERT_EQ(mesh->MakeLineMaterials(), 1);
  mesh->m_lines[2].SetLine(4, 5);
  mesh->m_lineColors[2] = POINT3D(0.5f);
  EXPECT_EQ(mesh->m_lineCount, 3u);
  EXPECT_EQ(mesh->m_lines[2][1], 5u);
  EXPECT_EQ(mesh->m_lines[1][1], 0u);
  EXPECT_EQ(mesh->m_lineMaterials[2], nullptr);
  mesh->Release();
}

TEST_F(SceneTest, ParametersThroughTheAccessors) {
  zq_NODE* n = Node(scene, L"n");
  EXPECT_TRUE(n->Visible());
  EXPECT_TRUE(n->Show(false));
  EXPECT_FALSE(n->Visible());
  EXPECT_EQ(n->m_flags & ZQ_NF_HIDDEN, ZQ_NF_HIDDEN);
  // Visibility reads bit 0 only.
  n->m_flags = ~0u & ~ZQ_NF_HIDDEN;
  EXPECT_TRUE(n->Visible());
  EXPECT_FALSE(n->IsDoubleSided());
  EXPECT_TRUE(n->SetDoubleSide(true));
  EXPECT_TRUE(n->IsDoubleSided());
  EXPECT_TRUE(n->SetRenderMode(ZQ_RM_POINTS));
  EXPECT_EQ(CoreOf(n)->renderMode, 4);
  EXPECT_TRUE(n->SetInfo(L"k=v"));
  EXPECT_TRUE(n->SetParamF(ZQ_P_LODFRACTION, 0.3f));
  EXPECT_EQ(n->GetParamF(ZQ_P_LODFRACTION, 0.0f), 0.3f);

  zq_MATERIAL* m = scene->NewMaterial(0);
  POINT3D red(1.0f, 0.0f, 0.0f);
  EXPECT_TRUE(m->SetDiffuse(&red));
  EXPECT_EQ(m->GetDiffuse().x, 1.0f);
  EXPECT_TRUE(m->SetAlpha(0.5f));
  EXPECT_EQ(static_cast<HostMaterial*>(m)->m_alpha, 0.5f);
  EXPECT_EQ(zqMapParam(3, ZQ_MAP_PICTURE), 0x430B);
  EXPECT_EQ(zqMapParam(0, ZQ_MAP_FLAGS), 0x4001);
  EXPECT_TRUE(m->SetMapFlags(3, 9));
  EXPECT_EQ(m->GetMapFlags(3), 9u);
  EXPECT_TRUE(m->SetMapXTile(3, 2.0f));
  EXPECT_EQ(m->GetMapXTile(3), 2.0f);
  EXPECT_EQ(m->IsChannelUsed(3), 0);
  EXPECT_TRUE(m->SetMapFile(3, L"wood.png"));
  EXPECT_NE(m->IsChannelUsed(3), 0);
  EXPECT_TRUE(m->SetMapDataC(4, ZQ_MAP_FILE, "stone.jpg"));
  EXPECT_EQ(static_cast<HostMaterial*>(m)->m_channels[4].file, L"stone.jpg");

  POINT3D amb(0.5f, 1.0f, 0.0f);
  EXPECT_TRUE(scene->SetAmbient(&amb));
  EXPECT_EQ(scene->Ambient().y, 1.0f);
  EXPECT_TRUE(scene->SetUnits(0.0254f));
  EXPECT_EQ(scene->Units(), 0.0254f);
  scene->SetErrorState(130);
  EXPECT_EQ(scene->ErrorState(), 130);
  EXPECT_TRUE(log.unknown.empty());

  // Unknown ids, wrong value kinds and channel -1 are logged and answered 0.
  EXPECT_EQ(n->SetParam(999, 1, ZQ_VT_FIXED), 0);
  EXPECT_EQ(m->SetParam(ZQ_P_ALPHA, 1, ZQ_VT_FIXED), 0);
  EXPECT_FALSE(m->SetMapFlags(-1, 1));
  EXPECT_EQ(log.unknown.size(), 3u);
}

TEST_F(SceneTest, MetadataLivesInParameter128) {
  zq_NODE* n = Node(scene, L"n");
  zq_interface* meta = zq_COLLECTION::Create(4, 4);  // any reference-counted object
  void* got = reinterpret_cast<void*>(1);
  EXPECT_EQ(n->GetParam(ZQ_P_METADATA, reinterpret_cast<zq_PARAMVALUE>(&got), ZQ_VT_OBJECT), 0);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(n->SetParam(ZQ_P_METADATA, reinterpret_cast<zq_PARAMVALUE>(meta), ZQ_VT_OBJECT), 1);
  EXPECT_EQ(meta->RefCount(), 2u);
  EXPECT_EQ(n->GetParam(ZQ_P_METADATA, reinterpret_cast<zq_PARAMVALUE>(&got), ZQ_VT_OBJECT), 1);
  EXPECT_EQ(got, meta);
  EXPECT_EQ(n->GetParam(0x6002, reinterpret_cast<zq_PARAMVALUE>(&got), ZQ_VT_OBJECT), 0);
  EXPECT_EQ(got, nullptr);
  meta->Release();
  EXPECT_TRUE(log.unknown.empty());
}

TEST_F(SceneTest, MaterialChannelsHoldAPictureReference) {
  zq_MATERIAL* m = scene->NewMaterial(0);
  zq_PICTURE* pic = new HostPicture(&log);
  EXPECT_TRUE(m->SetMapPicture(3, pic));
  EXPECT_EQ(pic->RefCount(), 2u);
  EXPECT_NE(m->IsChannelUsed(3), 0);
  EXPECT_EQ(m->IsChannelUsed(2), 0);
  zq_PICTURE* got = nullptr;
  EXPECT_EQ(m->GetParam(0x430B, reinterpret_cast<zq_PARAMVALUE>(&got), ZQ_VT_FIXED), 1);
  EXPECT_EQ(got, pic);
  EXPECT_TRUE(m->SetMapPicture(3, nullptr));
  EXPECT_EQ(pic->RefCount(), 1u);
  EXPECT_EQ(m->IsChannelUsed(3), 0);
  // The material's reference goes with the scene.
  EXPECT_TRUE(m->SetMapPicture(11, pic));
  pic->Release();
}

TEST_F(SceneTest, SubdivisionDepthAndSkinWeights) {
  zq_NODE* n = Node(scene, L"n");
  zq_OBJECT* mesh = scene->NewObject("zq_mesh");
  n->SetObject(mesh);
  mesh->Release();
  zq_OBJECT* subd = n->AddObject("zq_subd");
  int32_t depth = 2;
  EXPECT_EQ(subd->SetParam(ZQ_P_SUBDDEPTH, reinterpret_cast<zq_PARAMVALUE>(&depth), ZQ_VT_INT), 1);
  EXPECT_EQ(static_cast<HostSubd*>(subd)->m_depth, 2);

  zq_NODE* other = Node(scene, L"o");
  zq_OBJECT* m2 = scene->NewObject("zq_mesh");
  other->SetObject(m2);
  m2->Release();
  auto* skin = static_cast<zq_SKIN*>(other->AddObject("zq_skin"));
  zq_NODE* bone = scene->NewNode(nullptr, nullptr, "zq_bone");
  EXPECT_EQ(bone->m_object->AttachBone(m2), 1);
  EXPECT_EQ(m2->RefCount(), 2u);
  MATRIX3D id(true);
  EXPECT_EQ(skin->SetBindMatrix(&id), 1);
  EXPECT_EQ(skin->AddWeight(5, bone, 0.25f), 1);
  EXPECT_EQ(skin->AddWeight(5, nullptr, 0.25f), 0);
  EXPECT_EQ(skin->Finish(), 1);
  auto* hs = static_cast<HostSkin*>(skin);
  ASSERT_EQ(hs->m_weights.size(), 1u);
  EXPECT_EQ(hs->m_weights[0].vertex, 5u);
  EXPECT_TRUE(hs->m_finished);
}

TEST_F(SceneTest, ControllersKeepTracksOfKeys) {
  zq_NODE* n = Node(scene, L"n");
  zq_TMCONTROLLER* c = n->AddTMController();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(n->AddTMController(), c);
  EXPECT_EQ(n->AddController(7), nullptr);

  zq_ANIMATION* run = scene->GetAnimation(L"Run");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(scene->FindAnimation(L"Run"), run);
  EXPECT_EQ(scene->FindAnimation(L"Walk"), nullptr);
  EXPECT_EQ(scene->GetAnimation(L"Run"), run);
  EXPECT_EQ(scene->SelectAnimation(run), 1);
  ASSERT_NE(scene->SelectedAnimation(), nullptr);
  EXPECT_EQ(scene->SelectedAnimation()->name, L"Run");

  // Keys go into the selected track, one per time.
  POINT3D p(1.0f, 2.0f, 3.0f);
  c->PositionKey(0.0f, 0)->SetPoint(&p);
  zq_TRACK* t = c->GetTrack(run);
  EXPECT_EQ(c->GetTrack(run), t);
  EXPECT_EQ(c->SelectTrack(t), 1);
  zq_KEY* k1 = c->RotationKey(1.0f, 0);
  EXPECT_EQ(c->RotationKey(1.0f, 0), k1);
  QUAT q(0.0f, 1.0f, 0.0f, 0.0f);
  k1->SetQuat(&q);
  c->RotationKey(0.5f, 0);
  c->ScaleKey(2.0f, 0)->SetPoint(&p);
  EXPECT_EQ(c->Update(65535), 1);

  auto* hc = static_cast<HostController*>(c);
  ASSERT_EQ(hc->Tracks().size(), 2u);
  EXPECT_EQ(hc->Tracks()[0]->position.size(), 1u);
  const HostTrack& run_track = *hc->Tracks()[1];
  ASSERT_EQ(run_track.rotation.size(), 2u);
  EXPECT_EQ(run_track.rotation.begin()->second->m_time, 0.5f);
  EXPECT_EQ(run_track.rotation.rbegin()->second->m_quat.x, 1.0f);
  EXPECT_EQ(run_track.scale.size(), 1u);

  MATRIX3D m(true);
  m.m[3][0] = 4.0;
  EXPECT_EQ(c->SetStatic(&m), 1);
  EXPECT_EQ(hc->Static().m[3][0], 4.0);
  EXPECT_EQ(log.unknown.size(), 1u);
}

// Key times may come in any order (a motion may run backwards, or repeat a time): each time is
// one key, the keys stay ordered, and a time that is not a number neither breaks the order nor
// merges with a number.
TEST_F(SceneTest, KeysInAnyOrderStayOrderedOnePerTime) {
  zq_NODE* n = Node(scene, L"n");
  zq_TMCONTROLLER* c = n->AddTMController();
  ASSERT_NE(c, nullptr);
  const float nan = std::nanf("");
  zq_KEY* first = c->PositionKey(3.0f, 0);
  for (float t : {2.0f, nan, 1.0f, 3.0f, -0.0f, 0.0f, nan, 2.0f}) ASSERT_NE(c->PositionKey(t, 0), nullptr);
  EXPECT_EQ(c->PositionKey(3.0f, 0), first);
  std::vector<float> times;
  for (auto& [time, key] : static_cast<HostController*>(c)->Tracks()[0]->position) times.push_back(key->GetTime());
  ASSERT_EQ(times.size(), 5u);
  EXPECT_EQ(std::vector<float>(times.begin(), times.end() - 1), (std::vector<float>{-0.0f, 1.0f, 2.0f, 3.0f}));
  EXPECT_TRUE(std::isnan(times.back()));
}

TEST_F(SceneTest, TransformsAreCopiedAndNullRemovesThem) {
  zq_NODE* n = Node(scene, L"n");
  MATRIX3D m(true);
  m.m[3][1] = 5.0;
  n->SetTransform(&m, 0);
  m.m[3][1] = 6.0;
  ASSERT_NE(n->m_matrix, nullptr);
  EXPECT_EQ(n->m_matrix->m[3][1], 5.0);
  n->SetBindMatrix(&m);
  EXPECT_EQ(n->m_bindMatrix->m[3][1], 6.0);
  n->SetTransform(nullptr, 0);
  EXPECT_EQ(n->m_matrix, nullptr);
}

}  // namespace
}  // namespace scenovar
