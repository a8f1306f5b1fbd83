// The host with the real plug-in: registration, an import's road through the host, and the
// command-line importer's answers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "runtime/stream.h"
#include "tests/fixture/motionwriter.h"
#include "tests/fixture/nodewriter.h"
#include "tests/harness/loaded.h"

namespace scenovar {
namespace {

void Le32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A file of one file header block: version 0, profile 0, no metadata.
std::vector<uint8_t> LoneHeader() {
  std::vector<uint8_t> f;
  Le32(f, 0x00443355);
  Le32(f, 24);
  Le32(f, 0);
  Le32(f, 0);   // version
  Le32(f, 0);   // profile
  Le32(f, 36);  // declaration size
  Le32(f, 36);  // file size, 64 bits
  Le32(f, 0);
  Le32(f, 106);  // character encoding
  return f;
}

class PluginHostTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.Loaded()); }
  u3dtest::LoadedHost host;
};

TEST_F(PluginHostTest, RegistrationKeepsTheFileType) {
  const zq_FILETYPEINFO* ft = host.FileType();
  ASSERT_NE(ft, nullptr);
  EXPECT_EQ(ft->size, sizeof(zq_FILETYPEINFO));
  EXPECT_STREQ(ft->extension, L"u3d");
  EXPECT_TRUE(ft->fileType.Compare(IID_FT_QOVAR));
  EXPECT_NE(ft->importProc, nullptr);
  EXPECT_STREQ(ft->description, HostText(3));
  const Registration& reg = host.Api().Registered();
  ASSERT_EQ(reg.names.size(), 1u);
  EXPECT_EQ(reg.names[0], L"QOVAR");
  ASSERT_EQ(reg.extensions.size(), 1u);
  EXPECT_EQ(reg.extensions[0], "U3D_SaveOptions_Reader");
  EXPECT_TRUE(host.Log().unknown.empty());
  EXPECT_TRUE(host.Log().notes.empty());
  // The plug-ins folder is the one the plug-in came from.
  std::string path = U3D_PLUGIN_PATH;
  EXPECT_EQ(ToUtf8(host.Api().m_pluginsFolder), path.substr(0, path.rfind('/')));
  std::string error;
  EXPECT_FALSE(host.LoadPlugin(U3D_PLUGIN_PATH, &error));
}

TEST(PluginLoad, AMissingLibraryIsNamed) {
  Host host;
  std::string error;
  EXPECT_FALSE(host.LoadPlugin("/nonexistent/u3dimport.so", &error));
  EXPECT_NE(error.find("/nonexistent/u3dimport.so"), std::string::npos);
  EXPECT_FALSE(host.Loaded());
}

TEST_F(PluginHostTest, ALoneHeaderImportsIntoAnEmptyScene) {
  host.SetOption("ParseMetaData", 0);
  ImportResult r = host.Import(LoneHeader(), "lone.u3d");
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.answer, 1);
  EXPECT_FALSE(r.scene->HasErrorState());
  EXPECT_EQ(r.scene->GetNodeCount(), 0);
  ASSERT_TRUE(r.scene->HasAmbient());
  EXPECT_EQ(r.scene->Ambient().x, 0.0f);
  EXPECT_EQ(r.readOptions.at(100), 0u);
  EXPECT_EQ(r.readOptions.count(103), 0u);
  EXPECT_TRUE(r.log->unknown.empty());
  EXPECT_TRUE(r.log->messages.empty());
  // The eight user options are read from the host's store.
  EXPECT_EQ(r.log->optionsAsked.size(), 8u);
  nlohmann::json j = r.Json();
  EXPECT_EQ(j["result"], 1);
  EXPECT_TRUE(j["errorState"].is_null());
  EXPECT_EQ(j["readOptions"]["100"], 0);
  ASSERT_FALSE(j["status"].empty());
  EXPECT_EQ(j["status"][0], ToUtf8(HostText(150)));
  EXPECT_EQ(j["status"].back(), "");
}

TEST_F(PluginHostTest, ABadFileFailsWithAnErrorState) {
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{'n', 'o', 't', ' ', 'u', '3', 'd', '!', 0, 0, 0, 0, 1, 2}}) {
    ImportResult r = host.Import(bytes, "bad.u3d");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.answer, 0);
    ASSERT_TRUE(r.scene->HasErrorState());
    EXPECT_EQ(r.scene->ErrorState(), 130);
    EXPECT_TRUE(r.log->unknown.empty());
    EXPECT_EQ(r.Json()["errorState"], 130);
  }
}

