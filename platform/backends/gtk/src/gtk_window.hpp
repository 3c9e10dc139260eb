#pragma once
// A top-level GTK window holding one web view that carries the window's
// label.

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

}  // namespace platform::gtk
