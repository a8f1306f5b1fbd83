// The XML document model: one chain of reference-counted extensions. A comment (or
// declaration) is the smallest item; an attribute adds a name; an element adds attribute and
// child lists; a document is an element that can be stored as text. The parser
// (runtime/xmlload.h) builds these trees and ZQ_XMLDOC::Store writes them.
//
// Ownership: an element holds one reference to each attribute and child; parent and sibling
// links are plain pointers. Pointers answered by the creation and lookup operations are
// borrowed: the tree holds the reference.
#pragma once

#include <cstdint>

#include "math/point.h"
#include "runtime/extension.h"
#include "runtime/string.h"

class zq_STREAM;
struct MATRIX3D;

// An axis-aligned box: its first and second corner.
struct BOX3D {
  POINT3D min;
  POINT3D max;
};

// Item kinds.
enum : int32_t {
  ZQ_XML_NONE = 0,
  ZQ_XML_DOCUMENT = 1,
  ZQ_XML_COMMENT = 2,
  ZQ_XML_ATTRIBUTE = 3,
  ZQ_XML_DECLARATION = 4,
  ZQ_XML_ELEMENT = 6,
};

class zq_XMLNODE;

class zq_XMLCOMMENT : public zq_EXTENSION {
 public:
  zq_XMLCOMMENT();

  void DeleteThis() override;                       // 0
  const char* GetInterfaceName() override;          // 3
  int GetInterfaceVersion() override;               // 4

  virtual void SetValue(const wchar_t* text);       // 12
  virtual void SetValue(const char* text);          // 13
  // 1 when the value equals the text exactly; an empty value equals nothing, not even "".
  virtual int VCompare(const wchar_t* text);        // 14

  int32_t m_kind = ZQ_XML_NONE;
  zq_STRING m_value;                    // an element's value is its text
  zq_XMLCOMMENT* m_next = nullptr;      // next sibling, null at the end of the list
  zq_XMLNODE* m_parent = nullptr;

 protected:
  ~zq_XMLCOMMENT() override;
};

class zq_XMLATTRIB : public zq_XMLCOMMENT {
 public:
  zq_XMLATTRIB();

  const char* GetInterfaceName() override;          // 3

  virtual void SetName(const wchar_t* text);        // 15
  virtual void SetName(const char* text);           // 16
  virtual float GetFloat();                         // 17
  virtual long GetInt();                            // 18

  zq_STRING m_name;

 protected:
  ~zq_XMLATTRIB() override;
};

class zq_XMLNODE : public zq_XMLATTRIB {
 public:
  zq_XMLNODE();

  const char* GetInterfaceName() override;          // 3

  // An attribute of that name gets the value (unless null) and keeps its place; else a new
  // attribute is appended. A null name never matches.
  virtual zq_XMLATTRIB* CreateAttribute(const wchar_t* name, const wchar_t* value);   // 19
  virtual zq_XMLATTRIB* CreateAttribute(const char* name, const char* value);         // 20
  virtual zq_XMLATTRIB* CreateAttribute(const wchar_t* name, float value);            // 21 "%g"
  virtual zq_XMLATTRIB* CreateAttribute(const wchar_t* name, unsigned int value);     // 22 "%d"

  virtual zq_XMLNODE* CreateNode(const wchar_t* name);                                // 23
  virtual zq_XMLNODE* CreateNode(const char* name);                                   // 24
  // Attributes R, G, B when color, else X, Y, Z.
  virtual zq_XMLNODE* CreateNode(const wchar_t* name, const POINT3D& p, bool color);  // 25
  virtual zq_XMLNODE* CreateNode(const wchar_t* name, float value);                   // 26
  virtual zq_XMLNODE* CreateNode(const wchar_t* name, int value);                     // 27
  virtual zq_XMLNODE* CreateNode(const wchar_t* name, const POINT2D& p);              // 28
  virtual zq_XMLNODE* CreateNode(const wchar_t* name, const BOX3D& box);              // 29
  virtual zq_XMLNODE* CreateNode(const wchar_t* name, const MATRIX3D& m);             // 30

