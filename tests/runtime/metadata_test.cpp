#include "runtime/metadata.h"

#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <string>
#include <vector>

#include "runtime/memstream.h"
#include "runtime/xml.h"

namespace {

// An extension that keeps parameter 128 and the legacy slots as the host's objects do:
// SetParam(128, object, 15) takes its own reference; GetParam(id, &pointer, 15) writes the
// borrowed pointer and answers whether there is one.
class MetaExt : public zq_EXTENSION {
 public:
  MetaExt() = default;
  ~MetaExt() override {
    if (meta != nullptr) meta->Release();
  }
  void DeleteThis() override {}
  const char* GetInterfaceName() override { return "MetaExt"; }
  int SetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind) override {
    if (id != ZQ_META_PARAM || kind != ZQ_VT_OBJECT || refuse) return 0;
    ++sets;
    auto* object = reinterpret_cast<zq_interface*>(value);
    if (object != nullptr) object->AddRef();
    if (meta != nullptr) meta->Release();
    meta = object;
    return 1;
  }
  int GetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind) override {
    if (kind != ZQ_VT_OBJECT) return 0;
    zq_interface* object = id == ZQ_META_PARAM ? meta : (legacy.count(id) != 0 ? legacy[id] : nullptr);
    if (value != 0) *reinterpret_cast<zq_interface**>(value) = object;
    return object != nullptr ? 1 : 0;
  }

  zq_interface* meta = nullptr;
  std::map<int, zq_interface*> legacy;  // borrowed
  bool refuse = false;
  int sets = 0;
};

struct Doc {
  ZQ_XMLDOC* d = CreateU3DXMLDocument();
  ~Doc() { d->Release(); }
};

void Parse(ZQ_XMLDOC* doc, std::string text) {
  ZQ_MEMSTREAM* s = new ZQ_MEMSTREAM(text.data(), static_cast<int64_t>(text.size()));
  ASSERT_EQ(doc->Load(s), 1);
  s->Release();
}

zq_var Path(std::initializer_list<zq_var> keys) {
  zq_var path;
  path.InitArray(0);
  zq_varArray* a = nullptr;
  path.copy_to(a);
  for (const zq_var& k : keys) a->append(k);
  return path;
}

std::wstring Text(const zq_var* v) {
  if (v == nullptr) return L"<missing>";
  zq_STRING s;
  v->copy_to(s);
  return s.GetCStr();
}

TEST(Metadata, LoadsNamespacesFromXml) {
  setlocale(LC_ALL, "C.UTF-8");
  Doc doc;
  Parse(doc.d,
        "<namespace name=\"A\"><item name=\"x\" type=\"int\" value=\"1\"/></namespace>"
        "<namespace><item name=\"y\" value=\"2\"/></namespace>"
        "<!-- namespace -->"
        "<namespace name=\"A\"><item name=\"z\" value=\"3\"/></namespace>"
        "<namespace name=\"caf\xC3\xA9\"><item name=\"w\" value=\"4\"/></namespace>"
        "<namespace name=\"E\"/>"
        "<namespace name=\"\"><item name=\"q\" value=\"5\"/></namespace>"
        "<other name=\"B\"><item name=\"v\" value=\"6\"/></other>");
  MetaExt ext;
  EXPECT_EQ(LoadObjectMetaDataXML(doc.d, &ext), 1);
  zq_varObject* meta = GetMetaObject(&ext, 0);
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->size(), 3);  // A (the second one), café, E

  zq_varObject* a = GetMetaData(&ext, "A", 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->size(), 1);
  EXPECT_EQ(Text(a->Lookup("z")), L"3");
  EXPECT_EQ(a->Lookup("x"), nullptr);
  EXPECT_EQ(Text(GetMetaData(&ext, L"caf\u00E9", 0)->Lookup("w")), L"4");
  // A namespace without named items is an object value that holds nothing.
  zq_var* e = meta->Lookup("E");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code(), ZQ_VAR_OBJECT);
  EXPECT_EQ(GetMetaData(&ext, "E", 0), nullptr);
  EXPECT_EQ(GetMetaData(&ext, "B", 0), nullptr);

  EXPECT_EQ(LoadObjectMetaDataXML(doc.d, nullptr), -8);
}

