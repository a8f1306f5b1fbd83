// Writing a document as XML text: elements, attributes, text, comments and declarations,
// escaped, optionally laid out one item a line, in the multibyte encoding or in UTF-16.
#include <cstring>
#include <string>
#include <vector>

#include "runtime/stream.h"
#include "runtime/string.h"
#include "runtime/xml.h"

namespace {

// The escaped form of one character; null for characters written as they are, "" for
// those dropped.
const wchar_t* Escape(wchar_t c) {
  // Tab, line feed and carriage return go out as character references because an XML parser turns
  // them into spaces when they stand literally in an attribute value. Other characters below 32
  // are not allowed in XML 1.0 in any form, so they give an empty string.
  switch (c) {
    case 9: return L"&#x9;";
    case 10: return L"&#xA;";
    case 13: return L"&#xD;";
    case L'"': return L"&quot;";
    case L'&': return L"&amp;";
    case L'\'': return L"&apos;";
    case L'<': return L"&lt;";
    case L'>': return L"&gt;";
    default: return (c >= 0 && c < 32) ? L"" : nullptr;
  }
}

// ConvertValue runs twice, first to count and then to fill. The text a&b counts 1 + 5 + 1 = 7, so
// the buffer takes 8 characters, the last for the terminator the second pass writes; the final
// resize cuts it off.
std::wstring Escaped(const wchar_t* text) {
  std::wstring out;
  int n = ConvertValue(text, nullptr);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n) + 1);
  ConvertValue(text, out.data());
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

// Returns the escaped length without the terminator, so a buffer passed in must hold one character
// more. Counting and filling share one walk, which keeps both results equal. Null or empty text
// gives 0, and a given buffer still receives an empty string.
int ConvertValue(const wchar_t* text, wchar_t* out) {
  if (out != nullptr) *out = 0;
  if (text == nullptr || *text == 0) return 0;
  int n = 0;
  for (const wchar_t* p = text; *p != 0; ++p) {
    const wchar_t* e = Escape(*p);
    if (e == nullptr) {
      if (out != nullptr) out[n] = *p;
      ++n;
      continue;
    }
    for (; *e != 0; ++e) {
      if (out != nullptr) out[n] = *e;
      ++n;
    }
  }
  if (out != nullptr) out[n] = 0;
  return n;
}

int QueryConvertValue(zq_STRING& text) { return ConvertValue(text.GetBuffer(), nullptr); }

// In UTF-16 each byte becomes one unit by widening alone, which is right only for ASCII such as
// the line ends; other text has to go through printf2.
void ZQ_XMLDOC::WriteChars(const char* bytes, int count) {
  if (m_out == nullptr || count <= 0) return;
  if ((m_flags & ZQ_XMLSTORE_UTF16) == 0) {
    m_out->Write(bytes, count);
    return;
  }
  std::vector<unsigned short> units(bytes, bytes + count);
  m_out->WriteData(units.data(), count);
}

// m_out is not tested here: printf1 and printf2 do so before they call.
void ZQ_XMLDOC::WriteUnits(const wchar_t* text, int count) {
  // Characters beyond 16 bits go out as surrogate pairs, so that other readers of UTF-16
  // get them whole.
  std::vector<unsigned short> units;
  units.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto c = static_cast<uint32_t>(text[i]);
    if (c > 0xFFFF && c <= 0x10FFFF) {
      // For 0x1F600 the rest is 0xF600: its upper bits, 0x3D, give 0xD83D and its lower ten bits,
      // 0x200, give 0xDE00.
      c -= 0x10000;
      units.push_back(static_cast<unsigned short>(0xD800 + (c >> 10)));
      units.push_back(static_cast<unsigned short>(0xDC00 + (c & 0x3FF)));
    } else {
      units.push_back(static_cast<unsigned short>(c));
    }
  }
  if (!units.empty()) m_out->WriteData(units.data(), static_cast<int>(units.size()));
}

void ZQ_XMLDOC::Inc() { ++m_depth; }

void ZQ_XMLDOC::Dec() {
  if (m_depth > 0) --m_depth;
}

