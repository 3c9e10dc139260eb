#pragma once
// A top-level GTK window holding one web view that carries the window's
// label.

#include <memory>

#include "platform/backend.hpp"
#include "web_context.hpp"

namespace platform::gtk {

// Main thread. The window lives until the returned object is dropped or a
// close request is let through.
Result<std::unique_ptr<WindowBackend>> create_gtk_window(const WindowConfig& config, WebContext& web,
                                                         BackendEvents& events);

}  // namespace platform::gtk
