// New object type blocks: the compressed mesh's exact declaration inside a modifier chain
// records its block type; any other declaration is reported as a parent line and its children;
// at the top level the block is skipped.
#include <gtest/gtest.h>

#include <cstdarg>

#include "tests/fixture/meshchunkwriter.h"
#include "tests/fixture/nodewriter.h"
#include "tests/geometry/meshimport_host.h"

using namespace u3dfix;

namespace {

struct Line {
  intptr_t kind;
  zq_MSGHANDLE parent;
  int number;          // host text, or 0 for a plain line
  std::wstring text;   // the wide argument
  unsigned value = 0;  // the block type of the first line
};

// Records each message's kind, parent and arguments as the reader passes them.
class LineContext final : public zq_CONTEXT {
 public:
  explicit LineContext(readertest::FakeApi* a) : m_api(a) {}
  void DeleteThis() override {}
  void Progress(int64_t, int64_t, int) override {}
  zq_MSGHANDLE Message(const zq_MSGINFO* info, const wchar_t* format, ...) override {
    va_list args;
    va_start(args, format);
    Line l{info ? info->kind : -1, info ? info->parent : -1, m_api->NumberOf(format), L""};
    if (l.number == 160 || l.number == 161 || l.number == 162 || std::wstring(format) == L"%s") {
      const wchar_t* w = va_arg(args, const wchar_t*);
      l.text = w ? w : L"(null)";
      if (l.number == 160) l.value = va_arg(args, unsigned);
    }
    va_end(args);
    if (std::wstring(format) == L"%s") l.number = 0;
    lines.push_back(l);
    return zq_MSGHANDLE(100 + lines.size());
  }
  void SetStatusText(int, const wchar_t*) override {}
  void SetState(int) override {}
  int GetOptionInt(const zq_GUID*, const char*, int def) override { return def; }

  std::vector<Line> lines;

 private:
  readertest::FakeApi* m_api;
};

struct ImportRun : readertest::HarnessOf<readertest::FakeApi, meshtest::MeshScene, LineContext> {
  explicit ImportRun(const Bytes& file) : HarnessOf(file) {
    g_pContext = &context;
    status = Read();
  }
  int status = -1;
};

constexpr uint32_t kOwnType = 0xFFFFFF80;

MeshChunk Triangle() {
  MeshChunk m;
  m.positions.values = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
  m.faces = {{0, 1, 2}};
  return m;
}

// A chain: a model node naming "mesh", the declaration, then a block of the declared type.
Bytes DeclaredFile(const NewObjectType& t) {
  Chain chain;
  chain.name = "chain";
  chain.modifiers = {ModelNode("M", {{""}}, "mesh"), Block{kNewObjectType, NewObjectTypeData(t), {}},
                     Block{kOwnType, MeshChunkData(Triangle()), {}}};
  return File(Header{}).AddChain(chain).Build();
}

}  // namespace

TEST(NewObjectType, ExactDeclarationReadsTheCompressedMesh) {
  NewObjectType t;
  t.continuations = {0xFFFFFF81, 0xFFFFFF82};
  t.urls = {"http://example.invalid/mesh"};
  ImportRun run(DeclaredFile(t));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.reader->m_ownMeshBlockType, kOwnType);
  EXPECT_TRUE(run.context.lines.empty());
  meshtest::FakeMesh* mesh = run.scene.Mesh(0);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->m_positionCount, 3u);
  EXPECT_EQ(mesh->m_faceCount, 1u);
}

