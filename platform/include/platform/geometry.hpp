#pragma once
// Positions and sizes as the desktop reports them: physical pixels or logical
// points, origin at the top-left of the main display, y growing downwards.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace platform {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// Cursor positions come as floats in physical pixels.
struct PhysicalPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const PhysicalPoint&, const PhysicalPoint&) = default;
};

using Position = std::variant<PhysicalPosition, LogicalPosition>;
using Size = std::variant<PhysicalSize, LogicalSize>;

struct Rect {
  Position position;
  Size size;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A rectangle of the desktop in physical pixels.
struct ScreenArea {
  PhysicalPosition position;
  PhysicalSize size;
  friend bool operator==(const ScreenArea&, const ScreenArea&) = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// True when the physical point lies inside the monitor's rectangle
// (left and top edges inclusive, right and bottom exclusive).
bool monitor_contains(const Monitor& monitor, PhysicalPoint point) noexcept;

// The room windows have on `monitor`: its `work_area` (Backend::work_area),
// or the whole monitor when the desktop names none.
ScreenArea usable_area(const Monitor& monitor, const std::optional<ScreenArea>& work_area) noexcept;

// The part two areas share; nothing when they do not overlap.
std::optional<ScreenArea> overlap(const ScreenArea& a, const ScreenArea& b) noexcept;

}  // namespace platform
