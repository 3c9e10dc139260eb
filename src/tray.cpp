/*
 * Sets the application up as a menu-bar accessory. It decodes the tray icon, builds five menu
 * items and a menu with two separators, stores the three session-dependent items as app state,
 * creates the tray icon with its event hooks, and then starts the detached tick thread. Each
 * failing platform step returns its error at once, so no later step runs. Menu clicks on "open"
 * and "quit" are handled here, and every other item id goes to the page as a "tray:menu" event.
 */
#include "tray.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "config/icons.hpp"
#include "config/png_decode.hpp"
#include "config/settings.hpp"
#include "log.hpp"
#include "platform/opener.hpp"
#include "popover.hpp"
#include "tray_host_notice.hpp"
#include "tray_tick.hpp"

namespace zolva_fenik_lib {
namespace {

using platform::MenuItemSpec;

constexpr std::string_view kSiteUrl = zolva_fenik_config::kSettings.site_url;

struct MenuItems {
  std::shared_ptr<platform::MenuItem> open, search, pause, sign_out, quit;
};

// Items are created in spec order and the first creation error is returned, so a partial MenuItems
// never leaves this function. Indices 0 to 4 match the struct fields in declaration order.
platform::Result<MenuItems> create_menu_items(platform::App& app) {
  const MenuItemSpec specs[] = {
      {"open", "Open Zolva", true, std::nullopt},
      {"search", "Search Now", false, std::nullopt},
      {"pause", "Pause for 1 hour", false, std::nullopt},
      {"sign_out", "Sign Out", false, std::nullopt},
      {"quit", "Quit Zolva Fenik", true, "CmdOrCtrl+Q"},
  };
  std::shared_ptr<platform::MenuItem> made[5];
  for (std::size_t i = 0; i < 5; ++i) {
    auto item = app.create_menu_item(specs[i]);
    if (!item) return item.error();
    made[i] = std::move(*item);
  }
  return MenuItems{made[0], made[1], made[2], made[3], made[4]};
}

}  // namespace

platform::Status setup_app(platform::App& app) {
  PLATFORM_ASSERT_MAIN_THREAD();
  (void)app.set_activation_policy(platform::ActivationPolicy::Accessory);

  auto icon = zolva_fenik_config::decode_png_rgba(zolva_fenik_config::tray_icon_png());
  if (!icon) return icon.error();

  auto items = create_menu_items(app);
  if (!items) return items.error();
  using Entry = std::variant<std::shared_ptr<platform::MenuItem>, platform::Separator>;
  auto menu = app.create_menu(std::vector<Entry>{
      items->open, items->search, items->pause, platform::Separator{}, items->sign_out, platform::Separator{},
      items->quit});
  if (!menu) return menu.error();

  // Only search, pause and sign-out are kept as handles, because those are the ones
  // update_tray_menu changes.
  app.manage(TrayMenu{items->search, items->pause, items->sign_out});

  platform::TrayIconOptions tray;
  tray.id = std::string(kMainTrayId);
  tray.icon = std::move(*icon);
  tray.icon_is_template = true;
  tray.tooltip = "Zolva Fenik";
  tray.menu = std::move(*menu);
  tray.menu_on_left_click = false;
  tray.on_menu_event = handle_tray_menu_event;
  tray.on_tray_icon_event = handle_tray_icon_event;
  tray.on_host_change = tray_host_notice();
  if (auto created = app.create_tray(std::move(tray)); !created) return created.error();

  // The std::thread constructor throws std::system_error when it cannot start a thread, and the
  // process then aborts instead of running without ticks.
  try {
    std::thread(tray_tick_loop, std::ref(app)).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    std::fflush(stderr);
    std::abort();
  }

  log_line(app, "setup done, version " + app.context().config.version);
  return {};
}

void handle_tray_menu_event(platform::App& app, const platform::MenuEvent& event) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (event.id == "open") {
    if (auto* opener = dynamic_cast<platform::Opener*>(app.component("opener"))) (void)opener->open_url(kSiteUrl);
    return;
  }
  if (event.id == "quit") {
    // When the exit request is not accepted, cleanup runs and every C stream is flushed before
    // _Exit, which ends the process without running atexit handlers or destructors.
    if (!app.request_exit(0)) {
      app.cleanup_before_exit();
      std::fflush(nullptr);
      std::_Exit(0);
    }
    return;
  }
  (void)app.emit("tray:menu", platform::Json(event.id).dump());
}

}  // namespace zolva_fenik_lib
