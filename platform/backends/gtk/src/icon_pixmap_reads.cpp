/*
 * Answers the session bus's Properties.Get calls for the item's IconPixmap inside a GDBus
 * connection filter, so the reply is built and sent on the thread where the call arrives. The
 * pixmaps live in a Shared block behind a mutex: `set` swaps them on the main thread, and readers
 * take their own reference under the same lock. The filter's user data is a heap-held shared_ptr
 * to that block, deleted by the destroy notify given to GDBus, so the block outlives this object
 * while a filter call is still running. `answer_on` installs the filter, and `stop` or the
 * destructor removes it.
 */
#include "icon_pixmap_reads.hpp"

#include <cstring>
#include <mutex>
#include <utility>

#include "platform/thread_check.hpp"

namespace platform::gtk {

struct IconPixmapReads::Shared {
  // Read on the worker thread without the lock, which is sound only because it never changes after
  // construction.
  const std::string object_path;
  mutable std::mutex lock;
  GVariant* pixmaps;  // owned; swapped under `lock`

  Shared(std::string path, GVariant* p) : object_path(std::move(path)), pixmaps(p) {}
  ~Shared() { g_variant_unref(pixmaps); }

  // The reference is taken under the lock, so `set` cannot drop the value between reading the
  // pointer and referencing it.
  GVariant* get() const {
    std::lock_guard<std::mutex> hold(lock);
    return g_variant_ref(pixmaps);
  }
};

namespace {

// Only an incoming method call at this path, with an (ss) body naming kItemInterface and
// "IconPixmap", matches. The body type is checked first because the `&s` reads below need exactly
// two strings.
bool is_icon_pixmap_get(GDBusMessage* message, const std::string& object_path) {
  if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return false;
  if (g_strcmp0(g_dbus_message_get_member(message), "Get") != 0) return false;
  if (g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.DBus.Properties") != 0) return false;
  if (g_strcmp0(g_dbus_message_get_path(message), object_path.c_str()) != 0) return false;
  GVariant* body = g_dbus_message_get_body(message);
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) return false;
  const gchar* interface = nullptr;
  const gchar* property = nullptr;
  g_variant_get(body, "(&s&s)", &interface, &property);
  return std::strcmp(interface, kItemInterface) == 0 && std::strcmp(property, "IconPixmap") == 0;
}

}  // namespace

GDBusMessage* IconPixmapReads::filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                      gpointer data) {
  // The heap shared_ptr that `answer_on` handed to GDBus.
  const auto& shared = *static_cast<std::shared_ptr<Shared>*>(data);
  // Outgoing messages and every other call are returned untouched, so GDBus delivers them to the
  // main thread as usual.
  if (!incoming || !is_icon_pixmap_get(message, shared->object_path)) return message;
  // A call that asks for no reply is still swallowed; nothing is sent.
  if (!(g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED)) {
    GVariant* pixmaps = shared->get();
    GDBusMessage* reply = g_dbus_message_new_method_reply(message);
    g_dbus_message_set_body(reply, g_variant_new("(v)", pixmaps));
    // The message body keeps its own reference, so the one from `get` is dropped here.
    g_variant_unref(pixmaps);
    // A reply that cannot be sent means the connection is closing.
    (void)g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
  }
  // The filter owns the message it is given. Returning null tells GDBus that the message has been
  // consumed.
  g_object_unref(message);
  return nullptr;
}

IconPixmapReads::IconPixmapReads(std::string object_path, GVariant* pixmaps)
    : shared_(std::make_shared<Shared>(std::move(object_path), pixmaps)) {}

IconPixmapReads::~IconPixmapReads() { stop(); }

void IconPixmapReads::answer_on(GDBusConnection* connection) {
  PLATFORM_ASSERT_MAIN_THREAD();
  // A second call is ignored while a connection is held.
  if (connection_) return;
  connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
  // The filter may still be running when it is removed: it holds the shared
  // part until GDBus lets it go.
  filter_ = g_dbus_connection_add_filter(connection_, filter, new std::shared_ptr<Shared>(shared_),
                                         [](gpointer p) { delete static_cast<std::shared_ptr<Shared>*>(p); });
}

void IconPixmapReads::stop() {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (!connection_) return;
  g_dbus_connection_remove_filter(connection_, filter_);
  g_object_unref(connection_);
  connection_ = nullptr;
  filter_ = 0;
}

// The swap happens under the lock, but the old value is unreferenced after the lock is released.
// Any reader still holding a reference keeps the old pixels alive until it is done.
void IconPixmapReads::set(GVariant* pixmaps) {
  PLATFORM_ASSERT_MAIN_THREAD();
  GVariant* old = nullptr;
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    old = std::exchange(shared_->pixmaps, pixmaps);
  }
  g_variant_unref(old);
}

GVariant* IconPixmapReads::get() const { return shared_->get(); }

}  // namespace platform::gtk
