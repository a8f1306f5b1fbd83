// The real files of other writers imported in process: every CLOD base mesh the scene shows is
// exactly what the independent decode has, with or without levels of detail asked for.
#include <gtest/gtest.h>

#include <set>

#include "tests/import/mesh_expect.h"
#include "tests/import/mesh_scene.h"

namespace {

// The distinct meshes the scene's nodes show.
std::vector<zq_MESH*> ShownMeshes(const scenovar::ImportResult& r) {
  std::vector<zq_MESH*> out;
  std::set<zq_MESH*> seen;
  for (int i = 0; i < r.scene->GetNodeCount(); ++i)
    if (zq_MESH* m = r.scene->GetNode(i)->GetMesh(); m && seen.insert(m).second) out.push_back(m);
  return out;
}

class MeshCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(MeshCorpus, EveryBaseMeshDecodesAsExpected) {
  if (!meshexpect::CorpusPresent()) GTEST_SKIP() << "corpus folder absent";
  const std::string file = GetParam();
  const scenovar::ImportResult r = u3dtest::Import(meshexpect::ReadFile(meshexpect::CorpusDir() + "/" + file), {}, file);
  ASSERT_TRUE(r.ok) << meshscene::Stop(r);
  EXPECT_TRUE(meshscene::Errors(r).empty());
  meshexpect::CheckFile(file, ShownMeshes(r));
}

// Levels of detail asked for: the corpus meshes come whole in their base blocks, so none has
// a level below it, and each is still exactly its base mesh.
TEST_P(MeshCorpus, LevelsOfDetailAskedForLeaveWholeMeshesExact) {
  if (!meshexpect::CorpusPresent()) GTEST_SKIP() << "corpus folder absent";
  const std::string file = GetParam();
  const scenovar::ImportResult r = u3dtest::Import(meshexpect::ReadFile(meshexpect::CorpusDir() + "/" + file),
                                                   {{"LOD", 1}, {"LODMinVertices", 3}}, file);
  ASSERT_TRUE(r.ok) << meshscene::Stop(r);
  meshexpect::CheckFile(file, ShownMeshes(r));
  for (int i = 0; i < r.scene->GetNodeCount(); ++i) EXPECT_FALSE(meshscene::IsLodGroup(r.scene->GetNode(i)));
  // The ring's declarations give minimum 0 below their maximum: a progressive mesh was seen.
  if (file == "aspose-Ring.u3d") { EXPECT_EQ(meshscene::Option(r, 102), 1u); }
}

INSTANTIATE_TEST_SUITE_P(Files, MeshCorpus, ::testing::Values("haru-animal.u3d", "aspose-Ring.u3d"),
                         [](const auto& info) {
                           std::string n = info.param;
                           return n.substr(0, n.find('-'));
                         });

}  // namespace
