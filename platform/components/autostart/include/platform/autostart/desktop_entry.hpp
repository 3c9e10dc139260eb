#pragma once
// The XDG autostart entry: a desktop entry file that the desktop starts at
// login. Text only, so that it can be checked on any system.

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform::autostart {

struct DesktopEntry {
  std::string name;                 // shown by the desktop's start-up settings
  std::string program;              // absolute path of the executable
  std::vector<std::string> args;    // further arguments, each kept whole
};

// Any thread. One argument of an Exec line, quoted as the Desktop Entry
// rules require: bare when it holds no reserved character, else in double
// quotes with `"`, `` ` ``, `$` and `\` escaped; "%" doubled in both cases
// so that no argument reads as a field code. The result still needs the
// escaping of a string value (exec_value does both).
std::string quote_exec_argument(std::string_view argument);

// Any thread. The whole value of the Exec key for `program` and `args`.
// Fails on an empty program, on control characters that a desktop entry
// cannot hold, and on text that is not UTF-8.
Result<std::string> exec_value(std::string_view program, const std::vector<std::string>& args);

// Any thread. The file's text: Type, Name, Exec, Terminal and the GNOME
// switch, in the group [Desktop Entry].
Result<std::string> desktop_entry_text(const DesktopEntry& entry);

// Any thread. Whether an autostart file with this text starts anything:
// false when its [Desktop Entry] group says Hidden=true or
// X-GNOME-Autostart-enabled=false (how desktops switch an entry off
// without removing it).
bool desktop_entry_starts(std::string_view text);

}  // namespace platform::autostart
