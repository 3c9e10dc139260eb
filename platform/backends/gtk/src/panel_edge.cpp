/*
 * Places a 1×1 anchor rectangle at a click, in physical pixels, with its y pulled into the work
 * area of the monitor that holds the click. The work area is the root window's _NET_WORKAREA entry
 * for the current desktop, intersected with that monitor. `panel_edge_rect_for_click` gathers the
 * monitor and the work area, and `panel_edge_rect` does the clamping.
 */
#include "platform/gtk/panel_edge.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "screen.hpp"

namespace platform::gtk {
namespace {

std::int64_t top(const ScreenArea& a) { return a.position.y; }
std::int64_t bottom(const ScreenArea& a) { return a.position.y + static_cast<std::int64_t>(a.size.height); }

// A non-finite value becomes 0. Others are floored, then clamped to the int32 range: -0.5 gives
// -1, and 3e10 gives 2147483647.
std::int32_t to_pixel(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::floor(value), -2147483648.0, 2147483647.0));
}

// A CARDINAL[] property of the root window; empty when it is not set.
std::vector<long> root_cardinals(const char* name) {
  std::vector<long> values;
  GdkWindow* root = gdk_get_default_root_window();
  if (!root) return values;
  GdkAtom type = GDK_NONE;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  // `length` counts bytes of the returned longs, hence the division below. For example, 8 items
  // with 8-byte longs give 64 bytes, which divide back to 8 values.
  if (gdk_property_get(root, gdk_atom_intern_static_string(name), gdk_atom_intern_static_string("CARDINAL"), 0,
                       G_MAXLONG, FALSE, &type, &format, &length, &data) &&
      format == 32 && data) {
    // GDK hands 32-bit items over as C longs, as Xlib does.
    const auto* items = reinterpret_cast<const long*>(data);
    values.assign(items, items + static_cast<std::size_t>(length) / sizeof(long));
  }
  // Freed whether or not the read succeeded.
  g_free(data);
  return values;
}

}  // namespace

Rect panel_edge_rect(PhysicalPoint click, const std::optional<ScreenArea>& monitor,
                     const std::optional<ScreenArea>& work_area) {
  const std::int32_t x = to_pixel(click.x);
  std::int32_t y = to_pixel(click.y);
  // With no monitor, or no work area overlapping it, y is only rounded. Otherwise, for a room with
  // top 0 and height 1048, a click at y 1070 becomes 1048 and a click at y -3 becomes 0.
  if (monitor) {
    if (const auto room = monitor_work_area(*monitor, work_area)) {
      if (y < top(*room)) {
        y = static_cast<std::int32_t>(top(*room));
      } else if (y >= bottom(*room)) {
        y = static_cast<std::int32_t>(bottom(*room));
      }
    }
  }
  return Rect{PhysicalPosition{x, y}, PhysicalSize{1, 1}};
}

std::optional<ScreenArea> desktop_work_area() {
  const std::vector<long> areas = root_cardinals("_NET_WORKAREA");
  const std::vector<long> current = root_cardinals("_NET_CURRENT_DESKTOP");
  // A missing or negative current desktop counts as desktop 0.
  std::size_t desktop = current.empty() || current[0] < 0 ? 0 : static_cast<std::size_t>(current[0]);
  if (areas.size() < 4) return std::nullopt;
  // One x, y, width, height per desktop.
  if (4 * desktop + 4 > areas.size()) desktop = 0;
  const long* area = areas.data() + 4 * desktop;
  // A zero or negative width or height gives no work area.
  if (area[2] <= 0 || area[3] <= 0) return std::nullopt;
  // The root window's coordinates are the X server's pixels: physical ones.
  return ScreenArea{PhysicalPosition{static_cast<std::int32_t>(area[0]), static_cast<std::int32_t>(area[1])},
                    PhysicalSize{static_cast<std::uint32_t>(area[2]), static_cast<std::uint32_t>(area[3])}};
}

std::optional<ScreenArea> monitor_work_area(const ScreenArea& monitor, const std::optional<ScreenArea>& work_area) {
  if (!work_area) return std::nullopt;
  return overlap(monitor, *work_area);
}

// The first monitor that contains the click is used. With none, the click keeps its rounded y.
Rect panel_edge_rect_for_click(PhysicalPoint click) {
  std::optional<ScreenArea> monitor;
  if (auto monitors = list_monitors()) {
    for (const Monitor& m : *monitors) {
      if (monitor_contains(m, click)) {
        monitor = ScreenArea{m.position, m.size};
        break;
      }
    }
  }
  return panel_edge_rect(click, monitor, desktop_work_area());
}

}  // namespace platform::gtk
