#include "runtime/xmlload.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>
#include <vector>

#include "import/limits.h"
#include "runtime/memory.h"
#include "runtime/memstream.h"
#include "runtime/xml.h"
#include "tests/runtime/runtime_host.h"

namespace {

std::vector<std::wstring>& g_messages = runtimetest::CaughtErrors::Texts();

using Strings = std::vector<std::wstring>;

// Parses text into a fresh document; messages (no host is set) are caught by the sink.
class XmlParse : public ::testing::Test {
 protected:
  void SetUp() override {
    caught_.emplace();
    host_.emplace(nullptr);
  }
  void TearDown() override {
    host_.reset();
    caught_.reset();
    for (ZQ_XMLDOC* d : docs_) d->Release();
  }

  ZQ_XMLDOC* Parse(const std::string& bytes, int* answer = nullptr) {
    ZQ_XMLDOC* doc = CreateU3DXMLDocument();
    docs_.push_back(doc);
    storage_.push_back(bytes + '\0');  // the stream's buffer may not be null
    ZQ_MEMSTREAM* s = new ZQ_MEMSTREAM(storage_.back().data(), static_cast<int64_t>(bytes.size()));
    int r = doc->Load(s);
    s->Release();
    if (answer != nullptr) *answer = r;
    return doc;
  }
  bool Loads(const std::string& bytes) {
    int r = 0;
    Parse(bytes, &r);
    return r == 1;
  }

