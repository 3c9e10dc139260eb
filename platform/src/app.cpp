/*
 * App holds an Impl that owns the backend, state registry, runtime, components, windows and trays,
 * and that receives the backend's events on the main thread. AppBuilder gathers components and
 * hooks; build() moves them into the Impl. It then sets up the components, initializes the
 * backend, adds page scripts and creates the configured windows, in that order. In on_invoke,
 * "plugin:" commands are authorized against the access table and routed to a named component, the
 * built-in commands or page menus; other commands go to the application's handler. Window and tray
 * lookups copy entries out under their own mutexes, so callbacks run without the lock held.
 */
#include "platform/app.hpp"

#include "builtin_commands.hpp"
#include "page_menus.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace platform {
namespace {

bool valid_event_name(std::string_view name) noexcept {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A tray icon with the hooks given at its creation; lookups copy the whole entry, so the hooks can
// run after the trays lock is released.
struct TrayEntry {
  std::shared_ptr<TrayIcon> icon;
  MenuEventHook on_menu_event;
  TrayEventHook on_tray_icon_event;
  TrayHostHook on_host_change;
};

}  // namespace

struct App::Impl final : BackendEvents {
  App* self = nullptr;
  Context context;
  PathsDescriptor paths;
  std::unique_ptr<Backend> backend;
  // Declared after the backend so that they go first: their threads may
  // still post to the backend's loop while they wind down. Components go
  // before the runtime, since their own threads may still hand it work.
  std::unique_ptr<StateRegistry> state;
  std::unique_ptr<Runtime> runtime;
  std::vector<std::unique_ptr<Component>> components;

  CommandHandler command_handler;
  SetupHook setup_hook;
  WindowEventHook window_event_hook;
  RunEventHandler run_event_handler;

  mutable std::mutex windows_mutex;
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows;
  mutable std::mutex trays_mutex;
  std::vector<TrayEntry> trays;
  PageMenus page_menus;  // main thread

  // The shared pointer is copied out, so the window object stays alive as long as the caller holds
  // it.
  std::shared_ptr<Window> window(std::string_view label) const {
    std::lock_guard lock(windows_mutex);
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second;
  }

  // Linear search by icon id; create_tray refuses an id already present, so at most one entry
  // matches.
  std::optional<TrayEntry> tray(std::string_view id) const {
    std::lock_guard lock(trays_mutex);
    for (const auto& entry : trays) {
      if (entry.icon->id() == id) return entry;
    }
    return std::nullopt;
  }

  // Components see each run event before the application's handler, in registration order.
  void dispatch_run_event(const RunEvent& event) {
    for (auto& c : components) c->on_run_event(*self, event);
    if (run_event_handler) run_event_handler(*self, event);
  }

  // --- BackendEvents (main thread) ------------------------------------------

  void on_window_event(std::string_view label, const WindowEvent& event) override {
    PLATFORM_ASSERT_MAIN_THREAD();
    auto w = window(label);
    // Events for labels with no entry in the window map are dropped.
    if (!w) return;
    if (window_event_hook) window_event_hook(*self, *w, event);
    if (const auto* focus = std::get_if<Focused>(&event)) {
      // The page follows its window's focus (it refreshes on focus).
      (void)w->emit("window://focus-changed", focus->focused ? "true" : "false");
    }
    // The hook and the focus notice above run before the window is marked destroyed.
    if (std::holds_alternative<Destroyed>(event)) w->mark_destroyed();
  }

  void on_tray_event(std::string_view tray_id, const TrayIconEvent& event) override {
    PLATFORM_ASSERT_MAIN_THREAD();
    if (auto entry = tray(tray_id); entry && entry->on_tray_icon_event) entry->on_tray_icon_event(*self, event);
  }

  void on_tray_menu_event(std::string_view tray_id, const MenuEvent& event) override {
    PLATFORM_ASSERT_MAIN_THREAD();
    if (auto entry = tray(tray_id); entry && entry->on_menu_event) entry->on_menu_event(*self, event);
  }

  void on_tray_host(std::string_view tray_id, TrayHostState host) override {
    PLATFORM_ASSERT_MAIN_THREAD();
    if (auto entry = tray(tray_id); entry && entry->on_host_change) entry->on_host_change(*self, host);
  }

