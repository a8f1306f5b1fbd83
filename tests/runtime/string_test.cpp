/*
 * Checks zq_STRING and the free text functions around it: comparing, copying into limited buffers,
 * name patterns, UTF-8 conversion and the stored form in a stream. Narrow text is converted in the
 * current locale, so the tests that use non-ASCII narrow text first install Utf8Locale for their
 * scope. Many buffers are filled with 'Z' beforehand to show which bytes a call wrote. The limits
 * and answers differ between the functions, in particular on whether the terminator counts, and
 * the tests pin this down for each one.
 */
#include "runtime/string.h"

#include <gtest/gtest.h>

#include "runtime/memstream.h"

#include <clocale>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A little-endian memory stream of its own block, released at the end of the scope.
struct Stream {
  ZQ_MEMSTREAM* s = new ZQ_MEMSTREAM(true);
  Stream() { s->SetBinaryMode(ZQ_BINARY_LITTLE_ENDIAN); }
  ~Stream() { s->Release(); }
  std::vector<unsigned char> Bytes() {
    auto* base = static_cast<unsigned char*>(s->GetMemoryBase());
    return std::vector<unsigned char>(base, base + s->GetSize());
  }
  void Rewind() { s->Seek(0, ZQ_SEEK_SET); }
};

struct Utf8Locale {
  std::string old;
  // The old name has to be copied before the switch, because a later setlocale call may overwrite
  // the text that setlocale returned.
  Utf8Locale() : old(setlocale(LC_ALL, nullptr)) { setlocale(LC_ALL, "C.UTF-8"); }
  ~Utf8Locale() { setlocale(LC_ALL, old.c_str()); }
};

// A heap copy of exactly the text and its terminator, so that a read past it is caught.
std::unique_ptr<char[]> Exact(const char* s) {
  size_t n = strlen(s) + 1;
  std::unique_ptr<char[]> p(new char[n]);
  memcpy(p.get(), s, n);
  return p;
}

TEST(String, EmptyStringKeepsNoBlockAndEqualsNoText) {
  // The cast picks the wide constructor; a bare nullptr would fit the narrow one as well.
  zq_STRING a, b(L""), c(static_cast<const wchar_t*>(nullptr)), d("");
  for (const zq_STRING* s : {&a, &b, &c, &d}) {
    EXPECT_EQ(s->Length(), 0u);
    // GetBuffer gives null for an empty string while GetCStr gives a terminated empty text, so
    // code that needs a readable pointer has to use GetCStr.
    EXPECT_EQ(s->GetBuffer(), nullptr);
    EXPECT_STREQ(s->GetCStr(), L"");
    EXPECT_TRUE(s->IsEmpty());
  }
  // Callers rely on this: an empty string is not equal to the empty text.
  EXPECT_EQ(a.Compare(L""), -1);
  EXPECT_EQ(a.Compare(static_cast<const wchar_t*>(nullptr)), -1);
  EXPECT_FALSE(a == L"");
  EXPECT_TRUE(a == b);
  zq_STRING x(L"x");
  // A string with text sorts after null, whereas an empty one answered -1 above.
  EXPECT_EQ(x.Compare(static_cast<const wchar_t*>(nullptr)), 1);
  x.Set(L"");
  EXPECT_TRUE(x.IsEmpty());
}

