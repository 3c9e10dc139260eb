#include "gtk_window.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "context_menu.hpp"
#include "dbus_menu.hpp"
#include "platform/gtk/bridge_protocol.hpp"
#include "platform/thread_check.hpp"
#include "screen.hpp"
#include "x11_time.hpp"

namespace platform::gtk {
namespace {

// What the signal handlers of one window share. The GTK window holds a
// reference (object data), so it lives as long as the widget does.
struct NativeWindow {
  std::string label;
  GtkWidget* window = nullptr;  // null once destroyed
  WebKitWebView* view = nullptr;
  WebContext* web = nullptr;
  BackendEvents* events = nullptr;
  bool transparent = false;
  std::optional<std::uint32_t> background;  // 0xRRGGBBAA
  // Set while the owner drops the window: the application is letting go of
  // it and must not hear about it any more.
  bool dropping = false;
  std::optional<bool> focused;  // as last reported
  std::optional<bool> pending_focus;
  bool focus_settling = false;
  // Menus of the page that are up, or closed and not yet settled: while
  // there are any, the window's focus changes are not reported.
  unsigned menu_holds = 0;
  std::optional<PhysicalPosition> position;
  std::optional<PhysicalSize> size;
};

constexpr const char* kNativeKey = "platform-native-window";

int floor_div(std::int32_t value, int divisor) {
  return static_cast<int>(std::floor(static_cast<double>(value) / divisor));
}

// Without a compositor an X window cannot be see-through: its alpha is
// ignored and transparent pixels come out black. The page then gets an
// opaque white ground instead.
void apply_background(NativeWindow& w) {
  if (!w.view) return;
  const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(w.window));
  GdkRGBA colour{1.0, 1.0, 1.0, 1.0};
  if (w.background) {
    const auto c = *w.background;
    colour = GdkRGBA{((c >> 24) & 0xff) / 255.0, ((c >> 16) & 0xff) / 255.0, ((c >> 8) & 0xff) / 255.0,
                     (c & 0xff) / 255.0};
  } else if (w.transparent) {
    colour = GdkRGBA{0.0, 0.0, 0.0, 0.0};
  }
  if (!composited) {
    if (w.background) colour.alpha = 1.0;
    else colour = GdkRGBA{1.0, 1.0, 1.0, 1.0};
  }
  webkit_web_view_set_background_color(w.view, &colour);
}

void report(NativeWindow& w, const WindowEvent& event) {
  if (!w.dropping) w.events->on_window_event(w.label, event);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& w = *static_cast<NativeWindow*>(data);
  bool prevented = false;
  report(w, CloseRequested{prevented});
  if (!prevented && w.window) gtk_widget_destroy(w.window);
  return TRUE;
}

// Hidden however it was, the window takes its page's menus with it.
void on_hide(GtkWidget* widget, gpointer) { close_context_menus(widget); }

void on_destroy(GtkWidget*, gpointer data) {
  auto& w = *static_cast<NativeWindow*>(data);
  if (w.view) w.web->forget_web_view(w.view);
  w.window = nullptr;
  w.view = nullptr;
  report(w, Destroyed{});
}

// X delivers focus changes in bursts that pass through states nobody should
// act on: a window mapped under the pointer without a window manager first
// gets the pointer-root focus, and the explicit focus request that follows
// arrives as a focus-out and a focus-in. The state is reported once the
// burst is over (an idle callback runs after the queued X events) and only
// when it differs from the last one reported.
// A hidden window has no focus left to lose: the focus-out that hiding it
// brings (X sends one for every hide) is the hide's own, not the user going
// elsewhere, and is kept as the state without a word.
void report_settled_focus(NativeWindow& w) {
  if (w.window && w.pending_focus && w.focused != w.pending_focus) {
    w.focused = w.pending_focus;
    if (!*w.focused && !gtk_widget_get_visible(w.window)) return;
    report(w, Focused{*w.focused});
  }
}

gboolean settle_focus(gpointer data) {
  auto& w = **static_cast<std::shared_ptr<NativeWindow>*>(data);
  w.focus_settling = false;
  // A page menu holds the keyboard: what its grab did to the focus is
  // decided when it closes.
  if (w.menu_holds == 0) report_settled_focus(w);
  return G_SOURCE_REMOVE;
}

struct MenuHoldEnd {
  std::shared_ptr<NativeWindow> window;
  bool left = false;
};

gboolean end_menu_hold(gpointer data) {
  const auto& end = *static_cast<MenuHoldEnd*>(data);
  NativeWindow& w = *end.window;
  if (--w.menu_holds > 0 || !w.window) return G_SOURCE_REMOVE;
  if (end.left) {
    // The user went elsewhere; the grab kept the X focus on the window, so
    // the loss is the one the click made.
    w.pending_focus = false;
  } else if (gtk_widget_get_visible(w.window)) {
    // Back to the window the menu came from, as on the desktops where a
    // menu never takes the window's focus; counted as done, so that no
    // stale loss from the grab is reported meanwhile.
    gtk_window_present_with_time(GTK_WINDOW(w.window), server_time(gtk_widget_get_window(w.window)));
    w.pending_focus = true;
  }
  report_settled_focus(w);
  return G_SOURCE_REMOVE;
}

gboolean on_focus(GtkWidget* widget, GdkEventFocus* event, gpointer data) {
  auto& w = *static_cast<NativeWindow*>(data);
  w.pending_focus = event->in != 0;
  if (!std::exchange(w.focus_settling, true)) {
    auto* native = static_cast<std::shared_ptr<NativeWindow>*>(g_object_get_data(G_OBJECT(widget), kNativeKey));
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, settle_focus, new std::shared_ptr<NativeWindow>(*native),
                    [](gpointer p) { delete static_cast<std::shared_ptr<NativeWindow>*>(p); });
  }
  return FALSE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto& w = *static_cast<NativeWindow*>(data);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk) return FALSE;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  const int scale = screen_scale();
  const PhysicalPosition position{frame.x * scale, frame.y * scale};
  const PhysicalSize size{static_cast<std::uint32_t>(frame.width * scale),
                          static_cast<std::uint32_t>(frame.height * scale)};
  if (w.position != position) {
    w.position = position;
    report(w, Moved{position});
  }
  if (w.size != size) {
    w.size = size;
    report(w, Resized{size});
  }
  return FALSE;
}