  void on_run_event(const RunEvent& event) override {
    PLATFORM_ASSERT_MAIN_THREAD();
    dispatch_run_event(event);
  }

  void on_invoke(Invoke call) override {
    PLATFORM_ASSERT_MAIN_THREAD();
    constexpr std::string_view kPluginPrefix = "plugin:";
    std::string_view name = call.command;
    if (name.starts_with(kPluginPrefix)) {
      // Any scopes already on the call are dropped; with no access table the call proceeds with
      // empty scopes and no check.
      call.scopes = {};
      if (context.access) {
        const Caller caller{call.window_label, call.webview_label, call.remote_url};
        // The full name, "plugin:" prefix included, is the key looked up in the access tables.
        auto scopes = authorize(context.access->resolved, name, caller);
        if (!scopes) {
          call.reply.reject(scopes.error().text);
          return;
        }
        call.scopes = std::move(scopes).value();
      }
      const auto rest = name.substr(kPluginPrefix.size());
      const auto bar = rest.find('|');
      // A plugin name without '|' reaches no handler and ends in the not-found rejection.
      if (bar != std::string_view::npos) {
        const auto component_name = rest.substr(0, bar);
        const auto command = rest.substr(bar + 1);
        bool registered = false;
        for (auto& c : components) {
          if (c->name() == component_name) {
            registered = true;
            // A registered component that declines the command ends the search: built-ins and page
            // menus are tried only for names no component claims, so a component named "app" hides
            // the built-in app commands.
            if (c->handle_command(*self, command, call)) return;
            break;
          }
        }
        if (!registered && (handle_builtin_command(*self, component_name, command, call) ||
                            page_menus.handle(*backend, component_name, command, call))) {
          return;
        }
      }
    } else if (command_handler && command_handler(*self, call)) {
      return;
    }
    // An unclaimed call is rejected with its full command name, e.g. "Command plugin:fs|read not
    // found".
    call.reply.reject("Command " + call.command + " not found");
  }
};

// The Impl keeps a back pointer to its App so that its event callbacks can hand the App to hooks
// and components.
App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->self = this; }

App::~App() = default;

int App::run(RunEventHandler on_run_event) {
  PLATFORM_ASSERT_MAIN_THREAD();
  impl_->run_event_handler = std::move(on_run_event);
  const int code = impl_->backend->loop().run([this] {
    if (impl_->setup_hook) {
      // A failing setup hook ends the process with abort once its message is flushed to stderr;
      // Ready is dispatched only after the hook succeeds or when there is none.
      if (auto status = impl_->setup_hook(*this); !status) {
        std::fprintf(stderr, "Failed to setup app: %s\n", status.error().text.c_str());
        std::fflush(stderr);
        std::abort();
      }
    }
    impl_->dispatch_run_event(Ready{});
  });
  // Exit goes out after the loop returns, to components and then the handler, before run returns
  // the loop's code.
  impl_->dispatch_run_event(Exit{});
  return code;
}

EventLoop& App::loop() noexcept { return impl_->backend->loop(); }
Runtime& App::runtime() noexcept { return *impl_->runtime; }
StateRegistry& App::state() noexcept { return *impl_->state; }
const Context& App::context() const noexcept { return impl_->context; }
const PackageInfo& App::package_info() const noexcept { return impl_->context.package_info; }
const PathsDescriptor& App::paths() const noexcept { return impl_->paths; }
Result<std::filesystem::path> App::app_data_dir() const { return platform::app_data_dir(impl_->paths); }
Result<std::filesystem::path> App::app_log_dir() const { return platform::app_log_dir(impl_->paths); }
Backend& App::backend() noexcept { return *impl_->backend; }

std::shared_ptr<Window> App::get_webview_window(std::string_view label) const { return impl_->window(label); }

std::shared_ptr<TrayIcon> App::tray_by_id(std::string_view id) const {
  auto entry = impl_->tray(id);
  return entry ? entry->icon : nullptr;
}

Component* App::component(std::string_view name) const {
  for (auto& c : impl_->components) {
    if (c->name() == name) return c.get();
  }
  return nullptr;
}

Result<PhysicalPoint> App::cursor_position() {
  return call_on_main(loop(), [this] { return impl_->backend->cursor_position(); });
}

