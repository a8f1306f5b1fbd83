/*
 * Converts zq_var values to XML elements with SaveVarToXML and back with LoadVarFromXML, and
 * checks both directions. Saving is judged by the element's tag and its exact attribute list in
 * order, loading by the value's type code and its text or dump. Elements for loading are built by
 * hand through the fixture or taken from an earlier save. They hang under the fixture's document,
 * so the raw node pointers in a test stay good until TearDown releases it.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "import/limits.h"
#include "runtime/varcontainer.h"
#include "runtime/varform.h"
#include "runtime/xml.h"

namespace {

using Attributes = std::vector<std::pair<std::wstring, std::wstring>>;

// The list links are typed as the base zq_XMLCOMMENT, so the name is reached through a cast. A
// null value becomes an empty text, because a std::wstring must not be built from a null pointer.
Attributes AttributesOf(zq_XMLNODE* node) {
  Attributes out;
  for (zq_XMLCOMMENT* a = node->m_attributes; a != nullptr; a = a->m_next) {
    const wchar_t* value = a->m_value;
    out.emplace_back(static_cast<const wchar_t*>(static_cast<zq_XMLATTRIB*>(a)->m_name), value ? value : L"");
  }
  return out;
}

// AsElement gives null for comments and other non-elements, which drops them, so the indexes used
// by the tests count elements only.
std::vector<zq_XMLNODE*> Children(zq_XMLNODE* node) {
  std::vector<zq_XMLNODE*> out;
  for (zq_XMLCOMMENT* c = node->m_firstChild; c != nullptr; c = c->m_next)
    if (zq_XMLNODE* e = zq_XMLNODE::AsElement(c)) out.push_back(e);
  return out;
}

std::wstring NameOf(zq_XMLNODE* node) { return static_cast<const wchar_t*>(node->m_name); }

zq_var Str(const char* s) { return zq_var(s, -1); }

class VarXml : public ::testing::Test {
 protected:
  void TearDown() override { doc_->Release(); }
  // Without a parent the element goes directly under the document. Attributes are created in the
  // order given.
  zq_XMLNODE* Element(const wchar_t* name, Attributes attributes, zq_XMLNODE* parent = nullptr) {
    zq_XMLNODE* e = (parent != nullptr ? parent : static_cast<zq_XMLNODE*>(doc_))->CreateNode(name);
    for (auto& [k, v] : attributes) e->CreateAttribute(k.c_str(), v.c_str());
    return e;
  }
  // GoogleTest builds a new fixture object for each test, so no test sees another's nodes.
  ZQ_XMLDOC* doc_ = CreateU3DXMLDocument();
};

}  // namespace

TEST_F(VarXml, ValuesAsElements) {
  zq_XMLNODE* e = SaveVarToXML(doc_, Str("n"), zq_var(7), nullptr);
  // A null tag name falls back to "item".
  EXPECT_EQ(NameOf(e), L"item");
  EXPECT_EQ(AttributesOf(e), (Attributes{{L"name", L"n"}, {L"type", L"int"}, {L"value", L"7"}}));

  // Strings carry no type; an empty or zero name is not written.
  e = SaveVarToXML(doc_, zq_var(0), Str("\xE2\x82\xAC"), L"element");
  EXPECT_EQ(NameOf(e), L"element");
  // The three bytes E2 82 AC are the UTF-8 form of U+20AC, so the narrow text must be decoded, not
  // widened byte by byte.
  EXPECT_EQ(AttributesOf(e), (Attributes{{L"value", L"\u20ac"}}));
  e = SaveVarToXML(doc_, Str(""), zq_var(true), nullptr);
  EXPECT_EQ(AttributesOf(e), (Attributes{{L"type", L"bool"}, {L"value", L"TRUE"}}));
  e = SaveVarToXML(doc_, zq_var(12), zq_var(), nullptr);
  // A nonzero integer name is written as its digits, and a void still gets a value attribute,
  // though an empty one.
  EXPECT_EQ(AttributesOf(e), (Attributes{{L"name", L"12"}, {L"type", L"void"}, {L"value", L""}}));
  EXPECT_EQ(SaveVarToXML(nullptr, zq_var(), zq_var(), nullptr), nullptr);
}

TEST_F(VarXml, ContainersAsChildren) {
  zq_var o;
  *o.At("b") = zq_var(2);
  *o.At(5) = Str("x");
  o.At("list")->InitArray(0);
  *o.At("list")->At(0) = zq_var(1.5);
  zq_XMLNODE* e = SaveVarToXML(doc_, Str("root"), o, nullptr);
  // A container has a type but no value attribute; its contents follow as child elements.
  EXPECT_EQ(AttributesOf(e), (Attributes{{L"name", L"root"}, {L"type", L"object"}}));
  std::vector<zq_XMLNODE*> items = Children(e);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(AttributesOf(items[0]), (Attributes{{L"name", L"5"}, {L"value", L"x"}}));  // key order
  EXPECT_EQ(AttributesOf(items[1]), (Attributes{{L"name", L"b"}, {L"type", L"int"}, {L"value", L"2"}}));
  EXPECT_EQ(AttributesOf(items[2]), (Attributes{{L"name", L"list"}, {L"type", L"array"}}));
  std::vector<zq_XMLNODE*> elements = Children(items[2]);
  ASSERT_EQ(elements.size(), 1u);
  // Array children are tagged "element" and carry no name, since their position is their index.
  EXPECT_EQ(NameOf(elements[0]), L"element");
  EXPECT_EQ(AttributesOf(elements[0]), (Attributes{{L"type", L"double"}, {L"value", L"1.5"}}));

  // A namespace element names no type for its object.
  e = SaveVarToXML(doc_, Str("ns"), o, L"namespace");
  EXPECT_EQ(AttributesOf(e), (Attributes{{L"name", L"ns"}}));

  // The integer key comes back as a text key of its digits.
  zq_var back = LoadVarFromXML(items[2]->m_parent);
  // The parent of items[2] is the root element saved first, not the namespace element that e
  // points to by now. An integer key would dump as #5, so the plain 5 shows a text key.
  EXPECT_STREQ(back.dump().c_str(), "{ 5: \"x\", b: 2, list: { 1.5 } }");
}

TEST_F(VarXml, ValuesFromElements) {
  struct Case {
    Attributes attributes;
    uint32_t code;
    const char* text;
  };
  // A missing, empty or unknown type gives a string, and so does int64. Type names and boolean
  // texts match in either case, and a double without a value reads as 0.
  const Case cases[] = {
      {{{L"value", L"42"}}, ZQ_VAR_STRING, "42"},
      {{{L"type", L"int"}, {L"value", L"42"}}, ZQ_VAR_INT, "42"},
      {{{L"type", L"bool"}, {L"value", L"FALSE"}}, ZQ_VAR_BOOL, "FALSE"},
      {{{L"type", L"BOOL"}, {L"value", L"true"}}, ZQ_VAR_BOOL, "TRUE"},
      {{{L"type", L"int64"}, {L"value", L"12"}}, ZQ_VAR_STRING, "12"},
      {{{L"type", L"point3d"}, {L"value", L"(1,2,3)"}}, ZQ_VAR_POINT3D, "(1,2,3)"},
      {{{L"type", L"double"}}, ZQ_VAR_DOUBLE, "0"},
      {{{L"type", L""}, {L"value", L"1"}}, ZQ_VAR_STRING, "1"},
      {{{L"type", L"nonsense"}, {L"value", L"1"}}, ZQ_VAR_STRING, "1"},
      {{}, ZQ_VAR_STRING, ""},
  };
  for (const Case& c : cases) {
    zq_var v = LoadVarFromXML(Element(L"item", c.attributes));
    EXPECT_EQ(v.code(), c.code) << c.text;
    EXPECT_STREQ(v.to_string().c_str(), c.text);
  }
  EXPECT_TRUE(LoadVarFromXML(nullptr).is_void());
}

TEST_F(VarXml, ObjectsAndArraysFromElements) {
  zq_XMLNODE* obj = Element(L"item", {{L"type", L"object"}});
  Element(L"item", {{L"name", L"a"}, {L"type", L"int"}, {L"value", L"1"}}, obj);
  Element(L"item", {{L"value", L"no name"}}, obj);
  Element(L"other", {{L"name", L"c"}, {L"value", L"not an item"}}, obj);
  Element(L"item", {{L"name", L"#4"}, {L"value", L"b"}}, obj);
  obj->CreateComment(L"a comment");
  zq_var v = LoadVarFromXML(obj);
  EXPECT_EQ(v.code(), ZQ_VAR_OBJECT);
  // Only "item" children with a name are taken, so two of the four elements remain. They dump in
  // key order, which puts #4 ahead of a although it was added last.
  EXPECT_STREQ(v.dump().c_str(), "{ #4: \"b\", a: 1 }");

  // An object without children loads as void, whereas an array without children stays an array of
  // size 0.
  EXPECT_TRUE(LoadVarFromXML(Element(L"item", {{L"type", L"object"}})).is_void());
  zq_var empty = LoadVarFromXML(Element(L"item", {{L"type", L"Array"}}));
  EXPECT_EQ(empty.code(), ZQ_VAR_ARRAY);
  EXPECT_EQ(empty.size(), 0);

  // An array of two objects survives the trip.
  zq_var list;
  *list.At(0)->At("x") = zq_var(1);
  *list.At(1)->At("y") = Str("z");
  zq_XMLNODE* e = SaveVarToXML(doc_, Str("list"), list, nullptr);
  for (zq_XMLNODE* child : Children(e)) {
    EXPECT_EQ(NameOf(child), L"element");
    // The elements of an array name their type but no key; the keys appear one level further down,
    // on the "item" children.
    EXPECT_EQ(AttributesOf(child), (Attributes{{L"type", L"object"}}));
    EXPECT_EQ(NameOf(Children(child).at(0)), L"item");
  }
  zq_var back = LoadVarFromXML(e);
  EXPECT_STREQ(back.dump().c_str(), "{ { x: 1 }, { y: \"z\" } }");
  EXPECT_STREQ(LoadVarArrayFromXML(e).dump().c_str(), "{ { x: 1 }, { y: \"z\" } }");
  EXPECT_TRUE(LoadVarObjectFromXML(e).is_void());  // an array's children are not items
}

TEST_F(VarXml, NestingIsBounded) {
  zq_XMLNODE* top = Element(L"item", {{L"type", L"object"}});
  zq_XMLNODE* cur = top;
  // Together with top this nests varNesting + 11 objects: a limit of 100 would give 111, of which
  // 100 may load.
  for (int i = 0; i < ImportLimits().varNesting + 10; ++i)
    cur = Element(L"item", {{L"name", L"n"}, {L"type", L"object"}}, cur);
  Element(L"item", {{L"name", L"leaf"}, {L"value", L"1"}}, cur);
  zq_var v = LoadVarFromXML(top);
  int depth = 0;
  // The walk ends at the first value that is not an object, or at null where the key "n" is
  // absent.
  for (zq_var* p = &v; p != nullptr && p->code() == ZQ_VAR_OBJECT; p = p->Lookup("n")) ++depth;
  EXPECT_EQ(depth, ImportLimits().varNesting);
}
