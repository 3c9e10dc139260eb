#pragma once
// What the shell says about the tray icon's host, so that a user whose
// desktop shows no tray icons learns why nothing appears: one line when the
// icon finds no host at start, naming the usual remedies, and one when a
// host takes it later. A host that comes and goes afterwards is not
// reported again; the icon keeps waiting for the next one all the same.

#include <optional>
#include <string_view>

#include "platform/app.hpp"

namespace zolva_fenik_lib {

inline constexpr std::string_view kTrayHostMissingLine =
    "tray icon waits for a StatusNotifierItem host: none is on the session bus (GNOME: enable the AppIndicator "
    "extension; XFCE: add the Status Notifier Plugin to the panel)";
inline constexpr std::string_view kTrayHostRegisteredLine = "tray icon registered with a StatusNotifierItem host";

// What has been said so far.
enum class TrayHostTold { Nothing, Waiting, Settled };

struct TrayHostStep {
  TrayHostTold told;
  std::optional<std::string_view> line;
};

// The line to write, if any, when the icon's host is reported as `state`.
TrayHostStep tray_host_step(TrayHostTold told, platform::TrayHostState state);

// A tray icon's host hook (main thread) that writes those lines to standard
// error and to the log.
platform::TrayHostHook tray_host_notice();

}  // namespace zolva_fenik_lib
