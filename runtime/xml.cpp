/*
 * Builds, searches, edits and translates an XML tree of reference-counted items. A node keeps its
 * attributes and its children in two singly linked lists joined by m_next, and holds one reference
 * to each item, given up by Remove or by the node's destructor. Parent pointers hold no reference
 * and are cleared whenever an item leaves its node. The Create methods end in AppendAttribute or
 * InsertNode, which keep the links in order, and the pointers they return are borrowed from the
 * tree. Translation is a separate walk that replaces texts of the form "#<number>" with strings
 * from the host.
 */
#include "runtime/xml.h"

#include <cstdio>
#include <cwchar>
#include <string>

#include "math/matrix.h"
#include "runtime/format.h"
#include "runtime/hostservices.h"
#include "runtime/utf8text.h"

// ---------------------------------------------------------------------------------------
// zq_XMLCOMMENT

zq_XMLCOMMENT::zq_XMLCOMMENT() = default;
zq_XMLCOMMENT::~zq_XMLCOMMENT() { m_value.Done(); }

void zq_XMLCOMMENT::DeleteThis() { delete this; }
const char* zq_XMLCOMMENT::GetInterfaceName() { return "zq_XMLCOMMENT"; }
int zq_XMLCOMMENT::GetInterfaceVersion() { return 1; }

void zq_XMLCOMMENT::SetValue(const wchar_t* text) { m_value.Set(text); }
void zq_XMLCOMMENT::SetValue(const char* text) { m_value.Set(text); }

