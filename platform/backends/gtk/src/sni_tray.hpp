#pragma once
// A tray icon as a StatusNotifierItem on the session bus. The item owns
// org.kde.StatusNotifierItem-<pid>-<n> and registers with
// org.kde.StatusNotifierWatcher each time a watcher appears; without a
// session bus or a watcher it simply is not shown, which is no error. The
// events hear of both (BackendEvents::on_tray_host): Missing when no watcher
// is there at start or one goes away, Registered when one takes the icon.
//
// Hosts report only a point with Activate(x, y), never the icon's
// rectangle. The icon's rectangle (TrayBackend::rect) is that point as a 1x1
// box in physical pixels; a host that sends (0, 0) gets the pointer's
// position instead. The click events carry the same box moved to the edge of
// the clicked panel (panel_edge.hpp), so that a window centred under it opens
// beside the panel at the click's column.

#include <memory>
#include <string>

#include "platform/backend.hpp"
#include "platform/gtk/tray_pixmap.hpp"
#include "template_tint.hpp"

namespace platform::gtk {

struct TrayEnvironment {
  BackendEvents* events = nullptr;
  // Id and Title of the item.
  std::string app_id;
  std::string title;
  // The colour template images are drawn in; the icon follows its changes.
  std::shared_ptr<TemplateTint> tint;
  // Numbers the bus name and object path of the process's n-th tray icon.
  unsigned serial = 1;
};

// Main thread.
Result<std::unique_ptr<TrayBackend>> create_sni_tray(const TrayIconSpec& spec, TrayEnvironment environment);

// Any thread. Writes out what is still queued on the session bus connection
// of the tray icons and their menus; nothing when no icon is on the bus.
// GDBus writes from a thread of its own, so a process that ends right after
// answering a call (the menu's Quit item) would otherwise drop the answer.
void flush_tray_bus();

}  // namespace platform::gtk
