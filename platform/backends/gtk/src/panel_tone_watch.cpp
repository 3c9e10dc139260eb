/*
 * Keeps the panel tone current by gathering PanelHints from the environment, GtkSettings, the
 * kdeglobals files (on KDE) and the desktop portal's appearance setting. Each change reruns
 * `guess_panel_tone`, and the callback runs only when the result differs. Every GLib callback
 * holds a heap-held shared_ptr to one WatchState, freed by its destroy notify, so the state
 * outlives the watch while anything still holds it. The destructor clears `alive`, which each
 * callback checks first, then disconnects the sources and cancels pending portal reads. The portal
 * is followed by name: each appearance starts a new round and reads the setting with ReadOne,
 * falling back to Read when that method is unknown.
 */
#include "panel_tone_watch.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/thread_check.hpp"

namespace platform::gtk {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";

// The colour scheme in a portal's value: a uint32, which Read (unlike
// ReadOne) wraps in one variant more.
std::optional<std::uint32_t> color_scheme_of(GVariant* value) {
  // Takes its own reference so the loop can unreference each layer uniformly. Read's reply unwraps
  // twice before reaching the uint32.
  GVariant* v = g_variant_ref(value);
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  std::optional<std::uint32_t> scheme;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
    scheme = g_variant_get_uint32(v);
  } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32) && g_variant_get_int32(v) >= 0) {
    scheme = static_cast<std::uint32_t>(g_variant_get_int32(v));
  }
  g_variant_unref(v);
  return scheme;
}

std::string user_kdeglobals() { return std::string(g_get_user_config_dir()) + "/kdeglobals"; }

// The system's defaults first, the user's own file last, as KDE layers them.
KdeColours read_kdeglobals() {
  std::vector<std::string> files;
  const gchar* const* system = g_get_system_config_dirs();
  std::size_t count = 0;
  while (system[count]) ++count;
  // The system directories are walked last to first, then the user's file. With directories A and
  // B, the order is B, A, user, so A overrides B.
  for (std::size_t i = count; i > 0; --i) files.push_back(std::string(system[i - 1]) + "/kdeglobals");
  files.push_back(user_kdeglobals());

  KdeColours merged;
  for (const auto& file : files) {
    gchar* text = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(file.c_str(), &text, &size, nullptr)) continue;
    const auto colours = read_kde_colours(std::string_view(text, size));
    g_free(text);
    // A later file replaces only the fields it sets; an empty scheme or a missing colour keeps the
    // earlier one.
    if (!colours.scheme.empty()) merged.scheme = colours.scheme;
    if (colours.window_background) merged.window_background = colours.window_background;
  }
  return merged;
}

// Shared with the callbacks, which may still hold it after the watch is gone.
struct WatchState {
  std::function<void(PanelTone)> changed;
  PanelHints hints;
  // The last tone worked out; `update` compares against it.
  PanelTone tone = PanelTone::Light;
  bool alive = true;

  GtkSettings* settings = nullptr;
  std::vector<gulong> settings_handlers;

  guint portal_watch = 0;
  GDBusConnection* bus = nullptr;
  guint setting_changed = 0;
  // Answers of an earlier appearance of the portal are ignored.
  unsigned portal_round = 0;
  // Cancelled by the watch's destructor and released here, when the last holder lets go.
  GCancellable* cancel = g_cancellable_new();

  GFileMonitor* kdeglobals_monitor = nullptr;
  gulong kdeglobals_handler = 0;

  ~WatchState() {
    g_object_unref(cancel);
    if (kdeglobals_monitor) g_object_unref(kdeglobals_monitor);
    if (bus) g_object_unref(bus);
  }

  // Calls back only when the guess changes, and only once a callback has been stored.
  void update() {
    const auto now = guess_panel_tone(hints);
    if (now == tone) return;
    tone = now;
    if (changed) changed(now);
  }

  void read_gtk_settings() {
    if (!settings) return;
    gchar* theme = nullptr;
    gboolean prefers_dark = FALSE;
    // `g_object_get` hands over a copy of the string, which is freed below. A null theme becomes
    // empty.
    g_object_get(settings, "gtk-theme-name", &theme, "gtk-application-prefer-dark-theme", &prefers_dark, nullptr);
    hints.gtk_theme_name = theme ? theme : "";
    hints.gtk_prefers_dark = prefers_dark != FALSE;
    g_free(theme);
  }
};

using StatePtr = std::shared_ptr<WatchState>;

StatePtr& state_of(gpointer data) { return *static_cast<StatePtr*>(data); }
// Each `hold` is paired with a `release` given to GLib as the destroy notify.
gpointer hold(const StatePtr& state) { return new StatePtr(state); }
void release(gpointer data) { delete static_cast<StatePtr*>(data); }
void release_closure(gpointer data, GClosure*) { release(data); }

void on_gtk_setting(GObject*, GParamSpec*, gpointer data) {
  auto& state = state_of(data);
  if (!state->alive) return;
  state->read_gtk_settings();
  state->update();
}

void on_kdeglobals(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
  auto& state = state_of(data);
  // A write shows as several CHANGED events and one CHANGES_DONE_HINT.
  if (!state->alive || event == G_FILE_MONITOR_EVENT_CHANGED || event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) return;
  state->hints.kde = read_kdeglobals();
  state->update();
}

// Carries a state reference, the round the call was made in, and whether ReadOne was used.
struct PortalRead {
  StatePtr state;
  unsigned round;
  bool read_one;
};

void read_portal(const StatePtr& state, bool read_one);

