// New object type blocks: the compressed mesh's exact declaration inside a modifier chain
// records its block type; any other declaration is reported as a parent line and its children;
// at the top level the block is skipped.
#include <gtest/gtest.h>

#include "tests/fixture/meshchunkwriter.h"
#include "tests/fixture/nodewriter.h"
#include "tests/harness/inprocess.h"
#include "tests/import/import_checks.h"

using namespace u3dfix;
using scenovar::ImportResult;
using scenovar::LoggedMessage;

namespace {

// The messages of the report of an unknown object type: its head line (160), the vendor and
// information lines (161, 162) and the URL line, which is plain text.
std::vector<LoggedMessage> Report(const ImportResult& r) {
  std::vector<LoggedMessage> lines;
  for (const LoggedMessage& m : r.log->messages)
    if ((m.number >= 160 && m.number <= 162) || (m.hasInfo && m.kind == 3)) lines.push_back(m);
  return lines;
}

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
  const ImportResult r = u3dtest::Import(DeclaredFile(t));
  ASSERT_EQ(r.answer, 1);
  EXPECT_TRUE(r.log->messages.empty());
  // The block of the declared type was read as the compressed mesh the model node shows.
  const nlohmann::json doc = r.Json();
  ASSERT_EQ(doc["scene"]["meshes"].size(), 1u) << doc.dump();
  EXPECT_EQ(doc["scene"]["meshes"][0]["name"], "mesh");
  EXPECT_EQ(doc["scene"]["meshes"][0]["positions"], 3);
  EXPECT_EQ(doc["scene"]["meshes"][0]["faces"], 1);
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
    std::wstring name;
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
    const ImportResult r = u3dtest::Import(DeclaredFile(t));
    EXPECT_EQ(r.answer, 1);
    const std::vector<LoggedMessage> report = Report(r);
    ASSERT_EQ(report.size(), 4u);
    EXPECT_EQ(report[0].number, 160);
    EXPECT_EQ(report[0].kind, 2);
    EXPECT_EQ(report[0].parent, 0);
    EXPECT_EQ(report[0].text,
              L"The file declares an unknown object type \"" + c.name + L"\" (block type 0xFFFFFF80).");
    EXPECT_EQ(report[1].number, 161);
    EXPECT_EQ(report[1].text, L"Vendor: " + std::wstring(t.vendor.begin(), t.vendor.end()));
    EXPECT_EQ(report[2].number, 162);
    EXPECT_EQ(report[2].text, L"Information: " + std::wstring(t.info.begin(), t.info.end()));
    for (int i : {1, 2}) {
      EXPECT_EQ(report[i].kind, 2);
      EXPECT_EQ(report[i].parent, report[0].handle);
    }
    // Only the first URL, as plain text.
    EXPECT_EQ(report[3].number, -1);
    EXPECT_EQ(report[3].kind, 3);
    EXPECT_EQ(report[3].parent, report[0].handle);
    EXPECT_EQ(report[3].text, L"first");
    // The mesh block of that type is then an unknown sub-block: no mesh.
    EXPECT_EQ(r.Json()["scene"]["meshes"], nlohmann::json::array());
    EXPECT_EQ(importcheck::Count(r, 102), 1);
  }
}

TEST(NewObjectType, EmptyTextsHaveNoLines) {
  NewObjectType t;
  t.vendor = "";
  t.info = "";
  const ImportResult r = u3dtest::Import(DeclaredFile(t));
  EXPECT_EQ(Report(r).size(), 1u);
}

TEST(NewObjectType, TopLevelDeclarationIsSkipped) {
  Chain chain;
  chain.name = "chain";
  chain.modifiers = {ModelNode("M", {{""}}, "mesh"), Block{kOwnType, MeshChunkData(Triangle()), {}}};
  const ImportResult r = u3dtest::Import(File(Header{}).Add(kNewObjectType, NewObjectTypeData({})).AddChain(chain).Build());
  EXPECT_EQ(r.answer, 1);
  EXPECT_EQ(r.Json()["scene"]["meshes"], nlohmann::json::array());
  EXPECT_EQ(importcheck::Count(r, 102), 2);  // the declaration at the top, the mesh block in the chain
}

// Counts that lie: far more continuation types and URLs than the block holds end at its end.
TEST(NewObjectType, CountsBeyondTheBlockStopAtItsEnd) {
  // Name, modifier type, a zero identifier (4 + 2 + 2 + 8 bytes), the block type, then a count
  // of continuation types that the block cannot hold.
  Fields f;
  f.Str("QMPellarMeshResource").U32(0).U32(0).U16(0).U16(0).U32(0).U32(0).U32(kOwnType).U32(0xFFFFFFFFu);
  Chain chain;
  chain.name = "chain";
  chain.modifiers = {Block{kNewObjectType, f, {}}};
  const ImportResult r = u3dtest::Import(File(Header{}).AddChain(chain).Build());
  EXPECT_EQ(r.answer, 1);
  ASSERT_EQ(Report(r).size(), 1u);
  EXPECT_EQ(Report(r)[0].text,
            L"The file declares an unknown object type \"QMPellarMeshResource\" (block type 0xFFFFFF80).");
  // No continuation type is read; the vendor is the empty text of the block's padding, and the
  // URL count and the information are read once each past the end.
  EXPECT_EQ(importcheck::Count(r, 123), 1);
  EXPECT_EQ(importcheck::Count(r, 126), 1);
  // The cut itself is said: the block's two bytes of padding hold no continuation type.
  EXPECT_EQ(importcheck::Saying(r, L": 4294967295 continuation block types are more than the block's 2 bytes left "
                                   L"can hold; the first 0 were read"),
            1);
}
