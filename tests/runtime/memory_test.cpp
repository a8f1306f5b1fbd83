#include "runtime/memory.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "import/host/api.h"
#include "runtime/format.h"
#include "tests/runtime/runtime_host.h"

namespace {

using runtimetest::ApiScope;
using runtimetest::MessageApi;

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
    ApiScope noHost(nullptr);
    zq_MEM_SimulateFailures(1);
    EXPECT_EQ(zq_MEM_Alloc(10, false), nullptr);
    ASSERT_EQ(g_caught.size(), 1u);
    EXPECT_EQ(g_caught[0], L"Out Of Memory");
  }
  MessageApi host;
  ApiScope withHost(&host);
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
  MessageApi host;
  ApiScope withHost(&host);
  zqShowMessage(L"%hs", "100% sure");
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0], L"100% sure");
}

TEST(ErrorBox, WithoutDisplayOrSinkTheTextGoesToStandardError) {
  if (getenv("DISPLAY") && *getenv("DISPLAY")) GTEST_SKIP() << "a display would show the box";
  zqErrorSinkProc old = zqSetErrorSink(nullptr);
  ::testing::internal::CaptureStderr();
  zqError(L"visible %d", 3);
  std::string err = ::testing::internal::GetCapturedStderr();
  zqSetErrorSink(old);
  EXPECT_NE(err.find("visible 3"), std::string::npos) << err;
}

TEST(Globals, MessageInfoCarriesTheModuleHandle) {
  zq_MODULE old = hInstance;
  int module = 0;
  hInstance = &module;
  zq_MSGINFO info(3, 77);
  hInstance = old;
  EXPECT_EQ(info.kind, 3);
  EXPECT_EQ(info.parent, 77);
  EXPECT_EQ(info.module, &module);
  EXPECT_EQ(info.reserved, 0);
}

}  // namespace

TEST(LoadTime, SizeMapIsBuiltOnFirstUseWhateverTheUnitOrder) { EXPECT_EQ(s_early.size, 24u); }
