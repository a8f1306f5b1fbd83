// The stand-in host's services: texts with their arguments, messages, the option store,
// settings, streams and the other API calls.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "host/services.h"
#include "runtime/collection.h"
#include "runtime/stream.h"

namespace scenovar {
namespace {

class ServicesTest : public ::testing::Test {
 protected:
  // Declared first because the API and the context take its address; members are destroyed in
  // reverse order, so the log outlives both.
  HostLog log;
  HostApi api{&log};
  OptionStore options;
  HostContext context{&log, &options};

  const wchar_t* T(int n) { return api.GetText(1, n); }
};

// Every host text number the plug-in uses has a text, and each takes its arguments.
TEST_F(ServicesTest, TextsTakeTheArgumentsOfTheirNumbers) {
  for (int n : {2, 3, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 119,
                120, 122, 123, 124, 125, 126, 150, 151, 160, 161, 162, 163, 164}) {
    // The assertion on null ends the test before the pointer is handed to the reverse lookup.
    const wchar_t* t = HostText(n);
    ASSERT_NE(t, nullptr) << n;
    EXPECT_EQ(HostTextNumber(t), n);
  }
  struct Case {
    int number;
    std::wstring expected;  // a part of the formatted text
  };
  context.Message(nullptr, T(101), L"Parent", L"Child");
  // Text 104 is passed as an argument and supplies the words "at the top level"; the message is
  // still logged under 102, the number of its format.
  context.Message(nullptr, T(102), T(104), "0xFFFFFF99", 20u);
  context.Message(nullptr, T(106), L"Mesh", 1);
  context.Message(nullptr, T(113), L"M", 3u, 9u);
  // The result is printed as 32-bit hex: -12 becomes 2^32 - 12, which is 0xFFFFFFF4.
  context.Message(nullptr, T(114), L"M", -12);
  context.Message(nullptr, T(115), L"M", 2u);
  context.Message(nullptr, T(123), T(124), 40u, 32u, 0xFFFFFF21u);
  context.Message(nullptr, T(160), L"Ext", 0xFFFFFF99u);
  context.Message(nullptr, T(120));
  // The rows must stay in the order of the calls above, since row i is compared with logged
  // message i.
  const Case cases[] = {
      {101, L"\"Parent\" of the node \"Child\""},
      {102, L"at the top level: 0xFFFFFF99, 20 bytes"},
      {106, L"\"Mesh\" (type 1)"},
      {113, L"\"M\" (resolutions 3 to 9)"},
      {114, L"(result 0xFFFFFFF4)"},
      {115, L"\"M\" could not be converted at level of detail 2"},
      {123, L"inside a sub-block: position 40, end 32, block type 0xFFFFFF21"},
      {160, L"\"Ext\" (block type 0xFFFFFF99)"},
      {120, L"shading beyond"},
  };
  // Stops here on a mismatch, because the loop indexes the log by the table's size.
  ASSERT_EQ(log.messages.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(log.messages[i].number, cases[i].number);
    EXPECT_NE(log.messages[i].text.find(cases[i].expected), std::wstring::npos) << cases[i].number;
  }
  EXPECT_TRUE(log.unknown.empty());
}

TEST_F(ServicesTest, MessagesKeepTheirInfoRecordAndAnswerNewHandles) {
  zq_MSGINFO top(2, 0);
  zq_MSGHANDLE h = context.Message(&top, T(160), L"X", 5u);
  // The first message's handle becomes the parent recorded for the second.
  zq_MSGINFO child(3, h);
  zq_MSGHANDLE h2 = context.Message(&child, L"%s", L"http://example.org/x");
  EXPECT_NE(h, 0);
  EXPECT_NE(h2, h);
  ASSERT_EQ(log.messages.size(), 2u);
  EXPECT_TRUE(log.messages[0].hasInfo);
  EXPECT_EQ(log.messages[0].kind, 2);
  EXPECT_EQ(log.messages[1].kind, 3);
  EXPECT_EQ(log.messages[1].parent, h);
  // Not a host text: no number.
  EXPECT_EQ(log.messages[1].number, -1);
  EXPECT_EQ(log.messages[1].text, L"http://example.org/x");
}

TEST_F(ServicesTest, UnknownTextNumbersAreLogged) {
  EXPECT_STREQ(api.GetText(1, 999), L"");
  EXPECT_STREQ(api.GetTextDefault(1, 999, L"not translated"), L"not translated");
  // The two lookups of 999 together leave a single entry.
  EXPECT_EQ(log.unknown.size(), 1u);
}

TEST_F(ServicesTest, OptionsAnswerTheStoredValueElseTheDefault) {
  static const zq_GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  options.Set(IID_FT_QOVAR, "LOD", 1);
  options.Set(other, "LODLevels", 7);
  EXPECT_EQ(context.GetOptionInt(&IID_FT_QOVAR, "LOD", 0), 1);
  // The 7 is stored under the other GUID, so this lookup misses and answers its default of 2.
  EXPECT_EQ(context.GetOptionInt(&IID_FT_QOVAR, "LODLevels", 2), 2);
  EXPECT_EQ(context.GetOptionInt(&other, "LODLevels", 2), 7);
  // Keys are matched exactly.
  EXPECT_EQ(context.GetOptionInt(&IID_FT_QOVAR, "lod", 5), 5);
  // Lookups that fall back to the default are logged too, in call order.
  ASSERT_EQ(log.optionsAsked.size(), 4u);
  EXPECT_EQ(log.optionsAsked[1], "LODLevels");
}

TEST_F(ServicesTest, StatusProgressSettingsAndStatesAreLogged) {
  context.SetStatusText(0, T(150));
  context.SetStatusText(0, L"");
  context.Progress(10, 100, 0);
  context.SetState(2);
  api.SetError(-12);
  api.WriteSetting(0, L"Animate\\Type", 1);
  // The same key written twice gives two log entries, while the settings map keeps the last value,
  // 0.
  api.WriteSetting(0, L"Animate\\Type", 0);
  ASSERT_EQ(log.status.size(), 2u);
  EXPECT_EQ(log.status[1], L"");
  ASSERT_EQ(log.progress.size(), 1u);
  EXPECT_EQ(log.progress[0].total, 100);
  EXPECT_EQ(log.contextStates, std::vector<int>{2});
  EXPECT_EQ(log.apiErrors, std::vector<int>{-12});
  EXPECT_EQ(log.settings.size(), 2u);
  EXPECT_EQ(api.Settings().at({0, L"Animate\\Type"}), 0);
}

TEST_F(ServicesTest, ShowMessageFormatsInTheWideConvention) {
  std::wstring seen;
  api.SetShowSink([&](const std::wstring& t) { seen = t; });
  // Standard C wide formatting reads %s as a narrow string; here %s takes a wide one and %hs a
  // narrow one.
  api.ShowMessage(L"%s and %hs: %d", L"wide", "narrow", 3);
  EXPECT_EQ(seen, L"wide and narrow: 3");
  ASSERT_EQ(log.shown.size(), 1u);
}

TEST_F(ServicesTest, ApiMakesCollectionsStreamsAndSwapsUnits) {
  zq_COLLECTION* c = api.CreateCollection();
  ASSERT_NE(c, nullptr);
  int x = 1;
  c->Insert(&x);
  EXPECT_EQ(c->Count(), 1);
  c->Release();

  zq_SORTEDCOLLECTION* s = api.CreateSortedCollection([](void* a, void* b, unsigned) {
    // The sign of the difference gives the order; values this small cannot overflow it. Inserting
    // 3, 1, 2 puts 1 at index 0.
    return *static_cast<int*>(a) - *static_cast<int*>(b);
  });
  int v[] = {3, 1, 2};
  for (int& i : v) s->Insert(&i);
  EXPECT_EQ(*static_cast<int*>(s->At(0)), 1);
  s->Release();

  zq_STREAM* st = api.CreateStream(nullptr, 0, 0x303);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->Write("abcd", 4), 4);
  // Writing left the position at 4, so the read below needs this return to the start.
  EXPECT_EQ(st->Seek(0, ZQ_SEEK_SET), 0);
  char back[4] = {};
  EXPECT_EQ(st->Read(back, 4), 4);
  EXPECT_EQ(std::memcmp(back, "abcd", 4), 0);
  st->Release();
  EXPECT_EQ(api.CreateStream(nullptr, 0, 0x1), nullptr);

  uint8_t units[] = {1, 2, 3, 4};
  // Two units of two bytes, each reversed in place: 1 2 3 4 becomes 2 1 4 3.
  api.SwapUnits(units, 2, 2);
  EXPECT_EQ(units[0], 2);
  EXPECT_EQ(units[3], 3);

  wchar_t folder[260];
  EXPECT_GT(api.GetAppFolder(1, folder, 260), 0);
  wchar_t resolved[260];
  // The answer is the length of the name without its terminator.
  EXPECT_EQ(api.ResolveFileName(L"tex.png", resolved, 0), 7);
  EXPECT_STREQ(resolved, L"tex.png");
  EXPECT_EQ(log.unknown.size(), 1u);
}

TEST_F(ServicesTest, TheProcessRunsUnderAUtf8Locale) {
  InitProcess();
  // A null locale only queries the current setting, so the test sees what the initialisation left.
  const char* l = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(l, nullptr);
  std::string name(l);
  EXPECT_TRUE(name == "C.UTF-8" || name == "C.utf8") << name;
}

}  // namespace
}  // namespace scenovar