// Answers 1 for equal and 0 for different, not an ordering as wcscmp does; a null text equals
// nothing.
int zq_XMLCOMMENT::VCompare(const wchar_t* text) {
  if (text == nullptr) return 0;
  return m_value == text ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// zq_XMLATTRIB

zq_XMLATTRIB::zq_XMLATTRIB() { m_kind = ZQ_XML_ATTRIBUTE; }
// Only the name is released here; the base destructor runs next and does the same for m_value.
zq_XMLATTRIB::~zq_XMLATTRIB() { m_name.Done(); }

const char* zq_XMLATTRIB::GetInterfaceName() { return "zq_XMLATTRIB"; }

void zq_XMLATTRIB::SetName(const wchar_t* text) { m_name.Set(text); }
void zq_XMLATTRIB::SetName(const char* text) { m_name.Set(text); }
float zq_XMLATTRIB::GetFloat() { return static_cast<float>(m_value.ToFloat()); }
long zq_XMLATTRIB::GetInt() { return m_value.ToInt(); }

// ---------------------------------------------------------------------------------------
// zq_XMLNODE

namespace {

// "%g" keeps six significant digits, so 0.1234567 is stored as 0.123457 and does not come back
// exactly.
std::string NarrowG(float v) { return zqFormatA("%g", static_cast<double>(v)); }

}  // namespace

zq_XMLNODE::zq_XMLNODE() { m_kind = ZQ_XML_ELEMENT; }

zq_XMLNODE::~zq_XMLNODE() {
  // Items that someone else still holds must not point back into a tree that is going.
  zq_XMLATTRIB* a = m_attributes;
  // The list is taken off the node before the first Release, so code run by a release finds no
  // half-dismantled list.
  m_attributes = nullptr;
  while (a != nullptr) {
    // Read before Release, which may delete the item.
    auto* next = static_cast<zq_XMLATTRIB*>(a->m_next);
    a->m_next = nullptr;
    a->m_parent = nullptr;
    a->Release();
    a = next;
  }
  zq_XMLCOMMENT* c = m_firstChild;
  // Releasing a child that nobody else holds runs this destructor for it, so a whole subtree goes
  // by recursion.
  m_firstChild = m_lastChild = nullptr;
  while (c != nullptr) {
    zq_XMLCOMMENT* next = c->m_next;
    c->m_next = nullptr;
    c->m_parent = nullptr;
    c->Release();
    c = next;
  }
}

const char* zq_XMLNODE::GetInterfaceName() { return "zq_XMLNODE"; }

zq_XMLNODE* zq_XMLNODE::AsElement(zq_XMLCOMMENT* item) {
  // Goes by the kind first: a document is also a node, yet it is not answered as an element.
  if (item == nullptr || item->m_kind != ZQ_XML_ELEMENT) return nullptr;
  return dynamic_cast<zq_XMLNODE*>(item);
}

zq_XMLATTRIB* zq_XMLNODE::CreateAttribute(const wchar_t* name, const wchar_t* value) {
  zq_XMLATTRIB* last = nullptr;
  for (zq_XMLATTRIB* a = m_attributes; a != nullptr; a = static_cast<zq_XMLATTRIB*>(a->m_next)) {
    // An attribute of that name is reused, so a name that is given occurs once. A null value then
    // leaves the old text, and a null name matches nothing and is appended.
    if (name != nullptr && a->m_name == name) {
      if (value != nullptr) a->SetValue(value);
      return a;
    }
    // Remembered so that the append needs no second walk; the attribute list has no tail pointer.
    last = a;
  }
  return AppendAttribute(name, value, last);
}

// `last` must be the true end of the list, and null only when the list is empty; otherwise the
// attributes behind it would be cut off and lost.
zq_XMLATTRIB* zq_XMLNODE::AppendAttribute(const wchar_t* name, const wchar_t* value, zq_XMLATTRIB* last) {
  auto* a = new zq_XMLATTRIB;
  a->m_parent = this;
  a->SetName(name);
  if (value != nullptr) a->SetValue(value);
  if (last == nullptr)
    m_attributes = a;
  else
    last->m_next = a;
  return a;
}

zq_XMLATTRIB* zq_XMLNODE::CreateAttribute(const char* name, const char* value) {
  zq_STRING n(name);
  zq_STRING v(value);
  return CreateAttribute(n.GetBuffer(), v.GetBuffer());
}

zq_XMLATTRIB* zq_XMLNODE::CreateAttribute(const wchar_t* name, float value) {
  std::wstring text = zqFormatW(L"%g", static_cast<double>(value));
  if (text.size() > 64) text.resize(64);
  return CreateAttribute(name, text.c_str());
}

zq_XMLATTRIB* zq_XMLNODE::CreateAttribute(const wchar_t* name, unsigned int value) {
  std::wstring text = zqFormatW(L"%d", static_cast<int>(value));
  return CreateAttribute(name, text.c_str());
}

zq_XMLNODE* zq_XMLNODE::CreateNode(const wchar_t* name) {
  auto* node = new zq_XMLNODE;
  node->SetName(name);
  // A fresh node has no parent, no successor and no descendants, so InsertNode cannot refuse it,
  // and the reference from its creation passes to the tree.
  InsertNode(node);
  return node;
}

zq_XMLNODE* zq_XMLNODE::CreateNode(const char* name) {
  auto* node = new zq_XMLNODE;
  node->SetName(name);
  InsertNode(node);
  return node;
}

zq_XMLNODE* zq_XMLNODE::CreateNode(const wchar_t* name, const POINT3D& p, bool color) {
  zq_XMLNODE* node = CreateNode(name);
  // The same three components go under either set of names; GetColor reads R, G, B back and
  // GetPOINT3D reads X, Y, Z.
  node->CreateAttribute(color ? "R" : "X", NarrowG(p.x).c_str());
  node->CreateAttribute(color ? "G" : "Y", NarrowG(p.y).c_str());
  node->CreateAttribute(color ? "B" : "Z", NarrowG(p.z).c_str());
  return node;
}

zq_XMLNODE* zq_XMLNODE::CreateNode(const wchar_t* name, float value) {
  zq_XMLNODE* node = CreateNode(name);
  // A single number becomes the node's own text, unlike points and matrices, which go into
  // attributes.
  node->SetValue(zqFormatW(L"%g", static_cast<double>(value)).c_str());
  return node;
}

zq_XMLNODE* zq_XMLNODE::CreateNode(const wchar_t* name, int value) {
  zq_XMLNODE* node = CreateNode(name);
  node->SetValue(zqFormatW(L"%d", value).c_str());
  return node;
}

zq_XMLNODE* zq_XMLNODE::CreateNode(const wchar_t* name, const POINT2D& p) {
  zq_XMLNODE* node = CreateNode(name);
  node->CreateAttribute("X", NarrowG(p.x).c_str());
  node->CreateAttribute("Y", NarrowG(p.y).c_str());
  return node;
}

zq_XMLNODE* zq_XMLNODE::CreateNode(const wchar_t* name, const BOX3D& box) {
  zq_XMLNODE* node = CreateNode(name);
  // Each corner is a child node with its own X, Y and Z.
  node->CreateNode(L"min", box.min, false);
  node->CreateNode(L"max", box.max, false);
  return node;
}

zq_XMLNODE* zq_XMLNODE::CreateNode(const wchar_t* name, const MATRIX3D& m) {
  zq_XMLNODE* node = CreateNode(name);
  std::string text;
  // Sixteen numbers row by row, so m.m[1][0] is the fifth. The separator is added only once there
  // is text, which avoids a leading space.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      if (!text.empty()) text += ' ';
      text += NarrowG(static_cast<float>(m.m[r][c]));
    }
  node->CreateAttribute("value", text.c_str());
  return node;
}

