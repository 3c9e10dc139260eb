#pragma once
// Follows what tells whether the panel is light or dark (panel_tone.hpp)
// while the application runs:
// - GTK_THEME and XDG_CURRENT_DESKTOP, read once;
// - GtkSettings' theme name and dark-theme preference, which an XSETTINGS
//   daemon may change at any time;
// - the settings portal (org.freedesktop.portal.Desktop) and its
//   org.freedesktop.appearance color-scheme, read when the portal appears on
//   the session bus (it is started if the bus can start it) and followed
//   through its SettingChanged signal;
// - on KDE, the colour scheme in kdeglobals, read again when the file
//   changes.

#include <functional>
#include <memory>

#include "platform/gtk/panel_tone.hpp"

namespace platform::gtk {

class PanelToneWatch {
 public:
  // Main thread, after GTK is initialised. Reads what can be read at once;
  // `changed` runs on the main thread each time the tone changes later.
  explicit PanelToneWatch(std::function<void(PanelTone)> changed);
  // Main thread.
  ~PanelToneWatch();
  PanelToneWatch(const PanelToneWatch&) = delete;
  PanelToneWatch& operator=(const PanelToneWatch&) = delete;

  // Main thread.
  PanelTone tone() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::gtk
