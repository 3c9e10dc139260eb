#pragma once
// The macOS launch agent property list that starts the program at login.
// Text only, so that it can be checked on any system.

#include <string>
#include <vector>

#include "platform/result.hpp"

namespace platform::autostart {

struct LaunchAgent {
  std::string label;                         // also names the file: {label}.plist
  std::vector<std::string> program_arguments;  // the program's path first
};

// Any thread. An XML property list with Label, ProgramArguments and
// RunAtLoad true. Fails on an empty label or argument list, and on text an
// XML document cannot carry (control characters, invalid UTF-8).
Result<std::string> launch_agent_plist(const LaunchAgent& agent);

}  // namespace platform::autostart