TEST(NewObjectType, OtherDeclarationsAreReported) {
  auto with = [](auto change) {
    NewObjectType t;
    change(t);
    return t;
  };
  struct Case {
    const char* what;
    NewObjectType type;
    std::wstring firstLine;
  } cases[] = {
      {"vendor in other letter case", with([](NewObjectType& t) { t.vendor = "quillmere pellar systems"; }),
       L"QMPellarMeshResource"},
      {"other information", with([](NewObjectType& t) { t.info = "version 1.1"; }), L"QMPellarMeshResource"},
      {"other identifier", with([](NewObjectType& t) { t.id[15] ^= 1; }), L"QMPellarMeshResource"},
      {"other name", with([](NewObjectType& t) { t.name = "QMPellarMeshResourcE"; }), L"QMPellarMeshResourcE"},
      {"empty name", with([](NewObjectType& t) { t.name = ""; }), L"<__EmptyNameIn3DContent__>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewObjectType t = c.type;
    t.urls = {"first", "second", "third"};
    ImportRun run(DeclaredFile(t));
    EXPECT_EQ(run.reader->m_ownMeshBlockType, 0u);
    std::vector<Line> report;
    for (const Line& l : run.context.lines)
      if ((l.number >= 160 && l.number <= 162) || l.number == 0) report.push_back(l);
    ASSERT_EQ(report.size(), 4u);
    EXPECT_EQ(report[0].number, 160);
    EXPECT_EQ(report[0].kind, 2);
    EXPECT_EQ(report[0].parent, 0);
    EXPECT_EQ(report[0].text, c.firstLine);
    EXPECT_EQ(report[0].value, kOwnType);
    const zq_MSGHANDLE head = 101;  // the handle the context gave the first line
    EXPECT_EQ(report[1].number, 161);
    EXPECT_EQ(report[1].text, std::wstring(t.vendor.begin(), t.vendor.end()));
    EXPECT_EQ(report[2].number, 162);
    EXPECT_EQ(report[2].text, std::wstring(t.info.begin(), t.info.end()));
    for (int i : {1, 2}) {
      EXPECT_EQ(report[i].kind, 2);
      EXPECT_EQ(report[i].parent, head);
    }
    // Only the first URL, as plain text.
    EXPECT_EQ(report[3].number, 0);
    EXPECT_EQ(report[3].kind, 3);
    EXPECT_EQ(report[3].parent, head);
    EXPECT_EQ(report[3].text, L"first");
    // The mesh block of that type is then an unknown sub-block: no mesh.
    EXPECT_TRUE(run.scene.meshes.empty());
  }
}

TEST(NewObjectType, EmptyTextsHaveNoLines) {
  NewObjectType t;
  t.vendor = "";
  t.info = "";
  ImportRun run(DeclaredFile(t));
  int reported = 0;
  for (const Line& l : run.context.lines) reported += (l.number >= 160 && l.number <= 162) || l.number == 0;
  EXPECT_EQ(reported, 1);
}

TEST(NewObjectType, TopLevelDeclarationIsSkipped) {
  Chain chain;
  chain.name = "chain";
  chain.modifiers = {ModelNode("M", {{""}}, "mesh"), Block{kOwnType, MeshChunkData(Triangle()), {}}};
  ImportRun run(File(Header{}).Add(kNewObjectType, NewObjectTypeData({})).AddChain(chain).Build());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.reader->m_ownMeshBlockType, 0u);
  EXPECT_TRUE(run.scene.meshes.empty());
  int unknown = 0;
  for (const Line& l : run.context.lines) unknown += l.number == 102;
  EXPECT_EQ(unknown, 2);  // the declaration at the top, the mesh block in the chain
}

// Counts that lie: far more continuation types and URLs than the block holds end at its end.
TEST(NewObjectType, CountsBeyondTheBlockStopAtItsEnd) {
  Fields f;
  f.Str("QMPellarMeshResource").U32(0).U32(0).U16(0).U16(0).U32(0).U32(kOwnType).U32(0xFFFFFFFFu);
  Chain chain;
  chain.name = "chain";
  chain.modifiers = {Block{kNewObjectType, f, {}}};
  ImportRun run(File(Header{}).AddChain(chain).Build());
  EXPECT_EQ(run.reader->m_ownMeshBlockType, 0u);
}