zq_XMLCOMMENT* zq_XMLNODE::CreateComment(const wchar_t* text) {
  auto* item = new zq_XMLCOMMENT;
  item->m_kind = ZQ_XML_COMMENT;
  item->SetValue(text);
  InsertNode(item);
  return item;
}

zq_XMLCOMMENT* zq_XMLNODE::CreateComment(const char* text) {
  auto* item = new zq_XMLCOMMENT;
  item->m_kind = ZQ_XML_COMMENT;
  item->SetValue(text);
  InsertNode(item);
  return item;
}

zq_XMLCOMMENT* zq_XMLNODE::CreateDeclaration(const wchar_t* text) {
  // Made and inserted as a comment, then given its kind. It stands last among the present
  // children, so it has to be created before the others to come first.
  zq_XMLCOMMENT* item = CreateComment(text);
  item->m_kind = ZQ_XML_DECLARATION;
  return item;
}

zq_XMLCOMMENT* zq_XMLNODE::CreateDeclaration(const char* text) {
  zq_XMLCOMMENT* item = CreateComment(text);
  item->m_kind = ZQ_XML_DECLARATION;
  return item;
}

zq_XMLATTRIB* zq_XMLNODE::GetAttribute(const wchar_t* name) {
  if (name == nullptr) return nullptr;
  for (zq_XMLATTRIB* a = m_attributes; a != nullptr; a = static_cast<zq_XMLATTRIB*>(a->m_next))
    if (a->m_name == name) return a;
  return nullptr;
}

zq_XMLNODE* zq_XMLNODE::GetNode(const wchar_t* name) { return GetNextNode(name, nullptr); }

// Finds the first match after `after`, or from the start when that is null, so passing each result
// back in visits all matches in order. `after` must be a child of this node, which is not checked.
// Remove clears m_next, so fetch the next match before removing the current one, or the walk ends
// early.
zq_XMLNODE* zq_XMLNODE::GetNextNode(const wchar_t* name, zq_XMLNODE* after) {
  if (name == nullptr) return nullptr;
  for (zq_XMLCOMMENT* c = after != nullptr ? after->m_next : m_firstChild; c != nullptr; c = c->m_next) {
    // Comments and declarations share the list with the elements and are passed over.
    zq_XMLNODE* node = AsElement(c);
    if (node != nullptr && node->m_name == name) return node;
  }
  return nullptr;
}

// Takes over the caller's reference when it answers 1. On 0 nothing has changed and the reference
// is still the caller's.
int zq_XMLNODE::InsertNode(zq_XMLCOMMENT* item) {
  if (item == nullptr) return 0;
  // An item in another list would leave that list pointing into this one, and a node put
  // under itself or its descendants would make the tree a loop that no release ends.
  if (item->m_parent != nullptr || item->m_next != nullptr) return 0;
  // The walk begins at this node itself, so inserting a node into itself is refused too. If A
  // holds B, B->InsertNode(A) climbs from B to A, finds the item and answers 0.
  for (zq_XMLCOMMENT* up = this; up != nullptr; up = up->m_parent)
    if (up == item) return 0;
  if (m_lastChild == nullptr)
    m_firstChild = item;
  else
    m_lastChild->m_next = item;
  // Keeps appending free of a walk; m_lastChild is null exactly when the list is empty, which the
  // test above relies on.
  m_lastChild = item;
  item->m_parent = this;
  return 1;
}

POINT3D zq_XMLNODE::GetPOINT3D() {
  // A component whose attribute is missing stays 0.
  POINT3D p(0.0f, 0.0f, 0.0f);
  if (zq_XMLATTRIB* a = GetAttribute(L"X")) p.x = a->GetFloat();
  if (zq_XMLATTRIB* a = GetAttribute(L"Y")) p.y = a->GetFloat();
  if (zq_XMLATTRIB* a = GetAttribute(L"Z")) p.z = a->GetFloat();
  return p;
}

