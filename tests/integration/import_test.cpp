// Imports through the real plug-in, loaded by the stand-in host as the application loads it:
// the real files of other writers walked to their end, and files that are not U3D or are
// cut short failing the way the import reports failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/harness/loaded.h"
#include "tests/fixture/blockwalk.h"
#include "tests/fixture/nodewriter.h"
#include "tests/fixture/resourcewriter.h"
#include "tests/fixture/u3dwriter.h"

using namespace u3dfix;

namespace {

class Import : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.Loaded()); }
  u3dtest::LoadedHost host;
};

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The top-level block types of a well-formed file.
std::vector<uint32_t> TopLevelTypes(const Bytes& b) {
  std::vector<uint32_t> types;
  for (const FramedBlock& block : WalkBlocks(b)) types.push_back(block.type);
  return types;
}

int Count(const scenovar::HostLog& log, int number) {
  int n = 0;
  for (const auto& m : log.messages) n += m.number == number;
  return n;
}

bool HasWhy(const scenovar::HostLog& log) {
  for (const auto& m : log.messages)
    if (m.text.find(L"U3D import stopped") != std::wstring::npos) return true;
  return false;
}

}  // namespace

TEST_F(Import, CorpusFilesAreWalkedToTheirEnd) {
  struct Case {
    const char* file;
    unsigned version;
  } cases[] = {{"haru-animal.u3d", 0}, {"aspose-Ring.u3d", 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(U3D_CORPUS_DIR) + "/" + c.file;
    const Bytes bytes = ReadAll(path);
    if (bytes.empty()) GTEST_SKIP() << path << " is not there";
    const std::vector<uint32_t> types = TopLevelTypes(bytes);
    ASSERT_GT(types.size(), 1u);
    ASSERT_EQ(types[0], uint32_t(kFileHeader));

    scenovar::ImportResult r = host.ImportFile(path);
    EXPECT_EQ(r.answer, 1) << r.error;
    EXPECT_TRUE(r.log->errorStates.empty());
    // Every block after the header is counted once, and the last one ends the file.
    ASSERT_EQ(r.log->progress.size(), types.size() - 1);
    EXPECT_EQ(r.log->progress.back().done, int64_t(bytes.size()));
    EXPECT_EQ(r.log->progress.back().total, int64_t(bytes.size()));
    for (size_t i = 1; i < r.log->progress.size(); ++i) EXPECT_GT(r.log->progress[i].done, r.log->progress[i - 1].done);
    // Blocks the reader cannot read yet are announced, each by its own name.
    EXPECT_LE(Count(*r.log, 102), int(types.size()) - 1);
    EXPECT_EQ(r.readOptions[100], c.version);
    EXPECT_EQ(r.readOptions.count(109), 1u);
    ASSERT_FALSE(r.log->status.empty());
    EXPECT_EQ(r.log->status.back(), L"");
  }
}

TEST_F(Import, NotU3DOrEmptyFails) {
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                     0,    0,   0,   1,   0,    0,    0,    1,   8, 2, 0, 0,  0,   0x90, 0x77, 0x53, 0xDE};
  Bytes random(4096);
  uint32_t x = 12345;
  for (uint8_t& b : random) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
  const Bytes pdf = {'%', 'P', 'D', 'F', '-', '1', '.', '7', '\n', '1', ' ', '0', ' ', 'o', 'b', 'j', '\n'};
  const Bytes header = File(Header{}).Build();
  const Bytes truncatedHeader(header.begin(), header.begin() + 20);
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {{"png", png}, {"empty", {}}, {"random", random}, {"pdf", pdf}, {"truncated header", truncatedHeader}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scenovar::ImportResult r = host.Import(c.bytes, std::string(c.name) + ".u3d");
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(r.log->errorStates, std::vector<int>{130});
    ASSERT_TRUE(r.scene);
    EXPECT_TRUE(r.scene->HasErrorState());
    EXPECT_EQ(r.scene->ErrorState(), 130);
    EXPECT_TRUE(HasWhy(*r.log));
  }
}

TEST_F(Import, CutCorpusFileKeepsWhatWasRead) {
  const std::string path = std::string(U3D_CORPUS_DIR) + "/aspose-Ring.u3d";
  const Bytes bytes = ReadAll(path);
  if (bytes.empty()) GTEST_SKIP() << path << " is not there";
  // The last block has 3 bytes of padding: cutting 4 cuts its data.
  for (size_t keep : {bytes.size() / 2, bytes.size() - 4, size_t(100)}) {
    SCOPED_TRACE(keep);
    const Bytes cut(bytes.begin(), bytes.begin() + keep);
    scenovar::ImportResult r = host.Import(cut, "cut.u3d");
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(r.log->errorStates, std::vector<int>{130});
    EXPECT_TRUE(HasWhy(*r.log));
    if (keep > 1000) { EXPECT_FALSE(r.log->progress.empty()) << "blocks before the cut were read"; }
    EXPECT_TRUE(r.scene->HasAmbient()) << "the passes ran";
  }
}

