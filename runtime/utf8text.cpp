/*
 * Converts between wide text and UTF-8, compares the two without regard to ASCII case, and turns
 * integers into decimal text and back. The coding of single characters is handed to UTF8DecodeChar
 * and UTF8EncodeChar, and the loops over whole texts advance by the byte counts these answer.
 * Parsed integers are held to the int range.
 */
#include "runtime/utf8text.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "runtime/string.h"

int UTF8ToWideChar(const unsigned char* p, int& c) {
  uint32_t v = 0;
  int n = UTF8DecodeChar(reinterpret_cast<const char*>(p), &v);
  c = static_cast<int>(v);
  return n;
}

int WideCharToUTF8(int c, char* out) { return UTF8EncodeChar(c, out); }

int UTF8ToWideString(const char* text, wchar_t* out, int n) {
  if (out == nullptr) return 0;
  int count = 0;
  if (text != nullptr) {
    const auto limit = static_cast<unsigned>(n);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0 && static_cast<unsigned>(count) < limit) {
      int c = 0;
      p += UTF8ToWideChar(p, c);
      out[count++] = static_cast<wchar_t>(c);
    }
  }
  out[count] = 0;
  return count;
}

int WideStringToUTF8(const wchar_t* text, char* out) {
  if (out == nullptr) return 0;
  int pos = 0;
  if (text != nullptr)
    for (; *text != 0; ++text) pos += WideCharToUTF8(static_cast<int>(*text), out + pos);
  out[pos] = 0;
  return pos;
}

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

namespace {
int Fold(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
}  // namespace

// 'a' against 'B' folds to 97 - 98 and gives -1; 'a' against 'A' gives 0.
int CompareCharNoCase(int a, int b) {
  // In 64 bits: two codes far apart must not wrap into the wrong sign.
  long long d = static_cast<long long>(Fold(a)) - Fold(b);
  return d < 0 ? (d < INT_MIN ? -1 : static_cast<int>(d)) : (d > INT_MAX ? 1 : static_cast<int>(d));
}

int CompareWideToUTF8NoCase(const wchar_t* a, const char* b) {
  if (a == nullptr) a = L"";
  if (b == nullptr) b = "";
  if (*a == 0) return *b != 0 ? -1 : 0;
  if (*b == 0) return 1;
  const auto* q = reinterpret_cast<const unsigned char*>(b);
  // Both sides have a character left here, since the empty cases are answered above. A text that
  // ends first sorts first, so "ab" against "abc" gives -1.
  for (;;) {
    int c = 0;
    q += UTF8ToWideChar(q, c);
    int d = CompareCharNoCase(static_cast<int>(*a), c);
    if (d != 0) return d;
    ++a;
    if (*a == 0) return *q != 0 ? -1 : 0;
    if (*q == 0) return 1;
  }
}

// The longest int, -2147483648, takes 11 characters and the terminator, hence 12. The longest long
// long takes 20 and the terminator, hence the 21 below.
int zqitoa(int value, char* out, int) { return std::snprintf(out, 12, "%d", value); }

int zqi64toa(long long value, char* out, int) { return std::snprintf(out, 21, "%lld", value); }

namespace {

// The long long conversions saturate at their own range; the int takes the nearest end of its.
int SaturatedInt(long long v) {
  if (v < INT_MIN) return INT_MIN;
  if (v > INT_MAX) return INT_MAX;
  return static_cast<int>(v);
}

}  // namespace

int zqwtoi(const wchar_t* text) { return text == nullptr ? 0 : SaturatedInt(std::wcstoll(text, nullptr, 10)); }

int zqatoi(const char* text) { return text == nullptr ? 0 : SaturatedInt(std::strtoll(text, nullptr, 10)); }
