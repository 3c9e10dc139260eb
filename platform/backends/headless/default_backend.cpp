#include "platform/backend.hpp"
#include "platform/headless/headless_backend.hpp"

namespace platform {

// It shows no pages, so there is nothing to automate.
std::unique_ptr<Backend> make_default_backend(const BackendOptions&) {
  return std::make_unique<headless::HeadlessBackend>();
}

std::string_view default_backend_name() noexcept { return "headless"; }

}  // namespace platform
