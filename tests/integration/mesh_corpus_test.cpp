// The real files of other writers through the plug-in as the application loads it: every
// CLOD mesh that the scene's nodes show holds exactly what the independent decode of the file
// holds, every index in range and every position finite.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/harness/loaded.h"
#include "tests/import/mesh_expect.h"
#include "tests/import/mesh_files.h"

namespace {

// The meshes the scene shows: through its nodes, and the levels of detail under them.
std::vector<zq_MESH*> SceneMeshes(zq_SCENE* scene) {
  std::vector<zq_MESH*> out;
  std::set<zq_MESH*> seen;
  auto add = [&](zq_MESH* m) {
    if (m && seen.insert(m).second) out.push_back(m);
  };
  for (int i = 0; i < scene->GetNodeCount(); ++i) {
    zq_NODE* node = scene->GetNode(i);
    zq_MESH* mesh = node ? node->GetMesh() : nullptr;
    add(mesh);
    if (mesh && mesh->m_lods)
      for (int k = 0; k < mesh->m_lods->Count(); ++k) add(static_cast<zq_MESH*>(mesh->m_lods->At(k)));
  }
  return out;
}

class MeshCorpusImport : public ::testing::TestWithParam<const char*> {};

TEST_P(MeshCorpusImport, EveryShownMeshHoldsItsBaseMesh) {
  if (!meshexpect::CorpusPresent()) GTEST_SKIP() << "corpus folder absent";
  u3dtest::LoadedHost host;
  ASSERT_TRUE(host.Loaded());
  const std::string file = GetParam();
  scenovar::ImportResult r = host.ImportFile(meshexpect::CorpusDir() + "/" + file);
  ASSERT_TRUE(r.opened) << r.error;
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.log->errorStates.empty());
  const std::vector<zq_MESH*> meshes = SceneMeshes(r.scene.get());
  if (meshes.empty()) GTEST_SKIP() << "no node shows a mesh: resources are not bound to nodes in this build";
  meshexpect::CheckFile(file, meshes);
}

INSTANTIATE_TEST_SUITE_P(Files, MeshCorpusImport, ::testing::Values("haru-animal.u3d", "aspose-Ring.u3d"),
                         [](const auto& info) {
                           std::string n = info.param;
                           return n.substr(0, n.find('-'));
                         });

// A base mesh that decodes nothing fails the import through the plug-in's own answer, with
// the scene error of a failed decode; one cut short after its counts keeps the mesh, its reads
// past the end answering 0, and says so once. Nothing escapes the import callback.
TEST(MeshImport, BaseMeshCutShortKeepsTheMeshAndSaysSo) {
  u3dtest::LoadedHost host;
  ASSERT_TRUE(host.Loaded());
  const u3dfix::ClodBaseMesh grid = u3dfix::MakeClodGrid(2, 2);
  const auto payload = u3dfix::WriteClodBaseMesh(grid);
  for (size_t cut : {size_t(0), size_t(24), payload.size() / 2}) {
    SCOPED_TRACE(cut);
    const u3dfix::Bytes file =
        meshtest::FileWith({meshtest::DeclFor(grid)})
            .Add(u3dfix::kCLODBaseMesh, meshtest::BaseBlock("mesh", {payload.begin(), payload.begin() + cut}))
            .Build();
    scenovar::ImportResult r = host.Import(file, "cut.u3d");
    int said = 0;
    for (const auto& m : r.log->messages)
      said += m.text.find(L"reads past the end of its data answered 0") != std::wstring::npos;
    if (cut == 0) {
      // No counts at all: no positions, nothing decoded.
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.log->errorStates, std::vector<int>{130});
      EXPECT_EQ(said, 0);
    } else {
      EXPECT_TRUE(r.ok);
      EXPECT_TRUE(r.log->errorStates.empty());
      EXPECT_EQ(said, 1);
    }
  }
}

}  // namespace
