// Ends the process with exit code 0 in the middle of its tests, as the
// single-instance guard does when it hands over to a running instance.

#include <gtest/gtest.h>

#include <cstdlib>

TEST(ExitsInsideATest, EndsTheProcessWithCodeZero) { std::exit(0); }

TEST(ExitsInsideATest, NeverRuns) { SUCCEED(); }
