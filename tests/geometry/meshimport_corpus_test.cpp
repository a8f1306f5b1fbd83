// The real files of other writers through the reader, in process: every CLOD base mesh ends
// up in its host mesh exactly as the independent decode has it.
#include <gtest/gtest.h>

#include "tests/geometry/meshimport_expect.h"
#include "tests/geometry/meshimport_host.h"

namespace {

class MeshCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(MeshCorpus, EveryBaseMeshDecodesAsExpected) {
  if (!meshexpect::CorpusPresent()) GTEST_SKIP() << "corpus folder absent";
  const std::string file = GetParam();
  meshtest::Import in(meshexpect::ReadFile(meshexpect::CorpusDir() + "/" + file));
  ASSERT_EQ(in.Read(), 0) << "block 0x" << std::hex << in.report.blockType << " kind " << std::dec
                          << in.report.errorKind;
  EXPECT_TRUE(in.scene.errors.empty());
  meshexpect::CheckFile(file, in.scene.meshes);
  // No mesh waits for a further block once the file has been read.
  for (zq_MESH* m : in.scene.meshes) {
    sMeshParams* p = in.reader->FindMeshParams(m->m_name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->decoderState, nullptr);
  }
}

// Levels of detail asked for: the corpus meshes come whole in their base blocks, so none has
// a level below it, and each is still exactly its base mesh.
TEST_P(MeshCorpus, LevelsOfDetailAskedForLeaveWholeMeshesExact) {
  if (!meshexpect::CorpusPresent()) GTEST_SKIP() << "corpus folder absent";
  const std::string file = GetParam();
  meshtest::Import in(meshexpect::ReadFile(meshexpect::CorpusDir() + "/" + file), {{"LOD", 1}, {"LODMinVertices", 3}});
  ASSERT_EQ(in.Read(), 0);
  meshexpect::CheckFile(file, in.scene.meshes);
  for (zq_MESH* m : in.scene.meshes) EXPECT_EQ(m->m_lods, nullptr);
  // The ring's declarations give minimum 0 below their maximum: a progressive mesh was seen.
  if (file == "aspose-Ring.u3d") { EXPECT_EQ(in.Option(102), 1u); }
}

INSTANTIATE_TEST_SUITE_P(Files, MeshCorpus, ::testing::Values("haru-animal.u3d", "aspose-Ring.u3d"),
                         [](const auto& info) {
                           std::string n = info.param;
                           return n.substr(0, n.find('-'));
                         });

}  // namespace