Result<std::optional<Monitor>> App::monitor_from_point(PhysicalPoint point) {
  return call_on_main(loop(), [this, point]() -> Result<std::optional<Monitor>> {
    auto monitors = impl_->backend->monitors();
    if (!monitors) return monitors.error();
    for (auto& m : *monitors) {
      // The first monitor containing the point wins; when none contains it the result is an empty
      // optional, not an error.
      if (monitor_contains(m, point)) return std::optional<Monitor>(std::move(m));
    }
    return std::optional<Monitor>();
  });
}

Result<std::optional<ScreenArea>> App::work_area(const Monitor& monitor) {
  return call_on_main(loop(), [this, monitor] { return impl_->backend->work_area(monitor); });
}

Status App::emit(std::string_view event, std::string payload_json) {
  if (!valid_event_name(event)) return fail("invalid event name \"" + std::string(event) + "\"");
  // The window list is copied under the lock inside the task, so the targets are the windows
  // present when delivery runs, not when emit was called.
  auto deliver = [this, name = std::string(event), payload = std::move(payload_json)] {
    std::vector<std::shared_ptr<Window>> targets;
    {
      std::lock_guard lock(impl_->windows_mutex);
      for (auto& [label, w] : impl_->windows) targets.push_back(w);
    }
    // Failures of individual windows are ignored, so emit reports only a bad name or a loop that
    // is not running.
    for (auto& w : targets) (void)w->emit(name, payload);
  };
  // On the main thread delivery is immediate; from another thread the task is posted and emit
  // returns before any window has the event.
  if (on_main_thread()) {
    deliver();
    return {};
  }
  if (!loop().post(std::move(deliver))) return fail("the event loop is not running");
  return {};
}

Status App::emit_to(std::string_view target, std::string_view event, std::string payload_json) {
  if (!valid_event_name(event)) return fail("invalid event name \"" + std::string(event) + "\"");
  // The target is looked up on the calling thread, so an unknown label fails at once; the posted
  // task holds its own reference to that window.
  auto w = impl_->window(target);
  if (!w) return fail("no web view labelled \"" + std::string(target) + "\"");
  // Only this main-thread path returns the window's own emit status; the posted path drops it.
  if (on_main_thread()) return w->emit(event, payload_json);
  auto deliver = [w, name = std::string(event), payload = std::move(payload_json)] { (void)w->emit(name, payload); };
  if (!loop().post(std::move(deliver))) return fail("the event loop is not running");
  return {};
}

bool App::request_exit(int code) { return loop().request_exit(code); }

void App::cleanup_before_exit() { impl_->backend->cleanup_before_exit(); }

Status App::set_activation_policy(ActivationPolicy policy) {
  PLATFORM_ASSERT_MAIN_THREAD();
  return impl_->backend->set_activation_policy(policy);
}

Result<std::shared_ptr<MenuItem>> App::create_menu_item(MenuItemSpec spec) {
  PLATFORM_ASSERT_MAIN_THREAD();
  auto item = impl_->backend->create_menu_item(spec);
  if (!item) return item.error();
  return std::make_shared<MenuItem>(loop(), std::move(*item));
}

Result<std::shared_ptr<Menu>> App::create_menu(
    const std::vector<std::variant<std::shared_ptr<MenuItem>, Separator>>& entries) {
  PLATFORM_ASSERT_MAIN_THREAD();
  std::vector<MenuEntry> backend_entries;
  backend_entries.reserve(entries.size());
  for (const auto& e : entries) {
    if (const auto* item = std::get_if<std::shared_ptr<MenuItem>>(&e)) {
      // Items contribute their backend handles and separators pass through, keeping the entries'
      // order.
      backend_entries.emplace_back((*item)->backend());
    } else {
      backend_entries.emplace_back(Separator{});
    }
  }
  auto menu = impl_->backend->create_menu(backend_entries);
  if (!menu) return menu.error();
  return std::make_shared<Menu>(std::move(*menu));
}