POINT3D zq_XMLNODE::GetColor() {
  POINT3D p(0.0f, 0.0f, 0.0f);
  if (zq_XMLATTRIB* a = GetAttribute(L"R")) p.x = a->GetFloat();
  if (zq_XMLATTRIB* a = GetAttribute(L"G")) p.y = a->GetFloat();
  if (zq_XMLATTRIB* a = GetAttribute(L"B")) p.z = a->GetFloat();
  return p;
}

int zq_XMLNODE::Translate(unsigned int language) {
  TranslateXML(this, language);
  return 1;
}

// Looks through the node's own attributes and children, not deeper. Answers 1 when removed, -9 for
// null and -10 when the item is not here. The tree's reference is released, so the caller's
// pointer may be dead afterwards unless it holds a reference of its own.
int zq_XMLNODE::Remove(zq_XMLCOMMENT* item) {
  if (item == nullptr) return -9;
  zq_XMLCOMMENT* prev = nullptr;
  for (zq_XMLATTRIB* a = m_attributes; a != nullptr; a = static_cast<zq_XMLATTRIB*>(a->m_next)) {
    if (a == item) {
      if (prev == nullptr)
        m_attributes = static_cast<zq_XMLATTRIB*>(a->m_next);
      else
        prev->m_next = a->m_next;
      // Both links are cleared before Release, so an item that someone still holds can be inserted
      // again; InsertNode refuses one with a parent or successor.
      a->m_next = nullptr;
      a->m_parent = nullptr;
      a->Release();
      return 1;
    }
    prev = a;
  }
  // After the first loop this points at the last attribute. Without the reset, removing the first
  // child would write into the attribute list and leave m_firstChild on the removed item.
  prev = nullptr;
  for (zq_XMLCOMMENT* c = m_firstChild; c != nullptr; c = c->m_next) {
    if (c == item) {
      if (prev == nullptr)
        m_firstChild = c->m_next;
      else
        prev->m_next = c->m_next;
      // When the only child goes this becomes null, and the next InsertNode starts a new list.
      if (m_lastChild == c) m_lastChild = prev;
      c->m_next = nullptr;
      c->m_parent = nullptr;
      c->Release();
      return 1;
    }
    prev = c;
  }
  return -10;
}

// ---------------------------------------------------------------------------------------
// ZQ_XMLDOC

ZQ_XMLDOC::ZQ_XMLDOC() {
  // Replaces the element kind, so AsElement passes over a document found in a list of children.
  m_kind = ZQ_XML_DOCUMENT;
  for (int i = 0; i < kTabs; ++i) {
    m_tabsA[i] = '\t';
    m_tabsW[i] = L'\t';
  }
}

const char* ZQ_XMLDOC::GetInterfaceName() { return "QMXMLDOCUMENT"; }

ZQ_XMLDOC* CreateU3DXMLDocument() { return new ZQ_XMLDOC; }
ZQ_XMLDOC* new_XML_DOCUMENT() { return new ZQ_XMLDOC; }

// ---------------------------------------------------------------------------------------
// Translation

void _TranslateXML(zq_STRING& text, unsigned int language) {
  const wchar_t* s = text.GetBuffer();
  // Needs '#' and at least one more character; other texts stay untouched.
  if (s == nullptr || text.Length() < 2 || s[0] != L'#') return;
  // Without a host there is no string table: the text stays.
  zq_HOSTSERVICES* host = zqHostServices();
  if (host == nullptr) return;
  // "#12" asks the host for string 12. The result overwrites the text, so the number is gone and a
  // later pass in another language has nothing to look up.
  const int n = zqwtoi(s + 1);
  const wchar_t* translated = host->GetTextDefault(static_cast<intptr_t>(language), n, L"not translated");
  if (translated != nullptr) text.Set(translated);
}

// Changes the texts of the node, its attributes and its descendants in place; names are not
// translated.
void TranslateXML(zq_XMLNODE* node, unsigned int language) {
  if (node == nullptr) return;
  _TranslateXML(node->m_value, language);
  for (zq_XMLATTRIB* a = node->m_attributes; a != nullptr; a = static_cast<zq_XMLATTRIB*>(a->m_next))
    _TranslateXML(a->m_value, language);
  for (zq_XMLCOMMENT* c = node->m_firstChild; c != nullptr; c = c->m_next) {
    // Comments and declarations keep their text even when it starts with '#'. Documents are let
    // through here although AsElement would pass over them.
    if (c->m_kind != ZQ_XML_ELEMENT && c->m_kind != ZQ_XML_DOCUMENT) continue;
    TranslateXML(dynamic_cast<zq_XMLNODE*>(c), language);
  }
}
