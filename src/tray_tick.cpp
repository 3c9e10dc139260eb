#include "tray_tick.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <thread>
#include <variant>

#include "platform/event_loop.hpp"
#include "platform/thread_check.hpp"

namespace zolva_fenik_lib {
namespace {

constexpr std::string_view kTrayId = "main";
constexpr std::string_view kTickTarget = "popover";
constexpr std::string_view kTickEvent = "tray:tick";
constexpr auto kTickPeriod = std::chrono::milliseconds(100);

// "-1.2345678901234567e-308" and "-0.000012345678901234567" are the longest.
constexpr std::size_t kMaxNumberChars = 24;
constexpr std::string_view kCursorKey = "{\"cursor\":";
constexpr std::string_view kTrayKey = ",\"tray\":";
constexpr std::size_t kMaxTickChars =
    kCursorKey.size() + (2 + 2 * kMaxNumberChars + 1) + kTrayKey.size() + (2 + 4 * kMaxNumberChars + 3) + 1;

// The platform reports positive scale factors. Anything else (zero, negative,
// NaN, infinite, subnormal) counts as no scale factor at all: the divisor is
// 1.0 and the numbers stay physical pixels, as when no monitor is found.
// Dividing by such a value would flip signs or turn every coordinate into an
// infinity, which is no use to the page, and the tick must go on regardless.
double usable_scale(double scale) noexcept { return std::isnormal(scale) && scale > 0.0 ? scale : 1.0; }

std::array<double, 4> to_tick_units(const platform::Rect& rect, double scale) {
  std::array<double, 4> out{};
  if (const auto* p = std::get_if<platform::PhysicalPosition>(&rect.position)) {
    out[0] = p->x / scale;
    out[1] = p->y / scale;
  } else {
    const auto& l = std::get<platform::LogicalPosition>(rect.position);
    out[0] = l.x;
    out[1] = l.y;
  }
  if (const auto* p = std::get_if<platform::PhysicalSize>(&rect.size)) {
    out[2] = p->width / scale;
    out[3] = p->height / scale;
  } else {
    const auto& l = std::get<platform::LogicalSize>(rect.size);
    out[2] = l.width;
    out[3] = l.height;
  }
  return out;
}

template <std::size_t N>
void append_json_array(std::string& out, const std::optional<std::array<double, N>>& values) {
  if (!values) {
    out += "null";
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < N; ++i) {
    if (i != 0) out += ',';
    append_json_number(out, (*values)[i]);
  }
  out += ']';
}

}  // namespace

std::shared_ptr<platform::TrayIcon> main_tray(platform::App& app) { return app.tray_by_id(kTrayId); }

namespace {

// Main thread: the pointer, monitor and rectangle requests then run in place.
TrayTick sample_here(platform::App& app) {
  PLATFORM_ASSERT_MAIN_THREAD();
  TrayTick tick;
  double scale = 1.0;
  if (auto pointer = app.cursor_position()) {
    auto monitor = app.monitor_from_point(*pointer);
    if (monitor && monitor->has_value()) scale = usable_scale((*monitor)->scale_factor);
    tick.cursor = std::array<double, 2>{pointer->x / scale, pointer->y / scale};
  }
  if (auto icon = main_tray(app)) {
    auto rect = icon->rect();
    if (rect && rect->has_value()) tick.tray = to_tick_units(**rect, scale);
  }
  return tick;
}

}  // namespace

TrayTick sample_tray_tick(platform::App& app) {
  // In place on the main thread; from elsewhere every trip wakes the main
  // loop and this thread once more: one for all three readings. A loop that
  // has ended answers nothing, as a failure of each request would.
  return platform::run_on_main(app.loop(), [&app] { return sample_here(app); }).value_or(TrayTick{});
}

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Scientific form without a precision gives the shortest round-trip digits
  // and the exponent of the first one, e.g. "-8.125e+02"; the layout is ours.
  char sci[32];
  const auto sci_end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;

  char buf[32];
  char* o = buf;
  const char* p = sci;
  if (*p == '-') *o++ = *p++;
  char digits[17];
  int count = 0;
  digits[count++] = *p++;
  if (*p == '.') {
    for (++p; *p != 'e'; ++p) digits[count++] = *p;
  }
  ++p;  // 'e'
  const bool negative_exponent = *p++ == '-';
  int exponent = 0;
  for (; p != sci_end; ++p) exponent = exponent * 10 + (*p - '0');
  if (negative_exponent) exponent = -exponent;

  if (exponent >= 0 && exponent <= 15) {
    const int whole = exponent + 1;
    for (int i = 0; i < whole; ++i) *o++ = i < count ? digits[i] : '0';
    *o++ = '.';
    if (count > whole) {
      for (int i = whole; i < count; ++i) *o++ = digits[i];
    } else {
      *o++ = '0';
    }
  } else if (exponent < 0 && exponent >= -5) {
    *o++ = '0';
    *o++ = '.';
    for (int i = -1; i > exponent; --i) *o++ = '0';
    for (int i = 0; i < count; ++i) *o++ = digits[i];
  } else {
    *o++ = digits[0];
    if (count > 1) {
      *o++ = '.';
      for (int i = 1; i < count; ++i) *o++ = digits[i];
    }
    *o++ = 'e';
    *o++ = exponent < 0 ? '-' : '+';
    o = std::to_chars(o, buf + sizeof buf, exponent < 0 ? -exponent : exponent).ptr;
  }
  out.append(buf, static_cast<std::size_t>(o - buf));
}

std::string tray_tick_json(const TrayTick& tick) {
  std::string out;
  out.reserve(kMaxTickChars);
  out += kCursorKey;
  append_json_array(out, tick.cursor);
  out += kTrayKey;
  append_json_array(out, tick.tray);
  out += '}';
  return out;
}

void tray_tick_loop(platform::App& app) {
  for (;;) {
    // sleep_for resumes after a signal for the time that remains, so a full
    // period always passes; a late tick is not made up.
    std::this_thread::sleep_for(kTickPeriod);
    // The readings and the hand-over to the page make one trip to the main
    // thread, and this thread waits for it, so that a busy loop delays the
    // next tick rather than piling ticks up. No listener or no web view yet:
    // the page gets the next tick instead.
    (void)platform::run_on_main(app.loop(), [&app] {
      return app.emit_to(kTickTarget, kTickEvent, tray_tick_json(sample_here(app))).ok();
    });
  }
}

}  // namespace zolva_fenik_lib
