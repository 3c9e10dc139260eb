#pragma once
// The tray tick: every 100 ms the pointer and the tray icon's rectangle, in
// logical points of the monitor under the pointer, go to the popover's page
// as "tray:tick".

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/app.hpp"

namespace zolva_fenik_lib {

struct TrayTick {
  std::optional<std::array<double, 2>> cursor;
  std::optional<std::array<double, 4>> tray;  // x, y, width, height
  friend bool operator==(const TrayTick&, const TrayTick&) = default;
};

// Any thread. The tray icon "main", looked up under the list's lock.
std::shared_ptr<platform::TrayIcon> main_tray(platform::App& app);

// Any thread: on the main thread it reads in place, from any other it makes
// one trip there for all three readings and waits for them. A monitor scale
// factor that is not a positive normal number counts as none: the divisor is
// 1.0 and the numbers stay physical pixels.
TrayTick sample_tray_tick(platform::App& app);

// Any thread. Appends one number of the wire form: null when not finite,
// else the shortest decimal that reads back as the same double, plain when
// the first significant digit's exponent is within -5..15 (whole values end
// in ".0"), exponent form ("1e+16", "1.5e-7") outside.
void append_json_number(std::string& out, double value);

// Any thread. The wire form: {"cursor":[x,y],"tray":[x,y,w,h]} with null for
// an absent field or a non-finite number, numbers in their shortest
// round-trip form.
std::string tray_tick_json(const TrayTick& tick);

// The tick thread's body; never returns.
[[noreturn]] void tray_tick_loop(platform::App& app);

}  // namespace zolva_fenik_lib
