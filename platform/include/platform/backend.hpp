#pragma once
// What a desktop backend implements. Every call here runs on the main
// thread; the handles in handles.hpp forward calls from other threads.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/config.hpp"
#include "platform/event_loop.hpp"
#include "platform/events.hpp"
#include "platform/geometry.hpp"
#include "platform/image.hpp"
#include "platform/invoke.hpp"
#include "platform/result.hpp"

namespace platform {

enum class ActivationPolicy { Regular, Accessory, Prohibited };

// Main thread.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual Result<std::optional<Monitor>> current_monitor() = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Status set_position(PhysicalPosition position) = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Result<bool> is_visible() = 0;
  // Delivers an event to the window's web view; `payload_json` is JSON text.
  virtual Status emit(std::string_view event, std::string_view payload_json) = 0;
};

struct MenuItemSpec {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;  // "CmdOrCtrl+Q"
};

// Main thread.
class MenuItemBackend {
 public:
  virtual ~MenuItemBackend() = default;
  virtual const std::string& id() const = 0;
  virtual Status set_enabled(bool enabled) = 0;
  virtual Status set_text(std::string text) = 0;
};

struct Separator {};
using MenuEntry = std::variant<std::shared_ptr<MenuItemBackend>, Separator>;

// Main thread.
class MenuBackend {
 public:
  virtual ~MenuBackend() = default;
};

// An entry of a menu that a page pops up: an item (`id`, `text`), a
// separator, or a submenu (`text` and a non-empty `submenu`).
struct ContextMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  bool separator = false;
  std::vector<ContextMenuItem> submenu;
};

struct TrayIconSpec {
  std::string id;
  Image icon;
  bool icon_is_template = false;
  std::optional<std::string> tooltip;
  std::shared_ptr<MenuBackend> menu;
  bool menu_on_left_click = true;
};

// Main thread.
class TrayBackend {
 public:
  virtual ~TrayBackend() = default;
  virtual Status set_icon(Image image, bool as_template) = 0;
  // An empty optional clears the title.
  virtual Status set_title(std::optional<std::string> title) = 0;
  // The icon's rectangle, or nothing when the desktop does not report one.
  virtual Result<std::optional<Rect>> rect() = 0;
};

// What the backend reports to the application. Main thread.
class BackendEvents {
 public:
  virtual ~BackendEvents() = default;
  virtual void on_window_event(std::string_view label, const WindowEvent& event) = 0;
  virtual void on_tray_event(std::string_view tray_id, const TrayIconEvent& event) = 0;
  virtual void on_tray_menu_event(std::string_view tray_id, const MenuEvent& event) = 0;
  // Missing when the icon finds no host at start and each time its host goes
  // away; Registered each time a host takes it. The icon keeps waiting for a
  // host meanwhile.
  virtual void on_tray_host(std::string_view tray_id, TrayHostState state) = 0;
  virtual void on_run_event(const RunEvent& event) = 0;
  virtual void on_invoke(Invoke call) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Any thread; valid for the backend's lifetime.
  virtual EventLoop& loop() = 0;

  // Main thread. Called once before anything else is created; `events`
  // outlives the backend's use of it.
  virtual Status init(BackendEvents& events, const Context& context) = 0;

  virtual Status set_activation_policy(ActivationPolicy policy) = 0;
  virtual Result<std::unique_ptr<WindowBackend>> create_window(const WindowConfig& config) = 0;
  virtual Result<std::shared_ptr<MenuItemBackend>> create_menu_item(const MenuItemSpec& spec) = 0;
  virtual Result<std::shared_ptr<MenuBackend>> create_menu(const std::vector<MenuEntry>& entries) = 0;
  virtual Result<std::unique_ptr<TrayBackend>> create_tray(const TrayIconSpec& spec) = 0;
  virtual Result<PhysicalPoint> cursor_position() = 0;
  virtual Result<std::vector<Monitor>> monitors() = 0;
  // The part of `monitor` that windows may use: the monitor less the panels
  // the desktop reserves on it; nothing when the desktop does not say. It
  // may cost trips to the display server, so it is asked apart, when a
  // window is placed; monitors() stays cheap enough to ask on every tick.
  virtual Result<std::optional<ScreenArea>> work_area(const Monitor& monitor) = 0;
  // A script run at document start in the top frame of every web view
  // created afterwards (the components' page scripts). Backends that show
  // no pages ignore it.
  virtual Status add_page_script(std::string source) {
    (void)source;
    return {};
  }
  // Pops a menu up in the window `window_label`, at `at` (logical pixels of
  // the window) or, without it, at the pointer. `done` runs once on the main
  // thread when the menu has closed: with the chosen item's id, or nothing
  // when it was dismissed. A window that is not shown gets no menu: it is
  // dismissed at once, like every menu of a backend without menus.
  virtual void popup_context_menu(std::string_view window_label, const std::vector<ContextMenuItem>& items,
                                  std::optional<LogicalPosition> at,
                                  std::function<void(std::optional<std::string> chosen)> done) {
    (void)window_label;
    (void)items;
    (void)at;
    done(std::nullopt);
  }
  // Closes the menus popped up in the window `window_label` that are still
  // up; each one's `done` answers as for a dismissed menu (nothing, unless an
  // item had been chosen already). A window closes its menus itself when it
  // is hidden or brought to the front anew: a menu stands where its window
  // stood when it went up, and one left behind would keep the pointer and
  // keyboard out of sight. Backends without menus have none to close.
  virtual void close_context_menus(std::string_view window_label) { (void)window_label; }
  // Called just before the process exits, whether the loop ended or not.
  virtual void cleanup_before_exit() {}
};

// How the process asks its backend to run.
struct BackendOptions {
  // Let a WebDriver session drive the pages. Backends, and builds, that
  // leave automation out ignore it.
  bool automation = false;
};

// The backend this build was configured with (chosen by CMake).
std::unique_ptr<Backend> make_default_backend(const BackendOptions& options = {});
// Its name, for messages ("headless", "gtk").
std::string_view default_backend_name() noexcept;

}  // namespace platform