// What the plug-in gave the host besides the scene is in the import's JSON: the settings it
// wrote (each at the value it was left at), the texts it showed the user (the XML parser's
// messages), and per picture a CRC-32 of its pixels.
TEST_F(PluginHostTest, TheJsonHoldsSettingsShownMessagesAndPictures) {
  using namespace u3dfix;
  u3dfix::AnimationModifier looping{"g", {{"Walk", 1}}};
  u3dfix::AnimationModifier once{"g", {{"Run", 0}}};
  Chain chain;
  chain.name = "g";
  chain.modifiers = {GroupNode("g", {{}}, u3dfix::Metadata({Text("QMPellarMeta", "<namespace name=\"ns\"/><?bad>")})),
                     Animation(looping), Animation(once)};
  host.Api().SetShowSink(nullptr);
  ImportResult r = host.Import(File(Header{}).AddChain(chain).Build(), "settings.u3d");
  ASSERT_EQ(r.answer, 1) << r.Json().dump(2);
  nlohmann::json j = r.Json();
  EXPECT_EQ(j["settings"], nlohmann::json::parse(R"([{"section": 0, "key": "Animate\\Type", "value": 0}])"));
  ASSERT_EQ(j["shownMessages"].size(), 1u);
  EXPECT_EQ(j["shownMessages"][0], "? - expected");

  // The example's 8 x 8 texture, whose pixel (x, y) is (40x, 40y, 200) modulo 256, rows
  // turned bottom first by the importer.
  ImportResult shared = host.ImportFile(std::string(U3D_SOURCE_DIR) + "/examples/scene-shared.u3d");
  ASSERT_EQ(shared.answer, 1);
  std::vector<uint8_t> pixels;
  for (int y = 7; y >= 0; --y) {
    for (int x = 0; x < 8; ++x) pixels.insert(pixels.end(), {uint8_t(x * 40), uint8_t(y * 40), 200});
  }
  const nlohmann::json pictures = shared.Json()["scene"]["pictures"];
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0]["width"], 8);
  EXPECT_EQ(pictures[0]["height"], 8);
  EXPECT_EQ(pictures[0]["channels"], 3);
  EXPECT_EQ(pictures[0]["crc32"], crc32(0, pixels.data(), static_cast<uInt>(pixels.size())));
}

// The tool, run as a user would.
struct ToolRun {
  int code = -1;
  std::string out;
};

ToolRun RunTool(const std::string& args) {
  const char* tool = std::getenv("U3D_TOOL");
  ToolRun r;
  if (tool == nullptr) return r;
  std::string cmd = std::string(tool) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(Tool, ExitCodesAndMessages) {
  if (std::getenv("U3D_TOOL") == nullptr) GTEST_SKIP() << "U3D_TOOL is not set";
  std::string dir = ::testing::TempDir();
  std::string good = dir + "/h1_lone.u3d";
  std::string bad = dir + "/h1_bad.u3d";
  {
    std::vector<uint8_t> bytes = LoneHeader();
    std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::ofstream(bad, std::ios::binary) << "not a u3d file";
  }
  struct Case {
    std::string args;
    int code;
    std::string text;  // a part of the output
  } cases[] = {
      {"", 2, "usage:"},
      {"--bogus " + good, 2, "unknown option --bogus"},
      {"--option LOD " + good, 2, "NAME=VALUE"},
      {"--option LOD=x " + good, 2, "not an integer"},
      {"--arrays " + good, 2, "--arrays needs --json"},
      {good, 0, "imported"},
      {"--option LOD=1 --json " + good, 0, "\"result\": 1"},
      {good + " /nonexistent/none.u3d", 1, "cannot open /nonexistent/none.u3d"},
      {bad, 1, "import failed"},
      {"--plugin /nonexistent/p.so " + good, 1, "/nonexistent/p.so"},
  };
  for (const Case& c : cases) {
    ToolRun r = RunTool(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.text), std::string::npos) << c.args << "\n" << r.out;
  }
  // One JSON document per file.
  ToolRun r = RunTool("--json " + good + " " + good + " 2>/dev/null");
  ASSERT_EQ(r.code, 0);
  size_t split = r.out.find("}\n{");
  ASSERT_NE(split, std::string::npos);
  nlohmann::json first = nlohmann::json::parse(r.out.substr(0, split + 1));
  nlohmann::json second = nlohmann::json::parse(r.out.substr(split + 2));
  EXPECT_EQ(first, second);
  EXPECT_EQ(first["scene"]["nodes"].size(), 0u);
}

