/*
 * Fakes user input on GDK's default X display through XTEST; every function flushes after its
 * events, so they reach the server at once instead of waiting in Xlib's output buffer.
 */
#include "user_input.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <stdexcept>
#include <string>

namespace zf_test {
namespace {

Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

}  // namespace

void press_key(const char* keysym) {
  const KeyCode code = XKeysymToKeycode(x_display(), XStringToKeysym(keysym));
  // An unknown keysym name gives keycode 0, which is refused before any event is sent.
  if (code == 0) throw std::invalid_argument(std::string("no key for ") + keysym);
  XTestFakeKeyEvent(x_display(), code, True, CurrentTime);
  XTestFakeKeyEvent(x_display(), code, False, CurrentTime);
  XFlush(x_display());
}

void move_pointer(int x, int y) {
  // Screen -1 places the coordinates on the current screen.
  XTestFakeMotionEvent(x_display(), -1, x, y, CurrentTime);
  XFlush(x_display());
}

void press_button(unsigned button) {
  XTestFakeButtonEvent(x_display(), button, True, CurrentTime);
  XFlush(x_display());
}

void release_button(unsigned button) {
  XTestFakeButtonEvent(x_display(), button, False, CurrentTime);
  XFlush(x_display());
}

void click_at(int x, int y) {
  move_pointer(x, y);
  press_button(1);
  release_button(1);
}

}  // namespace zf_test
