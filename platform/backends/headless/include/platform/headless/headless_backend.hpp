#pragma once
// A deterministic, scriptable backend for tests: simulated monitors, pointer,
// windows and tray icons, events injected by the test, and a failure that can
// be set for every operation. Nothing is drawn.
//
// The test's thread is the main thread: it creates the backend, builds the
// application, and either runs the loop or drains it with run_pending().

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.hpp"

namespace platform::headless {

enum class Op {
  Init,
  ActivationPolicy,
  CreateWindow,
  CreateMenuItem,
  CreateMenu,
  CreateTray,
  CursorPosition,
  Monitors,
  WorkArea,
  CurrentMonitor,
  OuterSize,
  OuterPosition,
  SetPosition,
  Show,
  Hide,
  SetFocus,
  IsVisible,
  Emit,
  MenuSetEnabled,
  MenuSetText,
  TraySetIcon,
  TraySetTitle,
  TrayRect,
};

struct WindowState {
  WindowConfig config;
  bool visible = false;
  bool focused = false;
  bool destroyed = false;
  PhysicalPosition position;
  PhysicalSize outer_size;
  // Index into HeadlessBackend::monitors; nothing when the window is on none.
  std::optional<std::size_t> monitor;
  std::vector<std::pair<std::string, std::string>> events;  // name, payload
};

struct MenuItemState {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

struct MenuState {
  // Item ids in order; "" for a separator.
  std::vector<std::string> entries;
};

struct TrayState {
  std::string id;
  Image icon;
  bool icon_is_template = false;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  std::shared_ptr<MenuState> menu;
  bool menu_on_left_click = true;
  std::optional<Rect> rect;
  unsigned icon_updates = 0;
};

// A page menu the backend was asked to pop up.
struct ContextMenuPopup {
  std::string window_label;
  std::vector<ContextMenuItem> items;
  std::optional<LogicalPosition> at;
};

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  // --- Backend -------------------------------------------------------------
  EventLoop& loop() override;
  Status init(BackendEvents& events, const Context& context) override;
  Status set_activation_policy(ActivationPolicy policy) override;
  Result<std::unique_ptr<WindowBackend>> create_window(const WindowConfig& config) override;
  Result<std::shared_ptr<MenuItemBackend>> create_menu_item(const MenuItemSpec& spec) override;
  Result<std::shared_ptr<MenuBackend>> create_menu(const std::vector<MenuEntry>& entries) override;
  Result<std::unique_ptr<TrayBackend>> create_tray(const TrayIconSpec& spec) override;
  Result<PhysicalPoint> cursor_position() override;
  Result<std::vector<Monitor>> monitors() override;
  // The area set for the monitor's name, if any.
  Result<std::optional<ScreenArea>> work_area(const Monitor& monitor) override;
  // Stays up until the test answers it with choose_context_menu_item(); a
  // second popup dismisses the first, as a desktop closes an open menu. Its
  // window's hide() and set_focus() close it, as close_context_menus() does.
  // A window that is not shown gets none: it is dismissed at once.
  void popup_context_menu(std::string_view window_label, const std::vector<ContextMenuItem>& items,
                          std::optional<LogicalPosition> at,
                          std::function<void(std::optional<std::string> chosen)> done) override;
  void close_context_menus(std::string_view window_label) override;

  // --- scripting (main thread unless said otherwise) ------------------------

  // Every later call of `op` fails with `text`; nothing clears it.
  void set_failure(Op op, std::string text);
  void clear_failure(Op op);
  void clear_failures();

  void set_monitors(std::vector<Monitor> monitors);
  // The work area of the monitor named `monitor_name`; nothing: it has none.
  void set_work_area(std::string monitor_name, std::optional<ScreenArea> area);
  // How many times work_area() was asked, failed asks included.
  std::size_t work_area_queries() const;
  // Nothing: the pointer position cannot be read.
  void set_cursor(std::optional<PhysicalPoint> cursor);

  std::optional<ActivationPolicy> activation_policy() const;
  WindowState* window(std::string_view label);
  TrayState* tray(std::string_view id);
  MenuItemState* menu_item(std::string_view id);

  // Injected events, delivered at once to the application.
  void inject_window_event(std::string_view label, const WindowEvent& event);
  // Asks to close the window; returns whether it closed (the hook did not
  // prevent it).
  bool request_close(std::string_view label);
  void set_window_focus(std::string_view label, bool focused);
  void inject_tray_event(std::string_view tray_id, const TrayIconEvent& event);
  void click_menu_item(std::string_view tray_id, std::string_view item_id);
  // As a desktop reports whether a host shows the icon.
  void report_tray_host(std::string_view tray_id, TrayHostState state);
  void inject_run_event(const RunEvent& event);
  // The last page menu popped up, if any.
  const std::optional<ContextMenuPopup>& last_context_menu() const;
  bool context_menu_open() const;
  // Closes the open page menu with `id` chosen, or dismissed without one;
  // false when no menu is open.
  bool choose_context_menu_item(std::optional<std::string> id);
  void invoke(Invoke call);

  // Runs the work queued on the loop until the queue is empty; returns the
  // number of items run.
  std::size_t run_pending();

  struct State;  // private

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::headless
