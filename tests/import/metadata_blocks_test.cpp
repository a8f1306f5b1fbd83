// Block metadata on host objects, through the plug-in: the information text of a node, the XML
// metadata entry loaded into the node's metadata, the bound of a sub-block's metadata inside a
// modifier chain, bytes that are not UTF-8, hostile XML, and the lookups in a metadata text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "import/reader/metadata.h"
#include "runtime/metadata.h"
#include "tests/fixture/nodewriter.h"
#include "tests/harness/inprocess.h"
#include "tests/import/import_checks.h"

using namespace u3dfix;
using scenovar::HostNode;
using scenovar::ImportResult;

namespace {

// A group node "N" at the root with this metadata, imported.
ImportResult WithNodeMeta(const Fields& meta, std::initializer_list<std::pair<const char*, int>> options = {}) {
  return u3dtest::Import(SceneFile({GroupNode("N", {{""}}, meta)}).Build(), options);
}

HostNode* N(const ImportResult& r) { return importcheck::Node(r.scene.get(), L"N"); }

// Names of the object's metadata namespaces, in key order.
std::vector<std::string> Namespaces(zq_EXTENSION* object) {
  std::vector<std::string> names;
  zq_varObject* meta = GetMetaObject(object, 0);
  for (int i = 0; meta && i < meta->size(); ++i) {
    int intKey = 0;
    const char* k = meta->KeyAt(i, &intKey);
    names.push_back(k ? k : std::to_string(intKey));
  }
  return names;
}

// The item's value as text.
std::wstring XmlItem(zq_EXTENSION* object, const char* ns, const char* key) {
  zq_varObject* space = GetMetaData(object, ns, 0);
  if (!space) return L"<no namespace>";
  zq_var* v = space->Lookup(key);
  if (!v) return L"<no item>";
  zq_STRING s;
  v->copy_to(s);
  return s.GetBuffer() ? s.GetBuffer() : L"";
}

const char kTwoItems[] =
    "<namespace name=\"ns\"><item name=\"k\" value=\"v\"/><item name=\"n\" type=\"int\" value=\"7\"/></namespace>";

}  // namespace

TEST(BlockMetadata, XmlEntryGoesToTheObjectAndTheRestToItsText) {
  const ImportResult r = WithNodeMeta(Metadata({Text("Author", "Ann"), Binary("B", {0x10}), Text("QMPellarMeta", kTwoItems)}));
  ASSERT_EQ(r.answer, 1);
  HostNode* node = N(r);
  ASSERT_NE(node, nullptr);
  // The XML entry adds nothing, not even its separator; the one before it keeps its own.
  EXPECT_EQ(node->Info(), L"Author=Ann\r\nB[]={0x10}\r\n");
  EXPECT_EQ(Namespaces(node), std::vector<std::string>{"ns"});
  EXPECT_EQ(XmlItem(node, "ns", "k"), L"v");
  EXPECT_EQ(XmlItem(node, "ns", "n"), L"7");
  zq_varObject* ns = GetMetaData(node, "ns", 0);
  ASSERT_NE(ns, nullptr);
  EXPECT_EQ(ns->Lookup("n")->code(), unsigned(ZQ_VAR_INT));
}

