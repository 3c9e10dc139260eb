#pragma once
// The setup hook: the menu-bar icon, its menu, and the tray tick.

#include <memory>
#include <string_view>

#include "platform/app.hpp"

namespace zolva_fenik_lib {

inline constexpr std::string_view kMainTrayId = "main";

// The menu items whose state follows the session; update_tray_menu changes
// them through these handles.
struct TrayMenu {
  std::shared_ptr<platform::MenuItem> search_item;
  std::shared_ptr<platform::MenuItem> pause_item;
  std::shared_ptr<platform::MenuItem> sign_out_item;
};

// Main thread, once, when the loop is ready.
platform::Status setup_app(platform::App& app);

// Main thread, for a click on an item of the tray menu.
void handle_tray_menu_event(platform::App& app, const platform::MenuEvent& event);

}  // namespace zolva_fenik_lib
