/*
 * Checks how printf-style formats and their arguments turn into wide or narrow text. A table
 * drives the format translator by itself; the other tests run the formatters and compare the whole
 * result, so a wrong rewrite and a misread argument both show as a text mismatch. Tests that
 * decode non-ASCII narrow text set the process-wide C locale first and put it back afterwards.
 */
#include "runtime/format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

struct Utf8Locale {
  std::string old;
  // The name is copied into a string because a later setlocale call may overwrite the storage the
  // query returned.
  Utf8Locale() : old(setlocale(LC_ALL, nullptr)) { setlocale(LC_ALL, "C.UTF-8"); }
  ~Utf8Locale() { setlocale(LC_ALL, old.c_str()); }
};

TEST(FormatTranslate, MapsTextConversionsOnly) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"%s", L"%ls"},          {L"%hs", L"%s"},          {L"%ls", L"%ls"},
      {L"%-8.3s|", L"%-8.3ls|"}, {L"%5.2hs", L"%5.2s"},    {L"%*.*s", L"%*.*ls"},
      {L"%%s %%hs", L"%%s %%hs"}, {L"%lld %hd %c", L"%lld %hd %c"}, {L"%2$s %1$hs", L"%2$ls %1$s"},
      {L"a %", L"a %"},          {L"%h", L"%h"},           {L"no conversions", L"no conversions"},
  };
  // Flags, width, precision and position must survive the rewrite. "%%" is consumed as a pair, so
  // the "hs" in "%%hs" stays literal.
  for (const auto& c : cases) EXPECT_EQ(zqTranslateFormatW(c.in), c.out) << c.in;
}

TEST(FormatW, SystemConventionForTextArguments) {
  Utf8Locale loc;
  EXPECT_EQ(zqFormatW(L"[%s|%hs]", L"wide", "narrow"), L"[wide|narrow]");
  EXPECT_EQ(zqFormatW(L"%hs", "caf\xC3\xA9"), L"caf\u00e9");  // narrow text is multibyte
  EXPECT_EQ(zqFormatW(L"%s", L"\u20ac"), L"\u20ac");
  EXPECT_EQ(zqFormatW(L"%-6s|%.2hs|%*d", L"ab", "xyz", 4, 7), L"ab    |xy|   7");
  EXPECT_EQ(zqFormatW(L"%d%% %x %.3f %lld", 5, 255u, 1.5, 1LL << 40), L"5% ff 1.500 1099511627776");
}

TEST(FormatW, EveryArgumentKindInOrder) {
  int count = -1;
  // %hhd keeps the low byte of its argument: 300 - 256 = 44.
  EXPECT_EQ(zqFormatW(L"%hhd|%hu|%ld|%llu|%zu|%jd|%td", 300, 65535, -7L, 1ULL << 63, size_t{9},
                      intmax_t{-2}, ptrdiff_t{5}),
            L"44|65535|-7|9223372036854775808|9|-2|5");
  // 2.25 is exact in binary, so the tie rounds to the even digit and gives 2.2.
  EXPECT_EQ(zqFormatW(L"%.1Lf|%e|%c|%lc|%5.1f", 2.25L, 1.0, 'A', wint_t{0x20AC}, 3.14159),
            L"2.2|1.000000e+00|A|\u20ac|  3.1");
  // Each star takes an int ahead of its text: width 4 and precision 2 cut "xyz" to "xy" and pad it
  // on the right.
  EXPECT_EQ(zqFormatW(L"%*hs|%-*.*s|", 5, "ab", 4, 2, L"xyz"), L"   ab|xy  |");
  EXPECT_EQ(zqFormatW(L"abc%n!", &count), L"abc!");
  EXPECT_EQ(count, 3);
  EXPECT_EQ(zqFormatW(L"%y %d", 3), L"%y 3");  // not a conversion: no argument taken
  EXPECT_EQ(zqFormatW(L"%2$s-%1$hs", "n", L"w"), L"w-n");
  EXPECT_EQ(zqFormatW(L"%hs|%s", static_cast<const char*>(nullptr), static_cast<const wchar_t*>(nullptr)),
            L"(null)|(null)");
}

TEST(FormatW, NarrowTextTheLocaleCannotReadKeepsTheRest) {
  // In the C locale a byte above 127 starts no character; it stands for itself.
  std::string old = setlocale(LC_ALL, nullptr);
  setlocale(LC_ALL, "C");
  std::wstring out = zqFormatW(L"[%hs] end %d", "caf\xE9", 7);
  setlocale(LC_ALL, old.c_str());
  EXPECT_EQ(out, L"[caf\u00e9] end 7");
}

TEST(FormatW, LongOutputIsNeverCut) {
  std::wstring big(10000, L'q');
  // 10000 letters and the two brackets make the 10002 checked below.
  std::wstring out = zqFormatW(L"<%s>", big.c_str());
  ASSERT_EQ(out.size(), 10002u);
  EXPECT_EQ(out.front(), L'<');
  EXPECT_EQ(out.back(), L'>');
  EXPECT_EQ(zqFormatW(nullptr), L"");
}

TEST(FormatA, PlainNarrowFormats) {
  std::string big(5000, 'z');
  EXPECT_EQ(zqFormatA("%s-%d", "ab", 3), "ab-3");
  EXPECT_EQ(zqFormatA("%s", big.c_str()).size(), 5000u);
}

}  // namespace
