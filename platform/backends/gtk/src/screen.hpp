#pragma once
// Monitors and the pointer in physical pixels.
//
// GTK 3 on X11 works in logical units: the X server's pixels divided by one
// integer scale for the whole screen (GDK_SCALE, or the scale GDK derives
// from the display's resolution). Every monitor reports that same scale, so
// physical = logical * scale holds everywhere on the screen, and a logical
// position set through GTK lands on a multiple of the scale in physical
// pixels.

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/result.hpp"

namespace platform::gtk {

// Main thread. The screen's scale (1 when there is no display).
int screen_scale();

// Main thread.
Monitor describe_monitor(GdkMonitor* monitor, int index);
Result<std::vector<Monitor>> list_monitors();
// The monitor a realized window lies on (mostly), if any.
std::optional<Monitor> monitor_of_window(GdkWindow* window);
Result<PhysicalPoint> pointer_position();

}  // namespace platform::gtk
