#pragma once
// The popover window: shown centred under the tray icon, hidden on a close
// request and on focus loss, toggled by a left click on the tray icon.

#include <chrono>
#include <mutex>
#include <optional>

#include "platform/app.hpp"
#include "platform/clock.hpp"

namespace zolva_fenik_lib {

inline constexpr std::string_view kPopoverLabel = "popover";

// A left-click release this soon after a focus-loss hide belongs to the click
// that caused the hide and is ignored.
inline constexpr std::chrono::milliseconds kClickAfterFocusLossGrace{350};

// The instant of the last hide by focus loss. A click on the tray icon takes
// the focus from the open popover, which hides it; the release of that same
// click arrives just after and must not open the popover again.
struct HideGuard {
  std::mutex mutex;
  std::optional<platform::Instant> last_hidden;  // guarded by mutex
};

// Any thread. The registered HideGuard (registered by run before the loop).
HideGuard& hide_guard_state(platform::App& app);

// Any thread (window work runs on the main thread).
void show_popover(platform::App& app);
void hide_popover(platform::App& app);

// Main thread: the window-event hook and the tray icon's event hook.
void handle_popover_window_event(platform::App& app, platform::Window& window, const platform::WindowEvent& event);
void handle_tray_icon_event(platform::App& app, const platform::TrayIconEvent& event);

}  // namespace zolva_fenik_lib