TEST(Metadata, GetMetaCreatesOnlyWhenAsked) {
  MetaExt ext;
  EXPECT_TRUE(GetMeta(&ext, zq_var("ns"), 0).is_void());
  EXPECT_EQ(ext.sets, 0);
  EXPECT_EQ(ext.meta, nullptr);
  EXPECT_FALSE(ContainsObjectMetaData(&ext));

  zq_var ns = GetMeta(&ext, zq_var("ns"), 1);
  EXPECT_EQ(ns.code(), ZQ_VAR_OBJECT);
  EXPECT_EQ(ext.sets, 1);
  zq_varObject* made = GetMetaData(&ext, "ns", 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->size(), 0);
  EXPECT_TRUE(ContainsObjectMetaData(&ext));

  // Along a path, a number at the end becomes an empty object with create, and is not a
  // container without.
  EXPECT_TRUE(SetMeta(&ext, Path({zq_var("ns"), zq_var("n")}), zq_var(5)));
  EXPECT_EQ(made->Lookup("n")->as_int(), 5);
  EXPECT_TRUE(GetMeta(&ext, Path({zq_var("ns"), zq_var("n")}), 0).is_void());
  EXPECT_EQ(GetMeta(&ext, Path({zq_var("ns"), zq_var("n")}), 1).code(), ZQ_VAR_OBJECT);
  EXPECT_EQ(made->Lookup("n")->code(), ZQ_VAR_OBJECT);
  EXPECT_TRUE(GetMeta(&ext, Path({zq_var("ns"), zq_var("missing")}), 0).is_void());
  EXPECT_EQ(made->Lookup("missing"), nullptr);

  // The void key reaches the whole metadata object.
  zq_varObject* whole = nullptr;
  EXPECT_EQ(GetMeta(&ext, zq_var(), 0).copy_to(whole), GetMetaObject(&ext, 0));
  EXPECT_EQ(ext.sets, 1);

  EXPECT_TRUE(GetMeta(nullptr, zq_var("ns"), 1).is_void());
  EXPECT_FALSE(SetMeta(nullptr, zq_var("ns"), zq_var(1)));
  EXPECT_FALSE(ContainsObjectMetaData(nullptr));
  EXPECT_EQ(GetMetaObject(nullptr, 1), nullptr);
}

TEST(Metadata, NamespacesByIntegerAndTextNames) {
  MetaExt ext;
  zq_varObject* ns = CreateVarObject();
  *ns->At("k") = zq_var(1);
  EXPECT_TRUE(SetMetaData(&ext, 7, ns));
  EXPECT_TRUE(SetMetaData(&ext, "seven", ns));
  EXPECT_TRUE(SetMetaData(&ext, L"wide", ns));
  EXPECT_EQ(ns->RefCount(), 4u);  // the caller's and one for each namespace entry
  EXPECT_EQ(GetMetaData(&ext, 7, 0), ns);
  EXPECT_EQ(GetMetaData(&ext, "#7", 0), ns);  // '#' and digits name the integer key
  EXPECT_EQ(GetMetaData(&ext, "SEVEN", 0), ns);
  EXPECT_EQ(GetMetaData(&ext, L"wide", 0), ns);
  EXPECT_EQ(GetMetaData(&ext, 8, 0), nullptr);
  ns->Release();
}

TEST(Metadata, ExtensionsThatRefuseStoreNothing) {
  MetaExt ext;
  ext.refuse = true;
  EXPECT_EQ(GetMetaObject(&ext, 1), nullptr);
  EXPECT_FALSE(SetMeta(&ext, zq_var("ns"), zq_var(1)));
  EXPECT_TRUE(GetMeta(&ext, zq_var("ns"), 1).is_void());
  EXPECT_FALSE(ContainsObjectMetaData(&ext));
}

TEST(Metadata, LegacySlotsHoldSubExtensions) {
  MetaExt ext, sub;
  EXPECT_TRUE(IsLegacySlot(0x6001));
  EXPECT_TRUE(IsLegacySlot(0x6010));
  EXPECT_FALSE(IsLegacySlot(0x6000));
  EXPECT_FALSE(IsLegacySlot(0x6011));

  ext.legacy[0x6002] = &sub;
  // A sub-extension without metadata answers an object value that holds nothing.
  zq_var v = GetMeta(&ext, zq_var(0x6002), 0);
  EXPECT_EQ(v.code(), ZQ_VAR_OBJECT);
  zq_varObject* o = nullptr;
  EXPECT_EQ(v.copy_to(o), nullptr);
  EXPECT_TRUE(ContainsObjectMetaData(&ext));  // a saved slot holds a sub-extension

  zq_var path = Path({zq_var(0x6002), zq_var("ns")});
  zq_var made = GetMeta(&ext, path, 1);
  EXPECT_EQ(made.code(), ZQ_VAR_OBJECT);
  EXPECT_EQ(path.size(), 2);  // the caller's path is left as it was
  zq_varObject* subMeta = GetMetaObject(&sub, 0);
  ASSERT_NE(subMeta, nullptr);
  ASSERT_NE(subMeta->Lookup("ns"), nullptr);
  EXPECT_EQ(GetMeta(&ext, zq_var(0x6002), 0).copy_to(o), subMeta);
  EXPECT_EQ(GetMetaObject(&ext, 0), nullptr);  // nothing went to the extension itself

  // Slots outside the saved list do not count, and without a sub-extension the slot number
  // is an ordinary integer key.
  MetaExt other, sub2;
  other.legacy[0x6003] = &sub2;
  EXPECT_FALSE(ContainsObjectMetaData(&other));
  other.legacy.clear();
  other.legacy[0x6004] = &sub2;
  EXPECT_TRUE(ContainsObjectMetaData(&other));
  MetaExt plain;
  EXPECT_EQ(GetMeta(&plain, zq_var(0x6002), 1).code(), ZQ_VAR_OBJECT);
  EXPECT_NE(GetMetaData(&plain, 0x6002, 0), nullptr);
}

