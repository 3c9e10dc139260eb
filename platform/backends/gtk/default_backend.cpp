/*
 * Makes the GTK backend the default, built with the caller's options, and names it "gtk".
 */
#include "platform/gtk/gtk_backend.hpp"

namespace platform {

std::unique_ptr<Backend> make_default_backend(const BackendOptions& options) {
  return std::make_unique<gtk::GtkBackend>(options);
}

std::string_view default_backend_name() noexcept { return "gtk"; }

}  // namespace platform
