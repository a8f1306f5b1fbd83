// Block metadata on host objects: the information text, the XML metadata entry loaded into
// the object's metadata, the bound of a sub-block's metadata inside a modifier chain, bytes
// that are not UTF-8, hostile XML, and the lookups in a metadata text.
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
#include "tests/import/reader_fakes.h"

using namespace u3dfix;
using namespace readertest;

namespace {

constexpr uint32_t kSomeBlock = 0xFFFFFF99;

// A node that keeps its information text and its metadata object, as the host does.
class MetaNode final : public StubNode<Fake<zq_NODE, ZQ_T_NODE>> {
 public:
  bool SetParent(zq_NODE*) override { return true; }

  int SetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind) override {
    if (id == ZQ_P_INFO && kind == ZQ_VT_TEXTW) {
      info = reinterpret_cast<const wchar_t*>(value);
      ++infoSets;
      return 1;
    }
    if (id == ZQ_META_PARAM && kind == ZQ_VT_OBJECT) {
      auto* object = reinterpret_cast<zq_interface*>(value);
      if (object) object->AddRef();
      if (meta) meta->Release();
      meta = object;
      return 1;
    }
    return 0;
  }
  int GetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind) override {
    if (id != ZQ_META_PARAM || kind != ZQ_VT_OBJECT) return 0;
    if (value) *reinterpret_cast<zq_interface**>(value) = meta;
    return meta ? 1 : 0;
  }

  std::wstring info;
  int infoSets = 0;
  zq_interface* meta = nullptr;

 protected:
  ~MetaNode() override {
    if (meta) meta->Release();
  }
};

struct NodeRelease {
  void operator()(MetaNode* n) const { n->Release(); }
};
using NodePtr = std::unique_ptr<MetaNode, NodeRelease>;

Bytes OneBlock(const Fields& meta) { return File(Header{}).Add(kSomeBlock, Fields().U32(0), meta).Build(); }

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
  Harness h(OneBlock(Metadata({Text("Author", "Ann"), Binary("B", {0x10}), Text("QMPellarMeta", kTwoItems)})));
  ReadSecondBlock(h);
  NodePtr node(new MetaNode);
  int status = -1;
  EXPECT_EQ(h.Reader().ProcessNodeMetaData(node.get(), &h.report, &status), nullptr);
  EXPECT_EQ(status, 0);
  // The XML entry adds nothing, not even its separator; the one before it keeps its own.
  EXPECT_EQ(node->info, L"Author=Ann\r\nB[]={0x10}\r\n");
  EXPECT_EQ(Namespaces(node.get()), std::vector<std::string>{"ns"});
  EXPECT_EQ(XmlItem(node.get(), "ns", "k"), L"v");
  EXPECT_EQ(XmlItem(node.get(), "ns", "n"), L"7");
  zq_varObject* ns = GetMetaData(node.get(), "ns", 0);
  ASSERT_NE(ns, nullptr);
  EXPECT_EQ(ns->Lookup("n")->code(), unsigned(ZQ_VAR_INT));
}

