#pragma once
// Where a click on a panel puts the tray icon for the popover's positioner.
//
// StatusNotifier hosts report only the click's point. Taken as the icon's
// rectangle, it would put the popover at the click's height: over the icon
// on a top panel, ending at the click on a bottom one. The rectangle handed
// on is moved to the edge of the clicked panel instead, found from the work
// area (the screen less its panels) that the window manager announces:
//
// - a click above the work area (a top panel): the work area's top edge, so
//   the popover drops down just under the panel;
// - a click below it (a bottom panel): the work area's bottom edge, so the
//   popover rises just above the panel;
// - anywhere else (a side panel, a desktop that announces no work area): the
//   click's point, as before.
//
// The rectangle is one pixel, at the click's column.

#include <optional>

#include "platform/geometry.hpp"

namespace platform::gtk {

// In physical pixels, origin at the screen's top-left corner.
using platform::ScreenArea;

// Any thread. `monitor` is the monitor under the click (none: the click's
// point is kept); `work_area` is the desktop's, which may span several
// monitors: only its part on `monitor` counts.
Rect panel_edge_rect(PhysicalPoint click, const std::optional<ScreenArea>& monitor,
                     const std::optional<ScreenArea>& work_area);

// Main thread. The work area the window manager announces for the current
// desktop (_NET_WORKAREA), in physical pixels; nothing when none is.
std::optional<ScreenArea> desktop_work_area();

// Any thread. The part of `work_area` (the desktop's, which may span several
// monitors) that lies on `monitor`: the room windows have there. Nothing
// without a work area, or when it misses the monitor.
std::optional<ScreenArea> monitor_work_area(const ScreenArea& monitor, const std::optional<ScreenArea>& work_area);

// Main thread. panel_edge_rect() for a click, with the monitor under it and
// the desktop's work area as they are now.
Rect panel_edge_rect_for_click(PhysicalPoint click);

}  // namespace platform::gtk
