/*
 * Reports monitors and the pointer in physical pixels by multiplying GDK's logical geometry by an
 * integer scale that is never below 1. Monitors are numbered by their place in the display's list,
 * so a monitor found through monitor_of_window gets the same fallback name that list_monitors
 * gives it.
 */
#include "screen.hpp"

#include <string>

namespace platform::gtk {
namespace {

// Linear search of the display's list; a monitor that is not found gets index 0.
int monitor_index(GdkDisplay* display, GdkMonitor* monitor) {
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    if (gdk_display_get_monitor(display, i) == monitor) return i;
  }
  return 0;
}

}  // namespace

// The scale is read from the root window. A missing screen, a missing root window or a
// non-positive scale each give 1, so callers can always multiply by the result.
int screen_scale() {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return 1;
  GdkWindow* root = gdk_screen_get_root_window(screen);
  const int scale = root ? gdk_window_get_scale_factor(root) : 1;
  return scale > 0 ? scale : 1;
}

Monitor describe_monitor(GdkMonitor* monitor, int index) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  if (scale <= 0) scale = 1;
  Monitor out;
  // On X11 GDK keeps the RandR output name ("HDMI-1") as the model.
  const char* model = gdk_monitor_get_model(monitor);
  // A null or empty model falls back to the index: the third monitor becomes "monitor-2".
  out.name = (model && *model) ? model : "monitor-" + std::to_string(index);
  // For example, a monitor at logical (1920, 0) of 1280x720 at scale 2 becomes position (3840, 0)
  // and size 2560x1440.
  out.position = PhysicalPosition{area.x * scale, area.y * scale};
  out.size = PhysicalSize{static_cast<std::uint32_t>(area.width * scale),
                          static_cast<std::uint32_t>(area.height * scale)};
  out.scale_factor = static_cast<double>(scale);
  return out;
}

Result<std::vector<Monitor>> list_monitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("no display is open");
  std::vector<Monitor> out;
  const int count = gdk_display_get_n_monitors(display);
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(describe_monitor(gdk_display_get_monitor(display, i), i));
  return out;
}

std::optional<Monitor> monitor_of_window(GdkWindow* window) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !window) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, window);
  if (!monitor) return std::nullopt;
  return describe_monitor(monitor, monitor_index(display, monitor));
}

Result<PhysicalPoint> pointer_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("no display is open");
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("the display has no pointer");
  double x = 0;
  double y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  // The pointer comes in screen-wide logical units, so it is scaled by the screen's scale rather
  // than by any monitor's.
  const double scale = screen_scale();
  return PhysicalPoint{x * scale, y * scale};
}

}  // namespace platform::gtk
