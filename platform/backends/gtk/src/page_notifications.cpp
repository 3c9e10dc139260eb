#include "page_notifications.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <string>

#include "platform/thread_check.hpp"

namespace platform::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 25000;  // what D-Bus calls wait by default

// The notifications the desktop shows now, by the id it gave them. Main
// thread only: GDBus delivers replies and signals to the main context that
// made the calls.
class Shown {
 public:
  static Shown& get() {
    static Shown* shown = new Shown();  // lives as long as the process
    return *shown;
  }

  void show(WebKitNotification* notification) {
    GDBusConnection* bus = connection();
    if (!bus) return;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    const char* app = g_get_application_name();
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    g_dbus_connection_call(bus, kService, kPath, kInterface, "Notify",
                           g_variant_new("(susssasa{sv}i)", app ? app : "", 0u, "", title ? title : "",
                                         body ? body : "", &actions, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, on_notified,
                           g_object_ref(notification));
  }

 private:
  Shown() = default;

  // The session bus, with the service's signals followed; null without one.
  GDBusConnection* connection() {
    if (bus_) return bus_;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus_) return nullptr;
    g_dbus_connection_signal_subscribe(bus_, nullptr, kInterface, "ActionInvoked", kPath, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_action_invoked, nullptr, nullptr);
    g_dbus_connection_signal_subscribe(bus_, nullptr, kInterface, "NotificationClosed", kPath, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_closed_by_desktop, nullptr, nullptr);
    return bus_;
  }

  static void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
    auto* notification = static_cast<WebKitNotification*>(data);
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (!reply) {
      // Not shown (no service, or it refused): nothing will click or close it.
      g_object_unref(notification);
      return;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    Shown& shown = get();
    shown.by_id_[id] = notification;  // keeps the reference taken for the call
    g_signal_connect(notification, "closed", G_CALLBACK(on_closed_by_page), GUINT_TO_POINTER(id));
  }

  // The page closed it (or WebKit did, for a newer one with the same tag).
  static void on_closed_by_page(WebKitNotification* notification, gpointer data) {
    const guint32 id = GPOINTER_TO_UINT(data);
    Shown& shown = get();
    if (!shown.forget(id, notification)) return;
    g_dbus_connection_call(shown.bus_, kService, kPath, kInterface, "CloseNotification", g_variant_new("(u)", id),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
  }

  static void on_action_invoked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant* parameters, gpointer) {
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    Shown& shown = get();
    const auto found = shown.by_id_.find(id);
    if (found != shown.by_id_.end() && g_strcmp0(action, "default") == 0) webkit_notification_clicked(found->second);
  }

  static void on_closed_by_desktop(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, gpointer) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    Shown& shown = get();
    const auto found = shown.by_id_.find(id);
    if (found == shown.by_id_.end()) return;
    WebKitNotification* notification = found->second;
    shown.by_id_.erase(found);
    // Tells the page; the "closed" handler then finds it forgotten already.
    webkit_notification_close(notification);
    g_signal_handlers_disconnect_by_func(notification, reinterpret_cast<gpointer>(on_closed_by_page),
                                        GUINT_TO_POINTER(id));
    g_object_unref(notification);
  }

  // Whether `id` was still shown for `notification`; drops it if so.
  bool forget(guint32 id, WebKitNotification* notification) {
    const auto found = by_id_.find(id);
    if (found == by_id_.end() || found->second != notification) return false;
    by_id_.erase(found);
    g_signal_handlers_disconnect_by_func(notification, reinterpret_cast<gpointer>(on_closed_by_page),
                                        GUINT_TO_POINTER(id));
    g_object_unref(notification);
    return true;
  }

  GDBusConnection* bus_ = nullptr;
  std::map<guint32, WebKitNotification*> by_id_;  // each holds a reference
};

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer) {
  PLATFORM_ASSERT_MAIN_THREAD();
  Shown::get().show(notification);
  return TRUE;  // WebKit's own path stays out
}

}  // namespace

void forward_page_notifications(WebKitWebView* view) {
  PLATFORM_ASSERT_MAIN_THREAD();
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), nullptr);
}

}  // namespace platform::gtk
