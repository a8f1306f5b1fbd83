#include <gtest/gtest.h>

// The test program of a folder exists before the folder's own tests do.
TEST(Build, TestProgramRuns) { SUCCEED(); }