Result<std::shared_ptr<TrayIcon>> App::create_tray(TrayIconOptions options) {
  PLATFORM_ASSERT_MAIN_THREAD();
  // Tray ids are unique; a second creation with the same id fails before the backend is asked.
  if (tray_by_id(options.id)) return fail("a tray icon with id \"" + options.id + "\" exists already");
  // options.id is copied, not moved, because it is used again for the TrayIcon and in error text.
  TrayIconSpec spec{options.id,    std::move(options.icon), options.icon_is_template, std::move(options.tooltip),
                    options.menu ? options.menu->backend() : nullptr, options.menu_on_left_click};
  auto impl = impl_->backend->create_tray(spec);
  if (!impl) return impl.error();
  auto icon = std::make_shared<TrayIcon>(options.id, loop(), std::move(*impl));
  // The entry is appended only after the backend succeeded, so a failed creation leaves no entry
  // behind.
  std::lock_guard lock(impl_->trays_mutex);
  impl_->trays.push_back(TrayEntry{icon, std::move(options.on_menu_event), std::move(options.on_tray_icon_event),
                                   std::move(options.on_host_change)});
  return icon;
}

// --- AppBuilder ----------------------------------------------------------------

AppBuilder::AppBuilder() : state_(std::make_unique<StateRegistry>()) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::component(std::unique_ptr<Component> component) {
  // A component whose name is already present replaces and destroys the earlier one, and the new
  // one goes last: A, B, then A again gives B, A.
  std::erase_if(components_, [&](const auto& c) { return c->name() == component->name(); });
  components_.push_back(std::move(component));
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  command_handler_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_hook_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHook hook) {
  window_event_hook_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::runtime_options(Runtime::Options options) {
  runtime_options_ = options;
  return *this;
}

AppBuilder& AppBuilder::path_env(PathEnv env) {
  path_env_ = std::move(env);
  return *this;
}

std::vector<std::string> AppBuilder::component_names() const {
  std::vector<std::string> names;
  for (const auto& c : components_) names.emplace_back(c->name());
  return names;
}

Result<std::unique_ptr<App>> AppBuilder::build(Context context, std::unique_ptr<Backend> backend) {
  // The calling thread becomes the main thread, so run and every main-thread-only method must
  // later be called on this same thread or their debug asserts fire.
  mark_main_thread();
  auto impl = std::make_unique<App::Impl>();
  // Paths are derived from the config identifier before the context is moved away, using the
  // builder's path env or, if none was set, the process environment.
  impl->paths = PathsDescriptor{context.config.identifier, path_env_ ? *path_env_ : PathEnv::from_process()};
  impl->context = std::move(context);
  impl->backend = std::move(backend);
  impl->state = std::move(state_);
  impl->components = std::move(components_);
  impl->runtime = std::make_unique<Runtime>(runtime_options_);
  impl->command_handler = std::move(command_handler_);
  impl->setup_hook = std::move(setup_hook_);
  impl->window_event_hook = std::move(window_event_hook_);
  // A fresh registry is left behind, so the builder's state_ is not null after build.
  state_ = std::make_unique<StateRegistry>();

  // The raw Impl pointer is taken before ownership moves into the App; the backend receives it as
  // its event sink.
  auto* events = impl.get();
  std::unique_ptr<App> app(new App(std::move(impl)));
  auto& d = *app->impl_;
  // The components first: a second start hands over to the running instance
  // and ends there, before the backend opens the display (which may be
  // missing or unreachable for that start).
  for (auto& c : d.components) {
    // A failing component ends build with an error naming it; the partly built App is destroyed on
    // return.
    if (auto status = c->setup(*app); !status) {
      return fail("setting up component \"" + std::string(c->name()) + "\" failed: " + status.error().text);
    }
  }
  if (auto status = d.backend->init(*events, d.context); !status) return status.error();
  // Before the first window: the scripts reach the web views created later.
  for (auto& c : d.components) {
    for (auto& script : c->page_scripts()) {
      if (auto status = d.backend->add_page_script(std::move(script)); !status) {
        return fail("adding the page script of component \"" + std::string(c->name()) + "\" failed: " +
                    status.error().text);
      }
    }
  }
  // Only windows whose config asks for creation are made, each wrapped with the backend's loop and
  // keyed by its label.
  for (const auto& config : d.context.config.app.windows) {
    if (!config.create) continue;
    auto w = d.backend->create_window(config);
    if (!w) return fail("creating window \"" + config.label + "\" failed: " + w.error().text);
    std::lock_guard lock(d.windows_mutex);
    d.windows.emplace(config.label, std::make_shared<Window>(config.label, d.backend->loop(), std::move(*w)));
  }
  return app;
}

}  // namespace platform
