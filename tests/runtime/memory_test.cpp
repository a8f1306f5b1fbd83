#include "runtime/memory.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/format.h"
#include "tests/runtime/runtime_host.h"

namespace {

using runtimetest::HostScope;
using runtimetest::MessageHost;

std::vector<std::wstring>& g_caught = runtimetest::CaughtErrors::Texts();
constexpr auto Catch = runtimetest::CaughtErrors::Catch;

// A load-time object of a unit that is built before the runtime's own (a program's units come
// before the libraries it links): the size map must be there when it first asks.
struct EarlyHandle {
  EarlyHandle() {
    void* h = zq_MEM_Alloc(24, false);
    size = zq_MEM_Size(h);
    zq_MEM_Free(h);
  }
  unsigned size = 0;
};
EarlyHandle s_early;

// Catches error texts for one test and puts the previous sink back afterwards.
class ErrorTexts : public ::testing::Test {
 protected:
  void TearDown() override { zq_MEM_SimulateFailures(0); }
  runtimetest::CaughtErrors caught_;
};

TEST(MemoryHandle, SizesFollowAllocResizeAndFree) {
  void* h = zq_MEM_Alloc(100, true);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(zq_MEM_Size(h), 100u);
  EXPECT_EQ(zq_MEM_Lock(h), h);
  EXPECT_TRUE(zq_MEM_Unlock(h));
  EXPECT_FALSE(zq_MEM_Unlock(nullptr));
  const unsigned char* bytes = static_cast<unsigned char*>(h);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], 0) << i;
  memset(h, 0x5A, 100);

  void* r = zq_MEM_Resize(h, 200000);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(zq_MEM_Size(r), 200000u);
  if (r != h) { EXPECT_EQ(zq_MEM_Size(h), 0u); }  // a moved block leaves no entry behind
  for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<unsigned char*>(r)[i], 0x5A) << i;

  EXPECT_EQ(zq_MEM_Free(r), 1);
  EXPECT_EQ(zq_MEM_Size(r), 0u);

  int local = 0;
  EXPECT_EQ(zq_MEM_Size(&local), 0u);
  EXPECT_EQ(zq_MEM_Free(nullptr), 1);

  void* fresh = zq_MEM_Resize(nullptr, 50);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(zq_MEM_Size(fresh), 50u);
  zq_MEM_Free(fresh);
}

TEST(MemoryHandle, ZeroSizesKeepALiveBlockAndNoStaleEntry) {
  void* h = zq_MEM_Alloc(64, false);
  ASSERT_NE(h, nullptr);
  void* r = zq_MEM_Resize(h, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(zq_MEM_Size(r), 0u);
  EXPECT_EQ(zq_MEM_Size(h), 0u);
  void* grown = zq_MEM_Resize(r, 16);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(zq_MEM_Size(grown), 16u);
  zq_MEM_Free(grown);

  void* empty = zq_MEM_Alloc(0, true);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(zq_MEM_Size(empty), 0u);
  zq_MEM_Free(empty);
}

TEST_F(ErrorTexts, FailedAllocationSaysOutOfMemory) {
  {
    HostScope noHost(nullptr);
    zq_MEM_SimulateFailures(1);
    EXPECT_EQ(zq_MEM_Alloc(10, false), nullptr);
    ASSERT_EQ(g_caught.size(), 1u);
    EXPECT_EQ(g_caught[0], L"Out Of Memory");
  }
  MessageHost host;
  HostScope withHost(&host);
  zq_MEM_SimulateFailures(1);
  EXPECT_EQ(zq_MEM_Alloc(10, true), nullptr);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0], L"Out Of Memory");
  EXPECT_EQ(g_caught.size(), 1u);  // the host took it, not the box
}

TEST_F(ErrorTexts, FailedResizeKeepsTheOldBlock) {
  void* h = zq_MEM_Alloc(32, true);
  ASSERT_NE(h, nullptr);
  zq_MEM_SimulateFailures(1);
  EXPECT_EQ(zq_MEM_Resize(h, 300), nullptr);
  ASSERT_EQ(g_caught.size(), 1u);
  EXPECT_EQ(g_caught[0], L"zq_ReAlloc(300) failed");
  EXPECT_EQ(zq_MEM_Size(h), 32u);
  static_cast<char*>(h)[31] = 1;  // still ours
  zq_MEM_Free(h);
}

