#pragma once
// The window positioner: remembers where the tray icon is and places a window
// centred on it, just below or above it, within the room the desktop leaves
// on the icon's monitor.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/component.hpp"
#include "platform/geometry.hpp"
#include "platform/handles.hpp"
#include "platform/result.hpp"

namespace platform {

class App;

// The tray icon's rectangle as the positioner keeps it: four floats in the
// units the icon's event reported (physical pixels on every platform this
// application supports), (x, y) the icon's top-left corner.
struct TrayRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const TrayRect&, const TrayRect&) = default;
};

class Positioner final : public Component {
 public:
  Positioner();
  ~Positioner() override;
  Positioner(const Positioner&) = delete;
  Positioner& operator=(const Positioner&) = delete;

  std::string_view name() const noexcept override { return "positioner"; }

  // Main thread, while the application is built: keeps the application, to
  // find the monitor under the tray icon.
  Status setup(App& app) override;

  // Any thread. Replaces the stored rectangle whole. Physical values become
  // floats exactly; logical values are taken as they are, unscaled.
  void set_tray_rect(const Rect& rect);

  // Any thread. The latest rectangle, or nothing before the first one.
  std::optional<TrayRect> tray_rect() const;

  // Any thread (the window's queries run on the main thread). The position
  // that centres `window` horizontally on the tray icon, above or below it,
  // within the work area of the monitor under the icon (the window's own
  // monitor when no monitor holds the icon's point; the whole monitor when
  // its work area cannot be read): see the three-argument
  // tray_centered_position(). Fails without a current monitor, when a window
  // query fails, or before any tray rectangle was stored.
  Result<PhysicalPosition> tray_center_position(Window& window) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  App* app_ = nullptr;  // set by setup, before any other thread can call
};

// Any thread. The application's positioner, or null when none is installed.
Positioner* positioner(App& app);

// --- the arithmetic, on its own so that it can be checked case by case -------

// A float turned into a signed 32-bit integer: truncated toward zero,
// saturated at the type's limits, NaN giving 0.
std::int32_t truncate_to_i32(double value) noexcept;

// Centres a window of `window_size` on `tray`. The tray's height plays no part.
// The window's width and height are read as signed 32-bit numbers (a size of
// 2^31 or more turns negative). The sums wrap around modulo 2^32 as 32-bit
// two's-complement arithmetic does, so no input can overflow; whether y
// falls above the icon is decided on the wrapped difference.
PhysicalPosition tray_centered_position(const TrayRect& tray, PhysicalSize window_size) noexcept;

// The same centring within `room`, the work area of the monitor under the
// icon: the window goes above the icon when it fits between the icon and the
// room's top (so it opens downward from a panel at the top of its monitor,
// whatever lies above that monitor, and upward from one at the bottom), else
// below it; then it is moved into the room, horizontally and vertically,
// just as far as it must. A window larger than the room keeps the room's
// left or top edge. Computed without wrapping; the result saturates at the
// 32-bit limits.
PhysicalPosition tray_centered_position(const TrayRect& tray, PhysicalSize window_size,
                                        const ScreenArea& room) noexcept;

}  // namespace platform
