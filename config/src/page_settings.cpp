#include "config/page_settings.hpp"

#include "config/popover_window.hpp"

namespace zolva_fenik_config {

platform::AppSettings app_settings() {
  platform::AppSettings settings;
  settings.windows = {popover_window()};
  // Every security default: no content security policy (so the packaged
  // script hashes are not applied), no extra headers, no prototype freezing,
  // no asset protocol, the plain pattern, no inline capabilities.
  settings.security = platform::SecurityConfig{};
  // The page imports the framework's modules; only the bridge is injected.
  settings.with_global_api = false;
  // The transparent web view needs it to draw no background of its own.
  settings.macos_private_api = true;
  // The setup hook creates the tray icon itself.
  settings.tray_icon = false;
  return settings;
}

}  // namespace zolva_fenik_config