TEST(String, SetAddAndCopy) {
  Utf8Locale loc;
  zq_STRING s("abc");
  EXPECT_EQ(s.Length(), 3u);
  s.Add("xy");
  EXPECT_EQ(s.Length(), 5u);
  EXPECT_TRUE(s == L"abcxy");
  s += L"\u20ac";
  s.Add(L'!');
  EXPECT_TRUE(s == L"abcxy\u20ac!");
  // Adding a terminator is refused, so the length stays at 7 and agrees with the text.
  EXPECT_FALSE(s.Add(L'\0'));
  EXPECT_EQ(s.Length(), 7u);

  zq_STRING copy(s);
  zq_STRING& same = copy;
  copy = same;  // self-assignment leaves it as it is
  EXPECT_TRUE(copy == s);
  copy = zq_STRING();
  EXPECT_TRUE(copy.IsEmpty());

  // Appending a string to itself, and setting from inside its own block.
  zq_STRING t(L"ab");
  // The source lies in the block that has to grow, so its text must survive the change of block.
  // The same holds for the pointers into the string's own buffer in the next calls.
  t += t;
  EXPECT_TRUE(t == L"abab");
  t.Add(t.GetBuffer() + 1);
  EXPECT_TRUE(t == L"abab" L"bab");
  // The text is "ababbab" at this point, so offset 4 is where the last "bab" starts.
  t.Set(t.GetBuffer() + 4);
  EXPECT_TRUE(t == L"bab");
  EXPECT_EQ(t.Length(), 3u);

  // Multibyte text in the current locale; a byte that starts no sequence keeps its value.
  zq_STRING m("caf\xC3\xA9");
  EXPECT_TRUE(m == L"caf\u00e9");
  // The literal is split because a hex escape takes every hex digit that follows, and "b" is one.
  zq_STRING bad("a\xFF" "b");
  EXPECT_TRUE(bad == L"a\u00ff" L"b");
}

TEST(String, CompareOrders) {
  zq_STRING abc(L"abc"), abd(L"abd"), ABC(L"ABC"), empty;
  EXPECT_LT(abc.Compare(abd), 0);
  EXPECT_GT(abd.Compare(abc), 0);
  EXPECT_EQ(abc.Compare(L"abc"), 0);
  EXPECT_EQ(empty.Compare(abc), -1);
  EXPECT_EQ(abc.Compare(empty), 1);
  EXPECT_NE(abc.Compare(ABC), 0);
  EXPECT_EQ(abc.CompareNoCase(ABC), 0);
  // Character codes compare as signed values.
  EXPECT_EQ(zqwcscmp(L"a", L"ab"), -1);
  EXPECT_EQ(zqwcscmp(L"\u00e9", L"e"), 1);
}

TEST(String, NumbersFromText) {
  bool error = false;
  // Digits are read up to the first other character, and what follows is not an error. An empty
  // string gives 0 and sets the flag.
  EXPECT_EQ(zq_STRING(L"42x").ToInt(&error), 42);
  EXPECT_FALSE(error);
  EXPECT_EQ(zq_STRING().ToInt(&error), 0);
  EXPECT_TRUE(error);
  // The flag was true from the call before, so this also shows that a good conversion clears it.
  EXPECT_DOUBLE_EQ(zq_STRING(L"2.5").ToFloat(&error), 2.5);
  EXPECT_FALSE(error);
  zq_STRING().ToFloat(&error);
  EXPECT_TRUE(error);
  EXPECT_TRUE(zq_STRING(L"0123").IsNumeric());
  // IsNumeric accepts digits alone: a sign is refused, and so is an empty string.
  EXPECT_FALSE(zq_STRING(L"-1").IsNumeric());
  EXPECT_FALSE(zq_STRING().IsNumeric());
}

