#include "platform/gtk/gtk_backend.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "context_menu.hpp"
#include "dbus_menu.hpp"
#include "gtk_window.hpp"
#include "panel_tone_watch.hpp"
#include "platform/engine_environment.hpp"
#include "platform/gtk/gtk_event_loop.hpp"
#include "platform/gtk/panel_edge.hpp"
#include "platform/gtk/panel_tone.hpp"
#include "platform/paths.hpp"
#include "platform/private_folder.hpp"
#include "platform/thread_check.hpp"
#include "screen.hpp"
#include "sni_tray.hpp"
#include "template_tint.hpp"
#include "web_context.hpp"

namespace platform::gtk {
namespace {

// A path for a message: its UTF-8 as it is, every other byte as \xNN.
std::string printable_path(std::string_view bytes) {
  std::string text;
  while (!bytes.empty()) {
    const gchar* valid_end = nullptr;
    g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), &valid_end);
    const auto valid = static_cast<std::size_t>(valid_end - bytes.data());
    text.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (bytes.empty()) break;
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(bytes.front()));
    text += escaped;
    bytes.remove_prefix(1);
  }
  return text;
}

}  // namespace

struct GtkBackend::Impl {
  BackendOptions options;
  GtkEventLoop loop;
  BackendEvents* events = nullptr;
  std::string identifier;
  std::string product_name;
  std::shared_ptr<TemplateTint> tint;
  std::unique_ptr<PanelToneWatch> panel_tone;
  std::unique_ptr<WebContext> web;
  unsigned menus = 0;
  unsigned trays = 0;
};

GtkBackend::GtkBackend(BackendOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  // JavaScriptCore marks its heap with a helper thread per core, and the
  // pet's ten steps a second make several small collections a second, each
  // waking every helper: on eight cores some 200 of the web process's 350
  // wake-ups a second, for a heap of a few megabytes that one marker handles
  // alone. The web process takes JavaScriptCore's options from the
  // environment it inherits from this process; the variable is set here,
  // before the process starts any thread, as setenv is unsafe beside a
  // thread reading the environment. A value the user set stays, and the
  // programs the application starts for the user do not get this one.
  set_engine_variable("JSC_numberOfGCMarkers", "1");
}

GtkBackend::~GtkBackend() = default;

EventLoop& GtkBackend::loop() { return impl_->loop; }

Status GtkBackend::init(BackendEvents& events, const Context& context) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (impl_->events) return fail("the GTK backend was initialised twice");
  // A GTK 3 window cannot place itself on Wayland: there it runs through
  // XWayland.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return fail(std::string("cannot open the X display ") + (display && *display ? display : "(DISPLAY is not set)"));
  }
  if (!g_get_prgname() || std::string_view(g_get_prgname()).empty()) g_set_prgname(context.config.identifier.c_str());
  // The name notifications and the desktop show for the application
  // (unset, GLib answers the executable's name). GLib takes it once.
  static std::once_flag named;
  std::call_once(named, [&] { g_set_application_name(context.config.product_name.c_str()); });

  auto data_dir = app_data_dir(PathsDescriptor{context.config.identifier, PathEnv::from_process()});
  if (!data_dir) return fail("no folder for the web views' data: " + data_dir.error().text);
  // WebKit takes its folders as text: a path that is not UTF-8 it drops
  // without a word, and the page's storage then goes to the working folder,
  // lost to the next start. Better no start than a forgetful one.
  if (const auto& bytes = data_dir->native(); !g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
    return fail("the web views' data folder " + printable_path(bytes) +
                " is not valid UTF-8, which WebKit cannot use: set XDG_DATA_HOME to a folder whose path is valid UTF-8");
  }
  // The web engine would make the folder 0755; it holds the page's storage
  // and the session files. Should it fail here, the engine's own attempt
  // and the session commands meet the same failure and report it.
  (void)make_private_folder(*data_dir);

  WebContextOptions options;
  options.assets = context.assets;
  options.security = context.config.app.security;
  options.data_dir = std::move(*data_dir);
  options.events = &events;
  options.post = impl_->loop.poster();
  options.automation = impl_->options.automation;
  options.application_name = context.config.product_name;
  impl_->web = std::make_unique<WebContext>(std::move(options));

  impl_->events = &events;
  impl_->identifier = context.config.identifier;
  impl_->product_name = context.config.product_name;
  impl_->tint = std::make_shared<TemplateTint>(Rgb{});
  impl_->panel_tone = std::make_unique<PanelToneWatch>(
      [tint = impl_->tint](PanelTone tone) { tint->set(template_colour_for(tone)); });
  impl_->tint->set(template_colour_for(impl_->panel_tone->tone()));
  return {};
}

