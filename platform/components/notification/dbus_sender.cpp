#include "platform/notification/dbus_sender.hpp"

#include <gio/gio.h>

#include <chrono>
#include <memory>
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

// One GetCapabilities call and what came of it. GDBus's callback holds it
// too, so that an answer that comes after the sender stopped waiting, or
// after another service took the name, lands here and harms nothing.
struct CapabilityQuery {
  std::string owner;  // the service asked (its unique name; empty when none owned the name yet)
  bool answered = false;
  bool failed = false;  // an error answer: no service, or it refused
  bool markup = false;  // answered with body-markup
};

using CapabilityQueryRef = std::shared_ptr<CapabilityQuery>;

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  const CapabilityQueryRef query = *static_cast<CapabilityQueryRef*>(data);
  delete static_cast<CapabilityQueryRef*>(data);
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (!answer) {
    query->failed = true;
    return;
  }
  GVariantIter* iter = nullptr;
  const gchar* capability = nullptr;
  g_variant_get(answer, "(as)", &iter);
  while (g_variant_iter_loop(iter, "&s", &capability)) {
    query->markup = query->markup || g_strcmp0(capability, "body-markup") == 0;
  }
  g_variant_iter_free(iter);
  g_variant_unref(answer);
  query->answered = true;
}

}  // namespace

struct DbusNotificationSender::Impl {
  SystemNotificationSettings settings;
  std::optional<std::string> bus_address;
  std::chrono::milliseconds call_timeout{DbusNotificationSender::kCallTimeout};
  std::mutex mutex;
  GDBusConnection* connection = nullptr;  // under the mutex
  // Where the answers to capability calls are delivered: iterated only by
  // the sending thread of the moment, under the mutex, while it waits for an
  // answer and before each notification, which collects answers that came
  // late.
  GMainContext* answers = g_main_context_new();
  // Whether the service reads markup in bodies, asked once of the service
  // that owns the name, so that a service that answers slowly costs the wait
  // once, not before every notification; an answer that comes after the
  // wait still counts from then on. Under the mutex, like everything here.
  CapabilityQueryRef capabilities;

  ~Impl() {
    if (connection) {
      // Ends a capability call still waiting, so that its callback runs and
      // lets go of what it holds.
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      collect_answers();
      g_object_unref(connection);
    }
    collect_answers();
    g_main_context_unref(answers);
  }

  void collect_answers() {
    g_main_context_push_thread_default(answers);
    while (g_main_context_iteration(answers, FALSE)) {
    }
    g_main_context_pop_thread_default(answers);
  }

  bool body_markup() const { return capabilities && capabilities->answered && capabilities->markup; }

  Result<GDBusConnection*> connect() {
    if (connection && !g_dbus_connection_is_closed(connection)) return connection;
    if (connection) {
      g_object_unref(connection);
      connection = nullptr;
      capabilities.reset();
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

  // Runs the answers' context until `query` has its answer or the call's
  // bound has passed.
  void wait_for(const CapabilityQuery& query) {
    bool waited_enough = false;
    GSource* bound = g_timeout_source_new(static_cast<guint>(call_timeout.count()));
    g_source_set_callback(
        bound,
        [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &waited_enough, nullptr);
    g_source_attach(bound, answers);
    g_main_context_push_thread_default(answers);
    while (!query.answered && !query.failed && !waited_enough) g_main_context_iteration(answers, TRUE);
    g_main_context_pop_thread_default(answers);
    g_source_destroy(bound);
    g_source_unref(bound);
  }

  // Servers that read markup in bodies would swallow "<" and "&"; the
  // capability list says which kind this is. Asked again only when another
  // process has taken the service's name. Until a service answers it counts
  // as one without markup (the rule for servers that do not say so); one
  // that does not answer within the call's bound is not asked again (its
  // Notify is what matters, and it comes next, in order), but its answer
  // counts whenever it comes, for the notifications after it.
  void learn_capabilities(GDBusConnection* bus) {
    collect_answers();
    std::string current = owner(bus);
    if (capabilities && !capabilities->failed && capabilities->owner == current && !current.empty()) return;
    auto query = std::make_shared<CapabilityQuery>();
    query->owner = current;
    capabilities = query;
    // No bound on the call itself: the answer is taken whenever it comes.
    g_main_context_push_thread_default(answers);
    g_dbus_connection_call(bus, kService, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                           G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, on_capabilities, new CapabilityQueryRef(query));
    g_main_context_pop_thread_default(answers);
    wait_for(*query);
    if (query->failed) {
      capabilities.reset();  // no service yet: Notify will say what is wrong
      return;
    }
    // A service the call itself started owns the name only now.
    if (query->owner.empty()) query->owner = owner(bus);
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
  if (impl_->body_markup()) body = escape_markup(body);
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