TEST_F(Import, MissingFinalPaddingIsNoFault) {
  const std::string path = std::string(U3D_CORPUS_DIR) + "/aspose-Ring.u3d";
  const Bytes bytes = ReadAll(path);
  if (bytes.empty()) GTEST_SKIP() << path << " is not there";
  for (size_t cut : {1, 2, 3}) {
    scenovar::ImportResult r = host.Import(Bytes(bytes.begin(), bytes.end() - cut), "unpadded.u3d");
    EXPECT_EQ(r.answer, 1) << cut;
    EXPECT_TRUE(r.log->errorStates.empty());
  }
}

TEST_F(Import, HeaderEdgeCases) {
  // Units from the metadata: the number after the whole "QMPellarUnitsMeters=" key.
  scenovar::ImportResult units =
      host.Import(File(Header{}, Metadata({Text("QMPellarUnitsMeters", "0.0254")})).Build(), "units.u3d");
  EXPECT_EQ(units.answer, 1);
  ASSERT_TRUE(units.scene->HasUnits());
  EXPECT_EQ(units.scene->Units(), 0.0254f);

  scenovar::ImportResult bad = host.Import(File(Header{}, Metadata({Text("QMPellarUnitsMeters", "-3")})).Build(), "u.u3d");
  EXPECT_EQ(bad.answer, 1);
  EXPECT_FALSE(bad.scene->HasUnits());

  Header v;
  v.version = 65536;
  scenovar::ImportResult high = host.Import(File(v).Build(), "v.u3d");
  EXPECT_EQ(high.answer, 0);
  EXPECT_EQ(high.log->errorStates, std::vector<int>{131});
  EXPECT_EQ(Count(*high.log, 107), 1);
  v.version = -1;
  scenovar::ImportResult low = host.Import(File(v).Build(), "v.u3d");
  EXPECT_EQ(low.answer, 0);
  EXPECT_EQ(low.log->errorStates, std::vector<int>{129});

  scenovar::ImportResult lone = host.Import(File(Header{}).Build(), "lone.u3d");
  EXPECT_EQ(lone.answer, 1);
  EXPECT_TRUE(lone.log->progress.empty());
  EXPECT_TRUE(lone.scene->HasAmbient());
}