Status GtkBackend::set_activation_policy(ActivationPolicy) {
  PLATFORM_ASSERT_MAIN_THREAD();
  // Linux has no application-wide Dock icon or menu bar to hide: whether a
  // window shows in the task bar is each window's own setting.
  return {};
}

Result<std::unique_ptr<WindowBackend>> GtkBackend::create_window(const WindowConfig& config) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (!impl_->events) return fail("window \"" + config.label + "\": the backend is not initialised");
  return create_gtk_window(config, *impl_->web, *impl_->events);
}

Result<std::shared_ptr<MenuItemBackend>> GtkBackend::create_menu_item(const MenuItemSpec& spec) {
  PLATFORM_ASSERT_MAIN_THREAD();
  auto item = DbusMenuItem::create(spec);
  if (!item) return item.error();
  return std::shared_ptr<MenuItemBackend>(std::move(*item));
}

Result<std::shared_ptr<MenuBackend>> GtkBackend::create_menu(const std::vector<MenuEntry>& entries) {
  PLATFORM_ASSERT_MAIN_THREAD();
  const unsigned n = ++impl_->menus;
  auto menu = DbusMenu::create(entries, n == 1 ? "/MenuBar" : "/MenuBar" + std::to_string(n));
  if (!menu) return menu.error();
  return std::shared_ptr<MenuBackend>(std::move(*menu));
}

Result<std::unique_ptr<TrayBackend>> GtkBackend::create_tray(const TrayIconSpec& spec) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (!impl_->events) return fail("tray icon \"" + spec.id + "\": the backend is not initialised");
  TrayEnvironment environment;
  environment.events = impl_->events;
  environment.app_id = impl_->identifier;
  environment.title = impl_->product_name;
  environment.tint = impl_->tint;
  environment.serial = ++impl_->trays;
  return create_sni_tray(spec, std::move(environment));
}

Result<PhysicalPoint> GtkBackend::cursor_position() {
  PLATFORM_ASSERT_MAIN_THREAD();
  return pointer_position();
}

Result<std::vector<Monitor>> GtkBackend::monitors() {
  PLATFORM_ASSERT_MAIN_THREAD();
  return list_monitors();
}

Result<std::optional<ScreenArea>> GtkBackend::work_area(const Monitor& monitor) {
  PLATFORM_ASSERT_MAIN_THREAD();
  // GDK's own work area of a monitor ignores the window manager's on all
  // but the primary one: the popover must fit on the monitor clicked.
  return monitor_work_area(ScreenArea{monitor.position, monitor.size}, desktop_work_area());
}

Status GtkBackend::add_page_script(std::string source) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (!impl_->web) return fail("page script: the backend is not initialised");
  impl_->web->add_user_script(source);
  return {};
}

void GtkBackend::popup_context_menu(std::string_view window_label, const std::vector<ContextMenuItem>& items,
                                    std::optional<LogicalPosition> at,
                                    std::function<void(std::optional<std::string> chosen)> done) {
  PLATFORM_ASSERT_MAIN_THREAD();
  gtk::popup_context_menu(find_gtk_window(window_label), items, at, std::move(done));
}

void GtkBackend::close_context_menus(std::string_view window_label) {
  PLATFORM_ASSERT_MAIN_THREAD();
  gtk::close_context_menus(find_gtk_window(window_label));
}

void GtkBackend::cleanup_before_exit() { flush_tray_bus(); }

}  // namespace platform::gtk
