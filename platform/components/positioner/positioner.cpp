#include "platform/positioner.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <type_traits>
#include <variant>

#include "platform/app.hpp"

namespace platform {
namespace {

// C++20 defines the narrowing of an out-of-range integer as reduction modulo
// 2^32, which is exactly what 32-bit two's-complement hardware gives.
std::int32_t wrap_to_i32(std::int64_t value) noexcept { return static_cast<std::int32_t>(value); }

std::int32_t as_signed(std::uint32_t value) noexcept { return static_cast<std::int32_t>(value); }

std::int32_t saturate_to_i32(std::int64_t value) noexcept {
  using Limits = std::numeric_limits<std::int32_t>;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, Limits::min(), Limits::max()));
}

// Moves a span of `length` starting at `start` into the room's span, as
// little as it can; the room's start wins when the span is longer.
std::int64_t fit_span(std::int64_t start, std::int64_t length, std::int64_t room_start,
                      std::uint32_t room_length) noexcept {
  const std::int64_t last_start = room_start + static_cast<std::int64_t>(room_length) - length;
  return std::max(room_start, std::min(start, last_start));
}

TrayRect to_tray_rect(const Rect& rect) {
  TrayRect out;
  std::visit(
      [&out](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, PhysicalPosition>) {
          out.x = static_cast<double>(p.x);
          out.y = static_cast<double>(p.y);
        } else {
          out.x = p.x;
          out.y = p.y;
        }
      },
      rect.position);
  std::visit(
      [&out](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, PhysicalSize>) {
          out.width = static_cast<double>(s.width);
          out.height = static_cast<double>(s.height);
        } else {
          out.width = s.width;
          out.height = s.height;
        }
      },
      rect.size);
  return out;
}

}  // namespace

struct Positioner::Impl {
  mutable std::mutex mutex;
  std::optional<TrayRect> tray;  // guarded by mutex
};

Positioner::Positioner() : impl_(std::make_unique<Impl>()) {}
Positioner::~Positioner() = default;

Status Positioner::setup(App& app) {
  app_ = &app;
  return {};
}

void Positioner::set_tray_rect(const Rect& rect) {
  const TrayRect converted = to_tray_rect(rect);
  std::lock_guard lock(impl_->mutex);
  impl_->tray = converted;
}

std::optional<TrayRect> Positioner::tray_rect() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->tray;
}

Result<PhysicalPosition> Positioner::tray_center_position(Window& window) const {
  auto monitor = window.current_monitor();
  if (!monitor) return monitor.error();
  if (!*monitor) return fail("No monitor found for the window");

  auto size = window.outer_size();
  if (!size) return size.error();

  const std::optional<TrayRect> tray = tray_rect();
  if (!tray) return fail("Tray position not set");

  // The icon's monitor decides, not the window's: a hidden window stands
  // wherever it was last shown. A failed look-up falls back to the window's,
  // and a work area that cannot be read to the whole monitor.
  Monitor room_monitor = std::move(**monitor);
  std::optional<ScreenArea> work_area;
  if (app_) {
    if (auto under = app_->monitor_from_point(PhysicalPoint{tray->x, tray->y}); under && *under) {
      room_monitor = std::move(**under);
    }
    if (auto asked = app_->work_area(room_monitor)) work_area = *asked;
  }
  return tray_centered_position(*tray, *size, usable_area(room_monitor, work_area));
}

Positioner* positioner(App& app) { return dynamic_cast<Positioner*>(app.component("positioner")); }

std::int32_t truncate_to_i32(double value) noexcept {
  using Limits = std::numeric_limits<std::int32_t>;
  if (std::isnan(value)) return 0;
  // Both bounds are exact doubles; everything strictly between them
  // truncates to a value that fits.
  if (value >= 2147483648.0) return Limits::max();
  if (value <= -2147483649.0) return Limits::min();
  return static_cast<std::int32_t>(value);
}

PhysicalPosition tray_centered_position(const TrayRect& tray, PhysicalSize window_size) noexcept {
  const std::int64_t tray_x = truncate_to_i32(tray.x);
  const std::int64_t tray_y = truncate_to_i32(tray.y);
  const std::int64_t tray_width = truncate_to_i32(tray.width);
  const std::int64_t width = as_signed(window_size.width);
  const std::int64_t height = as_signed(window_size.height);

  // Every operand fits in 32 bits, so the 64-bit sums are exact and wrapping
  // them once at the end equals wrapping after every step; the halvings of
  // 32-bit values truncate toward zero either way.
  const std::int32_t x = wrap_to_i32(tray_x + tray_width / 2 - width / 2);
  const std::int32_t above = wrap_to_i32(tray_y - height);
  const std::int32_t y = above >= 0 ? above : static_cast<std::int32_t>(tray_y);
  return PhysicalPosition{x, y};
}

PhysicalPosition tray_centered_position(const TrayRect& tray, PhysicalSize window_size,
                                        const ScreenArea& room) noexcept {
  const std::int64_t tray_x = truncate_to_i32(tray.x);
  const std::int64_t tray_y = truncate_to_i32(tray.y);
  const std::int64_t tray_width = truncate_to_i32(tray.width);
  const std::int64_t width = as_signed(window_size.width);
  const std::int64_t height = as_signed(window_size.height);
  const std::int64_t room_x = room.position.x;
  const std::int64_t room_y = room.position.y;

  const std::int64_t x = tray_x + tray_width / 2 - width / 2;
  const std::int64_t above = tray_y - height;
  const std::int64_t y = above >= room_y ? above : tray_y;
  return PhysicalPosition{saturate_to_i32(fit_span(x, width, room_x, room.size.width)),
                          saturate_to_i32(fit_span(y, height, room_y, room.size.height))};
}

}  // namespace platform
