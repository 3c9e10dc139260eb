/*
 * Rectangle helpers for monitors and screen areas: a point-in-monitor test, the area a window may
 * use, and the intersection of two areas. Edges are computed in 64 bits so that a 32-bit position
 * plus an unsigned size cannot overflow.
 */
#include "platform/geometry.hpp"

#include <algorithm>

namespace platform {
namespace {

std::int64_t left_edge(const ScreenArea& a) { return a.position.x; }
std::int64_t top_edge(const ScreenArea& a) { return a.position.y; }
std::int64_t right_edge(const ScreenArea& a) { return a.position.x + static_cast<std::int64_t>(a.size.width); }
std::int64_t bottom_edge(const ScreenArea& a) { return a.position.y + static_cast<std::int64_t>(a.size.height); }

}  // namespace

bool monitor_contains(const Monitor& monitor, PhysicalPoint point) noexcept {
  const double left = monitor.position.x;
  const double top = monitor.position.y;
  const double right = left + static_cast<double>(monitor.size.width);
  const double bottom = top + static_cast<double>(monitor.size.height);
  // Half-open: a point on the right or bottom edge lies outside, so x = 1920 is outside a
  // 1920-wide monitor at x = 0 and belongs to its neighbour.
  return point.x >= left && point.x < right && point.y >= top && point.y < bottom;
}

ScreenArea usable_area(const Monitor& monitor, const std::optional<ScreenArea>& work_area) noexcept {
  // With no work area known, the whole monitor counts as usable.
  return work_area.value_or(ScreenArea{monitor.position, monitor.size});
}

std::optional<ScreenArea> overlap(const ScreenArea& a, const ScreenArea& b) noexcept {
  const std::int64_t x0 = std::max(left_edge(a), left_edge(b));
  const std::int64_t y0 = std::max(top_edge(a), top_edge(b));
  const std::int64_t x1 = std::min(right_edge(a), right_edge(b));
  const std::int64_t y1 = std::min(bottom_edge(a), bottom_edge(b));
  // Areas that only touch give no overlap: one ending at x = 100 and another starting there give
  // x1 == x0.
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  // Both corners lie inside both areas, so every value fits its type.
  return ScreenArea{PhysicalPosition{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0)},
                    PhysicalSize{static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)}};
}

}  // namespace platform
