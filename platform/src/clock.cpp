/*
 * Gives monotonic time as Instants of seconds plus nanoseconds, read from CLOCK_MONOTONIC unless a
 * replacement source is installed. ManualClock installs itself as that source for its lifetime and
 * clears it on destruction, so while one exists time moves only through advance and set.
 */
#include "platform/clock.hpp"

#include <time.h>

#include <utility>

namespace platform {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::function<Instant()>& source() {
  static std::function<Instant()> instance;
  return instance;
}

std::int64_t to_nanos(Instant t) noexcept { return t.secs * kNanosPerSecond + static_cast<std::int64_t>(t.nanos); }

}  // namespace

Instant instant_from_nanos(std::int64_t nanos) noexcept {
  // Division truncates toward zero, so a negative remainder is shifted up by one second: -1 ns
  // gives secs -1 and nanos 999999999.
  std::int64_t secs = nanos / kNanosPerSecond;
  std::int64_t rest = nanos % kNanosPerSecond;
  if (rest < 0) {
    rest += kNanosPerSecond;
    --secs;
  }
  return Instant{secs, static_cast<std::uint32_t>(rest)};
}

std::chrono::nanoseconds saturating_elapsed(Instant earlier, Instant later) noexcept {
  // Gives zero rather than a negative duration when the two instants are equal or reversed.
  if (later <= earlier) return std::chrono::nanoseconds{0};
  return std::chrono::nanoseconds{to_nanos(later) - to_nanos(earlier)};
}

Instant monotonic_now() noexcept {
  if (const auto& fn = source()) return fn();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return Instant{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

void set_monotonic_source(std::function<Instant()> fn) { source() = std::move(fn); }

ManualClock::ManualClock(Instant start) : nanos_(to_nanos(start)) {
  set_monotonic_source([this] { return now(); });
}

ManualClock::~ManualClock() { set_monotonic_source({}); }

void ManualClock::advance(std::chrono::nanoseconds by) noexcept { nanos_ += by.count(); }

void ManualClock::set(Instant t) noexcept { nanos_ = to_nanos(t); }

Instant ManualClock::now() const noexcept { return instant_from_nanos(nanos_.load()); }

}  // namespace platform
