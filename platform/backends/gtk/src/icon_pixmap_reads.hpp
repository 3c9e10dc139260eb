#pragma once
// A tray icon's pixels as the session bus reads them. A host reads the
// item's IconPixmap again after every NewIcon, up to ten times a second
// while the pet moves; the read is answered on GDBus's worker thread, where
// it arrives, instead of waking the main thread for it and the worker once
// more for the reply. Every other call on the item still goes to the main
// thread.

#include <gio/gio.h>

#include <memory>
#include <string>

namespace platform::gtk {

// The item's interface, whose IconPixmap property is answered here.
inline constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

class IconPixmapReads {
 public:
  // Main thread. `pixmaps` (a(iiay)) is taken over.
  IconPixmapReads(std::string object_path, GVariant* pixmaps);
  ~IconPixmapReads();
  IconPixmapReads(const IconPixmapReads&) = delete;
  IconPixmapReads& operator=(const IconPixmapReads&) = delete;

  // Main thread: answers the reads of `object_path` that reach `connection`,
  // until `stop`. Once only.
  void answer_on(GDBusConnection* connection);
  // Main thread: no read is answered here any more.
  void stop();
  // Main thread: the pixmaps from now on; `pixmaps` is taken over.
  void set(GVariant* pixmaps);
  // Any thread: the current pixmaps, a new reference.
  GVariant* get() const;

 private:
  struct Shared;
  // GDBus's worker thread, for every message to or from the connection.
  static GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data);

  std::shared_ptr<Shared> shared_;
  GDBusConnection* connection_ = nullptr;
  guint filter_ = 0;
};

}  // namespace platform::gtk
