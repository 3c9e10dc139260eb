#pragma once
// The one window the application opens: the popover under the tray icon.

#include <string_view>

#include "platform/config.hpp"

namespace zolva_fenik_config {

// The shell finds the popover by this label, and the tray tick goes to it.
inline constexpr std::string_view kPopoverLabel = "popover";

// Any thread. The popover's definition: the framework's defaults but for the
// thirteen values that make it a borderless, transparent, fixed-size panel
// that floats on every desktop, starts hidden and unfocused, and takes the
// first click.
platform::WindowConfig popover_window();

}  // namespace zolva_fenik_config
