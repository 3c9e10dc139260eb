// macOS: the login item is a launch agent in ~/Library/LaunchAgents.

#include <mach-o/dyld.h>

#include <cstdint>
#include <vector>

#include "platform/autostart.hpp"
#include "platform/autostart/launch_agent.hpp"

namespace platform::autostart {

// Only a non-empty absolute home is accepted. A relative HOME fails the same way as a missing one.
Result<std::filesystem::path> autostart_folder(const PathEnv& env) {
  if (!env.home || env.home->empty() || env.home->front() != '/') {
    return fail("could not determine the home folder (HOME is unset and the user has no home entry)");
  }
  return std::filesystem::path(*env.home) / "Library" / "LaunchAgents";
}

std::string autostart_file_name(std::string_view name) { return std::string(name) + ".plist"; }

Result<std::string> autostart_file_text(const AutostartDescriptor& item) {
  LaunchAgent agent;
  agent.label = item.name;
  // The program's path goes first, followed by the item's arguments. The label is the item's name,
  // which also gives the file's stem.
  agent.program_arguments.push_back(item.program.string());
  agent.program_arguments.insert(agent.program_arguments.end(), item.args.begin(), item.args.end());
  return launch_agent_plist(agent);
}

// launchd starts every agent whose file is present.
bool autostart_file_starts(std::string_view) { return true; }

Result<std::filesystem::path> this_executable() {
  std::uint32_t size = 0;
  // The first call, with no buffer, only stores the needed size in `size`.
  _NSGetExecutablePath(nullptr, &size);
  // One byte more than reported, zero-filled, so data() is always terminated.
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return fail("could not read the executable's path");
  std::error_code error;
  // Resolves symbolic links and dot segments. If that fails, the unresolved path is returned
  // instead of an error.
  auto path = std::filesystem::weakly_canonical(std::filesystem::path(buffer.data()), error);
  if (error) return std::filesystem::path(buffer.data());
  return path;
}

}  // namespace platform::autostart