TEST(Metadata, SavesLegacyThenOwnNamespacesAndReadsThemBack) {
  setlocale(LC_ALL, "C.UTF-8");
  MetaExt ext, sub2, sub4, sub3;
  for (MetaExt* sub : {&sub2, &sub4, &sub3}) *GetMetaData(sub, "s", 1)->At("i") = zq_var(1);
  ext.legacy[0x6002] = &sub2;
  ext.legacy[0x6003] = &sub3;  // not in the saved list
  ext.legacy[0x6004] = &sub4;
  *GetMetaData(&ext, "b", 1)->At("x") = zq_var("text");
  *GetMetaData(&ext, 5, 1)->At("y") = zq_var(2.5);
  *GetMetaData(&ext, 0, 1)->At("z") = zq_var(3);

  Doc doc;
  EXPECT_EQ(SaveObjectMetaDataXML(doc.d, &ext, zq_var()), 1);
  std::vector<std::wstring> names;
  for (zq_XMLNODE* n = GetThisOrNextNode(zq_XMLNODE::AsElement(doc.d->m_firstChild), L"namespace"); n != nullptr;
       n = GetThisOrNextNode(zq_XMLNODE::AsElement(n->m_next), L"namespace")) {
    zq_XMLATTRIB* name = n->GetAttribute(L"name");
    names.push_back(name != nullptr ? name->m_value.GetCStr() : L"<none>");
    EXPECT_EQ(n->GetAttribute(L"type"), nullptr);  // a namespace carries no type
  }
  EXPECT_EQ(names, (std::vector<std::wstring>{L"24578", L"24580", L"<none>", L"5", L"b"}));

  // Read back: the integer 5 comes back as the text key "5", the integer 0 is lost.
  MetaExt back;
  EXPECT_EQ(LoadObjectMetaDataXML(doc.d, &back), 1);
  zq_varObject* meta = GetMetaObject(&back, 0);
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->size(), 4);
  ASSERT_NE(meta->Lookup("5"), nullptr);
  EXPECT_EQ(meta->Lookup(5), nullptr);
  EXPECT_EQ(Text(GetMetaData(&back, "b", 0)->Lookup("x")), L"text");
  EXPECT_EQ(GetMetaData(&back, "5", 0)->Lookup("y")->as_double(), 2.5);
  // A legacy slot's whole metadata object is one namespace: its namespaces are items.
  zq_var* legacyNs = GetMetaData(&back, "24578", 0)->Lookup("s");
  ASSERT_NE(legacyNs, nullptr);
  ASSERT_NE(legacyNs->Lookup("i"), nullptr);
  EXPECT_EQ(legacyNs->Lookup("i")->as_int(), 1);

  // One namespace by name: no legacy ones.
  Doc one;
  EXPECT_EQ(SaveObjectMetaDataXML(one.d, &ext, zq_var("b")), 1);
  ASSERT_NE(one.d->m_firstChild, nullptr);
  EXPECT_EQ(one.d->m_firstChild, one.d->m_lastChild);
  EXPECT_EQ(static_cast<zq_XMLNODE*>(one.d->m_firstChild)->GetAttribute(L"name")->m_value, L"b");

  EXPECT_EQ(SaveObjectMetaDataXML(one.d, nullptr, zq_var()), -8);
  MetaExt empty;
  EXPECT_EQ(SaveObjectMetaDataXML(one.d, &empty, zq_var()), 1);
}

TEST(Metadata, VoidKeyReplacesTheWholeMetadataObject) {
  MetaExt ext;
  zq_var replacement;
  replacement.InitObject();
  *replacement.At("ns") = zq_var(1);
  EXPECT_TRUE(SetMeta(&ext, zq_var(), replacement));
  zq_varObject* o = nullptr;
  EXPECT_EQ(GetMetaObject(&ext, 0), replacement.copy_to(o));
  EXPECT_FALSE(SetMeta(&ext, zq_var(), zq_var(3)));  // no object to take
}

TEST(Metadata, ThisOrNextNodeWalksSiblings) {
  Doc doc;
  zq_XMLCOMMENT* c = doc.d->CreateComment(L"x");
  zq_XMLNODE* a = doc.d->CreateNode(L"a");
  zq_XMLNODE* b = doc.d->CreateNode(L"b");
  doc.d->CreateNode(L"a");
  EXPECT_EQ(GetThisOrNextNode(a, L"a"), a);
  EXPECT_EQ(GetThisOrNextNode(a, L"b"), b);
  EXPECT_EQ(GetThisOrNextNode(b, L"a"), zq_XMLNODE::AsElement(doc.d->m_lastChild));
  EXPECT_EQ(GetThisOrNextNode(b, L"c"), nullptr);
  EXPECT_EQ(GetThisOrNextNode(a, nullptr), a);
  EXPECT_EQ(GetThisOrNextNode(nullptr, L"a"), nullptr);
  (void)c;
}

}  // namespace