TEST(BlockMetadata, XmlEntryIsPlainTextWhenParsingIsOff) {
  Harness h(OneBlock(Metadata({Text("QMPellarMeta", "<namespace name=\"ns\"/>"), Text("a", "1")})));
  h.context.options["ParseMetaData"] = 0;
  ReadSecondBlock(h);
  NodePtr node(new MetaNode);
  int status = -1;
  h.Reader().ProcessNodeMetaData(node.get(), &h.report, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(node->info, L"QMPellarMeta=<namespace name=\"ns\"/>\r\na=1");
  EXPECT_EQ(node->meta, nullptr);
}

TEST(BlockMetadata, KeysAreComparedWholeAndByteForByte) {
  // Only the exact key, on a text value, is the XML entry.
  Harness h(OneBlock(Metadata({Text("qmpellarmeta", "x"), Text("QMPellarMeta\xFF", "y"), Binary("QMPellarMeta", {1}),
                               Text("QMPellarMetaX", "z")})));
  ReadSecondBlock(h);
  NodePtr node(new MetaNode);
  int status = -1;
  h.Reader().ProcessNodeMetaData(node.get(), &h.report, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(node->info, L"qmpellarmeta=x\r\nQMPellarMeta\u00FF=y\r\nQMPellarMeta[]={0x01}\r\nQMPellarMetaX=z");
  EXPECT_EQ(node->meta, nullptr);
}

TEST(BlockMetadata, FailureLeavesTheObjectAsItWas) {
  struct Case {
    const char* name;
    Fields meta;
  } cases[] = {
      {"count that cannot fit", Fields().U32(3).U32(0)},
      {"key missing at the end", Fields().U32(2).U32(0).Str("k").Str("v")},
      {"xml value missing at the end", Fields().U32(1).U32(0).Str("QMPellarMeta")},
      {"binary value beyond the metadata", Fields().U32(1).U32(1).Str("k").U32(5).U8(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(OneBlock(c.meta));
    ReadSecondBlock(h);
    NodePtr node(new MetaNode);
    node->info = L"before";
    int status = -1;
    EXPECT_EQ(h.Reader().ProcessNodeMetaData(node.get(), &h.report, &status), nullptr);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(h.report.errorKind, 255);
    EXPECT_EQ(h.scene.errors, std::vector<int>{130});
    EXPECT_EQ(node->info, L"before");
    EXPECT_EQ(node->infoSets, 0);
  }
}

// Inside a modifier chain a sub-block's metadata ends where the sub-block ends: a string or
// a binary value whose size runs on must not take the next sub-block's bytes.
TEST(BlockMetadata, SubBlockMetadataEndsAtItsOwnEnd) {
  const Fields next = Fields().U32(0xFFFFFF21).U32(4).U32(0).Raw("SECRETSECRETSECRET", 18).Pad4();
  struct Case {
    const char* name;
    Fields meta;  // a multiple of 4 bytes
    int status;
    std::wstring info;
    int stringOverruns;
  } cases[] = {
      {"entry that fits", Fields().U32(1).U32(0).Str("k").Str("v").Pad4(), 0, L"k=v", 0},
      {"key longer than the metadata", Fields().U32(1).U32(0).U16(20).Raw("ab", 2), 2, L"", 1},
      {"value longer than the metadata", Fields().U32(1).U32(0).Str("k").U16(20).Raw("ab", 2).Pad4(), 0,
       L"k=<__EmptyNameIn3DContent__>", 1},
      {"binary value longer than the metadata", Fields().U32(1).U32(1).Str("k").Pad4().U32(8), 2, L"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.meta.size() % 4, 0u);
    Fields sub = Fields().U32(0xFFFFFF21).U32(4).U32(static_cast<uint32_t>(c.meta.size())).U32(0).Add(c.meta);
    Harness h(File(Header{}).Add(kSomeBlock, Fields().Add(sub).Add(next)).Build());
    ReadSecondBlock(h);
    TQOVAReader& r = h.Reader();
    const uint64_t chainData = r.m_dataSize;
    r.m_cursor = 0;
    r.BeginSubChunk();
    NodePtr node(new MetaNode);
    int status = -1;
    r.ProcessNodeMetaData(node.get(), &h.report, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(node->info, c.info);
    EXPECT_EQ(h.context.Count(126), c.stringOverruns);
    EXPECT_EQ(r.m_savedDataSize, chainData) << "the chain's bound is back";
    r.EndSubChunk();
    EXPECT_EQ(r.m_dataSize, chainData);
    EXPECT_EQ(r.GetU32(true), 0xFFFFFF21u) << "the next sub-block is still where it was";
  }
}

// Bytes that are not UTF-8 pass through as characters of their own value and never stop
// the reading; in XML they reach the metadata keys and values without harm.
TEST(BlockMetadata, BytesThatAreNotUtf8) {
  const std::string bad = "\xFF\xC3x\xC0\x80\xED\xA0\x80\xF8";
  const std::string xml = "<namespace name=\"n" + bad + "\"><item name=\"k\xFE\xFE\xFE\xFE\xFE\xFE\xFE\" value=\"" +
                          bad + "\"/><item name=\"\xFC\xBF\xBF\xBF\xBF\xBF\" value=\"2\"/></namespace>";
  Harness h(OneBlock(Metadata({Text("a" + bad, bad), Text("QMPellarMeta", xml), Binary(bad, {0xFF})})));
  ReadSecondBlock(h);
  NodePtr node(new MetaNode);
  int status = -1;
  h.Reader().ProcessNodeMetaData(node.get(), &h.report, &status);
  EXPECT_EQ(status, 0);
  const std::wstring w = L"\u00FF\u00C3x\u00C0\u0080\u00ED\u00A0\u0080\u00F8";
  EXPECT_EQ(node->info, L"a" + w + L"=" + w + L"\r\n" + w + L"[]={0xFF}");
  ASSERT_EQ(Namespaces(node.get()).size(), 1u);
  zq_varObject* meta = GetMetaObject(node.get(), 0);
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
    Harness h(OneBlock(Metadata({Text("QMPellarMeta", c.value), Text("after", "1")})));
    ReadSecondBlock(h);
    NodePtr node(new MetaNode);
    int status = -1;
    h.Reader().ProcessNodeMetaData(node.get(), &h.report, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(node->info, L"after=1");
    EXPECT_EQ(Namespaces(node.get()).size(), c.namespaces);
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
