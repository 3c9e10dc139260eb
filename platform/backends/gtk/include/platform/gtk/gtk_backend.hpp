#pragma once
// The desktop backend for Linux: GTK 3 windows holding WebKitGTK web views
// that show the packaged pages on the app:// scheme, a StatusNotifierItem
// tray icon over D-Bus with its menu over com.canonical.dbusmenu, and
// monitors and the pointer from GDK. It runs on X11 (XWayland on Wayland
// sessions), where a GTK 3 window can place itself.

#include <memory>
#include <string>
#include <vector>

#include "platform/backend.hpp"

namespace platform::gtk {

class GtkBackend final : public Backend {
 public:
  // Main thread, before the process starts other threads: it tunes the web
  // engine through the environment. With `options.automation` a WebDriver
  // session may drive the first window's page, in builds that carry
  // automation (ZF_AUTOMATION).
  explicit GtkBackend(BackendOptions options = {});
  ~GtkBackend() override;
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  EventLoop& loop() override;
  // Opens the display; fails when there is none.
  Status init(BackendEvents& events, const Context& context) override;
  Status set_activation_policy(ActivationPolicy policy) override;
  Result<std::unique_ptr<WindowBackend>> create_window(const WindowConfig& config) override;
  Result<std::shared_ptr<MenuItemBackend>> create_menu_item(const MenuItemSpec& spec) override;
  Result<std::shared_ptr<MenuBackend>> create_menu(const std::vector<MenuEntry>& entries) override;
  Result<std::unique_ptr<TrayBackend>> create_tray(const TrayIconSpec& spec) override;
  Result<PhysicalPoint> cursor_position() override;
  Result<std::vector<Monitor>> monitors() override;
  // The part of the window manager's _NET_WORKAREA on the monitor: two
  // round trips to the X server.
  Result<std::optional<ScreenArea>> work_area(const Monitor& monitor) override;
  Status add_page_script(std::string source) override;
  void popup_context_menu(std::string_view window_label, const std::vector<ContextMenuItem>& items,
                          std::optional<LogicalPosition> at,
                          std::function<void(std::optional<std::string> chosen)> done) override;
  void close_context_menus(std::string_view window_label) override;
  void cleanup_before_exit() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::gtk
