#pragma once
// The user's keyboard and mouse on the test's X display, through the X
// server's XTEST extension: they reach a menu through its grab, as real ones
// do. Main thread, with the display open. (Kept apart from the tests: Xlib's
// macros clash with GoogleTest's names.)

namespace zf_test {

// Presses and releases the key of an X keysym name ("Down", "Return").
void press_key(const char* keysym);
void move_pointer(int x, int y);
// Presses or lets go one of the pointer's buttons where the pointer is.
void press_button(unsigned button);
void release_button(unsigned button);
// Moves the pointer to x, y (root coordinates) and clicks its first button.
void click_at(int x, int y);

}  // namespace zf_test
