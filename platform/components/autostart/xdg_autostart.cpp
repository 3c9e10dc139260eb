// Linux: the login item is an XDG autostart entry.

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/autostart.hpp"
#include "platform/autostart/desktop_entry.hpp"

namespace platform::autostart {

Result<std::filesystem::path> autostart_folder(const PathEnv& env) {
  auto config = user_config_dir(PathsDescriptor{"", env});
  if (!config) return config.error();
  return *config / "autostart";
}

std::string autostart_file_name(std::string_view name) { return std::string(name) + ".desktop"; }

Result<std::string> autostart_file_text(const AutostartDescriptor& item) {
  return desktop_entry_text(DesktopEntry{item.name, item.program.string(), item.args});
}

bool autostart_file_starts(std::string_view text) { return desktop_entry_starts(text); }

Result<std::filesystem::path> this_executable() {
  std::string buffer(4096, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return fail("could not read /proc/self/exe: " + std::error_code(errno, std::generic_category()).message());
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  // An executable replaced while it runs (by an update) is reported with
  // this mark; the login item must name the file now at that path.
  constexpr std::string_view kReplaced = " (deleted)";
  std::error_code ignored;
  if (buffer.ends_with(kReplaced) && !std::filesystem::exists(buffer, ignored)) {
    buffer.resize(buffer.size() - kReplaced.size());
  }
  return std::filesystem::path(buffer);
}

}  // namespace platform::autostart