// The importer and the plug-in map the error dialog's toolkit at their first error box only:
// an import that shows none starts none of its libraries (the loader names each library it
// maps).
TEST(Tool, AnImportWithoutErrorBoxMapsNoToolkit) {
  if (std::getenv("U3D_TOOL") == nullptr) GTEST_SKIP() << "U3D_TOOL is not set";
  setenv("LD_DEBUG", "files", 1);
  ToolRun r = RunTool(std::string(U3D_SOURCE_DIR) + "/examples/scene-shared.u3d");
  unsetenv("LD_DEBUG");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("u3dimport.so"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("libgtk"), std::string::npos) << r.out;
}

// What a stand-in import callback saw of the stream it was given.
struct StreamSeen {
  int imports = 0;
  const void* base = nullptr;
  int64_t size = -1;
  int wrote = -1;
  std::vector<uint8_t> bytes;
} g_stream;

intptr_t InspectingImport(unsigned message, zq_STREAM* stream, zq_SCENE*, zq_CONTEXT*) {
  if (message != ZQ_IMPORT_READ || stream == nullptr) return 0;
  ++g_stream.imports;
  g_stream.base = stream->GetMemoryBase();
  g_stream.size = stream->GetSize();
  const uint8_t byte = 0xEE;
  g_stream.wrote = stream->Write(&byte, 1);
  stream->Seek(0, ZQ_SEEK_SET);
  g_stream.bytes.assign(static_cast<size_t>(g_stream.size > 0 ? g_stream.size : 0), 0);
  if (!g_stream.bytes.empty()) stream->Read(g_stream.bytes.data(), static_cast<int>(g_stream.bytes.size()));
  return 1;
}

intptr_t InspectingEntry(unsigned message, intptr_t pointer, intptr_t) {
  if (message != ZQ_PM_REGISTER) return 0;
  zq_FILETYPEINFO info{};
  info.size = sizeof info;
  info.extension = L"u3d";
  info.description = L"stream inspection";
  info.importProc = &InspectingImport;
  reinterpret_cast<zq_API*>(pointer)->RegisterFileType(&info);
  return 5;
}

TEST(HostStream, TheFileIsReadWhereItLies) {
  Host host;
  std::string error;
  ASSERT_TRUE(host.UsePlugin(&InspectingEntry, &error)) << error;
  const std::vector<uint8_t> bytes = LoneHeader();

  // The caller's bytes are the stream's, and the import cannot change them.
  g_stream = StreamSeen{};
  ImportResult r = host.Import(bytes, "in-place.u3d");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(g_stream.base, bytes.data());
  EXPECT_EQ(g_stream.size, int64_t(bytes.size()));
  EXPECT_EQ(g_stream.wrote, 0);
  EXPECT_EQ(g_stream.bytes, bytes);
  EXPECT_EQ(bytes, LoneHeader());

  // A file is imported from memory with its bytes as they stand; one that cannot be mapped
  // (empty, a device) as read, and one that cannot be opened not at all.
  const std::string file = ::testing::TempDir() + "/stream_lone.u3d";
  const std::string empty = ::testing::TempDir() + "/stream_empty.u3d";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  std::ofstream(empty, std::ios::binary).flush();
  const struct {
    std::string path;
    bool opened;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {file, true, bytes},
      {empty, true, {}},
      {"/dev/null", true, {}},
      {"/nonexistent/none.u3d", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    g_stream = StreamSeen{};
    r = host.ImportFile(c.path);
    EXPECT_EQ(r.opened, c.opened);
    EXPECT_EQ(g_stream.imports, c.opened ? 1 : 0);
    if (!c.opened) {
      EXPECT_EQ(r.error, "cannot open " + c.path + ": No such file or directory");
      continue;
    }
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(g_stream.size, int64_t(c.bytes.size()));
    EXPECT_EQ(g_stream.bytes, c.bytes);
    EXPECT_EQ(g_stream.wrote, 0);
    if (!c.bytes.empty()) {
      EXPECT_NE(g_stream.base, nullptr);
    }
  }
  std::remove(file.c_str());
  std::remove(empty.c_str());
}

}  // namespace
}  // namespace scenovar
