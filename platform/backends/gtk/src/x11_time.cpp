/*
 * Small bridge that reads the X server clock through a GDK window, falling back elsewhere.
 */
#include "x11_time.hpp"

#include <gdk/gdkx.h>

namespace platform::gtk {

guint32 server_time(GdkWindow* window) {
  if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
  return GDK_CURRENT_TIME;
}

}  // namespace platform::gtk
