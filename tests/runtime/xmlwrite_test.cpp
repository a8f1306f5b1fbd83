/*
 * Builds small XML trees through the document interface, stores them into a memory stream and
 * compares the resulting bytes with exact expected text. Stored and Reparse are the two halves of
 * a round trip: one turns a document into bytes, the other loads bytes into a new document. The
 * cases cover the one-line and laid-out forms, escaping, multibyte and UTF-16 output, and
 * indentation at depth. Each test makes its own document, but the locale set by the round-trip
 * test belongs to the whole process.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "runtime/memstream.h"
#include "runtime/xml.h"

namespace {

// Holds the reference that comes with creation and gives it back at the end of the scope, also
// when a failed ASSERT leaves the test early.
struct Doc {
  ZQ_XMLDOC* d = CreateU3DXMLDocument();
  ~Doc() { d->Release(); }
  ZQ_XMLDOC* operator->() const { return d; }
};

// The bytes that Store writes.
std::string Stored(ZQ_XMLDOC* doc, int flags) {
  ZQ_MEMSTREAM* s = new ZQ_MEMSTREAM(true);
  EXPECT_EQ(doc->Store(s, flags), 1);
  // The depth counter must be back at zero after a store, because the tests store the same
  // document several times and indentation would otherwise drift.
  EXPECT_EQ(doc->m_depth, 0);
  // The bytes are copied before the stream is released, with an explicit size because UTF-16
  // output contains zero bytes.
  std::string out(static_cast<const char*>(s->GetMemoryBase()), static_cast<size_t>(s->GetSize()));
  s->Release();
  return out;
}

// The caller owns the returned document and must release it. The added zero keeps the buffer
// non-empty for empty input and is not counted in the stream's size.
ZQ_XMLDOC* Reparse(const std::string& bytes) {
  ZQ_XMLDOC* doc = CreateU3DXMLDocument();
  std::string copy = bytes + '\0';
  ZQ_MEMSTREAM* s = new ZQ_MEMSTREAM(copy.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(doc->Load(s), 1);
  s->Release();
  return doc;
}

// a holds b with the attribute c="1" and the text x.
void Sample(ZQ_XMLDOC* doc) {
  zq_XMLNODE* b = doc->CreateNode(L"a")->CreateNode(L"b");
  b->CreateAttribute(L"c", L"1");
  b->SetValue(L"x");
}

TEST(XmlWrite, WritesOneLineOrLaidOut) {
  Doc doc;
  Sample(doc.d);
  EXPECT_EQ(Stored(doc.d, 0), "<a><b c=\"1\">x</b></a>");
  EXPECT_EQ(Stored(doc.d, ZQ_XMLSTORE_LAYOUT), "<a>\r\n\t<b c=\"1\">x</b>\r\n</a>\r\n");
  // The document's own value and attributes are not written.
  doc->SetValue(L"ignored");
  doc->CreateAttribute(L"ignored", L"1");
  EXPECT_EQ(Stored(doc.d, 0), "<a><b c=\"1\">x</b></a>");
}

TEST(XmlWrite, ShapesOfItems) {
  Doc doc;
  zq_XMLNODE* p = doc->CreateNode(L"p");
  p->CreateNode(L"e");                       // bare: no indentation even when nested
  p->CreateNode(L"f")->CreateAttribute(L"k", L"v");
  p->CreateNode(L"g")->CreateNode(L"h");
  p->CreateComment(L"a -- <b>");
  p->CreateComment(L"");
  p->CreateDeclaration(L"pi x");
  p->CreateDeclaration(L"");
  // Indentation follows the item's form, not only its depth: the bare h starts at column zero
  // although the tags of g around it have a tab. Empty comments and declarations are written with
  // the word "empty", and comment text is not escaped.
  EXPECT_EQ(Stored(doc.d, ZQ_XMLSTORE_LAYOUT),
            "<p>\r\n"
            "<e/>\r\n"
            "\t<f k=\"v\"/>\r\n"
            "\t<g>\r\n"
            "<h/>\r\n"
            "\t</g>\r\n"
            "\t<!--a -- <b>-->\r\n"
            "\t<!--empty-->\r\n"
            "\t<?pi x?>\r\n"
            "\t<?empty?>\r\n"
            "</p>\r\n");
  EXPECT_EQ(Stored(doc.d, 0),
            "<p><e/><f k=\"v\"/><g><h/></g><!--a -- <b>--><!--empty--><?pi x?><?empty?></p>");
}

TEST(XmlWrite, EscapesValues) {
  struct {
    const wchar_t* text;
    const wchar_t* escaped;
  } cases[] = {
      {L"a<b & \"c\"", L"a&lt;b &amp; &quot;c&quot;"},
      {L"\t\n\r", L"&#x9;&#xA;&#xD;"},
      {L"x\x01y\x1fz", L"xyz"},
      {L"it's >", L"it&apos;s &gt;"},
      {L"\u00E9\U0001F600", L"\u00E9\U0001F600"},
      {L"", L""},
  };
  for (const auto& k : cases) {
    // The first call, without a buffer, only measures. The count leaves out the terminator, hence
    // n + 1 below: a tab, a line feed and a carriage return give 5 + 5 + 5 = 15.
    int n = ConvertValue(k.text, nullptr);
    EXPECT_EQ(n, static_cast<int>(wcslen(k.escaped)));
    // The '?' filling makes the string comparison depend on ConvertValue writing the terminator
    // itself.
    std::vector<wchar_t> out(static_cast<size_t>(n) + 1, L'?');
    EXPECT_EQ(ConvertValue(k.text, out.data()), n);
    EXPECT_STREQ(out.data(), k.escaped);
    zq_STRING s(k.text);
    EXPECT_EQ(QueryConvertValue(s), n);
  }
  EXPECT_EQ(ConvertValue(nullptr, nullptr), 0);

  Doc doc;
  zq_XMLNODE* a = doc->CreateNode(L"a");
  a->CreateAttribute(L"v", L"<\"&\">");
  a->SetValue(L"1 < 2\n");
  EXPECT_EQ(Stored(doc.d, 0), "<a v=\"&lt;&quot;&amp;&quot;&gt;\">1 &lt; 2&#xA;</a>");
}

TEST(XmlWrite, WhatIsWrittenReadsBackTheSame) {
  setlocale(LC_ALL, "C.UTF-8");
  Doc doc;
  doc->CreateDeclaration(L"xml version=\"1.0\"");
  zq_XMLNODE* r = doc->CreateNode(L"root");
  r->CreateAttribute(L"text", L"caf\u00E9 & <\"tags\"> \u4E2D\t");
  zq_XMLNODE* inner = r->CreateNode(L"inner");
  inner->SetValue(L"a&b <c> \u00FC");
  r->CreateComment(L" note ");
  r->CreateNode(L"empty");
  for (int flags : {0, 1, 2, 3}) {
    std::string bytes = Stored(doc.d, flags);
    ZQ_XMLDOC* back = Reparse(bytes);
    // Storing both trees on one line takes the layout out of the comparison, so line breaks and
    // tabs added by a laid-out store must not come back as element values.
    EXPECT_EQ(Stored(back, 0), Stored(doc.d, 0)) << flags;
    EXPECT_EQ(back->GetNode(L"root")->GetNode(L"inner")->m_value, L"a&b <c> \u00FC");
    back->Release();
  }
  // Without flag 2 the text is in the multibyte encoding: UTF-8 here.
  EXPECT_NE(Stored(doc.d, 0).find("caf\xC3\xA9"), std::string::npos);
}

TEST(XmlWrite, Utf16StartsWithAMarkAndWritesUnits) {
  Doc doc;
  zq_XMLNODE* a = doc->CreateNode(L"a");
  a->SetValue(L"\u00E9\U0001F600");
  std::string bytes = Stored(doc.d, ZQ_XMLSTORE_UTF16 | ZQ_XMLSTORE_LAYOUT);
  // Native (little-endian) order: the mark FF FE, then one unit per character, characters
  // beyond 16 bits as a surrogate pair.
  std::string expected = "\xFF\xFE";
  // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten,
  // 0x200, give 0xDE00.
  for (unsigned u : std::vector<unsigned>{'<', 'a', '>', 0xE9, 0xD83D, 0xDE00, '<', '/', 'a', '>', '\r', '\n'}) {
    expected += static_cast<char>(u & 0xFF);
    expected += static_cast<char>(u >> 8);
  }
  EXPECT_EQ(bytes, expected);

  // A stream in little-endian mode writes the same; the mark follows the stream's order.
  ZQ_MEMSTREAM* s = new ZQ_MEMSTREAM(true);
  s->SetBinaryMode(ZQ_BINARY_LITTLE_ENDIAN);
  doc->Store(s, ZQ_XMLSTORE_UTF16 | ZQ_XMLSTORE_LAYOUT);
  EXPECT_EQ(std::string(static_cast<const char*>(s->GetMemoryBase()), static_cast<size_t>(s->GetSize())), expected);
  s->Release();
}

TEST(XmlWrite, DeepTreesGetOneTabPerLevel) {
  Doc doc;
  zq_XMLNODE* n = doc->CreateNode(L"n");
  for (int i = 0; i < 130; ++i) n = n->CreateNode(L"n");
  n->SetValue(L"v");
  std::string bytes = Stored(doc.d, ZQ_XMLSTORE_LAYOUT);
  // The outermost n is at depth 0, so the one 130 levels below gets 130 tabs. The leading line
  // break in the pattern rules out a longer run of tabs.
  EXPECT_NE(bytes.find("\r\n" + std::string(130, '\t') + "<n>v</n>\r\n"), std::string::npos);
  EXPECT_EQ(bytes.substr(bytes.size() - 6), "</n>\r\n");
}

}  // namespace