TEST_F(Import, LyingSizesFailTheBlock) {
  // Sizes from the file never wrap, never seek backwards and never make a buffer the file
  // cannot fill.
  struct Case {
    const char* name;
    Block block;
  } cases[] = {
      {"data size 4 GiB - 1", Block{0xFFFFFF54, Fields().U32(1), {}, 0xFFFFFFFF, -1}},
      {"both sizes huge", Block{0xFFFFFF99, Fields().U32(1), {}, 0xFFFFFFFC, 0xFFFFFFFC}},
      {"metadata beyond the end", Block{0xFFFFFF14, Fields().U32(1), Fields().U32(0), -1, 0x10000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File f{Header{}};
    f.Add(0x12345678, Fields().U32(7));
    f.Add(c.block);
    scenovar::ImportResult r = host.Import(f.Build(), "lying.u3d");
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(r.log->errorStates, std::vector<int>{130});
    EXPECT_EQ(r.log->progress.size(), 1u) << "the block before it was read";
    EXPECT_TRUE(HasWhy(*r.log));
  }
}

TEST_F(Import, StopLineNamesTheFailingBlock) {
  // The line points at the start of the block that failed (for a sub-block, its own start and
  // the chain it lies in), names its type and the name it carries, and says why.
  const uint64_t H = File(Header{}).Build().size();  // the first block after the header
  Chain scene;
  scene.name = "Scene";
  // B's metadata announces 1000 entries in 4 bytes.
  scene.modifiers = {GroupNode("A", {Parent{}}), GroupNode("B", {Parent{}}, Fields().U32(1000))};
  Chain onlyA = scene;
  onlyA.modifiers.resize(1);
  const uint64_t atB = H + 12 + ChainData(onlyA).size();
  Chain big;
  big.name = "Big";
  big.modifiers = {GroupNode("C", {Parent{}})};
  big.modifiers[0].dataSizeOverride = 0x10000;
  Chain bigHeader = big;
  bigHeader.modifiers.clear();
  Chain tooMany;
  tooMany.name = "Many";
  tooMany.extraCount = 0x100000;
  LitTextureShader shiny;
  shiny.name = "Shiny";  // and no material name

  const std::wstring noName = L"a block has no name, bad metadata, or failed inside a modifier chain";
  struct Case {
    const char* what;
    File file;
    std::wstring where;  // after "U3D import stopped at byte "
  } cases[] = {
      {"top-level block", File(Header{}).Add(kLitTextureShader, ShaderData(shiny)),
       std::to_wstring(H) + L" of %, in BlockType_ResourceLitTextureShaderU3D \"Shiny\": " + noName},
      {"top-level block whose data is not there",
       File(Header{}).Add(Block{kMaterialResource, MaterialData({"Red"}), {}, 0x10000, -1}),
       std::to_wstring(H) + L" of %, in BlockType_ResourceMaterialU3D: a block's sizes do not fit in the file, or its "
                            L"data could not be read"},
      {"sub-block after another", File(Header{}).AddChain(scene),
       std::to_wstring(atB) + L" of %, in BlockType_NodeGroupU3D \"B\" (inside BlockType_FileModifierChainU3D \"Scene\" "
                              L"at byte " + std::to_wstring(H) + L"): " + noName},
      {"sub-block larger than its chain", File(Header{}).AddChain(big),
       std::to_wstring(H + 12 + ChainData(bigHeader).size()) +
           L" of %, in BlockType_NodeGroupU3D \"C\" (inside BlockType_FileModifierChainU3D \"Big\" at byte " +
           std::to_wstring(H) + L"): a count or size in a block is out of range"},
      {"chain whose modifier count is out of range", File(Header{}).AddChain(tooMany),
       std::to_wstring(H) + L" of %, in BlockType_FileModifierChainU3D \"Many\": a count or size in a block is out of range"},
      {"first block not a file header", File::NoHeader().Add(kGroupNode, Fields().Str("G")),
       L"0 of %, in BlockType_NodeGroupU3D: the file is not a U3D file: it does not begin with a file header block"},
      {"block header cut short", File(Header{}).Tail({1, 2, 3, 4, 5}),
       std::to_wstring(H) + L" of %, in a block header: the file ends inside a block header"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = c.file.Build();
    std::wstring expected = L"U3D import stopped at byte " + c.where;
    expected.replace(expected.find(L'%'), 1, std::to_wstring(bytes.size()));
    scenovar::ImportResult r = host.Import(bytes, "stop.u3d");
    EXPECT_EQ(r.answer, 0);
    std::vector<std::wstring> lines;
    for (const auto& m : r.log->messages)
      if (m.text.find(L"U3D import stopped") != std::wstring::npos) lines.push_back(m.text);
    EXPECT_EQ(lines, std::vector<std::wstring>{expected});
  }
}

TEST_F(Import, ExampleFileImports) {
  scenovar::ImportResult r = host.ImportFile(std::string(U3D_SOURCE_DIR) + "/examples/scene-outline.u3d");
  if (!r.opened) GTEST_SKIP() << r.error;
  EXPECT_EQ(r.answer, 1);
  EXPECT_TRUE(r.log->errorStates.empty());
}

// The plug-in stays loaded, as the host keeps it: the libraries it brings keep what they set
// up when loaded.
namespace {
void* LoadPlugin() { return dlopen(U3D_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE); }

bool Mapped(const char* library) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(library) != std::string::npos) return true;
  return false;
}
}  // namespace

TEST(Plugin, ExportsOnlyItsTwoEntries) {
  void* library = LoadPlugin();
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_NE(dlsym(library, "ZQDLLFunc"), nullptr);
  EXPECT_NE(dlsym(library, "U3DImportProc"), nullptr);
  for (const char* hidden : {"gReadOptions", "_Z5zqStri", "api", "g_pContext"}) EXPECT_EQ(dlsym(library, hidden), nullptr) << hidden;
  dlclose(library);
}

// The toolkit of the error dialog is mapped at the plug-in's first error box only: loading the
// plug-in and importing a file bring none of it.
TEST(Plugin, BringsNoToolkitToAnImport) {
  scenovar::Host host;
  std::string error;
  ASSERT_TRUE(host.LoadPlugin(U3D_PLUGIN_PATH, &error)) << error;
  EXPECT_TRUE(host.ImportFile(std::string(U3D_SOURCE_DIR) + "/examples/scene-shared.u3d").ok);
  EXPECT_FALSE(Mapped("libgtk-x11-2.0"));
}

// The dialog lies beside the plug-in, a module of its own that brings the toolkit; without a
// display it answers that the box cannot be shown, and the text goes to standard error.
TEST(Plugin, ItsErrorDialogLiesBesideIt) {
  const std::string plugin = U3D_PLUGIN_PATH;
  const std::string module = plugin.substr(0, plugin.rfind('/')) + "/u3d_errordialog.so";
  void* library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_TRUE(Mapped("libgtk-x11-2.0"));
  auto show = reinterpret_cast<bool (*)(const char*)>(dlsym(library, "u3dShowErrorDialog"));
  ASSERT_NE(show, nullptr);
  unsetenv("DISPLAY");
  EXPECT_FALSE(show("no display"));
}
