/*
 * Holds a counted wide string, the conversions between wide and narrow text, and comparison and
 * name patterns. A zq_STRING is one malloc block with a 32-bit length, the characters and a
 * terminator; m_text points at the first character and is null once the text is emptied. Changes
 * go through ReAlloc and Done, which keep length and terminator in step. MbToWide and WideToMb
 * follow the current locale, while UTF8EncodeChar and UTF8DecodeChar do not. Save and Load share a
 * stream format whose signed count tells the character width.
 */
#include "runtime/string.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>

#include "runtime/format.h"
#include "runtime/stream.h"

namespace {

// The length word sits right before the first character.
uint32_t* LengthWord(wchar_t* text) { return reinterpret_cast<uint32_t*>(text) - 1; }

// realloc and free need the start of the block, which is the length word and not m_text. Null
// stays null, so realloc then allocates afresh and free does nothing.
void* BlockOf(wchar_t* text) { return text ? static_cast<void*>(LengthWord(text)) : nullptr; }

// Tells whether s points into the string's own text. Set and Add ask this first because ReAlloc
// may move or free the block that s lies in.
bool Overlaps(const wchar_t* s, const wchar_t* text, unsigned length) {
  return text && s >= text && s <= text + length;
}

// Multibyte to wide in the current locale, into cap places of out (terminator included);
// answers the characters written. A byte that starts no valid sequence (or a sequence cut
// short) stands for the character of its own value, so that no text is lost.
size_t MbToWide(const char* s, wchar_t* out, size_t cap) {
  if (cap == 0) return 0;
  size_t left = strlen(s);
  size_t written = 0;
  mbstate_t state{};
  // One place is kept back for the terminator.
  while (left > 0 && written + 1 < cap) {
    wchar_t wc = 0;
    size_t r = mbrtowc(&wc, s, left, &state);
    if (r == 0) break;
    if (r == static_cast<size_t>(-1) || r == static_cast<size_t>(-2)) {
      wc = static_cast<unsigned char>(*s);
      r = 1;
      // The conversion state is not defined after an error, so it starts anew. In a UTF-8 locale a
      // lone byte 0xE9 before a space becomes character 0xE9, and the space is then read normally.
      state = mbstate_t{};
    }
    out[written++] = wc;
    s += r;
    left -= r;
  }
  out[written] = 0;
  return written;
}

// Wide to multibyte in the current locale, into cap bytes of out (terminator included);
// a character is written only whole, one the locale cannot encode becomes '?'. With a null
// out it only counts (without the terminator) and cap is not looked at.
size_t WideToMb(const wchar_t* s, char* out, size_t cap) {
  if (out && cap == 0) return 0;
  size_t written = 0;
  mbstate_t state{};
  char buf[MB_LEN_MAX];
  for (; *s; ++s) {
    size_t k = wcrtomb(buf, *s, &state);
    if (k == static_cast<size_t>(-1)) {
      buf[0] = '?';
      k = 1;
      state = mbstate_t{};
    }
    if (out) {
      // Written stays at most cap - 1, so the subtraction cannot wrap. A character of 3 bytes with
      // 2 places left ends the text before it.
      if (k > cap - 1 - written) break;
      memcpy(out + written, buf, k);
    }
    written += k;
  }
  if (out) out[written] = 0;
  return written;
}

// A wide character uses up at least one byte, so strlen + 1 places are enough. A text of 2000
// bytes with maxChars 1024 gets 1025 places and is cut at 1024 characters.
std::wstring WideFromMb(const char* s, size_t maxChars) {
  std::wstring w(strlen(s) < maxChars ? strlen(s) + 1 : maxChars + 1, L'\0');
  size_t n = MbToWide(s, w.data(), w.size());
  w.resize(n);
  return w;
}

// Folds case below 256, the range toupper accepts; characters above that are compared as they are.
wchar_t UpperNarrow(wchar_t c) {
  return (c >= 0 && c < 256) ? static_cast<wchar_t>(toupper(static_cast<int>(c))) : c;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// zq_STRING

zq_STRING::zq_STRING(const wchar_t* s) { Set(s); }
zq_STRING::zq_STRING(const char* s) { Set(s); }
zq_STRING::zq_STRING(const zq_STRING& other) { *this = other; }
zq_STRING::~zq_STRING() { Done(); }

zq_STRING& zq_STRING::operator=(const zq_STRING& other) {
  // Done would free the very text to be copied if both sides were the same object.
  if (&other != this) {
    Done();
    Set(other);
  }
  return *this;
}

zq_STRING& zq_STRING::operator=(const wchar_t* s) {
  Set(s);
  return *this;
}

zq_STRING& zq_STRING::operator=(const char* s) {
  Set(s);
  return *this;
}

zq_STRING& zq_STRING::operator+=(const zq_STRING& other) {
  Add(other);
  return *this;
}

zq_STRING& zq_STRING::operator+=(const wchar_t* s) {
  Add(s);
  return *this;
}

// Needs a block: m_text must not be null here.
void zq_STRING::SetLength(unsigned n) { *LengthWord(m_text) = n; }

unsigned zq_STRING::Length() const { return m_text ? *LengthWord(m_text) : 0; }

// The pointer belongs to the string and may go stale with its next change.
const wchar_t* zq_STRING::GetCStr() const { return m_text ? m_text : L""; }

// Makes room for n characters and sets the length to n; characters past the old text are left for
// the caller to fill. Existing text is kept up to the shorter of the two lengths.
bool zq_STRING::ReAlloc(int n) {
  if (n < 0) return false;
  if (n == 0) {
    Done();
    return true;
  }
  // Counts 4 bytes for the length word, 4 per character and 4 for the terminator: 20 bytes for n =
  // 3.
  size_t bytes = 4 * static_cast<size_t>(n) + 8;
  void* block = realloc(BlockOf(m_text), bytes);
  if (!block) return false;  // the old block (if any) stays as it was
  m_text = reinterpret_cast<wchar_t*>(static_cast<uint32_t*>(block) + 1);
  SetLength(static_cast<unsigned>(n));
  m_text[n] = 0;  // keeps the text terminated whatever the caller writes before it
  return true;
}

void zq_STRING::Done() {
  free(BlockOf(m_text));
  // Null makes a second Done harmless, including the one from the destructor.
  m_text = nullptr;
}

bool zq_STRING::Set(const zq_STRING& other) {
  if (other.IsEmpty()) {
    Done();
    return true;
  }
  return Set(other.m_text);
}

bool zq_STRING::Set(const wchar_t* s) {
  if (!s || !*s) {
    Done();
    return true;
  }
  if (Overlaps(s, m_text, Length())) {
    // The copy lies outside the block, so the second call goes straight on to the allocation.
    std::wstring copy(s);
    return Set(copy.c_str());
  }
  size_t n = wcslen(s);
  // Keeps 4 * n + 8, the block size ReAlloc computes, within an int.
  if (n > INT_MAX / 4 - 2) return false;
  if (!ReAlloc(static_cast<int>(n))) return false;
  memcpy(m_text, s, (n + 1) * sizeof(wchar_t));
  return true;
}

bool zq_STRING::Set(const char* s) {
  if (!s || !*s) {
    Done();
    return true;
  }
  // The limit is the full byte length, so nothing is cut here, unlike in Add for narrow text.
  std::wstring w = WideFromMb(s, strlen(s));
  return Set(w.c_str());
}

bool zq_STRING::Add(const zq_STRING& other) {
  if (other.IsEmpty()) return true;
  return Add(other.m_text);
}

bool zq_STRING::Add(const wchar_t* s) {
  if (!s || !*s) return true;
  if (IsEmpty()) return Set(s);
  unsigned own = Length();
  if (Overlaps(s, m_text, own)) {
    std::wstring copy(s);
    return Add(copy.c_str());
  }
  size_t n = wcslen(s);
  // The same limit as in Set, arranged so that the sum is not formed before it is known to fit.
  if (n > static_cast<size_t>(INT_MAX / 4 - 2) - own) return false;
  if (!ReAlloc(static_cast<int>(own + n))) return false;
  // Starts on the old terminator and brings the new one along. For "ab" plus "cde", 4 characters
  // including the terminator go to index 2.
  memcpy(m_text + own, s, (n + 1) * sizeof(wchar_t));
  return true;
}

bool zq_STRING::Add(const char* s) {
  if (!s || !*s) return true;
  // An empty string takes the whole narrow text through Set; the window below applies to appending
  // alone.
  if (IsEmpty()) return Set(s);
  // Appended narrow text is converted through a 1024-character window.
  std::wstring w = WideFromMb(s, 1024);
  return Add(w.c_str());
}

bool zq_STRING::Add(wchar_t c) {
  if (c == 0) return false;
  const wchar_t s[2] = {c, 0};
  return Add(s);
}

// For a text that is not empty the answer is that of WtoAex: n, the buffer size, and not the
// number of bytes written.
int zq_STRING::Get(char* out, int n) const {
  if (IsEmpty()) {
    if (out && n > 0) *out = 0;
    return 0;
  }
  return WtoAex(m_text, out, n);
}

// Unlike the narrow form, this answers the characters copied, at most n - 1.
int zq_STRING::Get(wchar_t* out, int n) const {
  if (IsEmpty()) {
    if (out && n > 0) *out = 0;
    return 0;
  }
  if (!strcpynW(out, m_text, n)) return 0;
  return static_cast<int>(wcslen(out));
}

// The copy is allocated with new[], so the caller frees it with delete[]. An empty string gives
// null.
wchar_t* zq_STRING::NewStr() const { return IsEmpty() ? nullptr : ::NewStr(m_text); }

// An empty string sorts before any text, and two empty ones are equal.
int zq_STRING::Compare(const zq_STRING& other) const {
  if (IsEmpty()) return other.IsEmpty() ? 0 : -1;
  if (other.IsEmpty()) return 1;
  return zqwcscmp(m_text, other.m_text);
}

int zq_STRING::Compare(const wchar_t* s) const {
  if (IsEmpty()) return -1;
  if (!s) return 1;
  return zqwcscmp(m_text, s);
}

int zq_STRING::CompareNoCase(const zq_STRING& other) const {
  if (IsEmpty()) return other.IsEmpty() ? 0 : -1;
  if (other.IsEmpty()) return 1;
  return my_wcscasecmp(m_text, other.m_text);
}

// The error flag reports an empty string and nothing else. wcstol takes the leading number, so
// "12ab" gives 12 and "ab" gives 0, both without error.
long zq_STRING::ToInt(bool* error) const {
  if (error) *error = false;
  if (IsEmpty()) {
    if (error) *error = true;
    return 0;
  }
  return wcstol(m_text, nullptr, 10);
}

double zq_STRING::ToFloat(bool* error) const {
  if (error) *error = false;
  if (IsEmpty()) {
    if (error) *error = true;
    return 0.0;
  }
  // The decimal point is that of the current locale.
  return wcstod(m_text, nullptr);
}

// Digits alone count: "-5" is not numeric here although ToInt reads it.
bool zq_STRING::IsNumeric() const {
  if (IsEmpty()) return false;
  for (const wchar_t* p = m_text; *p; ++p)
    if (*p < L'0' || *p > L'9') return false;
  return true;
}

// Writes a 16-bit count and the characters. A positive count means one byte per character, a
// negative one 16 bits each: "abc" is stored as 3 and three bytes.
bool zq_STRING::Save(zq_STREAM* stream, unsigned short chunkId) const {
  if (!stream) return false;
  if (IsEmpty()) {
    // Without a chunk the 0 must be there for Load to read; with a chunk id nothing at all is
    // written, not even the chunk.
    if (chunkId == 0) stream->WriteWord(0);
    return false;
  }
  // The count word holds at most kMaxStoredLength; a longer text is stored cut to that
  // length so that the stream stays readable, and the answer tells that it was cut.
  unsigned n = Length();
  bool whole = n <= kMaxStoredLength;
  if (!whole) n = kMaxStoredLength;
  if (chunkId != 0) stream->NewChunk(chunkId);
  bool wide = false;
  // One character above 255 makes the whole text wide.
  for (unsigned i = 0; i < n; ++i)
    if (static_cast<uint32_t>(m_text[i]) > 255) wide = true;
  if (wide) {
    // A count of 3 is stored as 0xFFFD, which Load takes as a signed value and reads back as -3.
    stream->WriteWord(static_cast<unsigned short>(-static_cast<int>(n)));
    for (unsigned i = 0; i < n; ++i) stream->WriteWord(static_cast<unsigned short>(m_text[i]));
  } else {
    stream->WriteWord(static_cast<unsigned short>(n));
    for (unsigned i = 0; i < n; ++i) {
      unsigned char byte = static_cast<unsigned char>(m_text[i]);
      stream->Write(&byte, 1);
    }
  }
  if (chunkId != 0) stream->CloseChunk();
  return whole;
}

bool zq_STRING::Load(zq_STREAM* stream) {
  if (!stream) return false;
  // The cast to short restores the sign that Save put into the count.
  int w = static_cast<short>(stream->ReadWord());
  if (w == 0) {
    Done();
    return true;
  }
  int n = w < 0 ? -w : w;
  if (!ReAlloc(n)) return true;
  int got = n;
  if (w > 0) {
    // The narrow bytes are read into the string's own block, which has 4 bytes per character and
    // so has room for them.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(m_text);
    got = stream->Read(bytes, n);
    // Holds the answer of Read between 0 and n, since it bounds the loops below.
    if (got < 0) got = 0;
    if (got > n) got = n;
    // Widen in place from the last byte to the first: byte i never lies beyond character i.
    for (int i = got - 1; i >= 0; --i) m_text[i] = bytes[i];
  } else {
    // ReadWord answers 0 once the data has run out, and that 0 ends the text in the scan below.
    for (int i = 0; i < n; ++i) m_text[i] = stream->ReadWord();
  }
  // A short read or a 0 character ends the text there, so the length stays true.
  int len = 0;
  while (len < got && m_text[len] != 0) ++len;
  if (len < n) {
    if (len == 0) {
      Done();
    } else {
      m_text[len] = 0;
      // Brings the length word down to the text that came: with a count of 3 and bytes 'a', 'b', 0
      // the string has length 2.
      ReAlloc(len);
    }
  }
  return true;
}

bool operator==(const zq_STRING& a, const wchar_t* b) { return a.Compare(b) == 0; }
bool operator==(const zq_STRING& a, const zq_STRING& b) { return a.Compare(b) == 0; }

// ---------------------------------------------------------------------------------------
// Conversions

void AtoW(const char* s, wchar_t* out) {
  if (!s || !out) return;
  // The buffer must hold 1024 wide characters, terminator included; a longer text is cut.
  MbToWide(s, out, 1024);
}

void WtoA(const wchar_t* s, char* out) {
  if (!s || !out) return;
  // The buffer must hold 1024 bytes. The cut falls between characters, not inside one.
  WideToMb(s, out, 1024);
}

// The answer 1 means that both pointers were given; with n of 0 or less nothing is written.
int AtoWex(const char* s, wchar_t* out, int n) {
  if (!s || !out) return 0;
  if (n > 0) MbToWide(s, out, static_cast<size_t>(n));
  return 1;
}

// Answers the buffer size n on success, not the length of the text.
int WtoAex(const wchar_t* s, char* out, int n) {
  if (!s || !out || n <= 0) return 0;
  WideToMb(s, out, static_cast<size_t>(n));
  return n;
}

int QueryAtoWBufSize(const char* s) { return s ? 4 * static_cast<int>(strlen(s)) : 0; }

int QueryWtoABufSize(const wchar_t* s) { return s ? static_cast<int>(wcslen(s)) : 0; }

char* NewStrA(const wchar_t* s) {
  if (!s || !*s) return nullptr;
  // Sized by what the text needs in the multibyte encoding, so it is never cut.
  size_t need = WideToMb(s, nullptr, 0) + 1;
  char* out = new char[need];
  WideToMb(s, out, need);
  return out;
}

wchar_t* NewStrW(const char* s) {
  if (!s || !*s) return nullptr;
  // Used as a count of wide characters: "ab" gets 8 places and needs at most 3, so the text fits
  // with its terminator.
  int n = QueryAtoWBufSize(s);
  wchar_t* out = new wchar_t[static_cast<size_t>(n)];
  AtoWex(s, out, n);
  return out;
}

// Null and an empty text both give null, so callers must be ready for null even when s was given.
// The copy is freed with delete[].
wchar_t* NewStr(const wchar_t* s) {
  if (!s || !*s) return nullptr;
  size_t n = wcslen(s) + 1;
  wchar_t* out = new wchar_t[n];
  memcpy(out, s, n * sizeof(wchar_t));
  return out;
}

char* NewStr(const char* s) {
  if (!s || !*s) return nullptr;
  size_t n = strlen(s) + 1;
  char* out = new char[n];
  memcpy(out, s, n);
  return out;
}

// The caller must provide room for all of s and its terminator. A null s makes d an empty text,
// whereas strcpynW leaves d untouched then.
wchar_t* strcpyW(wchar_t* d, const wchar_t* s) {
  if (!d) return nullptr;
  if (!s) {
    *d = 0;
    return d;
  }
  wcscpy(d, s);
  return d;
}

// Copies at most n - 1 characters and then terminates: n = 4 turns "abcdef" into "abc".
wchar_t* strcpynW(wchar_t* d, const wchar_t* s, int n) {
  if (!d || !s || n <= 0) return nullptr;
  int i = 0;
  for (; i < n - 1 && s[i]; ++i) d[i] = s[i];
  d[i] = 0;
  return d;
}

char* strcpynA(char* d, const char* s, int n) {
  if (!d || !s || n <= 0) return nullptr;
  int i = 0;
  for (; i < n - 1 && s[i]; ++i) d[i] = s[i];
  d[i] = 0;
  return d;
}

// d must already be terminated and have room for both texts.
wchar_t* strcatW(wchar_t* d, const wchar_t* s) {
  if (!s || !d) return nullptr;
  wcscat(d, s);
  return d;
}

int zqsprintf(wchar_t* buf, unsigned n, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = zqVFormatW(format, args);
  va_end(args);
  if (!buf || n == 0) return -1;
  // A text of exactly n characters does not fit either, because of the terminator. With n = 4,
  // "hello" leaves "hel" in the buffer and answers -1.
  size_t copy = text.size() < n ? text.size() : n - 1;
  wmemcpy(buf, text.data(), copy);
  buf[copy] = 0;
  return text.size() < n ? static_cast<int>(text.size()) : -1;
}

// Answers exactly -1, 0 or 1 and takes null as an empty text. Characters are compared by their
// numbers, without regard to the locale's sorting.
int zqwcscmp(const wchar_t* a, const wchar_t* b) {
  if (!a) a = L"";
  if (!b) b = L"";
  for (;; ++a, ++b) {
    int32_t x = static_cast<int32_t>(*a), y = static_cast<int32_t>(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

int my_wcscasecmp(const wchar_t* a, const wchar_t* b) {
  // UINT_MAX stands for no limit, so the lengths decide when one text begins the other.
  return my_wcsncasecmp(a, b, UINT_MAX);
}

int my_wcsncasecmp(const wchar_t* a, const wchar_t* b, unsigned n) {
  if (!a) a = L"";
  if (!b) b = L"";
  size_t la = wcslen(a), lb = wcslen(b);
  size_t m = la < lb ? la : lb;
  if (n < m) m = n;
  for (size_t i = 0; i < m; ++i) {
    int32_t x = static_cast<int32_t>(towlower(static_cast<wint_t>(a[i])));
    int32_t y = static_cast<int32_t>(towlower(static_cast<wint_t>(b[i])));
    if (x != y) return x < y ? -1 : 1;
  }
  // If the limit n was reached, the compared parts were equal and that is enough: "abc" and "ABD"
  // with n = 2 give 0. Otherwise the shorter text comes first, so "ab" against "abc" with n = 5
  // gives -1.
  if (m == n || la == lb) return 0;
  return la < lb ? -1 : 1;
}

// Converts through WideToMb, so the encoding is that of the current locale. With a null out it
// answers the bytes needed without the terminator; with a buffer it answers the buffer size less
// one, whatever the length of the text. A negative n means a buffer of -n bytes.
int WidetoUTF8String(const wchar_t* s, char* out, int n) {
  if (!out) return s ? static_cast<int>(WideToMb(s, nullptr, 0)) : 0;
  if (!s) {
    if (n != 0) *out = 0;
    return 0;
  }
  if (n > 0) {
    out[n - 1] = 0;
    WideToMb(s, out, static_cast<size_t>(n));
    return n - 1;
  }
  if (n < 0) {
    WideToMb(s, out, static_cast<size_t>(-static_cast<long>(n)));
    return -n - 1;
  }
  return 0;  // no room at all: nothing written
}

// Keeps counting after the buffer is full and answers the bytes the whole text needs, terminator
// included; an answer above a positive n means the text was cut. Here a negative n means no limit.
int Wide16toUTF8String(const wchar_t* s, char* out, int n) {
  if (!s) return 0;
  size_t pos = 0;  // bytes the text needs so far
  bool fits = true;
  char buf[6];
  for (; *s; ++s) {
    int k = UTF8EncodeChar(static_cast<int32_t>(*s), buf);
    if (out && fits) {
      // Text bytes stop before the n-th byte, which is kept for the terminator.
      if (n < 0 || pos + static_cast<size_t>(k) < static_cast<size_t>(n)) {
        memcpy(out + pos, buf, static_cast<size_t>(k));
      } else {
        // Stays false from here on, so a later, shorter character is not put behind the gap. With
        // n = 4 and characters of 1, 2 and 3 bytes, the first two are stored, the terminator goes
        // to index 3 and the answer is 7.
        fits = false;
        if (n > 0) out[pos] = 0;  // the part that fitted stays terminated
      }
    }
    pos += static_cast<size_t>(k);
  }
  if (out && fits && (n < 0 || pos < static_cast<size_t>(n))) out[pos] = 0;
  return static_cast<int>(pos + 1);
}

// The limit n counts characters without the terminator, so out needs n + 1 places. A null s gives
// an empty text.
int UTF8toWide16String(const char* s, wchar_t* out, int n) {
  if (!out) return 0;
  int count = 0;
  if (s) {
    // n < 0 is taken as unsigned: no limit.
    unsigned limit = static_cast<unsigned>(n);
    while (*s && static_cast<unsigned>(count) < limit) {
      uint32_t c = 0;
      s += UTF8DecodeChar(s, &c);
      out[count++] = static_cast<wchar_t>(c);
    }
  }
  out[count] = 0;
  return count;
}

// Answers the bytes used, at least 1, so a caller's loop moves on. The first byte gives the length
// and the top bits, and each further byte adds six: E2 82 AC starts with 2, becomes 0x82 and then
// 0x20AC.
int UTF8DecodeChar(const char* p, uint32_t* out) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  unsigned b = u[0];
  int len;
  uint32_t value;
  if (b < 0x80) {
    *out = b;
    return 1;
  } else if (b < 0xE0) {
    len = 2;
    value = b & 0x1F;
  } else if (b < 0xF0) {
    len = 3;
    value = b & 0x0F;
  } else if (b < 0xF8) {
    len = 4;
    value = b & 0x07;
  } else if (b < 0xFC) {
    len = 5;
    value = b & 0x03;
  } else if (b < 0xFE) {
    len = 6;
    value = b & 0x01;
  } else {
    *out = 0xFFFFFFFFu;
    return 1;
  }
  for (int i = 1; i < len; ++i) {
    if (u[i] == 0) {
      // Cut short by the end of the text: the bytes before the terminator make one
      // replacement character, and the terminator is left for the caller to see.
      *out = 0xFFFD;
      return i;
    }
    value = (value << 6) | (u[i] & 0x3F);
  }
  *out = value;
  return len;
}

// Writes up to 6 bytes and no terminator; the answer is their number.
int UTF8EncodeChar(int32_t c, char* out) {
  uint32_t u = static_cast<uint32_t>(c);
  int len;
  if (c < 128) {
    out[0] = static_cast<char>(c);
    return 1;
  } else if (c <= 0x7FF) {
    len = 2;
    out[0] = static_cast<char>(0xC0 | (u >> 6));
  } else if (c <= 0xFFFF) {
    len = 3;
    out[0] = static_cast<char>(0xE0 | (u >> 12));
  } else if (c < 0x200000) {
    len = 4;
    out[0] = static_cast<char>(0xF0 | (u >> 18));
  } else if (c < 0x4000000) {
    len = 5;
    out[0] = static_cast<char>(0xF8 | (u >> 24));
  } else {
    len = 6;
    out[0] = static_cast<char>(0xFC | ((u >> 30) & 1));
  }
  // Takes six bits at a time from the top down. 0x20AC has length 3: the first byte is E2, then
  // shifts of 6 and 0 give 82 and AC.
  for (int i = 1; i < len; ++i)
    out[i] = static_cast<char>(0x80 | ((u >> (6 * (len - 1 - i))) & 0x3F));
  return len;
}

// ---------------------------------------------------------------------------------------
// Patterns

int CmpNameExW(const wchar_t* pattern, const wchar_t* name) {
  // Walks pattern and name side by side and answers 1 when both end together. A star hands the
  // rest of the pattern to a call of its own.
  if (!pattern || !name) return 0;
  const wchar_t* p = pattern;
  const wchar_t* n = name;
  for (;;) {
    wchar_t pc = UpperNarrow(*p++);
    // The name moves on after a match and not here, so that its end can still be examined.
    wchar_t c = UpperNarrow(*n);
    if (pc == L'?') {
      if (c == 0) return 0;
      ++n;
      continue;
    }
    // Without a closing bracket further on, '[' is an ordinary character.
    if (pc == L'[' && wcschr(p, L']')) {
      bool matched = false;
      for (;;) {
        wchar_t x = *p;
        if (x == 0) return 0;
        if (x == L']') {
          ++p;
          break;
        }
        // Once a member has matched, the rest of the set is passed over up to its bracket.
        if (matched) {
          ++p;
          continue;
        }
        // A dash makes a range when a character other than the bracket follows it; in "[a-]" both
        // 'a' and '-' stand for themselves. Both ends are folded, so [a-f] accepts 'D'.
        if (p[1] == L'-' && p[2] != L']' && p[2] != 0) {
          if (UpperNarrow(x) <= c && c <= UpperNarrow(p[2])) matched = true;
          p += 3;
        } else {
          if (UpperNarrow(x) == c) matched = true;
          ++p;
        }
      }
      if (!matched) return 0;
      ++n;
      continue;
    }
    if (pc == 0) return c == 0 ? 1 : 0;
    if (pc == L'*') {
      const wchar_t* r = p;
      if (*r == 0) return 1;
      // This makes "*.*" match names that have no dot as well.
      if (wcscmp(r, L".*") == 0) return 1;
      const wchar_t* dot = wcschr(n, L'.');
      // "*." accepts names without a dot or with nothing after it: README matches, a.txt does not.
      if (wcscmp(r, L".") == 0) return (!dot || dot[1] == 0) ? 1 : 0;
      // A plain extension and a single dot left in the name: comparing what follows the dots
      // settles it without the search below.
      if (*r == L'.' && !wcspbrk(r, L"*?[") && dot && !wcschr(dot + 1, L'.'))
        return my_wcscasecmp(dot + 1, r + 1) == 0 ? 1 : 0;
      // The rest begins with a dot, so no place before the first dot of the name can match.
      if (*r == L'.' && dot) n = dot;
      if (*n == 0) return 0;
      // Tries the rest at each remaining place. For "*b?" and "abbc", the tries at 'a' and the
      // first 'b' fail and the one at "bc" matches. Each further star searches again inside these
      // calls.
      for (; *n; ++n)
        if (CmpNameExW(r, n)) return 1;
      return 0;
    }
    if (pc == c) {
      ++n;
      continue;
    }
    if (pc == L'.' && c == 0) continue;  // NAME. matches the name NAME
    return 0;
  }
}

// Answers 1 as soon as one item of the list matches: "*.cpp;*.h" accepts a.h through its second
// item. Semicolons and commas separate items even inside brackets.
int CmpPatternAndName(const wchar_t* patterns, const wchar_t* name) {
  if (!patterns || !name) return 0;
  const wchar_t* p = patterns;
  for (;;) {
    const wchar_t* end = wcspbrk(p, L";,");
    // The last item has no separator behind it. If it is empty, as after a trailing semicolon, it
    // matches nothing.
    if (!end) return (*p && CmpNameExW(p, name)) ? 1 : 0;
    // An item of any length is matched whole, never cut to a fixed buffer.
    std::wstring item(p, end);
    if (CmpNameExW(item.c_str(), name)) return 1;
    p = end + 1;
  }
}

// Removes spaces and tabs at the front, in place; those at the end stay.
void AllTrim(char* s) {
  if (!s) return;
  size_t skip = strspn(s, " \t");
  // memmove, because source and target overlap; the 1 added takes the terminator along.
  if (skip) memmove(s, s + skip, strlen(s + skip) + 1);
}