void on_composited_changed(GdkScreen*, gpointer widget) {
  auto* native = static_cast<std::shared_ptr<NativeWindow>*>(g_object_get_data(G_OBJECT(widget), kNativeKey));
  if (native) apply_background(**native);
}

class GtkWindowBackend final : public WindowBackend {
 public:
  explicit GtkWindowBackend(std::shared_ptr<NativeWindow> native) : w_(std::move(native)) {}

  ~GtkWindowBackend() override {
    PLATFORM_ASSERT_MAIN_THREAD();
    if (!w_->window) return;
    w_->dropping = true;
    gtk_widget_destroy(w_->window);
  }

  Result<std::optional<Monitor>> current_monitor() override {
    PLATFORM_ASSERT_MAIN_THREAD();
    if (auto status = alive(); !status) return status.error();
    return monitor_of_window(gtk_widget_get_window(w_->window));
  }

  Result<PhysicalSize> outer_size() override {
    PLATFORM_ASSERT_MAIN_THREAD();
    if (auto status = alive(); !status) return status.error();
    const int scale = screen_scale();
    int width = 0;
    int height = 0;
    GdkWindow* gdk = gtk_widget_get_window(w_->window);
    if (gdk && gtk_widget_get_mapped(w_->window)) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      width = frame.width;
      height = frame.height;
    } else {
      gtk_window_get_size(GTK_WINDOW(w_->window), &width, &height);
    }
    return PhysicalSize{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
  }

