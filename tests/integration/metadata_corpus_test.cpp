// Block metadata reaching the host's objects through the real plug-in: the information text
// of a real file's node, the XML metadata entry as namespaces of the node, and both in the
// scene's JSON.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "host/host.h"
#include "tests/harness/loaded.h"
#include "tests/fixture/nodewriter.h"

using namespace u3dfix;
using nlohmann::json;

namespace {

// gtest builds a new fixture for each test, so each one starts with its own host.
class Metadata : public testing::Test {
 protected:
  // A fatal failure here keeps gtest from running the test body.
  void SetUp() override { ASSERT_TRUE(host.Loaded()); }
  u3dtest::LoadedHost host;
};

// The pointer leads into doc, so it holds only until doc is destroyed or assigned again. With
// duplicate names the first node wins; with none the answer is null, which callers assert on
// first.
const json* NodeIn(const json& doc, const std::string& name) {
  for (const json& n : doc["scene"]["nodes"])
    if (n["name"] == name) return &n;
  return nullptr;
}

// Two namespaces side by side without a common root: one item with no type, one typed int, and a
// namespace with no items.
const char kXml[] =
    "<namespace name=\"ns\"><item name=\"k\" value=\"v\"/><item name=\"n\" type=\"int\" value=\"7\"/></namespace>"
    "<namespace name=\"empty\"/>";

}  // namespace

TEST_F(Metadata, RealFileNodeGetsItsText) {
  const std::string path = std::string(U3D_CORPUS_DIR) + "/aspose-Ring.u3d";
  if (!std::ifstream(path)) GTEST_SKIP() << path << " is not there";
  scenovar::ImportResult r = host.ImportFile(path);
  ASSERT_EQ(r.answer, 1);
  const json doc = r.Json();
  // The one sub-block with metadata is the group node named in Cyrillic ("ring").
  const json* ring = NodeIn(doc, "\xD0\x9A\xD0\xBE\xD0\xBB\xD1\x8C\xD1\x86\xD0\xBE");
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ((*ring)["info"], "Generate Date:=10.06.2021 20:41:8\r\nGenerator:=T-FLEX CAD");
  EXPECT_FALSE(ring->contains("metadata"));
  int withInfo = 0;
  // contains() adds 0 or 1, so the sum counts the nodes that have the text.
  for (const json& n : doc["scene"]["nodes"]) withInfo += n.contains("info");
  EXPECT_EQ(withInfo, 1);
}

TEST_F(Metadata, XmlEntryBecomesNamespacesOfTheNode) {
  const Bytes file = SceneFile({GroupNode("g", {{}}, u3dfix::Metadata({Text("Author", "Ann"), Text("QMPellarMeta", kXml)})),
                                GroupNode("plain", {{}})})
                         .Build();
  scenovar::ImportResult on = host.Import(file, "meta.u3d");
  ASSERT_EQ(on.answer, 1);
  json doc = on.Json();
  const json* g = NodeIn(doc, "g");
  ASSERT_NE(g, nullptr);
  // The XML entry has left the text, but the line end that parted it from Author stays.
  EXPECT_EQ((*g)["info"], "Author=Ann\r\n");
  // The item without a type comes out as a string, the int as the number 7, and the empty
  // namespace as an empty object.
  EXPECT_EQ((*g)["metadata"], json::parse(R"({"empty": {},
                                               "ns": {"k": {"type": "string", "value": "v"},
                                                      "n": {"type": "int", "value": 7}}})"));
  const json* plain = NodeIn(doc, "plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->contains("info"));
  EXPECT_FALSE(plain->contains("metadata"));

  host.SetOption("ParseMetaData", 0);
  scenovar::ImportResult off = host.Import(file, "meta.u3d");
  ASSERT_EQ(off.answer, 1);
  // This assignment frees the nodes g pointed into, so g is looked up anew.
  doc = off.Json();
  g = NodeIn(doc, "g");
  ASSERT_NE(g, nullptr);
  // With the option at 0 the XML stays in the text as a plain entry, with no line end after the
  // last one.
  EXPECT_EQ((*g)["info"], std::string("Author=Ann\r\nQMPellarMeta=") + kXml);
  EXPECT_FALSE(g->contains("metadata"));
}

// Bytes that are not UTF-8 in keys, values and XML names arrive, and the scene still prints.
TEST_F(Metadata, BytesThatAreNotUtf8StillPrint) {
  // A byte that never occurs in UTF-8, a lead byte without its continuation, an encoded surrogate
  // and a six-byte form.
  const std::string bad = "\xFF\xC3x\xED\xA0\x80\xFC\xBF\xBF\xBF\xBF\xBF";
  const std::string xml = "<namespace name=\"" + bad + "\"><item name=\"" + bad + "\" value=\"" + bad + "\"/></namespace>";
  const Bytes file =
      SceneFile({GroupNode("g", {{}}, u3dfix::Metadata({Text(bad, bad), Text("QMPellarMeta", xml)}))}).Build();
  scenovar::ImportResult r = host.Import(file, "bad.u3d");
  ASSERT_EQ(r.answer, 1);
  std::string printed;
  // dump() throws on strings that are not valid UTF-8, so the bytes must have been made valid by
  // then.
  ASSERT_NO_THROW(printed = r.Json().dump());
  const json doc = json::parse(printed);
  const json* g = NodeIn(doc, "g");
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->contains("info"));
  ASSERT_TRUE(g->contains("metadata"));
  EXPECT_EQ((*g)["metadata"].size(), 1u);
}