TEST(BlockMetadata, TextForm) {
  struct Case {
    const char* name;
    Fields meta;
    const wchar_t* text;
  } cases[] = {
      {"text and binary", Metadata({Text("K1", "V1"), Binary("K2", {1, 255})}), L"K1=V1\r\nK2[]={0x01, 0xFF}"},
      {"empty key and value", Metadata({Text("", "")}), L"<__EmptyNameIn3DContent__>=<__EmptyNameIn3DContent__>"},
      {"empty binary value", Metadata({Binary("B", {})}), L"B[]={"},
      {"xml entry last", Metadata({Text("a", "1"), Text("b", "2"), Text("QMPellarMeta", "<x/>")}), L"a=1\r\nb=2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImportResult r = WithNodeMeta(c.meta);
    EXPECT_EQ(r.answer, 1);
    ASSERT_NE(N(r), nullptr);
    EXPECT_EQ(N(r)->Info(), c.text);
  }
}

TEST(BlockMetadata, XmlEntryIsPlainTextWhenParsingIsOff) {
  const ImportResult r =
      WithNodeMeta(Metadata({Text("QMPellarMeta", "<namespace name=\"ns\"/>"), Text("a", "1")}), {{"ParseMetaData", 0}});
  ASSERT_EQ(r.answer, 1);
  ASSERT_NE(N(r), nullptr);
  EXPECT_EQ(N(r)->Info(), L"QMPellarMeta=<namespace name=\"ns\"/>\r\na=1");
  EXPECT_EQ(N(r)->Metadata(), nullptr);
}

TEST(BlockMetadata, KeysAreComparedWholeAndByteForByte) {
  // Only the exact key, on a text value, is the XML entry.
  const ImportResult r = WithNodeMeta(Metadata({Text("qmpellarmeta", "x"), Text("QMPellarMeta\xFF", "y"),
                                                Binary("QMPellarMeta", {1}), Text("QMPellarMetaX", "z")}));
  ASSERT_EQ(r.answer, 1);
  ASSERT_NE(N(r), nullptr);
  EXPECT_EQ(N(r)->Info(), L"qmpellarmeta=x\r\nQMPellarMeta\u00FF=y\r\nQMPellarMeta[]={0x01}\r\nQMPellarMetaX=z");
  EXPECT_EQ(N(r)->Metadata(), nullptr);
}

TEST(BlockMetadata, FailureLeavesTheObjectAsItWas) {
  struct Case {
    const char* name;
    Fields meta;
  } cases[] = {
      {"count that cannot fit", Fields().U32(3).U32(0)},
      {"key missing at the end", Fields().U32(2).U32(0).Str("k").Str("v")},
      // The XML key ends where the metadata ends (a sub-block's metadata is padded to 4 bytes).
      {"xml value missing at the end", Fields().U32(2).U32(0).Str("ab").Str("").U32(0).Str("QMPellarMeta")},
      {"binary value beyond the metadata", Fields().U32(1).U32(1).Str("k").U32(5).U8(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = SceneFile({GroupNode("N", {{""}}, c.meta)}).Build();
    const ImportResult r = u3dtest::Import(file);
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(r.scene->ErrorState(), 130);
    // The node's sub-block follows the chain's name "chain", type, attributes and count.
    EXPECT_EQ(importcheck::StopMessage(r),
              importcheck::StopText(68, file.size(),
                                    L"BlockType_NodeGroupU3D \"N\" (inside BlockType_FileModifierChainU3D \"chain\" at byte 36)",
                                    importcheck::kNamedBlockFailed));
    // What was read before the fault stays: the node, without a text or metadata.
    ASSERT_NE(N(r), nullptr);
    EXPECT_EQ(N(r)->Info(), L"");
    EXPECT_EQ(N(r)->Metadata(), nullptr);
  }
}

// Inside a modifier chain a sub-block's metadata ends where the sub-block ends: a string or
// a binary value whose size runs on must not take the next sub-block's bytes.
TEST(BlockMetadata, SubBlockMetadataEndsAtItsOwnEnd) {
  struct Case {
    const char* name;
    Fields meta;  // a multiple of 4 bytes
    bool read;    // the metadata reads; else the block fails
    std::wstring info;
    int stringOverruns;
  } cases[] = {
      {"entry that fits", Fields().U32(1).U32(0).Str("k").Str("v").Pad4(), true, L"k=v", 0},
      {"key longer than the metadata", Fields().U32(1).U32(0).U16(20).Raw("ab", 2), false, L"", 1},
      {"value longer than the metadata", Fields().U32(1).U32(0).Str("k").U16(20).Raw("ab", 2).Pad4(), true,
       L"k=<__EmptyNameIn3DContent__>", 1},
      {"binary value longer than the metadata", Fields().U32(1).U32(1).Str("k").Pad4().U32(8), false, L"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.meta.size() % 4, 0u);
    const Block a{kGroupNode, NodeHeaderData("A", {{""}}), c.meta};
    const ImportResult r = u3dtest::Import(FileOf({ChainBlock("c", {a, GroupNode("SECRETSECRETSECRET", {{""}})})}).Build());
    EXPECT_EQ(r.answer, c.read ? 1 : 0);
    HostNode* node = importcheck::Node(r.scene.get(), L"A");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Info(), c.info);
    EXPECT_EQ(importcheck::Count(r, 126), c.stringOverruns);
    // The next sub-block is still where it was.
    if (c.read) { EXPECT_NE(importcheck::Node(r.scene.get(), L"SECRETSECRETSECRET"), nullptr); }
  }
}

// Bytes that are not UTF-8 pass through as characters of their own value and never stop
// the reading; in XML they reach the metadata keys and values without harm.
TEST(BlockMetadata, BytesThatAreNotUtf8) {
  const std::string bad = "\xFF\xC3x\xC0\x80\xED\xA0\x80\xF8";
  const std::string xml = "<namespace name=\"n" + bad + "\"><item name=\"k\xFE\xFE\xFE\xFE\xFE\xFE\xFE\" value=\"" +
                          bad + "\"/><item name=\"\xFC\xBF\xBF\xBF\xBF\xBF\" value=\"2\"/></namespace>";
  const ImportResult r = WithNodeMeta(Metadata({Text("a" + bad, bad), Text("QMPellarMeta", xml), Binary(bad, {0xFF})}));
  ASSERT_EQ(r.answer, 1);
  HostNode* node = N(r);
  ASSERT_NE(node, nullptr);
  const std::wstring w = L"\u00FF\u00C3x\u00C0\u0080\u00ED\u00A0\u0080\u00F8";
  EXPECT_EQ(node->Info(), L"a" + w + L"=" + w + L"\r\n" + w + L"[]={0xFF}");
  ASSERT_EQ(Namespaces(node).size(), 1u);
  zq_varObject* meta = GetMetaObject(node, 0);
  zq_var ns = *meta->ValueAt(0);
  EXPECT_EQ(ns.size(), 2);
}

// The XML value is bounded by its string (at most 65535 bytes) and the parser's nesting
// limit; whatever it holds, reading goes on with the next entry.
TEST(BlockMetadata, HostileXmlIsBounded) {
  const std::string good = "<namespace name=\"a\"><item name=\"k\" value=\"1\"/></namespace>";
  std::string deep = good;
  for (int i = 0; i < 20000; ++i) deep += "<x>";
  std::string objects = "<namespace name=\"a\">";
  for (int i = 0; i < 200; ++i) objects += "<item name=\"o\" type=\"object\">";
  objects += "<item name=\"k\" value=\"1\"/>";
  for (int i = 0; i < 200; ++i) objects += "</item>";
  objects += "</namespace>";
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "<namespace name=\"n" + std::to_string(i) + "\"/>";
  std::string items = "<namespace name=\"a\">";
  for (int i = 0; i < 2000; ++i) items += "<item name=\"k" + std::to_string(i) + "\" value=\"1\"/>";
  items += "</namespace>";
  struct Case {
    const char* name;
    std::string value;
    size_t namespaces;
  } cases[] = {
      {"elements nested past the limit", deep, 1},
      {"objects nested within the limit", objects, 1},
      {"two thousand namespaces", many, 2000},
      {"two thousand items", items, 1},
      {"cut off inside a tag", "<namespace name=\"a\"><item name=\"k\" val", 1},
      {"close that matches no open", "</namespace><namespace name=\"a\">", 0},
      {"byte-order mark and an odd byte", std::string("\xFF\xFE<", 3), 0},
      {"empty", "", 0},
      {"not XML", "QMPellarUnitsMeters=1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.value.size(), 65535u);
    const ImportResult r = WithNodeMeta(Metadata({Text("QMPellarMeta", c.value), Text("after", "1")}));
    ASSERT_EQ(r.answer, 1);
    HostNode* node = N(r);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Info(), L"after=1");
    EXPECT_EQ(Namespaces(node).size(), c.namespaces);
  }
}

TEST(BlockMetadata, LookupsInTheText) {
  const char text[] = "Size=12 34\nName=\xC3\xA9t\xE9\x01rest\r\nAt=1.5 2 3";
  std::unique_ptr<sString> v(GetMetaStr(text, "Size="));
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->geta(), "12 34");
  v.reset(GetMetaStr(text, "Name="));
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->geta(), "\xC3\xA9t\xE9") << "bytes from 0x80 up belong to the value";
  EXPECT_EQ(GetMetaStr(text, "Missing"), nullptr);

  int a = -1, b = -1;
  ReadSmth(text, "Size=", "%d %d", &a, &b);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 34);
  float x = 0;
  int y = 0, z = 0;
  ReadSmth(text, "At=", "%f %d %d", &x, &y, &z);
  EXPECT_EQ(x, 1.5f);
  EXPECT_EQ(z, 3);
  int untouched = 9;
  ReadSmth(text, "Missing=", "%d", &untouched);
  EXPECT_EQ(untouched, 9);

  zq_STRING s(L"kept");
  ReadSmth(text, "Missing=", s);
  EXPECT_EQ(s, L"kept");
  ReadSmth(text, "Size=", s);
  EXPECT_EQ(s, L"12 34");
}

// The fuzz seed with node metadata of every kind. With U3D_WRITE_EXAMPLES=1 it is written;
// otherwise the one in the tree is checked.
TEST(BlockMetadata, FuzzSeedIsTheWritersOwn) {
  const Fields meta = Metadata({Text("Author", "Ann"), Binary("B", {0, 0x7F, 0xFF}), Text("", ""),
                                Text("QMPellarMeta", kTwoItems)});
  const Bytes seed = SceneFile({GroupNode("G", {{""}}, meta), ModelNode("M", {{"G"}}, "", 1, meta)}).Build();
  const std::string full = std::string(U3D_SOURCE_DIR) + "/fuzz/corpus/import/node-metadata.u3d";
  const char* write = std::getenv("U3D_WRITE_EXAMPLES");
  if (write && std::string(write) == "1") {
    std::ofstream out(full, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    ASSERT_TRUE(out.good()) << full;
    return;
  }
  std::ifstream in(full, std::ios::binary);
  if (!in) GTEST_SKIP() << full << " is not there";
  const Bytes have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(have, seed) << "U3D_WRITE_EXAMPLES=1 rewrites it";
}
