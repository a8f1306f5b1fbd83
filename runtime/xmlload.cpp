#include "runtime/xmlload.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <new>
#include <string_view>
#include <unordered_map>

#include "import/limits.h"
#include "runtime/hostservices.h"
#include "runtime/memory.h"
#include "runtime/stream.h"
#include "runtime/xml.h"

namespace {

// A decoded number that names no character becomes the replacement character.
wchar_t CharOf(long long v) {
  if (v < 0 || v > 0x10FFFF) return static_cast<wchar_t>(0xFFFD);
  return static_cast<wchar_t>(v);
}

struct DepthGuard {
  explicit DepthGuard(int32_t& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  int32_t& depth;
};

}  // namespace

int zq_XMLNODE::Load(zq_STREAM* stream) {
  if (stream == nullptr) return 0;
  XMLLOAD loader(stream);
  return loader.LoadNode(this, nullptr) ? 1 : 0;
}

XMLLOAD::XMLLOAD(zq_STREAM* stream) : m_stream(stream) {
  if (m_stream != nullptr) {
    int64_t start = m_stream->GetPos();
    unsigned short mark = m_stream->ReadWord();
    if (mark == 0xFFFE || mark == 0xFEFF) {
      m_utf16 = true;
      m_swap = mark == 0xFFFE ? 1 : 0;
      m_units = new (std::nothrow) uint16_t[kBlockSize];
    } else {
      m_stream->Seek(start, ZQ_SEEK_SET);
      m_bytes = new (std::nothrow) unsigned char[kBlockSize];
    }
    ReadBlock();
  }
  IncreaseIDSize();
}

XMLLOAD::~XMLLOAD() {
  delete[] m_bytes;
  delete[] m_units;
  delete[] m_token;
  delete[] m_decoded[0];
  delete[] m_decoded[1];
}

bool XMLLOAD::ReadBlock() {
  m_position = 0;
  m_count = 0;
  if (m_stream == nullptr) return false;
  if (m_utf16) {
    if (m_units == nullptr) return false;
    int got = m_stream->Read(m_units, kBlockSize * 2);
    if (got > 0) m_count = (got > kBlockSize * 2 ? kBlockSize * 2 : got) / 2;
    if (m_swap != 0 && m_count > 0) {
      if (zq_HOSTSERVICES* host = zqHostServices())
        host->SwapUnits(m_units, m_count, 2);
      else
        zq_FlipBytes(m_units, m_count, 2);
    }
  } else {
    if (m_bytes == nullptr) return false;
    int got = m_stream->Read(m_bytes, kBlockSize);
    if (got > 0) m_count = got > kBlockSize ? kBlockSize : got;
  }
  return m_count > 0;
}

bool XMLLOAD::GetChar(wchar_t* out) {
  if (m_position >= m_count) {
    if (m_count < m_blockSize) return false;
    if (!ReadBlock()) return false;
  }
  *out = m_utf16 ? static_cast<wchar_t>(m_units[m_position]) : static_cast<wchar_t>(m_bytes[m_position]);
  ++m_position;
  return true;
}

bool XMLLOAD::IncreaseIDSize() {
  // Growing by half the capacity (in whole steps) keeps a long text run linear to read.
  int32_t grow = m_tokenSize / 2 / kTokenStep * kTokenStep;
  if (grow < kTokenStep) grow = kTokenStep;
  if (m_tokenSize > INT32_MAX - grow) return false;
  int32_t size = m_tokenSize + grow;
  auto* token = new (std::nothrow) wchar_t[static_cast<size_t>(size)];
  if (token == nullptr) return false;
  if (m_token != nullptr) std::memcpy(token, m_token, static_cast<size_t>(m_tokenSize) * sizeof(wchar_t));
  delete[] m_token;
  m_token = token;
  m_tokenSize = size;
  bool ok = DecodeBuffer(0, size);
  ok = DecodeBuffer(1, size) && ok;
  return ok;
}

bool XMLLOAD::DecodeBuffer(int buffer, int32_t size) {
  delete[] m_decoded[buffer];
  m_decoded[buffer] = new (std::nothrow) wchar_t[static_cast<size_t>(size)];
  m_decodedSize[buffer] = m_decoded[buffer] != nullptr ? size : 0;
  return m_decoded[buffer] != nullptr;
}

bool XMLLOAD::PutToken(int i, wchar_t c) {
  while (m_token == nullptr || i + 1 >= m_tokenSize)
    if (!IncreaseIDSize()) return false;
  m_token[i] = c;
  return true;
}

void XMLLOAD::Error(const char* message) { zqShowMessage(L"%hs", message); }

bool XMLLOAD::IsAlpha(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_'; }

bool XMLLOAD::IsAlphaNumeric(wchar_t c) { return IsAlpha(c) || (c >= L'0' && c <= L'9') || c == L':'; }

bool XMLLOAD::IsSpace(wchar_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

int XMLLOAD::SpecChar(wchar_t c) {
  switch (c) {
    case L'#': case 9: case 10: case 13: case 32: case L'"':
      return 1;
    case L',': case L'[': case L']': case L'{': case L'}':
      return 2;
    default:
      return 0;
  }
}

wchar_t* XMLLOAD::SkipSpaces(wchar_t* text) {
  if (text == nullptr) return nullptr;
  while (IsSpace(*text)) ++text;
  return *text != 0 ? text : nullptr;
}

wchar_t* XMLLOAD::AllTrim(wchar_t* text) {
  if (text == nullptr) return nullptr;
  wchar_t* start = text;
  while (IsSpace(*start)) ++start;
  size_t n = wcslen(start);
  while (n > 0 && IsSpace(start[n - 1])) --n;
  std::memmove(text, start, n * sizeof(wchar_t));
  text[n] = 0;
  return text;
}

bool XMLLOAD::ReadTAG() {
  if (!PutToken(0, L'<')) return false;
  int i = 1;
  bool quoted = false;
  wchar_t prev = L'<';
  for (;;) {
    wchar_t c = 0;
    if (!GetChar(&c) || c == L'<') return false;
    if (c == L'"') {
      quoted = !quoted;
    } else if (c == L'>' && !quoted) {
      if (!PutToken(i, c)) return false;
      m_tagLength = i + 1;
      m_token[i + 1] = 0;
      return true;
    }
    bool space = IsSpace(c);
    bool after = IsSpace(prev);
    prev = c;
    if (space && after) continue;
    if (!PutToken(i, c)) return false;
    ++i;
  }
}

bool XMLLOAD::ParseAttributes(zq_XMLNODE* element, wchar_t* text) {
  if (element == nullptr || text == nullptr) return false;
  // For an element without attributes (one that this tag made), the names seen so far are
  // kept in an index: a repeated name replaces its value, a new one is appended without
  // walking the list, so that a tag with many attributes is read in linear time.
  bool indexed = element->m_attributes == nullptr;
  std::unordered_map<std::wstring_view, zq_XMLATTRIB*> seen;
  zq_XMLATTRIB* last = nullptr;
  wchar_t* p = text;
  for (;;) {
    while (IsSpace(*p)) ++p;
    if (*p == 0) return false;
    if (*p == L'>' || *p == L'/') return true;
    if (!IsAlpha(*p)) {
      Error("Attribute parse error!");
      return false;
    }
    wchar_t* name = p;
    while (IsAlphaNumeric(*p)) ++p;
    wchar_t* nameEnd = p;
    while (IsSpace(*p)) ++p;
    if (*p != L'=') {
      Error("= expected");
      return false;
    }
    ++p;
    while (IsSpace(*p)) ++p;
    if (*p != L'"') {
      Error("\" expected");
      return false;
    }
    wchar_t* value = ++p;
    while (*p != 0 && *p != L'"') ++p;
    if (*p == 0) return false;
    *p = 0;
    wchar_t saved = *nameEnd;
    *nameEnd = 0;
    const wchar_t* decoded = PreprocessString(value, 1);
    if (!indexed) {
      element->CreateAttribute(name, decoded);
    } else if (auto it = seen.find(std::wstring_view(name)); it != seen.end()) {
      it->second->SetValue(decoded);
    } else {
      last = element->AppendAttribute(name, decoded, last);
      seen.emplace(std::wstring_view(last->m_name.GetCStr()), last);
    }
    *nameEnd = saved;
    *p = L'"';
    ++p;
  }
}

const wchar_t* XMLLOAD::PreprocessString(const wchar_t* text, int buffer) {
  if (text == nullptr || buffer < 0 || buffer > 1) return text;
  size_t length = 0;
  bool plain = true;
  for (const wchar_t* p = text; *p != 0; ++p, ++length)
    if (*p == L'&' || static_cast<uint32_t>(*p) > 127) plain = false;
  if (plain) return text;
  // The decoded text is never longer than the text; a text from outside the token buffer may
  // be longer than the decode buffer, which then grows for it.
  if (length + 1 > static_cast<size_t>(m_decodedSize[buffer])) {
    if (length + 1 > static_cast<size_t>(INT32_MAX) || !DecodeBuffer(buffer, static_cast<int32_t>(length + 1)))
      return text;
  }
  wchar_t* out = m_decoded[buffer];
  const wchar_t* lastSemicolon = wcsrchr(text, L';');
  size_t o = 0;
  uint32_t acc = 0;
  int pending = 0;
  static const uint32_t kMasks[] = {0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80};
  for (size_t i = 0; text[i] != 0;) {
    auto c = static_cast<uint32_t>(text[i]);
    if (!m_utf16 && (c & 0x80) != 0) {
      if (pending > 0) {
        acc = acc * 64 + (c & 0x3F);
        --pending;
      } else {
        for (int k = 0; k < 6; ++k) {
          if ((c & kMasks[k]) == kMasks[k]) {
            pending = 5 - k;
            acc = c & ~kMasks[k];
            break;
          }
        }
      }
      if (pending == 0) out[o++] = CharOf(acc);
      ++i;
      continue;
    }
    if (c == L'&') {
      const wchar_t* rest = text + i;
      // Whether a ';' comes later is known from the last one, so that a text full of "&#"
      // and no ';' is not searched again and again; the search for the first one ends at it.
      const wchar_t* semicolon =
          rest[1] == L'#' && lastSemicolon != nullptr && lastSemicolon > rest + 1 ? wcschr(rest + 2, L';') : nullptr;
      if (semicolon != nullptr) {
        const wchar_t* digits = rest + 2;
        int base = 10;
        if (*digits == L'x') {
          base = 16;
          ++digits;
        }
        wchar_t* end = nullptr;
        long long v = wcstoll(digits, &end, base);
        out[o++] = end == digits ? L' ' : CharOf(v);
        i = static_cast<size_t>(semicolon - text) + 1;
        continue;
      }
      static const struct {
        const wchar_t* name;
        size_t length;
        wchar_t c;
      } kNamed[] = {{L"&lt;", 4, L'<'}, {L"&gt;", 4, L'>'}, {L"&quot;", 6, L'"'}, {L"&apos;", 6, L'\''}, {L"&amp;", 5, L'&'}};
      bool named = false;
      for (const auto& n : kNamed) {
        if (wcsncmp(rest, n.name, n.length) == 0) {
          out[o++] = n.c;
          i += n.length;
          named = true;
          break;
        }
      }
      if (named) continue;
    }
    out[o++] = static_cast<wchar_t>(c);
    ++i;
  }
  out[o] = 0;
  return out;
}

bool XMLLOAD::LoadNode(zq_XMLNODE* node, zq_XMLNODE* parent) {
  (void)parent;
  if (node == nullptr || m_token == nullptr) return false;
  DepthGuard guard(m_depth);
  if (m_depth > ImportLimits().xmlDepth) {
    Error("XML parse error: 002 [elements nested too deep]");
    return false;
  }
  bool document = std::strcmp(node->GetInterfaceName(), "QMXMLDOCUMENT") == 0;
  for (;;) {
    wchar_t c = 0;
    if (!GetChar(&c)) return document;
    if (IsSpace(c)) continue;
    if (c != L'<') {
      // A text run; whitespace runs keep their first character.
      int i = 0;
      wchar_t prev = 0;
      for (;;) {
        bool space = IsSpace(c);
        if (!(space && IsSpace(prev))) {
          if (!PutToken(i, c)) return false;
          ++i;
        }
        prev = c;
        if (!GetChar(&c)) return document;
        if (c == L'<') break;
        if (c == L'>') return false;
      }
      m_token[i] = 0;
      node->SetValue(PreprocessString(m_token, 0));
    }
    if (!ReadTAG()) return false;
    wchar_t* t = m_token;
    int L = m_tagLength;
    if (t[1] == L'?') {
      // "<?" and "?>" may not share the '?': the shortest declaration is "<??>".
      if (L < 4 || t[L - 2] != L'?') {
        Error("? - expected");
        return false;
      }
      t[L - 2] = 0;
      node->CreateDeclaration(t + 2);
      continue;
    }
    if (t[1] == L'!' && t[2] == L'-' && t[3] == L'-') {
      // Likewise "<!--" and "-->" may not overlap: the shortest comment is "<!---->".
      if (L < 7 || t[L - 3] != L'-' || t[L - 2] != L'-') {
        Error("-- - expected");
        return false;
      }
      t[L - 3] = 0;
      node->CreateComment(PreprocessString(t + 4, 0));
      continue;
    }
    if (t[1] == L'/') {
      t[L - 1] = 0;
      AllTrim(t + 2);
      if (node->m_name == t + 2) return true;
      Error("XML parse error: 001 [ close doesn't not match open]");
      return false;
    }
    if (!IsAlpha(t[1])) {
      Error("Non alpha character");
      return false;
    }
    bool empty = t[L - 2] == L'/';
    int j = 1;
    while (IsAlphaNumeric(t[j])) ++j;
    wchar_t saved = t[j];
    t[j] = 0;
    zq_XMLNODE* child = node->CreateNode(t + 1);
    t[j] = saved;
    if (IsSpace(t[j])) ++j;
    if (!ParseAttributes(child, t + j)) {
      Error("Attributes parse error");
      return false;
    }
    if (empty) continue;
    if (!LoadNode(child, node)) return false;
  }
}

wchar_t* XMLLOAD::ReadID() {
  wchar_t c = 0;
  do {
    if (!GetChar(&c)) return nullptr;
  } while (c == 32 || c == 13 || c == 10 || c == 9);
  if (!PutToken(0, c)) return nullptr;
  int i = 1;
  if (SpecChar(c) != 2) {
    while (GetChar(&c)) {
      if (SpecChar(c) != 0) {
        --m_position;  // given back: the next read starts with it
        break;
      }
      if (!PutToken(i, c)) return nullptr;
      ++i;
    }
  }
  m_token[i] = 0;
  return m_token;
}
