#include "runtime/utf8text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes BytesOf(const char* s, int n) { return Bytes(s, s + n); }

}  // namespace

TEST(Utf8Text, EncodesAndDecodesWideText) {
  const wchar_t text[] = {0x41, 0xE9, 0x20AC, 0};
  char out[32];
  EXPECT_EQ(WideStringToUTF8(text, out), 6);
  EXPECT_EQ(BytesOf(out, 7), (Bytes{0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0}));

  wchar_t wide[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(UTF8ToWideString(out, wide, -1), 3);
  EXPECT_EQ(std::wstring(wide), std::wstring(text));

  // n limits the characters; a terminator is written whatever n is.
  const char e[] = "\xC3\xA9";
  wchar_t one[2] = {7, 7};
  EXPECT_EQ(UTF8ToWideString(e, one, 1), 1);
  EXPECT_EQ(one[0], 0xE9);
  EXPECT_EQ(one[1], 0);
  one[0] = 7;
  EXPECT_EQ(UTF8ToWideString(e, one, 0), 0);
  EXPECT_EQ(one[0], 0);
}

TEST(Utf8Text, OneCharacterAtATime) {
  struct Case {
    Bytes in;
    int code;
    int length;
  };
  const Case cases[] = {
      {{0x7F, 0}, 0x7F, 1},
      {{0xE2, 0x82, 0xAC, 0}, 0x20AC, 3},
      {{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0}, 0x7FFFFFFF, 6},
      {{0xFE, 0x80, 0}, -1, 1},
      {{0xFF, 0}, -1, 1},
      // Cut short by the terminator: the terminator is not passed over.
      {{0xE2, 0x82, 0}, 0xFFFD, 2},
  };
  for (const Case& c : cases) {
    int code = 0;
    EXPECT_EQ(UTF8ToWideChar(c.in.data(), code), c.length) << std::hex << c.code;
    EXPECT_EQ(code, c.code);
  }
  char out[8];
  EXPECT_EQ(WideCharToUTF8(0x7FFFFFFF, out), 6);
  EXPECT_EQ(BytesOf(out, 6), (Bytes{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}));
}

TEST(Utf8Text, CaseFoldingCompares) {
  struct Case {
    const wchar_t* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {L"Name", "NAME", 0}, {L"abc", "abd", -1}, {L"ab", "abc", -1}, {L"abc", "ab", 1},
      {L"", "", 0},         {L"", "a", -1},      {L"a", "", 1},      {L"\u00e9", "\xC3\xA9", 0},
      // Only ASCII letters fold.
      {L"\u00c9", "\xC3\xA9", -1}, {L"[", "a", -1}, {nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    int r = CompareWideToUTF8NoCase(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.b ? c.b : "null");
  }
  EXPECT_EQ(CompareWideToUTF8NoCase(L"ab", "abc"), -1);
  EXPECT_EQ(CompareCharNoCase('A', 'a'), 0);
  EXPECT_EQ(CompareCharNoCase('Z', '['), 'z' - '[');
  EXPECT_TRUE(IsDigit('0') && IsDigit('9') && !IsDigit('a') && !IsDigit('/'));
}

TEST(Utf8Text, NumbersAndText) {
  char out[24];
  EXPECT_EQ(zqitoa(255, out, 16), 3);
  EXPECT_STREQ(out, "255");
  EXPECT_EQ(zqitoa(-2147483647 - 1, out, 10), 11);
  EXPECT_STREQ(out, "-2147483648");
  EXPECT_EQ(zqi64toa(-9000000000LL, out, 10), 11);
  EXPECT_STREQ(out, "-9000000000");

  // Out of the int's range a number gives the nearest end of it, never a wrapped value.
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {{"12x", 12},
                        {"x12", 0},
                        {"  -7", -7},
                        {"+3", 3},
                        {"", 0},
                        {nullptr, 0},
                        {"2147483647", INT_MAX},
                        {"3000000000", INT_MAX},
                        {"-2147483648", INT_MIN},
                        {"-3000000000", INT_MIN},
                        {"123456789012345678901234567890", INT_MAX},
                        {"-123456789012345678901234567890", INT_MIN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(zqatoi(c.text), c.value);
    std::wstring wide = c.text ? std::wstring(c.text, c.text + std::strlen(c.text)) : L"";
    EXPECT_EQ(zqwtoi(c.text ? wide.c_str() : nullptr), c.value);
  }
}