  std::optional<runtimetest::CaughtErrors> caught_;
  std::optional<runtimetest::HostScope> host_;
  std::vector<ZQ_XMLDOC*> docs_;
  std::vector<std::string> storage_;
};

std::string Utf16(const std::wstring& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (wchar_t c : text) {
    char hi = static_cast<char>((c >> 8) & 0xFF), lo = static_cast<char>(c & 0xFF);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

// A compact picture of a tree: elements as name[attr=value,...](value){children}, comments
// as !value, declarations as ?value.
std::wstring Shape(zq_XMLCOMMENT* item) {
  std::wstring out;
  if (item->m_kind == ZQ_XML_COMMENT) return L"!" + std::wstring(item->m_value.GetCStr());
  if (item->m_kind == ZQ_XML_DECLARATION) return L"?" + std::wstring(item->m_value.GetCStr());
  auto* n = static_cast<zq_XMLNODE*>(item);
  out += n->m_name.GetCStr();
  if (n->m_attributes != nullptr) {
    out += L"[";
    for (zq_XMLATTRIB* a = n->m_attributes; a != nullptr; a = static_cast<zq_XMLATTRIB*>(a->m_next))
      out += std::wstring(a->m_name.GetCStr()) + L"=" + a->m_value.GetCStr() + (a->m_next ? L"," : L"");
    out += L"]";
  }
  if (n->m_value.NonEmpty()) out += L"(" + std::wstring(n->m_value.GetCStr()) + L")";
  if (n->m_firstChild != nullptr) {
    out += L"{";
    for (zq_XMLCOMMENT* c = n->m_firstChild; c != nullptr; c = c->m_next) out += Shape(c) + (c->m_next ? L" " : L"");
    out += L"}";
  }
  return out;
}

TEST_F(XmlParse, BuildsTheTree) {
  struct {
    const char* text;
    const wchar_t* shape;
  } cases[] = {
      {"", L""},
      {"<a>x<b/>y</a>", L"{a(y){b}}"},  // each text run replaces the value
      {"<a>  hi   there  </a>", L"{a(hi there )}"},
      {"<a x=\"1\" x=\"2\"/>", L"{a[x=2]}"},
      {"<a x=\"1\"y = \"2\" z=\"p  q\"></ a >", L"{a[x=1,y=2,z=p q]}"},
      {"<a/>tail", L"{a}"},  // a text run cut by the end is dropped
      {"<?xml version=\"1.0\"?>\r\n<!-- c &amp; d --><r_1 n:s=\"\"/>",
       L"{?xml version=\"1.0\" ! c & d  r_1[n:s=]}"},
      {"<a><b><c>deep</c></b><b/></a>", L"{a{b{c(deep)} b}}"},
      {"<!---->", L"{!}"},
      {"<?" "?>", L"{?}"},
  };
  for (const auto& k : cases) {
    int r = 0;
    ZQ_XMLDOC* doc = Parse(k.text, &r);
    EXPECT_EQ(r, 1) << k.text;
    EXPECT_EQ(Shape(doc), k.shape) << k.text;
  }
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(XmlParse, StopsAtTheFirstErrorWithItsMessage) {
  struct {
    const char* text;
    Strings messages;
  } cases[] = {
      {"<a b='1'/>", {L"\" expected", L"Attributes parse error"}},
      {"<a b \"1\"/>", {L"= expected", L"Attributes parse error"}},
      {"<my-tag/>", {L"Attribute parse error!", L"Attributes parse error"}},
      {"<a></b>", {L"XML parse error: 001 [ close doesn't not match open]"}},
      {"<a></A>", {L"XML parse error: 001 [ close doesn't not match open]"}},
      {"<a></>", {L"XML parse error: 001 [ close doesn't not match open]"}},
      {"<!DOCTYPE x>", {L"Non alpha character"}},
      {"<1a/>", {L"Non alpha character"}},
      {"<?xml x>", {L"? - expected"}},
      {"<!-- a > b -->", {L"-- - expected"}},
      // The opening and closing marks may not share characters.
      {"<?>", {L"? - expected"}},
      {"<!-->", {L"-- - expected"}},
      {"<!--->", {L"-- - expected"}},
      // Failures without a message.
      {"<a>", {}},
      {"<a>text", {}},
      {"<a", {}},
      {"<!-- a < b -->", {}},
      {"<a>1 > 0</a>", {}},
      {"<a x=\"1>\"", {}},
  };
  for (const auto& k : cases) {
    g_messages.clear();
    EXPECT_FALSE(Loads(k.text)) << k.text;
    EXPECT_EQ(g_messages, k.messages) << k.text;
  }
}

TEST_F(XmlParse, KeepsWhatWasBuiltBeforeAnError) {
  int r = 1;
  ZQ_XMLDOC* doc = Parse("<a><b x=\"1\"/><c></d></a>", &r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(Shape(doc), L"{a{b[x=1] c}}");
}

TEST_F(XmlParse, DecodesReferencesAndUtf8) {
  setlocale(LC_ALL, "C.UTF-8");
  struct {
    const char* value;
    const wchar_t* decoded;
  } cases[] = {
      {"&#x41;", L"A"},
      {"&#65;", L"A"},
      {"&#X41;", L" "},  // only a lower-case x introduces hexadecimal digits
      {"&#65", L"&#65"},  // no ';' later: left alone
      {"&#;", L" "},
      {"&lt;&gt;&quot;&apos;&amp;", L"<>\"'&"},
      {"&LT; &foo; &", L"&LT; &foo; &"},
      {"&#x41;&#66;", L"AB"},
      {"caf\xC3\xA9", L"caf\u00E9"},
      {"\xE2\x82\xAC &amp; \xF0\x9F\x98\x80", L"\u20AC & \U0001F600"},
      {"\xA9", L")"},  // a stray continuation byte keeps its low 7 bits
      // Numbers that name no character become the replacement character.
      {"&#x110000;&#-5;&#99999999999999999999;", L"\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& k : cases) {
    ZQ_XMLDOC* doc = Parse(std::string("<a v=\"") + k.value + "\">" + k.value + "</a>");
    zq_XMLNODE* a = doc->GetNode(L"a");
    ASSERT_NE(a, nullptr) << k.value;
    EXPECT_EQ(a->GetAttribute(L"v")->m_value, k.decoded) << k.value;
    EXPECT_EQ(a->m_value, k.decoded) << k.value;
  }
  // A UTF-8 byte-order mark is no mark: its three bytes are a text run of the document.
  ZQ_XMLDOC* doc = Parse("\xEF\xBB\xBF<a/>");
  EXPECT_EQ(doc->m_value, L"\uFEFF");
  EXPECT_NE(doc->GetNode(L"a"), nullptr);
}

TEST_F(XmlParse, ReadsUtf16InBothByteOrders) {
  std::wstring text = L"<a v=\"\u00C3\u00A9 &#x41;\"><b>\u4E2D</b></a>";
  ZQ_XMLDOC* little = Parse(Utf16(text, false));
  ZQ_XMLDOC* big = Parse(Utf16(text, true));
  // Units are characters already: no UTF-8 step.
  EXPECT_EQ(Shape(little), L"{a[v=\u00C3\u00A9 A]{b(\u4E2D)}}");
  EXPECT_EQ(Shape(big), Shape(little));
}

TEST_F(XmlParse, SwapsThroughTheHostWhenThereIsOne) {
  class SwapHost : public runtimetest::StubHost {
   public:
    int swaps = 0;
    void SwapUnits(void* p, int count, int size) override {
      ++swaps;
      EXPECT_EQ(size, 2);
      zq_FlipBytes(p, count, size);
    }
  } host;
  runtimetest::HostScope::Use(&host);
  EXPECT_EQ(Shape(Parse(Utf16(L"<a>x</a>", true))), L"{a(x)}");
  EXPECT_EQ(host.swaps, 1);
  EXPECT_EQ(Shape(Parse(Utf16(L"<a>x</a>", false))), L"{a(x)}");
  EXPECT_EQ(host.swaps, 1);
}

TEST_F(XmlParse, LongInputCrossesBlocksAndGrowsTheToken) {
  // Text, attribute values and whole elements that span the 32768-byte blocks and many
  // growths of the token buffer.
  std::string longText(100000, 'x');
  longText[50000] = '&';
  std::string text = "<r>";
  for (int i = 0; i < 3000; ++i) text += "<e i=\"" + std::to_string(i) + "\"/>";
  text += "<t v=\"" + longText + "\">" + longText + "</t></r>";
  ZQ_XMLDOC* doc = Parse(text);
  zq_XMLNODE* r = doc->GetNode(L"r");
  ASSERT_NE(r, nullptr);
  int count = 0;
  for (zq_XMLNODE* e = r->GetNode(L"e"); e != nullptr; e = r->GetNextNode(L"e", e)) {
    EXPECT_EQ(e->GetAttribute(L"i")->GetInt(), count);
    ++count;
  }
  EXPECT_EQ(count, 3000);
  zq_XMLNODE* t = r->GetNode(L"t");
  ASSERT_NE(t, nullptr);
  std::wstring wide(longText.begin(), longText.end());
  EXPECT_EQ(t->m_value, wide.c_str());
  EXPECT_EQ(t->GetAttribute(L"v")->m_value, wide.c_str());

  // The same across UTF-16 blocks.
  ZQ_XMLDOC* doc16 = Parse(Utf16(std::wstring(text.begin(), text.end()), false));
  EXPECT_EQ(doc16->GetNode(L"r")->GetNode(L"t")->m_value, wide.c_str());
}

TEST_F(XmlParse, ManyAttributesAndReferencesStayLinear) {
  // Read in linear time: many attributes in one tag (a repeated name keeps its place and
  // takes the last value), and a text full of "&#" without any ';'.
  std::string text = "<a";
  for (int i = 0; i < 20000; ++i) text += " k" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  text += " k7=\"last\">";
  for (int i = 0; i < 100000; ++i) text += "&#";
  text += "</a>";
  ZQ_XMLDOC* doc = Parse(text);
  zq_XMLNODE* a = doc->GetNode(L"a");
  ASSERT_NE(a, nullptr);
  int count = 0;
  for (zq_XMLATTRIB* k = a->m_attributes; k != nullptr; k = static_cast<zq_XMLATTRIB*>(k->m_next)) {
    EXPECT_EQ(k->m_name, (L"k" + std::to_wstring(count)).c_str());
    EXPECT_EQ(k->m_value, count == 7 ? L"last" : std::to_wstring(count).c_str());
    ++count;
  }
  EXPECT_EQ(count, 20000);
  EXPECT_EQ(a->m_value.Length(), 200000u);
}

TEST_F(XmlParse, ArbitraryTextNeverBreaksTheParser) {
  // Fragments of the grammar shuffled into nonsense, in both encodings: the parser must end
  // each load without a fault (the sanitizers watch), and what it built must store.
  const char* pieces[] = {"<", ">", "/", "?", "!", "--", "\"", "=", " ", "\t", "a", "b:c", "&", "#",
                          "x", "41", ";", "&lt;", "&#", "\xC3", "\xA9", "\xFF", "\xFE", "\x80", "<a>",
                          "</a>", "<?", "?>", "<!--", "-->", "<a b=\"", "\"/>", "\0"};
  unsigned seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int n = static_cast<int>(next() % 40);
    for (int i = 0; i < n; ++i) {
      const char* p = pieces[next() % (sizeof pieces / sizeof pieces[0])];
      text += *p == 0 ? std::string(1, '\0') : std::string(p);
    }
    if (round % 3 == 0) {
      std::wstring wide(text.begin(), text.end());
      text = Utf16(wide, round % 2 == 0);
    }
    ZQ_XMLDOC* doc = Parse(text);
    ZQ_MEMSTREAM* out = new ZQ_MEMSTREAM(true);
    EXPECT_EQ(doc->Store(out, ZQ_XMLSTORE_LAYOUT), 1);
    out->Release();
  }
}

TEST_F(XmlParse, HostileNestingEndsWithAMessage) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  EXPECT_FALSE(Loads(deep));
  EXPECT_EQ(g_messages, (Strings{L"XML parse error: 002 [elements nested too deep]"}));

  // Nesting up to the limit still loads (the document itself is the first level).
  std::string ok;
  for (int i = 1; i < ImportLimits().xmlDepth; ++i) ok += "<a>";
  for (int i = 1; i < ImportLimits().xmlDepth; ++i) ok += "</a>";
  g_messages.clear();
  EXPECT_TRUE(Loads(ok));
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(XmlParse, ElementsLoadTheirOwnContent) {
  // Loading into an element (not a document) needs the element's end tag.
  ZQ_XMLDOC* doc = CreateU3DXMLDocument();
  docs_.push_back(doc);
  zq_XMLNODE* a = doc->CreateNode(L"a");
  std::string text = "<b/>v</a><ignored/>";
  ZQ_MEMSTREAM* s = new ZQ_MEMSTREAM(text.data(), static_cast<int64_t>(text.size()));
  EXPECT_EQ(a->Load(s), 1);
  s->Release();
  EXPECT_EQ(Shape(a), L"a(v){b}");
  EXPECT_EQ(a->Load(nullptr), 0);
}

TEST(XmlText, HelpersAndCharacterClasses) {
  wchar_t t1[] = L" \t a b \r\n";
  EXPECT_STREQ(XMLLOAD::AllTrim(t1), L"a b");
  wchar_t t2[] = L" \n ";
  EXPECT_STREQ(XMLLOAD::AllTrim(t2), L"");
  EXPECT_EQ(XMLLOAD::SkipSpaces(t2), nullptr);
  wchar_t t3[] = L"  x";
  EXPECT_EQ(XMLLOAD::SkipSpaces(t3), t3 + 2);
  EXPECT_TRUE(XMLLOAD::IsAlpha(L'_'));
  EXPECT_FALSE(XMLLOAD::IsAlpha(L':'));
  EXPECT_TRUE(XMLLOAD::IsAlphaNumeric(L':'));
  EXPECT_FALSE(XMLLOAD::IsAlphaNumeric(L'-'));
  EXPECT_FALSE(XMLLOAD::IsAlpha(static_cast<wchar_t>(0xE9)));
  EXPECT_EQ(XMLLOAD::SpecChar(L'"'), 1);
  EXPECT_EQ(XMLLOAD::SpecChar(L'{'), 2);
  EXPECT_EQ(XMLLOAD::SpecChar(L'a'), 0);
}

TEST(XmlText, ReadIdSplitsABracketedSyntax) {
  std::string text = "  key{12,\"x\"} tail";
  ZQ_MEMSTREAM* s = new ZQ_MEMSTREAM(text.data(), static_cast<int64_t>(text.size()));
  XMLLOAD loader(s);
  Strings tokens;
  for (wchar_t* t = loader.ReadID(); t != nullptr; t = loader.ReadID()) tokens.push_back(t);
  s->Release();
  // A quote is a separator that is given back, and then starts the next token.
  EXPECT_EQ(tokens, (Strings{L"key", L"{", L"12", L",", L"\"x", L"\"", L"}", L"tail"}));
}

}  // namespace
