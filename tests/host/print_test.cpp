// The scene printed, as text and as JSON: an ordinary tree as the command-line importer has
// always shown it, and a tree as deep as it has nodes with the memory of one line and no
// recursion.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/json.h"
#include "host/objects.h"
#include "host/text.h"
#include "tests/host/bounds.h"

namespace scenovar {
namespace {

class PrintTest : public ::testing::Test {
 protected:
  void TearDown() override { scene->Release(); }

  std::string Tree() {
    std::FILE* f = std::tmpfile();
    WriteTree(f, scene);
    std::string text(static_cast<size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    size_t got = std::fread(text.data(), 1, text.size(), f);
    text.resize(got);
    std::fclose(f);
    return text;
  }

  HostLog log;
  HostScene* scene = new HostScene(&log);
};

TEST_F(PrintTest, AnOrdinaryTreeReadsAsItAlwaysDid) {
  zq_NODE* group = scene->NewChild();
  group->SetName(L"group");
  zq_NODE* model = group->NewChild();
  model->SetName(L"model");
  auto* mesh = static_cast<zq_MESH*>(scene->NewObject("zq_mesh"));
  mesh->SetName(L"box");
  mesh->MakePositions(8, 1);
  mesh->MakeFaces(12, 3, 1);
  model->SetObject(mesh);
  mesh->Release();
  model->Show(false);
  zq_NODE* leaf = model->NewChild();
  leaf->SetName(L"leaf\u00e9");
  group->NewChild();  // unnamed
  zq_NODE* view = scene->NewNode(nullptr, nullptr, "zq_camera");
  view->SetName(L"view");
  scene->NewChild("zq_lod")->SetName(L"levels");
  EXPECT_EQ(Tree(),
            "  \"group\"\n"
            "    \"model\": mesh \"box\" (8 positions, 12 faces) (hidden)\n"
            "      \"leaf\xc3\xa9\"\n"
            "    (unnamed)\n"
            "  \"view\" [camera]: perspective camera \"\"\n"
            "  \"levels\" [lod]\n");
}

// 60,000 levels: the text stops indenting at kMaxIndentLevels and says the level, the JSON
// lists the nodes flat with their parents; both keep what they hold to a size that grows
// with the nodes, on a stack far too small for a recursion per level.
TEST_F(PrintTest, ATreeAsDeepAsItHasNodesPrintsInBoundedMemory) {
  constexpr int kDepth = 60000;
  zq_NODE* n = scene;
  for (int i = 0; i < kDepth; ++i) {
    n = n->NewChild();
    n->SetName(std::to_wstring(i).c_str());
  }
  std::string text;
  int64_t textPeak = 0;
  int64_t jsonPeak = 0;
  std::string lastJson;
  ASSERT_TRUE(testalloc::RunOnStack(512 * 1024, [&] {
    std::FILE* sink = std::fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    int64_t live = testalloc::LiveBytes();
    testalloc::ResetPeak();
    WriteTree(sink, scene);
    textPeak = testalloc::PeakBytes() - live;
    std::fclose(sink);

    live = testalloc::LiveBytes();
    testalloc::ResetPeak();
    nlohmann::json j = SceneJson(scene, false);
    std::string dumped = j.dump(2);
    jsonPeak = testalloc::PeakBytes() - live;
    lastJson = j["nodes"].back().dump();
  }));
  // One line at a time: its indentation is at most kMaxIndentLevels levels.
  EXPECT_LT(textPeak, 4096);
  EXPECT_LT(jsonPeak, int64_t{4096} * kDepth);
  const nlohmann::json last = nlohmann::json::parse(lastJson);
  EXPECT_EQ(last["name"], "59999");
  EXPECT_EQ(last["parent"], "59998");
  text = Tree();
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, static_cast<size_t>(kDepth));
  const std::string indent(2 * kMaxIndentLevels, ' ');
  EXPECT_NE(text.find("\n" + indent + "\"" + std::to_string(kMaxIndentLevels - 1) + "\"\n"), std::string::npos);
  EXPECT_NE(text.find("\n" + indent + "(level " + std::to_string(kMaxIndentLevels + 1) + ") \"" +
                      std::to_string(kMaxIndentLevels) + "\"\n"),
            std::string::npos);
  const std::string end = "\n" + indent + "(level 60000) \"59999\"\n";
  ASSERT_GT(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

}  // namespace
}  // namespace scenovar