void on_portal_read(GObject* source, GAsyncResult* result, gpointer data) {
  // Owns the request from here, so every return frees it.
  std::unique_ptr<PortalRead> read(static_cast<PortalRead*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  const bool read_one_unknown = error && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
  if (error) g_error_free(error);
  auto& state = read->state;
  // A cancelled read, a dead watch, or an answer from an earlier round changes nothing.
  if (cancelled || !state->alive || read->round != state->portal_round) {
    if (reply) g_variant_unref(reply);
    return;
  }
  if (!reply) {
    // Portals before version 2 have Read only.
    if (read->read_one && read_one_unknown) {
      read_portal(state, false);
      return;
    }
    // A portal that does not publish the setting says nothing.
    state->hints.portal_color_scheme.reset();
  } else {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    state->hints.portal_color_scheme = color_scheme_of(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  state->update();
}

void read_portal(const StatePtr& state, bool read_one) {
  // -1 means GDBus's default timeout. Destroying the watch cancels the call through
  // `state->cancel`.
  g_dbus_connection_call(state->bus, kPortalName, kPortalPath, kSettingsInterface, read_one ? "ReadOne" : "Read",
                         g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, state->cancel, on_portal_read,
                         new PortalRead{state, state->portal_round, read_one});
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer data) {
  auto& state = state_of(data);
  // The type is checked before the `&s` reads. Other namespaces or keys are ignored after their
  // value is released.
  if (!state->alive || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (g_strcmp0(name_space, kAppearance) == 0 && g_strcmp0(key, kColorScheme) == 0) {
    state->hints.portal_color_scheme = color_scheme_of(value);
    state->update();
  }
  g_variant_unref(value);
}

void on_portal_appeared(GDBusConnection* connection, const gchar*, const gchar*, gpointer data) {
  auto& state = state_of(data);
  if (!state->alive) return;
  // The subscription is made on the first appearance only and kept across later ones. It matches
  // only SettingChanged signals whose first argument is the appearance namespace.
  if (!state->bus) {
    state->bus = G_DBUS_CONNECTION(g_object_ref(connection));
    state->setting_changed = g_dbus_connection_signal_subscribe(
        connection, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kAppearance,
        G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, hold(state), release);
  }
  // Any reply still pending from an earlier appearance now carries a stale round and is dropped.
  ++state->portal_round;
  read_portal(state, true);
}

void on_portal_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto& state = state_of(data);
  if (!state->alive) return;
  // The round is also bumped here, so a read still pending from the vanished portal cannot restore
  // the old scheme.
  ++state->portal_round;
  state->hints.portal_color_scheme.reset();
  state->update();
}

}  // namespace

struct PanelToneWatch::Impl {
  std::shared_ptr<WatchState> state = std::make_shared<WatchState>();
};

// The hints are read and the tone is set before the callback is stored. The portal is watched
// last, so its first answer calls back only if it changes that tone.
PanelToneWatch::PanelToneWatch(std::function<void(PanelTone)> changed) : impl_(std::make_unique<Impl>()) {
  PLATFORM_ASSERT_MAIN_THREAD();
  auto& state = impl_->state;
  auto& hints = state->hints;
  if (const char* desktop = std::getenv("XDG_CURRENT_DESKTOP")) hints.current_desktop = desktop;
  if (const char* theme = std::getenv("GTK_THEME")) hints.gtk_theme_variable = theme;

  state->settings = gtk_settings_get_default();
  if (state->settings) {
    state->read_gtk_settings();
    for (const char* signal : {"notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme"}) {
      state->settings_handlers.push_back(g_signal_connect_data(state->settings, signal, G_CALLBACK(on_gtk_setting),
                                                               hold(state), release_closure, GConnectFlags(0)));
    }
  }

  // Only the user's file is monitored; the system files are read once here and again on each
  // user-file event.
  if (names_desktop(hints.current_desktop, "KDE")) {
    hints.kde = read_kdeglobals();
    GFile* file = g_file_new_for_path(user_kdeglobals().c_str());
    state->kdeglobals_monitor = g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, nullptr);
    g_object_unref(file);
    if (state->kdeglobals_monitor) {
      state->kdeglobals_handler = g_signal_connect_data(state->kdeglobals_monitor, "changed",
                                                        G_CALLBACK(on_kdeglobals), hold(state), release_closure,
                                                        GConnectFlags(0));
    }
  }

  state->tone = guess_panel_tone(hints);
  state->changed = std::move(changed);
  // The portal is started when the bus can start it: it is what publishes
  // the desktop's choice.
  state->portal_watch = g_bus_watch_name(G_BUS_TYPE_SESSION, kPortalName, G_BUS_NAME_WATCHER_FLAGS_AUTO_START,
                                         on_portal_appeared, on_portal_vanished, hold(state), release);
}

// `alive` is cleared first, so any callback GLib still delivers does nothing. Disconnecting and
// unwatching release the state references held through their destroy notifies, and cancelling
// makes pending reads finish as cancelled.
PanelToneWatch::~PanelToneWatch() {
  PLATFORM_ASSERT_MAIN_THREAD();
  auto& state = impl_->state;
  state->alive = false;
  for (const gulong handler : state->settings_handlers) g_signal_handler_disconnect(state->settings, handler);
  if (state->kdeglobals_monitor) {
    g_file_monitor_cancel(state->kdeglobals_monitor);
    if (state->kdeglobals_handler) g_signal_handler_disconnect(state->kdeglobals_monitor, state->kdeglobals_handler);
  }
  g_bus_unwatch_name(state->portal_watch);
  if (state->bus && state->setting_changed) g_dbus_connection_signal_unsubscribe(state->bus, state->setting_changed);
  g_cancellable_cancel(state->cancel);
}

PanelTone PanelToneWatch::tone() const {
  PLATFORM_ASSERT_MAIN_THREAD();
  return impl_->state->tone;
}

}  // namespace platform::gtk