TEST_F(ErrorTexts, TextsAreShownAsTheyStand) {
  zqASSERT("a.cpp", 12, nullptr);
  zqASSERT("b.cpp", 7, "boom");
  _zqError(L"100% done %s");
  _zqError("narrow %d");
  zqError(L"%d%% of %s and %hs", 5, L"wide", "narrow");
  zqError("code %s", "x");
  ASSERT_EQ(g_caught.size(), 6u);
  EXPECT_EQ(g_caught[0], L"Assertion failed in file a.cpp [12]\nno comment");
  EXPECT_EQ(g_caught[1], L"Assertion failed in file b.cpp [7]\nboom");
  EXPECT_EQ(g_caught[2], L"100% done %s");
  EXPECT_EQ(g_caught[3], L"narrow %d");
  EXPECT_EQ(g_caught[4], L"5% of wide and narrow");
  EXPECT_EQ(g_caught[5], L"code x");
}

TEST_F(ErrorTexts, BoxTextIsCutToItsBuffer) {
  std::string old = setlocale(LC_ALL, nullptr);
  setlocale(LC_ALL, "C.UTF-8");
  _zqError(std::wstring(300, L'x').c_str());
  _zqError(std::string(300, 'y').c_str());
  _zqError(std::wstring(200, L'\u00e9').c_str());  // two bytes each: never split
  zqError(L"%s", std::wstring(2000, L'z').c_str());
  setlocale(LC_ALL, old.c_str());
  ASSERT_EQ(g_caught.size(), 4u);
  EXPECT_EQ(g_caught[0], std::wstring(255, L'x'));
  EXPECT_EQ(g_caught[1], std::wstring(255, L'y'));
  EXPECT_EQ(g_caught[2], std::wstring(127, L'\u00e9'));
  EXPECT_EQ(g_caught[3], std::wstring(255, L'z'));
}

void Reenter(const wchar_t* text) {
  g_caught.push_back(text);
  zqError(L"raised while showing");  // a second box while one is open is dropped
  _zqError("and another");
}

TEST_F(ErrorTexts, SecondErrorWhileOneIsOpenIsDropped) {
  zqSetErrorSink(Reenter);
  zqError(L"first");
  zqSetErrorSink(Catch);
  zqError(L"after");  // the box is closed again
  ASSERT_EQ(g_caught.size(), 2u);
  EXPECT_EQ(g_caught[0], L"first");
  EXPECT_EQ(g_caught[1], L"after");
}

TEST_F(ErrorTexts, MessagesGoToTheHostOrTheSink) {
  zqShowMessage(L"%hs: %s", "parse", L"line 3");
  ASSERT_EQ(g_caught.size(), 1u);
  EXPECT_EQ(g_caught[0], L"parse: line 3");
  MessageHost host;
  HostScope withHost(&host);
  zqShowMessage(L"%hs", "100% sure");
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0], L"100% sure");
}

// The dialog is a library of its own that only the plug-in and the command-line importer
// link: a program of the runtime alone carries no toolkit, whatever the machine's display.
TEST(ErrorBox, TheRuntimeAloneBringsNoToolkit) {
  std::ifstream maps("/proc/self/maps");
  ASSERT_TRUE(maps.is_open());
  std::string line;
  while (std::getline(maps, line)) ASSERT_EQ(line.find("libgtk"), std::string::npos) << line;
}

TEST(ErrorBox, WithoutDialogOrSinkTheTextGoesToStandardError) {
  zqErrorSinkProc old = zqSetErrorSink(nullptr);
  ::testing::internal::CaptureStderr();
  zqError(L"visible %d", 3);
  std::string err = ::testing::internal::GetCapturedStderr();
  zqSetErrorSink(old);
  EXPECT_EQ(err, "Scenovar code error: visible 3\n");
}

std::vector<std::string> g_dialogTexts;
bool g_dialogShows = true;

bool Dialog(const char* text) {
  g_dialogTexts.push_back(text);
  zqError(L"raised while the dialog is open");  // dropped, as for any open box
  return g_dialogShows;
}

TEST(ErrorBox, TheDialogShowsTheTextUnlessItCannot) {
  g_dialogTexts.clear();
  zqErrorSinkProc oldSink = zqSetErrorSink(nullptr);
  zqErrorDialogProc oldDialog = zqSetErrorDialog(Dialog);
  ::testing::internal::CaptureStderr();
  g_dialogShows = true;
  zqError(L"shown %d", 1);
  g_dialogShows = false;  // no display: the text goes on to standard error
  zqError("not shown");
  std::string err = ::testing::internal::GetCapturedStderr();
  zqSetErrorSink(Catch);  // a sink stands in for the dialog too
  g_caught.clear();
  zqError("caught");
  zqSetErrorDialog(oldDialog);
  zqSetErrorSink(oldSink);
  EXPECT_EQ(g_dialogTexts, (std::vector<std::string>{"shown 1", "not shown"}));
  EXPECT_EQ(err, "Scenovar code error: not shown\n");
  EXPECT_EQ(g_caught, std::vector<std::wstring>{L"caught"});
}

}  // namespace

TEST(LoadTime, SizeMapIsBuiltOnFirstUseWhateverTheUnitOrder) { EXPECT_EQ(s_early.size, 24u); }
