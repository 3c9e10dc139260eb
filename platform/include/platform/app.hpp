#pragma once
// The application: built once from a builder, a configuration record and a
// backend, then run on the main thread until an exit request.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.hpp"
#include "platform/component.hpp"
#include "platform/config.hpp"
#include "platform/events.hpp"
#include "platform/handles.hpp"
#include "platform/invoke.hpp"
#include "platform/paths.hpp"
#include "platform/result.hpp"
#include "platform/runtime.hpp"
#include "platform/state.hpp"

namespace platform {

// The version of this framework, which the page may ask for.
inline constexpr std::string_view kPlatformVersion = "1.0.0";

class App;

// Main thread. Returns whether the call was taken (and so will be answered).
using CommandHandler = std::function<bool(App&, Invoke&)>;
// Main thread, once, when the loop is ready.
using SetupHook = std::function<Status(App&)>;
// Main thread, for every event of every window.
using WindowEventHook = std::function<void(App&, Window&, const WindowEvent&)>;
// Main thread, for every run event.
using RunEventHandler = std::function<void(App&, const RunEvent&)>;
// Main thread, for the events of one tray icon and of its menu.
using TrayEventHook = std::function<void(App&, const TrayIconEvent&)>;
using MenuEventHook = std::function<void(App&, const MenuEvent&)>;
// Main thread, when a host takes the tray icon or is missing
// (BackendEvents::on_tray_host).
using TrayHostHook = std::function<void(App&, TrayHostState)>;

struct TrayIconOptions {
  std::string id;
  Image icon;
  bool icon_is_template = false;
  std::optional<std::string> tooltip;
  std::shared_ptr<Menu> menu;
  bool menu_on_left_click = true;
  MenuEventHook on_menu_event;
  TrayEventHook on_tray_icon_event;
  TrayHostHook on_host_change;
};

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Main thread. Runs the loop: the setup hook once when it is ready (an
  // error aborts the process with "Failed to setup app: {error}"), then the
  // run events, until an exit request. Returns the exit code.
  int run(RunEventHandler on_run_event);

  // --- any thread ---------------------------------------------------------
  EventLoop& loop() noexcept;
  Runtime& runtime() noexcept;
  StateRegistry& state() noexcept;
  const Context& context() const noexcept;
  const PackageInfo& package_info() const noexcept;
  const PathsDescriptor& paths() const noexcept;
  Result<std::filesystem::path> app_data_dir() const;
  Result<std::filesystem::path> app_log_dir() const;

  template <class T>
  bool manage(T value) { return state().manage(std::move(value)); }
  template <class T, class... Args>
  bool emplace_state(Args&&... args) { return state().emplace<T>(std::forward<Args>(args)...); }
  template <class T>
  T* try_state() const { return const_cast<App*>(this)->state().try_get<T>(); }

  // The window whose label is `label` (its web view carries the same label).
  std::shared_ptr<Window> get_webview_window(std::string_view label) const;
  // The tray icon whose id is exactly `id`, looked up under the list's lock.
  std::shared_ptr<TrayIcon> tray_by_id(std::string_view id) const;
  Component* component(std::string_view name) const;

  Result<PhysicalPoint> cursor_position();
  // The monitor that contains the physical point, if any.
  Result<std::optional<Monitor>> monitor_from_point(PhysicalPoint point);
  // The part of `monitor` windows may use (Backend::work_area): for placing
  // a window, not for every tick, as it may cost trips to the display server.
  Result<std::optional<ScreenArea>> work_area(const Monitor& monitor);

  // Events to pages: to every web view, or to the web view labelled `target`.
  // Names may hold letters, digits, "-", "/", ":" and "_".
  Status emit(std::string_view event, std::string payload_json);
  Status emit_to(std::string_view target, std::string_view event, std::string payload_json);

  // Asks the loop to end with `code`; false when it could not be delivered.
  bool request_exit(int code);
  // Lets the backend tidy up just before the process ends, whether its loop
  // has ended or not.
  void cleanup_before_exit();

  // --- main thread --------------------------------------------------------
  Status set_activation_policy(ActivationPolicy policy);
  Result<std::shared_ptr<MenuItem>> create_menu_item(MenuItemSpec spec);
  Result<std::shared_ptr<Menu>> create_menu(const std::vector<std::variant<std::shared_ptr<MenuItem>, Separator>>& entries);
  Result<std::shared_ptr<TrayIcon>> create_tray(TrayIconOptions options);

  // The backend, for tests that script it. Main thread.
  Backend& backend() noexcept;

 private:
  friend class AppBuilder;
  struct Impl;
  explicit App(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class AppBuilder {
 public:
  AppBuilder();
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;

  // Registering a name again replaces the earlier component and moves it to
  // the end of the order.
  AppBuilder& component(std::unique_ptr<Component> component);
  // Keeps an existing value of T.
  template <class T>
  AppBuilder& manage(T value) {
    state_->manage(std::move(value));
    return *this;
  }
  template <class T, class... Args>
  AppBuilder& emplace_state(Args&&... args) {
    state_->emplace<T>(std::forward<Args>(args)...);
    return *this;
  }
  AppBuilder& invoke_handler(CommandHandler handler);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& on_window_event(WindowEventHook hook);
  AppBuilder& runtime_options(Runtime::Options options);
  AppBuilder& path_env(PathEnv env);

  // The registered components' names, in set-up order.
  std::vector<std::string> component_names() const;

  // Main thread. Sets up the components in order, then initialises the
  // backend and creates the configured windows.
  Result<std::unique_ptr<App>> build(Context context, std::unique_ptr<Backend> backend);

 private:
  std::vector<std::unique_ptr<Component>> components_;
  std::unique_ptr<StateRegistry> state_;
  CommandHandler command_handler_;
  SetupHook setup_hook_;
  WindowEventHook window_event_hook_;
  Runtime::Options runtime_options_;
  std::optional<PathEnv> path_env_;
};

}  // namespace platform
