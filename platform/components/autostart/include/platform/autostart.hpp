#pragma once
// Launch at login: a per-user login item that starts this program. On Linux
// an XDG autostart entry, on macOS a launch agent; switching it on writes
// the file, switching it off removes it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.hpp"
#include "platform/paths.hpp"
#include "platform/result.hpp"

namespace platform::autostart {

// What the login item starts and where it lives.
struct AutostartDescriptor {
  std::string name;                  // names the item and its file
  std::filesystem::path program;     // absolute path of the executable
  std::vector<std::string> args;     // further arguments
  std::filesystem::path folder;      // the user's folder of login items
};

// --- the platform's part, chosen by CMake ------------------------------------

// Any thread. The user's folder of login items: $XDG_CONFIG_HOME/autostart
// (default ~/.config/autostart) on Linux, ~/Library/LaunchAgents on macOS.
Result<std::filesystem::path> autostart_folder(const PathEnv& env);
// Any thread. The item's file name: "{name}.desktop" or "{name}.plist".
std::string autostart_file_name(std::string_view name);
// Any thread. The item's file text.
Result<std::string> autostart_file_text(const AutostartDescriptor& item);
// Any thread. Whether a present file with this text starts the program.
bool autostart_file_starts(std::string_view text);
// Any thread. The absolute path of the running executable.
Result<std::filesystem::path> this_executable();

// --- the files ---------------------------------------------------------------

// Any thread. The item's file; fails on a name that cannot be a file name.
Result<std::filesystem::path> autostart_file(const AutostartDescriptor& item);
// Any thread. Whether the file is present and starts the program.
Result<bool> is_enabled(const AutostartDescriptor& item);
// Any thread. Writes the file whole (it replaces any earlier one, a switched
// off one included), creating the folder.
Status enable(const AutostartDescriptor& item);
// Any thread. Removes the file; nothing to remove is not an error.
Status disable(const AutostartDescriptor& item);

}  // namespace platform::autostart

namespace platform {

struct AutostartOptions {
  // Names the login item; empty: the application's product name.
  std::string name;
  // Arguments the program is started with after its path.
  std::vector<std::string> args;
  // Unset: the running executable.
  std::optional<std::filesystem::path> program;
};

// The commands is_enabled, enable and disable for the page.
class Autostart final : public Component {
 public:
  explicit Autostart(AutostartOptions options = {});

  std::string_view name() const noexcept override { return "autostart"; }

  // Main thread. Works out the item; a failure here is kept and becomes the
  // answer of every command, so that the application still starts.
  Status setup(App& app) override;

  bool handle_command(App& app, std::string_view command, Invoke& call) override;

  // Main thread, after setup. The item as worked out, or why it could not be.
  const Result<autostart::AutostartDescriptor>& item() const noexcept { return item_; }

 private:
  AutostartOptions options_;
  Result<autostart::AutostartDescriptor> item_;
};

}  // namespace platform