  Result<PhysicalPosition> outer_position() override {
    PLATFORM_ASSERT_MAIN_THREAD();
    if (auto status = alive(); !status) return status.error();
    const int scale = screen_scale();
    int x = 0;
    int y = 0;
    GdkWindow* gdk = gtk_widget_get_window(w_->window);
    if (gdk && gtk_widget_get_mapped(w_->window)) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      x = frame.x;
      y = frame.y;
    } else {
      // A hidden window is where it was last put.
      gtk_window_get_position(GTK_WINDOW(w_->window), &x, &y);
    }
    return PhysicalPosition{x * scale, y * scale};
  }

  Status set_position(PhysicalPosition position) override {
    PLATFORM_ASSERT_MAIN_THREAD();
    if (auto status = alive(); !status) return status;
    const int scale = screen_scale();
    gtk_window_move(GTK_WINDOW(w_->window), floor_div(position.x, scale), floor_div(position.y, scale));
    return {};
  }

  Status show() override {
    PLATFORM_ASSERT_MAIN_THREAD();
    if (auto status = alive(); !status) return status;
    gtk_widget_show(w_->window);
    return {};
  }

  Status hide() override {
    PLATFORM_ASSERT_MAIN_THREAD();
    if (auto status = alive(); !status) return status;
    gtk_widget_hide(w_->window);
    return {};
  }

  Status set_focus() override {
    PLATFORM_ASSERT_MAIN_THREAD();
    if (auto status = alive(); !status) return status;
    if (!gtk_widget_get_visible(w_->window)) {
      return fail("window \"" + w_->label + "\" is hidden and cannot take the focus");
    }
    // Brought to the front anew, it would stand over a menu of its page that
    // still holds the pointer and the keyboard, or under the tray's own menu,
    // whose grab would keep the keyboard from it.
    close_context_menus(w_->window);
    close_tray_menu_popups();
    gtk_window_present_with_time(GTK_WINDOW(w_->window), server_time(gtk_widget_get_window(w_->window)));
    return {};
  }

  Result<bool> is_visible() override {
    PLATFORM_ASSERT_MAIN_THREAD();
    if (auto status = alive(); !status) return status.error();
    return gtk_widget_get_visible(w_->window) != FALSE;
  }

  Status emit(std::string_view event, std::string_view payload_json) override {
    PLATFORM_ASSERT_MAIN_THREAD();
    if (auto status = alive(); !status) return status;
    auto script = event_script(event, payload_json);
    if (!script) return script.error();
    webkit_web_view_evaluate_javascript(w_->view, script->data(), static_cast<gssize>(script->size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
  }

 private:
  Status alive() const {
    if (!w_->window) return fail("window \"" + w_->label + "\" was destroyed");
    return {};
  }

  std::shared_ptr<NativeWindow> w_;
};

void apply_size(GtkWindow* window, WebKitWebView* view, const WindowConfig& config) {
  const int width = static_cast<int>(std::lround(config.width));
  const int height = static_cast<int>(std::lround(config.height));
  gtk_window_set_resizable(window, config.resizable ? TRUE : FALSE);
  if (!config.resizable) {
    // A window that cannot be resized takes the size its content asks for.
    gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
    return;
  }
  gtk_window_set_default_size(window, width, height);
  GdkGeometry hints{};
  int mask = 0;
  if (config.min_width || config.min_height) {
    hints.min_width = static_cast<int>(std::lround(config.min_width.value_or(0)));
    hints.min_height = static_cast<int>(std::lround(config.min_height.value_or(0)));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    hints.max_width = static_cast<int>(std::lround(config.max_width.value_or(G_MAXSHORT)));
    hints.max_height = static_cast<int>(std::lround(config.max_height.value_or(G_MAXSHORT)));
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

}  // namespace

Result<std::unique_ptr<WindowBackend>> create_gtk_window(const WindowConfig& config, WebContext& web,
                                                         BackendEvents& events) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (config.width <= 0 || config.height <= 0 || !std::isfinite(config.width) || !std::isfinite(config.height)) {
    return fail("window \"" + config.label + "\" has no usable size");
  }
  auto native = std::make_shared<NativeWindow>();
  native->label = config.label;
  native->web = &web;
  native->events = &events;
  native->transparent = config.transparent;
  native->background = config.background_color;

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* window = GTK_WINDOW(widget);
  native->window = widget;
  g_object_set_data_full(G_OBJECT(widget), kNativeKey, new std::shared_ptr<NativeWindow>(native),
                         [](gpointer p) { delete static_cast<std::shared_ptr<NativeWindow>*>(p); });

  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_decorated(window, config.decorations ? TRUE : FALSE);
  gtk_window_set_keep_above(window, config.always_on_top ? TRUE : FALSE);
  gtk_window_set_keep_below(window, config.always_on_bottom ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_skip_pager_hint(window, config.skip_taskbar ? TRUE : FALSE);
  if (config.visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_accept_focus(window, config.focusable ? TRUE : FALSE);
  gtk_window_set_focus_on_map(window, config.focus ? TRUE : FALSE);
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (config.x && config.y) {
    gtk_window_move(window, static_cast<int>(std::lround(*config.x)), static_cast<int>(std::lround(*config.y)));
  }

  GdkScreen* screen = gtk_widget_get_screen(widget);
  if (config.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(widget, rgba);
      gtk_widget_set_app_paintable(widget, TRUE);
    }
  }

  WebKitWebView* view = web.create_web_view(config, ViewLabels{config.label, config.label});
  native->view = view;
  apply_size(window, view, config);
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  apply_background(*native);

  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), native.get());
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), native.get());
  g_signal_connect(widget, "hide", G_CALLBACK(on_hide), nullptr);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus), native.get());
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus), native.get());
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), native.get());
  // Tied to the widget: the connection ends when the window goes.
  g_signal_connect_object(screen, "composited-changed", G_CALLBACK(on_composited_changed), widget, GConnectFlags{});

  // Realized while hidden, so that its monitor, size and position can be
  // asked before it is first shown.
  gtk_widget_realize(widget);
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
  webkit_web_view_load_uri(view, page_url(config.url).c_str());
  if (config.visible) gtk_widget_show(widget);

  return std::unique_ptr<WindowBackend>(new GtkWindowBackend(std::move(native)));
}

