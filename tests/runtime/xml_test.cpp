/*
 * Exercises the XML tree itself: a document creates elements, attributes, comments and
 * declarations, and the tests read back the linked lists these hang in. AttributeList and
 * ChildValues flatten a list into strings, so one comparison covers both content and order;
 * elsewhere the links and reference counts are checked directly. The later tests cover moving
 * items between trees, items that outlive their tree, and Translate, which swaps texts such as #7
 * for entries of the host's table. The tree owns what its create calls return, so a test that
 * needs an item after its removal must call AddRef first.
 */
#include "runtime/xml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "math/matrix.h"
#include "tests/runtime/runtime_host.h"

namespace {

// A host whose string table answers "text N" for every number N.
class TableHost : public runtimetest::StubHost {
 public:
  std::vector<std::wstring> texts;
  // Keeps the numbers in the order they were requested, which reveals the order in which Translate
  // visits the tree.
  std::vector<int> asked;
  const wchar_t* GetTextDefault(intptr_t, int n, const wchar_t*) override {
    asked.push_back(n);
    texts.push_back(L"text " + std::to_wstring(n));
    // The pointer leads into the last string of the vector. The next call may reallocate the
    // vector and move its strings, so the caller has to use or copy the text before asking again.
    return texts.back().c_str();
  }
};

using runtimetest::HostScope;

// Releases a document at the end of a test; leaks show under the address sanitizer.
struct Doc {
  ZQ_XMLDOC* d = CreateU3DXMLDocument();
  ~Doc() { d->Release(); }
  ZQ_XMLDOC* operator->() const { return d; }
};

// Gives each attribute as "name=value" in list order; one with a null name comes out as "=value".
std::vector<std::wstring> AttributeList(zq_XMLNODE* n) {
  std::vector<std::wstring> out;
  for (zq_XMLATTRIB* a = n->m_attributes; a != nullptr; a = static_cast<zq_XMLATTRIB*>(a->m_next))
    out.push_back(std::wstring(a->m_name.GetCStr()) + L"=" + a->m_value.GetCStr());
  return out;
}

// Elements are shown by their tag name and other items by their text, so an element's own value
// does not appear here.
std::vector<std::wstring> ChildValues(zq_XMLNODE* n) {
  std::vector<std::wstring> out;
  for (zq_XMLCOMMENT* c = n->m_firstChild; c != nullptr; c = c->m_next) {
    zq_XMLNODE* e = zq_XMLNODE::AsElement(c);
    out.push_back(e != nullptr ? e->m_name.GetCStr() : c->m_value.GetCStr());
  }
  return out;
}

using Strings = std::vector<std::wstring>;

TEST(XmlModel, ClassesAnswerTheirNamesKindsAndVersion) {
  Doc doc;
  zq_XMLNODE* n = doc->CreateNode(L"n");
  zq_XMLATTRIB* a = n->CreateAttribute(L"a", L"1");
  zq_XMLCOMMENT* c = n->CreateComment(L"c");
  zq_XMLCOMMENT* d = n->CreateDeclaration("d");
  // A comment and a declaration share one class name, so only m_kind tells them apart.
  struct {
    zq_XMLCOMMENT* item;
    const char* name;
    int kind;
  } cases[] = {{doc.d, "QMXMLDOCUMENT", 1}, {n, "zq_XMLNODE", 6}, {a, "zq_XMLATTRIB", 3},
               {c, "zq_XMLCOMMENT", 2}, {d, "zq_XMLCOMMENT", 4}};
  for (const auto& k : cases) {
    EXPECT_STREQ(k.item->GetInterfaceName(), k.name);
    EXPECT_EQ(k.item->m_kind, k.kind) << k.name;
    EXPECT_EQ(k.item->GetInterfaceVersion(), 1);
    EXPECT_EQ(k.item->RefCount(), 1u);
  }
  // The count is still 1 with a child attached, so the child's m_parent is not a counted
  // reference. A counted one would form a loop that keeps the tree alive.
  EXPECT_EQ(doc->RefCount(), 1u);
  EXPECT_EQ(a->m_parent, n);
  EXPECT_EQ(n->m_parent, doc.d);
}

TEST(XmlModel, CreateAttributeReplacesByNameAndKeepsOrder) {
  Doc doc;
  zq_XMLNODE* n = doc->CreateNode(L"n");
  zq_XMLATTRIB* x = n->CreateAttribute(L"x", L"1");
  n->CreateAttribute(L"y", L"2");
  // The existing attribute is updated in place and returned, so x keeps its position ahead of y.
  EXPECT_EQ(n->CreateAttribute(L"x", L"3"), x);
  EXPECT_EQ(AttributeList(n), (Strings{L"x=3", L"y=2"}));
  // A null value still finds and returns the attribute but leaves its text at 3.
  EXPECT_EQ(n->CreateAttribute(L"x", static_cast<const wchar_t*>(nullptr)), x);
  EXPECT_EQ(AttributeList(n), (Strings{L"x=3", L"y=2"}));
  // Case matters, and a null name never matches: both append.
  n->CreateAttribute(L"X", L"4");
  n->CreateAttribute(static_cast<const wchar_t*>(nullptr), L"5");
  n->CreateAttribute(static_cast<const wchar_t*>(nullptr), L"6");
  EXPECT_EQ(AttributeList(n), (Strings{L"x=3", L"y=2", L"X=4", L"=5", L"=6"}));
  // The narrow form passes an empty value as null: nothing changes.
  n->CreateAttribute("y", "");
  EXPECT_EQ(n->GetAttribute(L"y")->m_value, L"2");
}

TEST(XmlModel, TypedCreationFormatsNumbers) {
  // The expected texts use '.' as decimal point, as this locale does. The setting is process-wide
  // and stays in force after the test.
  setlocale(LC_ALL, "C.UTF-8");
  Doc doc;
  POINT3D p(1.0f, 0.5f, 2.0f);
  // The flag picks the attribute names: R, G, B when true and X, Y, Z when false.
  EXPECT_EQ(AttributeList(doc->CreateNode(L"c", p, true)), (Strings{L"R=1", L"G=0.5", L"B=2"}));
  EXPECT_EQ(AttributeList(doc->CreateNode(L"p", p, false)), (Strings{L"X=1", L"Y=0.5", L"Z=2"}));
  EXPECT_EQ(AttributeList(doc->CreateNode(L"q", POINT2D(-3.25f, 1e20f))), (Strings{L"X=-3.25", L"Y=1e+20"}));
  EXPECT_EQ(doc->CreateNode(L"f", 0.1f)->m_value, L"0.1");
  EXPECT_EQ(doc->CreateNode(L"i", -42)->m_value, L"-42");
  zq_XMLNODE* n = doc->CreateNode(L"n");
  n->CreateAttribute(L"u", 0xFFFFFFFFu);
  n->CreateAttribute(L"f", 1.5f);
  // The unsigned value is written as the signed number with the same 32 bits, so 0xFFFFFFFF
  // becomes -1.
  EXPECT_EQ(AttributeList(n), (Strings{L"u=-1", L"f=1.5"}));

  MATRIX3D m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = r == c ? 1.0 : 0.0;
  EXPECT_EQ(AttributeList(doc->CreateNode(L"m", m)), (Strings{L"value=1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"}));
  // Elements go out in single precision.
  m.m[3][0] = 0.1;
  // Rows are written one after another, so m.m[3][0] is the 13th of the 16 numbers.
  EXPECT_EQ(doc->CreateNode(L"m", m)->GetAttribute(L"value")->m_value, L"1 0 0 0 0 1 0 0 0 0 1 0 0.1 0 0 1");

  BOX3D box{POINT3D(0.0f, 1.0f, 2.0f), POINT3D(3.0f, 4.0f, 5.0f)};
  zq_XMLNODE* b = doc->CreateNode(L"box", box);
  // A box has no attributes for its corners; each corner becomes a child element with its own X, Y
  // and Z.
  EXPECT_EQ(ChildValues(b), (Strings{L"min", L"max"}));
  EXPECT_EQ(AttributeList(b->GetNode(L"max")), (Strings{L"X=3", L"Y=4", L"Z=5"}));
}

TEST(XmlModel, PointsReadMissingCoordinatesAsZero) {
  Doc doc;
  zq_XMLNODE* n = doc->CreateNode(L"n");
  POINT3D p = n->GetPOINT3D();
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_EQ(p.y, 0.0f);
  EXPECT_EQ(p.z, 0.0f);
  n->CreateAttribute(L"Y", L"3");
  // G sits beside Y on the same element to show that the two readers don't mix: GetPOINT3D takes 3
  // from Y, and GetColor takes 0.25 from G.
  n->CreateAttribute(L"G", L"0.25");
  p = n->GetPOINT3D();
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_EQ(p.y, 3.0f);
  EXPECT_EQ(p.z, 0.0f);
  POINT3D c = n->GetColor();
  EXPECT_EQ(c.y, 0.25f);
  EXPECT_EQ(c.x, 0.0f);
  EXPECT_EQ(n->GetAttribute(L"Y")->GetInt(), 3);
}

TEST(XmlModel, LookupFindsElementsOnlyAndWalksOn) {
  Doc doc;
  doc->CreateComment(L"x");
  doc->CreateDeclaration(L"x");
  zq_XMLNODE* y = doc->CreateNode(L"y");
  zq_XMLNODE* x1 = doc->CreateNode(L"x");
  zq_XMLNODE* x2 = doc->CreateNode("x");
  // An item whose kind says element but that is no element is never taken for one.
  doc->CreateComment(L"z")->m_kind = ZQ_XML_ELEMENT;
  // The comment and the declaration with the text x come earlier in the list but are passed over,
  // as they are not elements.
  EXPECT_EQ(doc->GetNode(L"x"), x1);
  // A null start searches from the first child. Any other start is itself excluded, so feeding
  // each result back in visits every match and ends with null.
  EXPECT_EQ(doc->GetNextNode(L"x", nullptr), x1);
  EXPECT_EQ(doc->GetNextNode(L"x", x1), x2);
  EXPECT_EQ(doc->GetNextNode(L"x", x2), nullptr);
  EXPECT_EQ(doc->GetNextNode(L"y", y), nullptr);
  EXPECT_EQ(doc->GetNode(L"X"), nullptr);
  EXPECT_EQ(doc->GetNode(L""), nullptr);
  EXPECT_EQ(doc->GetNode(nullptr), nullptr);
  EXPECT_EQ(doc->GetNode(L"z"), nullptr);
  y->CreateAttribute(L"a", L"1");
  EXPECT_NE(y->GetAttribute(L"a"), nullptr);
  EXPECT_EQ(y->GetAttribute(L"A"), nullptr);
  EXPECT_EQ(y->GetAttribute(nullptr), nullptr);
}

TEST(XmlModel, RemoveAndInsertKeepTheListsRight) {
  Doc doc;
  zq_XMLNODE* a = doc->CreateNode(L"first");
  doc->CreateNode(L"second");
  zq_XMLNODE* c = doc->CreateNode(L"third");
  EXPECT_EQ(doc->Remove(c), 1);
  doc->CreateNode(L"new");
  // Removing the tail has to move m_lastChild back to "second"; otherwise "new" would be linked
  // behind the removed element and be missing from this list.
  EXPECT_EQ(ChildValues(doc.d), (Strings{L"first", L"second", L"new"}));
  EXPECT_EQ(doc->Remove(a), 1);
  EXPECT_EQ(ChildValues(doc.d), (Strings{L"second", L"new"}));

  zq_XMLNODE* n = doc->CreateNode(L"n");
  zq_XMLATTRIB* x = n->CreateAttribute(L"x", L"1");
  n->CreateAttribute(L"y", L"2");
  EXPECT_EQ(n->Remove(x), 1);
  EXPECT_EQ(AttributeList(n), (Strings{L"y=2"}));

  // Items of another list, and null, change nothing.
  zq_XMLNODE* other = doc->CreateNode(L"other");
  zq_XMLNODE* foreign = other->CreateNode(L"foreign");
  // Failures are negative and success is 1, so a caller must compare with 1 instead of testing for
  // nonzero.
  EXPECT_EQ(n->Remove(foreign), -10);
  EXPECT_EQ(n->Remove(nullptr), -9);
  EXPECT_EQ(ChildValues(other), (Strings{L"foreign"}));
  EXPECT_EQ(ChildValues(doc.d), (Strings{L"second", L"new", L"n", L"other"}));

  // Removing the only child empties both ends of the list.
  EXPECT_EQ(other->Remove(foreign), 1);
  EXPECT_EQ(other->m_firstChild, nullptr);
  // A stale m_lastChild would make the next append link onto the removed item.
  EXPECT_EQ(other->m_lastChild, nullptr);
}

TEST(XmlModel, InsertRefusesItemsThatWouldCorruptTheTree) {
  Doc doc;
  zq_XMLNODE* a = doc->CreateNode(L"a");
  zq_XMLNODE* b = a->CreateNode(L"b");
  EXPECT_EQ(doc->InsertNode(nullptr), 0);
  EXPECT_EQ(doc->InsertNode(b), 0);      // already in a's list
  EXPECT_EQ(b->InsertNode(a), 0);        // would be its own ancestor
  // The document is an ancestor of b as well, so this would close a loop just as inserting a
  // would.
  EXPECT_EQ(b->InsertNode(doc.d), 0);
  EXPECT_EQ(ChildValues(doc.d), (Strings{L"a"}));
  EXPECT_EQ(ChildValues(a), (Strings{L"b"}));

  // A free item is taken over: the list holds the caller's reference.
  Doc other;
  zq_XMLNODE* moved = other->CreateNode(L"moved");
  // Remove gives up the list's reference, so this one keeps the item alive. The count goes from 1
  // to 2, back to 1 on removal, and InsertNode then takes over that last reference, which is why
  // no Release follows.
  moved->AddRef();
  EXPECT_EQ(other->Remove(moved), 1);
  EXPECT_EQ(moved->m_parent, nullptr);
  EXPECT_EQ(b->InsertNode(moved), 1);
  EXPECT_EQ(moved->m_parent, b);
  EXPECT_EQ(b->m_lastChild, moved);
}

TEST(XmlModel, AnItemHeldElsewhereOutlivesItsTree) {
  // A plain pointer is used instead of Doc because the document has to be released in the middle
  // of the test.
  ZQ_XMLDOC* doc = CreateU3DXMLDocument();
  zq_XMLNODE* kept = doc->CreateNode(L"kept");
  kept->CreateNode(L"inner")->CreateAttribute(L"a", L"1");
  doc->CreateNode(L"after");
  kept->AddRef();
  doc->Release();
  // The parent and the following sibling went away with the document, so both links must be
  // cleared or they would dangle. The item's own children stay, since it still owns them.
  EXPECT_EQ(kept->m_parent, nullptr);
  EXPECT_EQ(kept->m_next, nullptr);
  EXPECT_EQ(ChildValues(kept), (Strings{L"inner"}));
  kept->Release();
}

TEST(XmlModel, ValuesCompareExactly) {
  setlocale(LC_ALL, "C.UTF-8");
  Doc doc;
  zq_XMLNODE* n = doc->CreateNode(L"n");
  // VCompare answers 1 for equal and 0 for different, the reverse of what strcmp users expect.
  EXPECT_EQ(n->VCompare(L""), 0);  // an empty value equals no text
  EXPECT_EQ(n->VCompare(nullptr), 0);
  // The bytes C3 A9 are the UTF-8 form of U+00E9, so the four-letter word has five bytes here and
  // four wide characters after conversion.
  n->SetValue("caf\xc3\xa9");
  EXPECT_EQ(n->VCompare(L"caf\u00e9"), 1);
  EXPECT_EQ(n->VCompare(L"CAF\u00c9"), 0);
  EXPECT_EQ(n->VCompare(nullptr), 0);
  n->SetValue(L"0.5");
  EXPECT_EQ(n->GetFloat(), 0.5f);
}

TEST(XmlModel, TranslateReplacesHashNumbersFromTheHostTable) {
  TableHost host;
  Doc doc;
  doc->SetValue(L"#7");
  zq_XMLNODE* n = doc->CreateNode(L"n");
  n->SetValue(L"#12");
  // These four attributes mark the limits of the pattern: a lone # and a number without # stay as
  // they are, #abc counts as number 0, and #3x as 3 because reading stops at the first non-digit.
  n->CreateAttribute(L"a", L"#");
  n->CreateAttribute(L"b", L"12");
  n->CreateAttribute(L"c", L"#abc");
  n->CreateAttribute(L"d", L"#3x");
  zq_XMLNODE* inner = n->CreateNode(L"inner");
  inner->SetValue(L"#5");
  n->CreateComment(L"#9");
  n->CreateDeclaration(L"#9");
  {
    HostScope scope(nullptr);
    // The result is 1 even though no text was replaced, so it does not tell whether anything
    // changed.
    EXPECT_EQ(doc->Translate(2), 1);  // no host, no table: nothing changes
    EXPECT_EQ(n->m_value, L"#12");
  }
  HostScope scope(&host);
  EXPECT_EQ(doc->Translate(2), 1);
  EXPECT_EQ(doc->m_value, L"text 7");
  EXPECT_EQ(n->m_value, L"text 12");
  EXPECT_EQ(AttributeList(n), (Strings{L"a=#", L"b=12", L"c=text 0", L"d=text 3"}));
  EXPECT_EQ(inner->m_value, L"text 5");
  // Comments and declarations keep their text even when it has the form of a table number.
  EXPECT_EQ(n->m_firstChild->m_next->m_value, L"#9");
  EXPECT_EQ(n->m_lastChild->m_value, L"#9");
  // An item's own value comes first, then its attributes in order, then its child elements: 7 from
  // the document, 12 from n, 0 and 3 from its attributes, 5 from inner. The lone # and the plain
  // 12 never reach the host.
  EXPECT_EQ(host.asked, (std::vector<int>{7, 12, 0, 3, 5}));
}

}  // namespace
