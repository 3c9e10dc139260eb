/*
 * Tests the clock helpers on Instant values of whole seconds plus nanoseconds. They cover elapsed
 * time that borrows across a second and clamps at zero, a scoped ManualClock that takes over
 * monotonic_now, and conversion from signed nanoseconds.
 */
#include <gtest/gtest.h>

#include "platform/clock.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

// 10.9 s to 11.1 s borrows a second to give 200 ms; an end before its start gives 0.
TEST(Clock, ElapsedSaturatesAtZeroAndCarriesNanoseconds) {
  EXPECT_EQ(saturating_elapsed({10, 900'000'000}, {11, 100'000'000}), 200ms);
  EXPECT_EQ(saturating_elapsed({11, 0}, {10, 999'999'999}), 0ns);
  EXPECT_EQ(saturating_elapsed({5, 5}, {5, 5}), 0ns);
}

TEST(Clock, ManualClockDrivesMonotonicNowUntilItGoes) {
  {
    ManualClock clock({100, 0});
    EXPECT_EQ(monotonic_now(), (Instant{100, 0}));
    clock.advance(1'500ms);
    EXPECT_EQ(monotonic_now(), (Instant{101, 500'000'000}));
  }
  EXPECT_GT(monotonic_now(), (Instant{0, 0}));
}

// -1 ns becomes -1 s plus 999999999 ns, which keeps the nanosecond part within 0 to 999999999.
TEST(Clock, InstantFromNanosNormalisesNegativeValues) {
  EXPECT_EQ(instant_from_nanos(-1), (Instant{-1, 999'999'999}));
  EXPECT_EQ(instant_from_nanos(1'000'000'001), (Instant{1, 1}));
}

}  // namespace
}  // namespace platform