TEST(String, NarrowCopiesStayWithinTheBuffer) {
  Utf8Locale loc;
  zq_STRING s(L"abcdef");
  char buf[8];
  memset(buf, 'Z', sizeof buf);
  // Both the limit and the answer count the terminator here: three letters and the 0 make 4.
  EXPECT_EQ(s.Get(buf, 4), 4);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(buf[4], 'Z');  // nothing written beyond the 4 bytes

  // A character is never split: the two bytes of é do not fit behind "a" in 3 bytes.
  memset(buf, 'Z', sizeof buf);
  // The "a" and the terminator fill the two bytes, so the two-byte é is left out whole and the
  // answer is 2.
  EXPECT_EQ(WtoAex(L"a\u00e9", buf, 2), 2);
  EXPECT_STREQ(buf, "a");
  EXPECT_EQ(WtoAex(L"abc", buf, 0), 0);
  EXPECT_EQ(WtoAex(nullptr, buf, 4), 0);

  zq_STRING empty;
  buf[0] = 'Z';
  // The answer is 0, yet the buffer is terminated, so it can be read as an empty text.
  EXPECT_EQ(empty.Get(buf, 4), 0);
  EXPECT_EQ(buf[0], 0);

  // The copy is sized by the multibyte length, not one byte per character.
  std::unique_ptr<char[]> a(NewStrA(L"\u00e9\u20ac"));
  EXPECT_STREQ(a.get(), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(NewStrA(L""), nullptr);

  char big[2048];
  std::wstring longText(3000, L'w');
  // WtoA is given no buffer size and stops after 1023 bytes and the terminator, so a buffer of
  // 1024 bytes holds this result.
  WtoA(longText.c_str(), big);
  EXPECT_EQ(strlen(big), 1023u);
}

TEST(String, WideCopies) {
  wchar_t buf[8];
  buf[0] = L'Z';
  // The limit counts the terminator: 1 leaves room for nothing else, and 3 below gives "ab". A
  // limit of 0 writes nothing and answers null.
  EXPECT_EQ(strcpynW(buf, L"abc", 1), buf);
  EXPECT_EQ(buf[0], 0);
  buf[0] = L'Z';
  EXPECT_EQ(strcpynW(buf, L"abc", 0), nullptr);
  EXPECT_EQ(buf[0], L'Z');
  strcpynW(buf, L"abcdef", 3);
  EXPECT_STREQ(buf, L"ab");
  // Here the answer leaves the terminator out, unlike the narrow Get, which answers 4 for the same
  // limit.
  EXPECT_EQ(zq_STRING(L"hello").Get(buf, 4), 3);
  EXPECT_STREQ(buf, L"hel");

  std::unique_ptr<wchar_t[]> w(zq_STRING(L"xyz").NewStr());
  EXPECT_STREQ(w.get(), L"xyz");
  EXPECT_EQ(zq_STRING().NewStr(), nullptr);

  wchar_t out[16];
  EXPECT_EQ(zqsprintf(out, 16, L"%s=%hs", L"k", "v"), 3);
  EXPECT_STREQ(out, L"k=v");
  // Text that does not fit gives -1, but the part that fits is still written and terminated.
  EXPECT_EQ(zqsprintf(out, 4, L"%s", L"toolong"), -1);
  EXPECT_STREQ(out, L"too");
}

TEST(String, CaseInsensitiveCompares) {
  // The limit n may exceed both lengths, since the compare ends at a terminator. With n = 2, "abc"
  // and "abd" are equal because the third letter is not looked at.
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    unsigned n;
    int expected;
  } cases[] = {
      {L"ab", L"AB", 5, 0},  {L"abc", L"abd", 2, 0}, {L"ab", L"abc", 5, -1}, {L"abc", L"ab", 5, 1},
      {L"abc", L"ABD", 9, -1}, {L"b", L"A", 1, 1},    {L"", L"", 3, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(my_wcsncasecmp(c.a, c.b, c.n), c.expected) << c.a << " " << c.b;
  EXPECT_EQ(my_wcscasecmp(L"Name", L"NAME"), 0);
  EXPECT_EQ(my_wcscasecmp(L"ab", L"abc"), -1);
  EXPECT_EQ(my_wcscasecmp(L"abd", L"ABC"), 1);
}

TEST(String, PatternMatching) {
  // Matching ignores case, also inside a set. A pattern ending in "*." takes names without an
  // extension, and "*.*" takes those too. A '-' at either end of a set stands for itself, and a
  // '[' without its ']' is an ordinary character.
  struct Case {
    const wchar_t* pattern;
    const wchar_t* name;
    int expected;
  } cases[] = {
      {L"*.TXT", L"readme.txt", 1}, {L"*.", L"readme", 1},     {L"*.", L"readme.", 1},
      {L"*.", L"readme.txt", 0},    {L"[a-c]x", L"Bx", 1},     {L"[a-c]x", L"dx", 0},
      {L"a?", L"a", 0},             {L"a?", L"ab", 1},         {L"*", L"", 1},
      {L"*.*", L"noext", 1},        {L"NAME.", L"name", 1},    {L"a*c", L"abbbc", 1},
      {L"a*c", L"abbbd", 0},        {L"*.t?t", L"x.txt", 1},   {L"[-x]1", L"-1", 1},
      {L"[ab-]1", L"-1", 1},        {L"[abc", L"[abc", 1},     {L"[a", L"a", 0},
      {L"abc", L"abcd", 0},         {L"*b*", L"abc", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CmpNameExW(c.pattern, c.name), c.expected) << c.pattern << " / " << c.name;

  // Items are separated by ';' or ',' and one match is enough. An empty list matches nothing, and
  // a separator at the end does no harm.
  EXPECT_EQ(CmpPatternAndName(L"*.jpg;*.png", L"x.PNG"), 1);
  EXPECT_EQ(CmpPatternAndName(L"*.jpg,*.png", L"x.gif"), 0);
  EXPECT_EQ(CmpPatternAndName(L"", L"x"), 0);
  EXPECT_EQ(CmpPatternAndName(L"*.png;", L"x.png"), 1);
  // An item longer than any fixed buffer is matched whole.
  std::wstring longItem(400, L'n');
  std::wstring list = longItem + L";*.x";
  EXPECT_EQ(CmpPatternAndName(list.c_str(), longItem.c_str()), 1);
  EXPECT_EQ(CmpPatternAndName(list.c_str(), (longItem + L"n").c_str()), 0);
}

TEST(Utf8, EncodeAndDecodeOneCharacter) {
  // The cases cover each length from one to six bytes. For 0x20AC the three bytes carry 2, 2 and
  // 0x2C, and 2 * 4096 + 2 * 64 + 0x2C gives the code back.
  struct Case {
    int32_t code;
    const char* bytes;
  } cases[] = {
      {0x41, "\x41"},
      {0xE9, "\xC3\xA9"},
      {0x20AC, "\xE2\x82\xAC"},
      {0x10348, "\xF0\x90\x8D\x88"},
      {0x200000, "\xF8\x88\x80\x80\x80"},
      {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
  };
  for (const auto& c : cases) {
    char out[8] = {};
    int n = UTF8EncodeChar(c.code, out);
    EXPECT_EQ(n, static_cast<int>(strlen(c.bytes))) << c.code;
    EXPECT_EQ(std::string(out, n), c.bytes) << c.code;
    uint32_t back = 0;
    EXPECT_EQ(UTF8DecodeChar(c.bytes, &back), n);
    EXPECT_EQ(back, static_cast<uint32_t>(c.code));
  }
  uint32_t v = 0;
  // 0xFE cannot start a sequence: one byte is consumed, so a caller still moves forward, and the
  // value is 0xFFFFFFFF.
  EXPECT_EQ(UTF8DecodeChar("\xFE", &v), 1);
  EXPECT_EQ(v, 0xFFFFFFFFu);
  // A continuation byte as lead reads as a two-byte sequence, its partner unchecked.
  EXPECT_EQ(UTF8DecodeChar("\x81\x41", &v), 2);
  EXPECT_EQ(v, 0x41u);
}

TEST(Utf8, TruncatedSequenceStopsAtTheTerminator) {
  uint32_t v = 0;
  auto cut = Exact("\xE2\x82");
  // The lead byte announces three bytes but two are there. The answer 2 leaves a caller on the
  // terminator and not behind it.
  EXPECT_EQ(UTF8DecodeChar(cut.get(), &v), 2);
  EXPECT_EQ(v, 0xFFFDu);

  wchar_t out[8];
  auto text = Exact("a\xF0\x90");
  // The cut sequence becomes one replacement character, so the result is two characters long.
  EXPECT_EQ(UTF8toWide16String(text.get(), out, 7), 2);
  EXPECT_EQ(out[0], L'a');
  EXPECT_EQ(out[1], 0xFFFD);
  EXPECT_EQ(out[2], 0);
}

TEST(Utf8, WholeTexts) {
  wchar_t out[4];
  // The limit counts characters without the terminator, so the buffer needs one element more than
  // the limit. With 0 just the terminator is written, and -1 sets no limit.
  EXPECT_EQ(UTF8toWide16String("\xC3\xA9z", out, 1), 1);
  EXPECT_EQ(out[0], 0xE9);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(UTF8toWide16String("abc", out, 0), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(UTF8toWide16String("ab", out, -1), 2);

  char buf[16];
  // The answer counts the terminator: 1 + 2 + 3 bytes and the 0. With a null buffer the call just
  // measures.
  EXPECT_EQ(Wide16toUTF8String(L"A\u00e9\u20ac", buf, 16), 7);
  EXPECT_STREQ(buf, "A\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(Wide16toUTF8String(L"A\u00e9\u20ac", nullptr, 0), 7);
  // Not enough room: the answer is what the whole text needs; what fitted is terminated.
  memset(buf, 'Z', sizeof buf);
  // "A" and é take three bytes. The three of € and the terminator would make 7, so the text ends
  // after é.
  EXPECT_EQ(Wide16toUTF8String(L"A\u00e9\u20ac", buf, 5), 7);
  EXPECT_STREQ(buf, "A\xC3\xA9");
  EXPECT_EQ(buf[5], 'Z');
}

TEST(Utf8, WideToMultibyteBuffers) {
  Utf8Locale loc;
  // Unlike Wide16toUTF8String, this one leaves the terminator out of its answer: 1 + 2 = 3.
  EXPECT_EQ(WidetoUTF8String(L"a\u00e9", nullptr, 0), 3);
  EXPECT_EQ(WidetoUTF8String(nullptr, nullptr, 0), 0);
  char buf[8];
  memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(WidetoUTF8String(L"abcdefghij", buf, 4), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(buf[4], 'Z');
  memset(buf, 'Z', sizeof buf);
  // A negative size works like the positive one here: -4 gives the same three letters as 4.
  EXPECT_EQ(WidetoUTF8String(L"abcdefghij", buf, -4), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(WidetoUTF8String(nullptr, buf, 4), 0);
  EXPECT_STREQ(buf, "");
  buf[0] = 'Z';
  // With a real buffer and size 0 nothing is written, not even a terminator.
  EXPECT_EQ(WidetoUTF8String(L"abc", buf, 0), 0);
  EXPECT_EQ(buf[0], 'Z');
}

TEST(StringStored, NarrowAndWideForms) {
  {
    Stream st;
    EXPECT_TRUE(zq_STRING(L"caf\u00e9s").Save(st.s, 0));
    // All characters are below 0x100, so the string is stored as a 16-bit count and one byte per
    // character. é is the single byte E9 and not UTF-8.
    EXPECT_EQ(st.Bytes(), (std::vector<unsigned char>{5, 0, 'c', 'a', 'f', 0xE9, 's'}));
    st.Rewind();
    zq_STRING back(L"old");
    EXPECT_TRUE(back.Load(st.s));
    EXPECT_TRUE(back == L"caf\u00e9s");
  }
  {
    Stream st;
    EXPECT_TRUE(zq_STRING(L"a\u20ac").Save(st.s, 0));
    // One character above 0xFF switches the whole string to 16-bit units. The count is then stored
    // negative: 0xFFFE is -2.
    EXPECT_EQ(st.Bytes(), (std::vector<unsigned char>{0xFE, 0xFF, 'a', 0, 0xAC, 0x20}));
    st.Rewind();
    zq_STRING back;
    back.Load(st.s);
    EXPECT_TRUE(back == L"a\u20ac");
  }
  {
    // Empty: the count 0 bare, nothing at all in a chunk; both answer false.
    Stream st;
    EXPECT_FALSE(zq_STRING().Save(st.s, 0));
    EXPECT_EQ(st.Bytes(), (std::vector<unsigned char>{0, 0}));
    EXPECT_FALSE(zq_STRING().Save(st.s, 0x1234));
    // Still the two bytes of the bare count, so the second Save did not write even a chunk header.
    EXPECT_EQ(st.s->GetSize(), 2);
    st.Rewind();
    zq_STRING back(L"x");
    back.Load(st.s);
    EXPECT_TRUE(back.IsEmpty());
  }
}

TEST(StringStored, InsideAChunk) {
  Stream st;
  EXPECT_TRUE(zq_STRING(L"ab").Save(st.s, 0x0102));
  // The chunk size 10 is the 6-byte header, the 2-byte count and two characters.
  EXPECT_EQ(st.Bytes(), (std::vector<unsigned char>{0x02, 0x01, 10, 0, 0, 0, 2, 0, 'a', 'b'}));
  st.Rewind();
  unsigned payload = 0;
  EXPECT_EQ(st.s->OpenChunk(&payload), 0x0102);
  EXPECT_EQ(payload, 4u);
  zq_STRING back;
  back.Load(st.s);
  st.s->CloseChunk();
  EXPECT_TRUE(back == L"ab");
}

TEST(StringStored, TooLongTextIsCutAndTheStreamStaysReadable) {
  Stream st;
  // Too long for a negative 16-bit count: -40000 would wrap to 25536, which reads as a narrow
  // string of that length.
  std::wstring huge(40000, L'\u20ac');
  // Save answers false because text was lost, but the shortened string it wrote is complete, so
  // the next one can be read after it.
  EXPECT_FALSE(zq_STRING(huge.c_str()).Save(st.s, 0));
  EXPECT_TRUE(zq_STRING(L"next").Save(st.s, 0));
  st.Rewind();
  zq_STRING a, b;
  a.Load(st.s);
  b.Load(st.s);
  EXPECT_EQ(a.Length(), zq_STRING::kMaxStoredLength);
  EXPECT_EQ(a.GetBuffer()[0], L'\u20ac');
  EXPECT_TRUE(b == L"next");
}

TEST(StringStored, BadDataKeepsTheLengthTrue) {
  // The count promises 6 bytes, a 0 sits inside and the data ends early.
  unsigned char bytes[] = {6, 0, 'a', 'b', 0, 'c'};
  ZQ_MEMSTREAM* in = new ZQ_MEMSTREAM(bytes, static_cast<int64_t>(sizeof bytes));
  in->SetBinaryMode(ZQ_BINARY_LITTLE_ENDIAN);
  zq_STRING s;
  EXPECT_TRUE(s.Load(in));
  // The string ends at the embedded 0, so the length is 2 and the 'c' behind it is dropped.
  EXPECT_EQ(s.Length(), 2u);
  EXPECT_TRUE(s == L"ab");
  in->Release();

  // The count 0xFFFD is -3, which announces three wide characters.
  unsigned char shortWide[] = {0xFD, 0xFF, 'x', 0};  // three 16-bit characters, one there
  in = new ZQ_MEMSTREAM(shortWide, static_cast<int64_t>(sizeof shortWide));
  in->SetBinaryMode(ZQ_BINARY_LITTLE_ENDIAN);
  s.Load(in);
  // Whatever is kept of the short data, the stored length has to agree with the terminated text.
  EXPECT_EQ(s.Length(), wcslen(s.GetCStr()));
  in->Release();
}

TEST(String, AllTrimRemovesLeadingBlanksOnly) {
  // AllTrim changes the text in place, so it needs an array it can write to and not a literal.
  char a[] = " \t ab c \t";
  AllTrim(a);
  EXPECT_STREQ(a, "ab c \t");
  char b[] = "x ";
  AllTrim(b);
  EXPECT_STREQ(b, "x ");
}

}  // namespace
