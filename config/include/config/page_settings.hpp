#pragma once
// The application-wide settings: the window list and how pages are served.

#include "platform/config.hpp"

namespace zolva_fenik_config {

// Any thread. The popover as the only window; pages served without a
// content security policy or extra headers, no global API object injected,
// the private macOS interfaces that a transparent web view needs, and no tray
// icon in the configuration (the setup hook makes its own).
platform::AppSettings app_settings();

}  // namespace zolva_fenik_config