void ZQ_XMLDOC::printf1() {
  if ((m_flags & ZQ_XMLSTORE_LAYOUT) == 0) return;
  // Deeper than the tab table: as many tabs as levels, a table at a time.
  for (int left = m_depth; left > 0; left -= kTabs) {
    int n = left < kTabs ? left : kTabs;
    if ((m_flags & ZQ_XMLSTORE_UTF16) != 0) {
      if (m_out != nullptr) WriteUnits(m_tabsW, n);
    } else {
      WriteChars(m_tabsA, n);
    }
  }
}

void ZQ_XMLDOC::printf2(const wchar_t* text) {
  if (m_out == nullptr || text == nullptr || *text == 0) return;
  if ((m_flags & ZQ_XMLSTORE_UTF16) != 0) {
    WriteUnits(text, static_cast<int>(wcslen(text)));
    return;
  }
  int n = WidetoUTF8String(text, nullptr, 0);
  if (n <= 0) return;
  std::vector<char> bytes(static_cast<size_t>(n) + 1);
  WidetoUTF8String(text, bytes.data(), n + 1);
  // strlen stops at the terminator, so no zero byte reaches the stream.
  m_out->Write(bytes.data(), static_cast<int>(strlen(bytes.data())));
}

void ZQ_XMLDOC::printf3() {
  if ((m_flags & ZQ_XMLSTORE_LAYOUT) != 0) WriteChars("\r\n", 2);
}

void ZQ_XMLDOC::printf(const wchar_t* text) {
  printf2(text);
  printf3();
}

int ZQ_XMLDOC::Dump(zq_XMLCOMMENT* item) {
  if (item == nullptr) return 1;
  switch (item->m_kind) {
    case ZQ_XML_COMMENT:
    case ZQ_XML_DECLARATION: {
      bool comment = item->m_kind == ZQ_XML_COMMENT;
      printf1();
      std::wstring line = comment ? L"<!--" : L"<?";
      line += item->m_value.NonEmpty() ? item->m_value.GetBuffer() : L"empty";
      line += comment ? L"-->" : L"?>";
      printf(line.c_str());
      return 1;
    }
    case ZQ_XML_ELEMENT:
      break;
    default:
      return 1;
  }
  zq_XMLNODE* node = zq_XMLNODE::AsElement(item);
  if (node == nullptr) return 1;
  const wchar_t* name = node->m_name.GetCStr();
  bool children = node->m_firstChild != nullptr;
  bool value = node->m_value.NonEmpty();
  if (node->m_attributes == nullptr && !children && !value) {
    printf((std::wstring(L"<") + name + L"/>").c_str());
    return 1;
  }
  printf1();
  std::wstring tag = L"<";
  tag += name;
  for (zq_XMLATTRIB* a = node->m_attributes; a != nullptr; a = static_cast<zq_XMLATTRIB*>(a->m_next)) {
    tag += L' ';
    tag += a->m_name.GetCStr();
    tag += L"=\"";
    tag += Escaped(a->m_value.GetBuffer());
    tag += L'"';
  }
  if (!value && !children) {
    tag += L"/>";
    printf(tag.c_str());
    return 1;
  }
  tag += L'>';
  printf2(tag.c_str());
  // The start tag ends its line only when children follow. With a value alone, value and end tag
  // stay on the same line, so the layout adds no white space to the value; the end tag is indented
  // below under the same condition.
  if (children) printf3();
  if (value) printf2(Escaped(node->m_value.GetBuffer()).c_str());
  for (zq_XMLCOMMENT* c = node->m_firstChild; c != nullptr; c = c->m_next) {
    Inc();
    Dump(c);
    Dec();
  }
  if (children) printf1();
  printf((std::wstring(L"</") + name + L">").c_str());
  return 1;
}

// Flags and depth are set afresh, so nothing carries over from an earlier call. The byte order
// mark must precede the first item, since readers of UTF-16 tell the byte order from it. A null
// stream writes nothing and still returns 1.
int ZQ_XMLDOC::Store(zq_STREAM* stream, int flags) {
  m_out = stream;
  m_flags = flags;
  m_depth = 0;
  if (stream == nullptr) return 1;
  if ((flags & ZQ_XMLSTORE_UTF16) != 0) stream->WriteWord(0xFEFF);
  for (zq_XMLCOMMENT* c = m_firstChild; c != nullptr; c = c->m_next) Dump(c);
  m_depth = 0;
  return 1;
}
