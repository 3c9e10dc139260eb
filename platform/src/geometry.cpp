#include "platform/geometry.hpp"

namespace platform {

bool monitor_contains(const Monitor& monitor, PhysicalPoint point) noexcept {
  const double left = monitor.position.x;
  const double top = monitor.position.y;
  const double right = left + static_cast<double>(monitor.size.width);
  const double bottom = top + static_cast<double>(monitor.size.height);
  return point.x >= left && point.x < right && point.y >= top && point.y < bottom;
}

}  // namespace platform
