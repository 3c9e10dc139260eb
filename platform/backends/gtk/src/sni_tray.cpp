/*
 * Publishes one tray icon as a StatusNotifierItem. create_sni_tray builds a shared TrayState, then
 * owns a per-icon bus name and watches the watcher's name. Every GDBus registration keeps its own
 * reference to that state through hold and release, so the state outlives the SniTray while a
 * callback can still arrive. Registering with the watcher needs the connection, the owned name and
 * a present watcher, so it is tried from both on_name_acquired and on_watcher_appeared and only
 * the later one gets through. Incoming Activate, SecondaryActivate and ContextMenu calls become
 * down/up click events, and property reads are answered from the state.
 */
#include "sni_tray.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <vector>

#include "dbus_menu.hpp"
#include "icon_pixmap_reads.hpp"
#include "platform/gtk/panel_edge.hpp"
#include "platform/thread_check.hpp"
#include "screen.hpp"

namespace platform::gtk {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

constexpr const char* kIntrospection = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <property name="XAyatanaOrderingIndex" type="u" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)XML";

// The XML is parsed on first use and the node is kept for the rest of the process; interfaces[0]
// is the only interface it declares.
GDBusInterfaceInfo* item_interface() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node->interfaces[0];
}

// Returns a new floating empty a(iiay), used for each pixmap property this item never fills.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

struct TrayState : std::enable_shared_from_this<TrayState> {
  std::string id;
  TrayEnvironment env;
  std::string bus_name;
  std::string object_path;
  std::string tooltip;
  std::string label;
  bool item_is_menu = false;
  std::shared_ptr<DbusMenu> menu;
  IconPixmapReads icon;
  // The 1x1 box of the last click; rect() reports it, and it stays empty until the first click.
  std::optional<Rect> last_rect;

  GDBusConnection* connection = nullptr;
  guint object_id = 0;
  guint owner_id = 0;
  guint watch_id = 0;
  // Both of these must be true before register_with_watcher sends anything.
  bool name_owned = false;
  bool watcher_present = false;
  // Goes false in ~SniTray; after that, host reports are dropped and method calls are refused.
  bool alive = true;

  // object_path is declared before icon, so it is initialised first: path is copied into it before
  // being moved into icon.
  explicit TrayState(std::string path)
      : object_path(path), icon(std::move(path), g_variant_ref_sink(empty_pixmaps())) {}

  ~TrayState() {
    // Releases the reference taken in on_bus_acquired.
    if (connection) g_object_unref(connection);
  }

  void signal(const char* name, GVariant* args = nullptr) {
    // Until the object is registered there is nobody to signal, so a floating args value is sunk
    // and dropped here rather than leaked.
    if (!connection || !object_id) {
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return;
    }
    g_dbus_connection_emit_signal(connection, nullptr, object_path.c_str(), kItemInterface, name, args, nullptr);
  }

  void register_with_watcher();

  void report_host(TrayHostState state) {
    if (alive) env.events->on_tray_host(id, state);
  }

  Rect rect_at(gint32 x, gint32 y) {
    double px = x;
    double py = y;
    // Hosts that report (0, 0) get the pointer's position instead. If the pointer cannot be read,
    // (0, 0) stays; fractions are cut off when the box is built.
    if (x == 0 && y == 0) {
      if (auto pointer = pointer_position()) {
        px = pointer->x;
        py = pointer->y;
      }
    }
    return Rect{PhysicalPosition{static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)}, PhysicalSize{1, 1}};
  }

  void click(MouseButton button, gint32 x, gint32 y) {
    last_rect = rect_at(x, y);
    // rect_at always builds a PhysicalPosition, so this get cannot throw.
    const auto& at = std::get<PhysicalPosition>(last_rect->position);
    // The events carry the clicked panel's edge: what the popover is placed by.
    const Rect rect = panel_edge_rect_for_click(PhysicalPoint{static_cast<double>(at.x), static_cast<double>(at.y)});
    // Hosts send one call per click: it stands for the press and the release.
    auto* events = env.events;
    // Both events get the same id, copied before any handler runs.
    const std::string tray_id = id;
    events->on_tray_event(tray_id, TrayClick{tray_id, rect, button, ButtonState::Down});
    events->on_tray_event(tray_id, TrayClick{tray_id, rect, button, ButtonState::Up});
  }

  // Each call returns a new floating value for GDBus to consume. Names this item does not fill get
  // an empty string.
  GVariant* property(const gchar* name) {
    const std::string_view p(name);
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(env.app_id.c_str());
    if (p == "Title") return g_variant_new_string(env.title.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconPixmap") return icon.get();
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
    if (p == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tooltip.c_str(), "");
    }
    if (p == "ItemIsMenu") return g_variant_new_boolean(item_is_menu ? TRUE : FALSE);
    // "/" is the object path for "no menu".
    if (p == "Menu") return g_variant_new_object_path(menu ? menu->object_path().c_str() : "/");
    if (p == "XAyatanaLabel") return g_variant_new_string(label.c_str());
    if (p == "XAyatanaOrderingIndex") return g_variant_new_uint32(0);
    // IconName, IconThemePath, OverlayIconName, AttentionIconName,
    // AttentionMovieName, XAyatanaLabelGuide: the icon comes as pixels.
    return g_variant_new_string("");
  }

  void method(const gchar* name, GVariant* parameters, GDBusMethodInvocation* invocation) {
    const std::string_view m(name);
    // Scroll is answered and otherwise ignored; every other method carries (ii).
    if (m == "Scroll") {
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    gint32 x = 0;
    gint32 y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    // Answered first: the host need not wait for what the click sets off.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (m == "Activate") {
      click(MouseButton::Left, x, y);
    } else if (m == "SecondaryActivate") {
      click(MouseButton::Middle, x, y);
    } else if (m == "ContextMenu") {
      // The copy keeps the menu alive across the click, whose handlers run application code.
      auto keep = menu;
      click(MouseButton::Right, x, y);
      if (keep && last_rect) {
        const auto& at = std::get<PhysicalPosition>(last_rect->position);
        // The menu opens at the raw click point, not at the panel-edge box the events carry.
        keep->popup_at(at.x, at.y);
      }
    }
  }
};

