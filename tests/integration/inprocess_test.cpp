// The examples, the stored import seeds and the real files of other writers, imported in
// process: each leaves a sound scene (the harness runs the validation pass on every import)
// and answers as it does through the loaded plug-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fixture/meshchunkwriter.h"
#include "tests/fixture/motionwriter.h"
#include "tests/fixture/nodewriter.h"
#include "tests/harness/inprocess.h"

namespace fs = std::filesystem;

TEST(InProcess, EveryStoredFileLeavesASoundScene) {
  int files = 0;
  for (const std::string& dir : {std::string(U3D_SOURCE_DIR) + "/examples", std::string(U3D_SOURCE_DIR) + "/fuzz/corpus/import",
                                std::string(U3D_CORPUS_DIR)}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (!e.is_regular_file() || e.path().extension() == ".json" || e.path().extension() == ".md") continue;
      std::ifstream in(e.path(), std::ios::binary);
      const u3dfix::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The stored fuzz files may hold any float; the others are made with finite ones.
      const bool fuzzed = dir.ends_with("/fuzz/corpus/import");
      const scenovar::ImportResult r = u3dtest::Import(bytes, {}, e.path().filename().string(),
                                                       fuzzed ? scenovar::FileFloats::kAny : scenovar::FileFloats::kFinite);
      EXPECT_TRUE(r.answer == 0 || r.answer == 1) << e.path();
      ++files;
    }
  }
  EXPECT_GT(files, 0);
}

// A compressed mesh whose counts give faces but no positions: every face names a position that
// is not there, so the block fails at the first one and the mesh keeps no faces at all.
TEST(InProcess, CompressedMeshWithoutPositionsKeepsNoFaces) {
  using namespace u3dfix;
  MeshChunk m;
  m.counts = std::array<uint32_t, 6>{2, 0, 0, 0, 0, 0};
  m.faces = {{0, 0, 0}, {0, 0, 0}};
  Chain chain;
  chain.name = "chain";
  chain.modifiers = {ModelNode("M", {{""}}, "mesh"), Block{kNewObjectType, NewObjectTypeData({}), {}},
                     Block{0xFFFFFF80, MeshChunkData(m), {}}};
  const scenovar::ImportResult r = u3dtest::Import(File(Header{}).AddChain(chain).Build());
  EXPECT_EQ(r.answer, 0);
  int said = 0;
  for (const std::wstring& text : u3dtest::MessageTexts(r))
    said += text.find(L"face 0 names position 0, but the mesh has 0 positions") != std::wstring::npos;
  EXPECT_EQ(said, 1);
  zq_MESH* mesh = nullptr;
  for (int i = 0; i < r.scene->GetNodeCount() && !mesh; ++i) mesh = r.scene->GetNode(i)->GetMesh();
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->m_faceCount, 0u);
}

// A skin weighs the positions of its mesh as the file sent it: weights of positions the mesh
// does not have (here a mesh declared and never sent) are left out, and one message says so.
TEST(InProcess, SkinWeighsOnlyThePositionsItsMeshHas) {
  for (bool sent : {true, false}) {
    SCOPED_TRACE(sent ? "mesh sent" : "mesh only declared");
    const scenovar::ImportResult r = u3dtest::Import(u3dfix::RigidSkinFile(6, sent));
    EXPECT_EQ(r.answer, 1);
    scenovar::HostSkin* skin = nullptr;
    for (int i = 0; i < r.scene->GetNodeCount() && !skin; ++i)
      skin = dynamic_cast<scenovar::HostSkin*>(r.scene->GetNode(i)->m_object);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->m_weights.size(), sent ? 6u : 0u);
    const std::vector<std::wstring> said = u3dtest::MessageTexts(r);
    if (sent) {
      EXPECT_TRUE(said.empty());
    } else {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0],
                L"Skin of node \"Skin\": 6 weighted positions are past the 0 of its mesh; their weights were left out.");
    }
  }
}
