#include "x_requests.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace zf_test {

unsigned long x_requests_sent() {
  // The serial the next request will carry.
  return XNextRequest(gdk_x11_display_get_xdisplay(gdk_display_get_default()));
}

}  // namespace zf_test