using StatePtr = std::shared_ptr<TrayState>;

// hold puts a new shared_ptr on the heap for each GDBus registration, and release, passed as the
// free function, deletes it. Each registration therefore keeps the state alive until GDBus lets go
// of it.
StatePtr& state_of(gpointer data) { return *static_cast<StatePtr*>(data); }
gpointer hold(const StatePtr& state) { return new StatePtr(state); }
void release(gpointer data) { delete static_cast<StatePtr*>(data); }

// data is the hold made by register_with_watcher; it is released here whether the call succeeded
// or not, and the error itself is not read.
void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  // A watcher that refuses leaves the icon unshown and waiting for the next.
  if (reply) {
    g_variant_unref(reply);
    state_of(data)->report_host(TrayHostState::Registered);
  }
  release(data);
}

void TrayState::register_with_watcher() {
  if (!alive || !connection || !name_owned || !watcher_present) return;
  // A host looks for an item registered by bus name at the usual path;
  // any other path is registered as the path itself.
  const std::string& service = object_path == "/StatusNotifierItem" ? bus_name : object_path;
  g_dbus_connection_call(connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", service.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         on_registered, hold(shared_from_this()));
}

void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer data) {
  // The copy keeps the state alive for the whole call.
  auto state = state_of(data);
  if (!state->alive) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownObject",
                                               "the tray icon is gone");
    return;
  }
  state->method(method, parameters, invocation);
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                          gpointer data) {
  return state_of(data)->property(property);
}

// No set-property handler: every property is read-only.
const GDBusInterfaceVTable kVTable{on_method, on_get_property, nullptr, {}};

// The session bus connection the icons and their menus answer on (GLib's
// shared one); null until an icon is on the bus. Set on the main thread.
std::atomic<GDBusConnection*> item_bus{nullptr};

void on_bus_acquired(GDBusConnection* connection, const gchar*, gpointer data) {
  auto& state = state_of(data);
  if (!state->alive) return;
  // The first connection seen is kept with an extra reference for flush_tray_bus; it is atomic
  // because that function may run on any thread.
  if (!item_bus.load()) item_bus.store(G_DBUS_CONNECTION(g_object_ref(connection)));
  state->connection = G_DBUS_CONNECTION(g_object_ref(connection));
  // The object registration takes its own hold, released when the object is unregistered.
  state->object_id = g_dbus_connection_register_object(connection, state->object_path.c_str(), item_interface(),
                                                       &kVTable, hold(state), release, nullptr);
  // The icon is answered on the connection only when registration succeeded.
  if (state->object_id) state->icon.answer_on(connection);
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
  auto& state = state_of(data);
  state->name_owned = true;
  state->register_with_watcher();
}

// Registration waits until the name is acquired again.
void on_name_lost(GDBusConnection*, const gchar*, gpointer data) { state_of(data)->name_owned = false; }

void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  auto& state = state_of(data);
  state->watcher_present = true;
  state->register_with_watcher();
}

// Called once at start when no watcher is there, and each time one goes.
void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  // report_host drops this once the icon is gone.
  auto& state = state_of(data);
  state->watcher_present = false;
  state->report_host(TrayHostState::Missing);
}

// The TrayBackend handed to the application: it sets the pixels and label on the shared state and
// redraws template icons when the tint changes.
class SniTray final : public TrayBackend {
 public:
  explicit SniTray(StatePtr state) : state_(std::move(state)) {
    // The follower captures this; the destructor unfollows it before SniTray goes away.
    follower_ = state_->env.tint->follow([this](Rgb) { retint(); });
  }

