#pragma once
// The monotonic clock, read through one function so that tests can drive it.
// On Linux it is CLOCK_MONOTONIC, which stands still while the machine
// sleeps, like the uptime clock of macOS.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace platform {

struct Instant {
  std::int64_t secs = 0;
  std::uint32_t nanos = 0;  // 0 ..= 999'999'999

  friend auto operator<=>(const Instant&, const Instant&) = default;
};

// Time from `earlier` to `later`, or zero when `later` lies before `earlier`.
std::chrono::nanoseconds saturating_elapsed(Instant earlier, Instant later) noexcept;

Instant instant_from_nanos(std::int64_t nanos) noexcept;

// Any thread.
Instant monotonic_now() noexcept;

// Replaces the clock for tests; an empty function restores the system clock.
// Not for concurrent use with monotonic_now(): set it before threads start.
void set_monotonic_source(std::function<Instant()> source);

// A clock that only moves when told to; install() routes monotonic_now() to it
// for the lifetime of the object.
class ManualClock {
 public:
  explicit ManualClock(Instant start = {1000, 0});
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  void advance(std::chrono::nanoseconds by) noexcept;
  void set(Instant now) noexcept;
  Instant now() const noexcept;

 private:
  std::atomic<std::int64_t> nanos_;
};

}  // namespace platform
