#pragma once
// A top-level GTK window holding one web view that carries the window's
// label.

#include <functional>
#include <memory>
#include <string_view>

#include "platform/backend.hpp"
#include "web_context.hpp"

namespace platform::gtk {

// Main thread. The window lives until the returned object is dropped or a
// close request is let through.
Result<std::unique_ptr<WindowBackend>> create_gtk_window(const WindowConfig& config, WebContext& web,
                                                         BackendEvents& events);

// Main thread. The live top-level window labelled `label`, or null.
GtkWidget* find_gtk_window(std::string_view label);

// Main thread. A menu of the page in `window` is about to go up. Its
// keyboard grab takes the X focus from the window, yet the menu belongs to
// the window: from now on the window's focus changes are not reported.
// Call the returned function once, when the menu has closed: `left` when the
// user closed it by going elsewhere (a click outside both the menu and the
// window), which is then reported as the window's loss of the focus;
// otherwise the window takes the keyboard focus back. A window that is not
// one of ours holds nothing.
std::function<void(bool left)> hold_focus_for_menu(GtkWidget* window);

}  // namespace platform::gtk