  ~SniTray() override {
    PLATFORM_ASSERT_MAIN_THREAD();
    state_->env.tint->unfollow(follower_);
    // alive goes false first, so a callback still queued reports nothing and a method call gets
    // UnknownObject. The state itself lives on while GDBus holds references to it.
    state_->alive = false;
    if (state_->menu) state_->menu->unlisten(state_->id);
    if (state_->watch_id) g_bus_unwatch_name(state_->watch_id);
    if (state_->owner_id) g_bus_unown_name(state_->owner_id);
    state_->icon.stop();
    if (state_->connection && state_->object_id) {
      g_dbus_connection_unregister_object(state_->connection, state_->object_id);
    }
  }

  Status set_icon(Image image, bool as_template) override {
    PLATFORM_ASSERT_MAIN_THREAD();
    // On failure, the previous icon and the kept template image stay as they were.
    if (auto shown = show(image, as_template); !shown) return shown;
    // Kept to be drawn again in another colour.
    if (as_template) {
      template_image_ = std::move(image);
    } else {
      template_image_.reset();
    }
    return {};
  }

  Status set_title(std::optional<std::string> title) override {
    PLATFORM_ASSERT_MAIN_THREAD();
    state_->label = title.value_or("");
    // The guide string is always empty.
    state_->signal("XAyatanaNewLabel", g_variant_new("(ss)", state_->label.c_str(), ""));
    return {};
  }

  Result<std::optional<Rect>> rect() override {
    PLATFORM_ASSERT_MAIN_THREAD();
    return state_->last_rect;
  }

 private:
  Status show(const Image& image, bool as_template) {
    // A template image has its colour replaced by the current tint; other images keep their own
    // colours.
    auto argb = argb32_pixels(image, as_template ? std::optional<Rgb>(state_->env.tint->colour()) : std::nullopt);
    if (!argb) return argb.error();
    // g_variant_new_fixed_array copies the bytes, so argb may go away at the end of this call.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb->data(), argb->size(), 1);
    GVariant* pixmap = g_variant_new("(ii@ay)", static_cast<gint32>(image.width), static_cast<gint32>(image.height),
                                     bytes);
    // A one-entry a(iiay): width, height and the ARGB bytes.
    state_->icon.set(g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1)));
    state_->signal("NewIcon");
    return {};
  }

  // The template image was shown already, so it draws again.
  void retint() {
    // A failure is ignored; show sets nothing on failure, so the icon shown before stays.
    if (template_image_) (void)show(*template_image_, true);
  }

  StatePtr state_;
  std::optional<Image> template_image_;
  // The id from TemplateTint::follow, passed back to unfollow.
  std::size_t follower_ = 0;
};

}  // namespace

Result<std::unique_ptr<TrayBackend>> create_sni_tray(const TrayIconSpec& spec, TrayEnvironment environment) {
  PLATFORM_ASSERT_MAIN_THREAD();
  std::shared_ptr<DbusMenu> menu;
  if (spec.menu) {
    // Only menus that are DbusMenu can be served on the bus; any other kind is refused.
    menu = std::dynamic_pointer_cast<DbusMenu>(spec.menu);
    if (!menu) return fail("the menu of tray icon \"" + spec.id + "\" was not made by this backend");
  }

  const auto serial = environment.serial;
  // Serial 1 gets "/StatusNotifierItem", serial 3 gets "/StatusNotifierItem3".
  auto state =
      std::make_shared<TrayState>(serial == 1 ? "/StatusNotifierItem" : "/StatusNotifierItem" + std::to_string(serial));
  state->id = spec.id;
  state->env = std::move(environment);
  // For example, pid 4242 and serial 2 give "org.kde.StatusNotifierItem-4242-2", so each icon of
  // each process has its own name.
  state->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(serial);
  state->tooltip = spec.tooltip.value_or("");
  // ItemIsMenu is set only when a menu exists and the spec asks for it on left click.
  state->item_is_menu = spec.menu_on_left_click && menu;
  state->menu = menu;

  auto tray = std::make_unique<SniTray>(state);
  // The icon is set before going on the bus, so the first IconPixmap read already has pixels. On
  // failure nothing has been owned or watched yet, and the tray's destructor skips both.
  if (auto status = tray->set_icon(spec.icon, spec.icon_is_template); !status) {
    return fail("tray icon \"" + spec.id + "\": " + status.error().text);
  }
  if (menu) {
    auto* events = state->env.events;
    // The listener captures events and a copy of the id rather than the state.
    menu->listen(spec.id, [events, id = spec.id](const std::string& item_id) {
      events->on_tray_menu_event(id, MenuEvent{item_id});
    });
  }

  // The name owner and the watcher each take their own hold, released when the name is unowned or
  // unwatched.
  state->owner_id = g_bus_own_name(G_BUS_TYPE_SESSION, state->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                   on_bus_acquired, on_name_acquired, on_name_lost, hold(state), release);
  state->watch_id = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, on_watcher_vanished, hold(state), release);
  return std::unique_ptr<TrayBackend>(std::move(tray));
}

void flush_tray_bus() {
  // Before any icon reaches the bus, nothing is flushed.
  if (GDBusConnection* bus = item_bus.load()) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

}  // namespace platform::gtk