std::function<void(bool left)> hold_focus_for_menu(GtkWidget* window) {
  PLATFORM_ASSERT_MAIN_THREAD();
  auto* native =
      window ? static_cast<std::shared_ptr<NativeWindow>*>(g_object_get_data(G_OBJECT(window), kNativeKey)) : nullptr;
  if (!native) return [](bool) {};
  std::shared_ptr<NativeWindow> held = *native;
  ++held->menu_holds;
  return [held](bool left) {
    PLATFORM_ASSERT_MAIN_THREAD();
    // The grab's focus changes may still be on their way: the round trip
    // brings every event the X server sent before it, and an idle callback
    // runs after GDK has handled them all.
    if (held->window) gdk_display_sync(gtk_widget_get_display(held->window));
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, end_menu_hold, new MenuHoldEnd{held, left},
                    [](gpointer p) { delete static_cast<MenuHoldEnd*>(p); });
  };
}

GtkWidget* find_gtk_window(std::string_view label) {
  PLATFORM_ASSERT_MAIN_THREAD();
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = all; l && !found; l = l->next) {
    auto* native = static_cast<std::shared_ptr<NativeWindow>*>(g_object_get_data(G_OBJECT(l->data), kNativeKey));
    if (native && (*native)->window && (*native)->label == label) found = (*native)->window;
  }
  g_list_free(all);
  return found;
}

}  // namespace platform::gtk
