#include "config/popover_window.hpp"

#include "config/identity.hpp"

namespace zolva_fenik_config {

platform::WindowConfig popover_window() {
  platform::WindowConfig window;
  window.label = kPopoverLabel;
  // Logical points: the page is laid out for exactly this size.
  window.width = 372;
  window.height = 560;
  window.resizable = false;
  // Never shown (there is no title bar) but named like the application.
  window.title = kProductName;
  // Created hidden and unfocused: the shell places, shows and focuses it on
  // a tray click, while the page loads and runs from the start.
  window.focus = false;
  window.visible = false;
  // Only what the page paints is visible: no frame, no background.
  window.transparent = true;
  window.decorations = false;
  window.always_on_top = true;
  window.visible_on_all_workspaces = true;
  window.skip_taskbar = true;
  // A click while another application is active reaches the page at once.
  window.accept_first_mouse = true;
  return window;
}

}  // namespace zolva_fenik_config
