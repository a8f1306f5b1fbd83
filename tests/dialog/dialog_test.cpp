// The error box in a program that shows errors to a user, as the plug-in and the importer have
// it: the dialog module beside the program is loaded at the first box the user is to see, and
// without a display (or without the module) the text goes to standard error as it always did.
// Built twice: beside the module (U3D_DIALOG_BESIDE 1) and in a folder without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/memory.h"

namespace {

bool ToolkitMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libgtk-x11-2.0") != std::string::npos) return true;
  return false;
}

std::vector<std::wstring> g_caught;
void Catch(const wchar_t* text) { g_caught.push_back(text); }

TEST(ErrorDialog, LoadedAtTheFirstBoxShown) {
  unsetenv("DISPLAY");
  EXPECT_FALSE(ToolkitMapped());

  // The tests' sink stands in for the box: nothing is loaded for it.
  zqErrorSinkProc old = zqSetErrorSink(Catch);
  zqError("caught %d", 1);
  EXPECT_EQ(g_caught, std::vector<std::wstring>{L"caught 1"});
  EXPECT_FALSE(ToolkitMapped());

  zqSetErrorSink(nullptr);
  ::testing::internal::CaptureStderr();
  zqError(L"first %hs", "box");
  zqError("second");
  const std::string err = ::testing::internal::GetCapturedStderr();
  zqSetErrorSink(old);
  EXPECT_EQ(err, "Scenovar code error: first box\nScenovar code error: second\n");
  EXPECT_EQ(ToolkitMapped(), U3D_DIALOG_BESIDE == 1);
}

}  // namespace
