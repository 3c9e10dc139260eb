#include "platform/notification/dbus_sender.hpp"

#include <gio/gio.h>

#include <chrono>
#include <mutex>
#include <string>

namespace platform {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

struct GErrorText {
  GError* error = nullptr;
  ~GErrorText() {
    if (error) g_error_free(error);
  }
  std::string text() const { return error ? error->message : "unknown error"; }
  // The call went out and its answer did not come in time: the service may
  // well have taken it, so this is no refusal.
  bool no_answer() const { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT); }
};

std::string duration_text(std::chrono::milliseconds wait) {
  const auto ms = wait.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

// GVariant strings must be UTF-8; the page's texts are, but a native caller
// may hand anything.
std::string valid_utf8(const std::string& text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

std::string escape_markup(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), -1);
  std::string out(escaped);
  g_free(escaped);
  return out;
}

}  // namespace

struct DbusNotificationSender::Impl {
  SystemNotificationSettings settings;
  std::optional<std::string> bus_address;
  std::chrono::milliseconds call_timeout{DbusNotificationSender::kCallTimeout};
  std::mutex mutex;
  GDBusConnection* connection = nullptr;  // under the mutex
  // Whether the service reads markup in bodies, learnt once from the service
  // that owns the name (its unique name; empty while nobody owns it), so that
  // a service that answers slowly costs the wait once, not before every
  // notification. Under the mutex, like everything here.
  std::optional<std::string> markup_owner;
  bool body_markup = false;

  ~Impl() {
    if (connection) g_object_unref(connection);
  }

  Result<GDBusConnection*> connect() {
    if (connection && !g_dbus_connection_is_closed(connection)) return connection;
    if (connection) {
      g_object_unref(connection);
      connection = nullptr;
      markup_owner.reset();
    }
    GErrorText error;
    std::string address;
    if (bus_address) {
      address = *bus_address;
    } else {
      gchar* session = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error.error);
      if (!session) return fail("notification: no session bus: " + error.text());
      address = session;
      g_free(session);
    }
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    connection = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error.error);
    if (!connection) return fail("notification: could not connect to the session bus at " + address + ": " + error.text());
    return connection;
  }

  int timeout_ms() const { return static_cast<int>(call_timeout.count()); }

  // The unique name that owns the service's name now; empty when none does
  // (the bus may still start the service on the first call). The bus itself
  // answers this, never the service.
  std::string owner(GDBusConnection* bus) const {
    GVariant* answer = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", kService),
                                                   G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms(), nullptr,
                                                   nullptr);
    if (!answer) return {};
    const gchar* name = nullptr;
    g_variant_get(answer, "(&s)", &name);
    std::string out = name;
    g_variant_unref(answer);
    return out;
  }

  // Servers that read markup in bodies would swallow "<" and "&"; the
  // capability list says which kind this is. Asked again only when another
  // process has taken the service's name. A service that does not answer in
  // time counts as one without markup (the rule for servers that do not say
  // so), and is not asked again: its Notify is what matters, and it comes
  // next, in order.
  void learn_capabilities(GDBusConnection* bus) {
    std::string current = owner(bus);
    if (markup_owner && *markup_owner == current && !current.empty()) return;
    GErrorText error;
    GVariant* answer = g_dbus_connection_call_sync(bus, kService, kPath, kInterface, "GetCapabilities", nullptr,
                                                   G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms(),
                                                   nullptr, &error.error);
    if (!answer && !error.no_answer()) {
      markup_owner.reset();  // no service yet: Notify will say what is wrong
      return;
    }
    bool markup = false;
    if (answer) {
      GVariantIter* iter = nullptr;
      const gchar* capability = nullptr;
      g_variant_get(answer, "(as)", &iter);
      while (g_variant_iter_loop(iter, "&s", &capability)) markup = markup || g_strcmp0(capability, "body-markup") == 0;
      g_variant_iter_free(iter);
      g_variant_unref(answer);
    }
    // A service the call itself started owns the name only now.
    if (current.empty()) current = owner(bus);
    body_markup = markup;
    markup_owner = current;
  }
};

DbusNotificationSender::DbusNotificationSender(SystemNotificationSettings settings,
                                               std::optional<std::string> bus_address,
                                               std::chrono::milliseconds call_timeout)
    : impl_(std::make_unique<Impl>()) {
  impl_->settings = std::move(settings);
  impl_->bus_address = std::move(bus_address);
  impl_->call_timeout = call_timeout;
}

DbusNotificationSender::~DbusNotificationSender() = default;

Status DbusNotificationSender::send(const NotificationMessage& message) {
  std::lock_guard lock(impl_->mutex);
  auto bus = impl_->connect();
  if (!bus) return bus.error();
  impl_->learn_capabilities(*bus);

  const std::string summary = valid_utf8(message.title);
  std::string body = valid_utf8(message.body);
  if (impl_->body_markup) body = escape_markup(body);
  const std::string app_name = valid_utf8(impl_->settings.app_name);
  const std::string icon = valid_utf8(impl_->settings.icon);

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!impl_->settings.desktop_entry.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(valid_utf8(impl_->settings.desktop_entry).c_str()));
  }
  GVariant* args = g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, icon.c_str(), summary.c_str(), body.c_str(),
                                 &actions, &hints, -1);

  GErrorText error;
  GVariant* answer = g_dbus_connection_call_sync(*bus, kService, kPath, kInterface, "Notify", args,
                                                 G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, impl_->timeout_ms(),
                                                 nullptr, &error.error);
  if (!answer && error.no_answer()) {
    return fail("notification: no answer from the notification service within " + duration_text(impl_->call_timeout) +
                " to \"" + summary + "\"");
  }
  if (!answer) return fail("notification: the desktop did not show \"" + summary + "\": " + error.text());
  g_variant_unref(answer);
  return {};
}

std::shared_ptr<NotificationSender> make_system_notification_sender(SystemNotificationSettings settings) {
  return std::make_shared<DbusNotificationSender>(std::move(settings));
}

}  // namespace platform