  virtual zq_XMLCOMMENT* CreateComment(const wchar_t* text);                          // 31
  virtual zq_XMLCOMMENT* CreateComment(const char* text);                             // 32
  virtual zq_XMLCOMMENT* CreateDeclaration(const wchar_t* text);                      // 33
  virtual zq_XMLCOMMENT* CreateDeclaration(const char* text);                         // 34

  virtual zq_XMLATTRIB* GetAttribute(const wchar_t* name);                            // 35
  // The first child element of that exact name; comments and declarations never match.
  virtual zq_XMLNODE* GetNode(const wchar_t* name);                                   // 36
  // As GetNode, from the item after `after` (from the first child when null).
  virtual zq_XMLNODE* GetNextNode(const wchar_t* name, zq_XMLNODE* after);            // 37
  // Appends the item, taking over the caller's reference: 1. A null item answers 0, and so
  // does an item that is already in a list or would make the tree a loop (this node or one
  // of its ancestors); the caller then keeps its reference.
  virtual int InsertNode(zq_XMLCOMMENT* item);                                        // 38
  virtual POINT3D GetPOINT3D();                                                       // 39
  virtual POINT3D GetColor();                                                         // 40
  // Parses XML text from the stream into this node: 1 on success, 0 on failure.
  virtual int Load(zq_STREAM* stream);                                                // 41
  virtual int Translate(unsigned int language);                                       // 42
  // Unlinks an attribute or child and drops the list's reference: 1; -9 for null, -10
  // when the item is in neither list.
  virtual int Remove(zq_XMLCOMMENT* item);                                            // 43

  zq_XMLATTRIB* m_attributes = nullptr;   // first attribute
  zq_XMLCOMMENT* m_firstChild = nullptr;
  zq_XMLCOMMENT* m_lastChild = nullptr;

  // The item as an element when it is one (kind 6), else null.
  static zq_XMLNODE* AsElement(zq_XMLCOMMENT* item);
  // A new attribute linked after `last` (at the head when null), which must be the last
  // one; no search for the name. For builders that know the names are new.
  zq_XMLATTRIB* AppendAttribute(const wchar_t* name, const wchar_t* value, zq_XMLATTRIB* last);

 protected:
  ~zq_XMLNODE() override;
};

class zq_XMLDOC : public zq_XMLNODE {
 public:
  virtual int Store(zq_STREAM* stream, int flags) = 0;                                // 44
};

// Store flags.
enum : int {
  ZQ_XMLSTORE_LAYOUT = 1,  // one item a line, ended by CR LF, indented by tabs
  ZQ_XMLSTORE_UTF16 = 2,   // a byte-order mark, then 16-bit units
};

class ZQ_XMLDOC : public zq_XMLDOC {
 public:
  ZQ_XMLDOC();

  const char* GetInterfaceName() override;          // 3: "QMXMLDOCUMENT"

  // Writes every child of the document as text; answers 1.
  int Store(zq_STREAM* stream, int flags) override;  // 44

  int Dump(zq_XMLCOMMENT* item);
  void Inc();
  void Dec();
  void printf1();                     // indentation
  void printf2(const wchar_t* text);  // text in the document's encoding
  void printf3();                     // line end
  void printf(const wchar_t* text);

  static constexpr int kTabs = 128;

  int32_t m_depth = 0;
  char m_tabsA[kTabs];
  wchar_t m_tabsW[kTabs];
  zq_STREAM* m_out = nullptr;   // set by Store; not owned
  int32_t m_flags = 0;

 protected:
  ~ZQ_XMLDOC() override = default;

 private:
  void WriteChars(const char* bytes, int count);
  void WriteUnits(const wchar_t* text, int count);
};

// A new empty document with one reference, the caller's.
ZQ_XMLDOC* CreateU3DXMLDocument();
ZQ_XMLDOC* new_XML_DOCUMENT();

// Values made of '#' and a number become the host's text of that number in the language.
void TranslateXML(zq_XMLNODE* node, unsigned int language);
void _TranslateXML(zq_STRING& text, unsigned int language);

// Escapes a value for attribute or element text into out (terminated) and answers its
// length; with a null out only the length. A null or empty text answers 0.
int ConvertValue(const wchar_t* text, wchar_t* out);
int QueryConvertValue(zq_STRING& text);
