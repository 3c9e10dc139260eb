#pragma once
// The X server's clock, kept apart from code that uses platform::Status:
// Xlib defines Status as a macro.

#include <gdk/gdk.h>

namespace platform::gtk {

// The server's current time, read through one of the application's own
// top-level windows (GDK follows their property changes; not the root
// window's), or GDK_CURRENT_TIME off X11. Window managers refuse focus requests and
// grabs that carry no time as focus stealing.
guint32 server_time(GdkWindow* window);

}  // namespace platform::gtk
