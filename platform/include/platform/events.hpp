#pragma once
// Events that the backend reports: of windows, of tray icons, of the run.

#include <string>
#include <variant>
#include <vector>

#include "platform/geometry.hpp"

namespace platform {

// --- window events -------------------------------------------------------

// A close request. The window closes after the hook unless the hook calls
// prevent_close().
class CloseRequested {
 public:
  explicit CloseRequested(bool& prevented) : prevented_(&prevented) {}
  void prevent_close() const noexcept { *prevented_ = true; }

 private:
  bool* prevented_;
};

struct Focused {
  bool focused = false;
};
struct Moved {
  PhysicalPosition position;
};
struct Resized {
  PhysicalSize size;
};
struct Destroyed {};

using WindowEvent = std::variant<CloseRequested, Focused, Moved, Resized, Destroyed>;

// --- tray icon events ----------------------------------------------------

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayClick {
  std::string id;
  Rect rect;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};
struct TrayDoubleClick {
  std::string id;
  Rect rect;
  MouseButton button = MouseButton::Left;
};
struct TrayEnter {
  std::string id;
  Rect rect;
};
struct TrayMove {
  std::string id;
  Rect rect;
};
struct TrayLeave {
  std::string id;
  Rect rect;
};

using TrayIconEvent = std::variant<TrayClick, TrayDoubleClick, TrayEnter, TrayMove, TrayLeave>;

// Whether the desktop shows a tray icon: Missing while no host (the panel
// that shows tray icons) is there to take it, Registered once one has.
enum class TrayHostState { Missing, Registered };

// A click on an item of a tray icon's menu.
struct MenuEvent {
  std::string id;
};

// --- run events ----------------------------------------------------------

struct Ready {};
struct ExitRequested {
  int code = 0;
};
struct Exit {};
// The system asks the running application to reopen (it was launched again).
struct Reopen {
  bool has_visible_windows = false;
};
// The system opened URLs (of the application's scheme) with the application.
struct Opened {
  std::vector<std::string> urls;
};
struct Resumed {};

using RunEvent = std::variant<Ready, ExitRequested, Exit, Reopen, Opened, Resumed>;

}  // namespace platform
