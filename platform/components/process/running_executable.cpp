#include "platform/running_executable.hpp"

#include "platform/process_arguments.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

namespace platform {

Result<std::filesystem::path> running_executable() {
  constexpr const char* link = "/proc/self/exe";
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link, target.data(), target.size());
  if (n < 0) return fail(std::string("readlink ") + link + ": " + std::strerror(errno));
  if (static_cast<std::size_t>(n) >= target.size()) return fail(std::string("readlink ") + link + ": path too long");
  target.resize(static_cast<std::size_t>(n));
  // Once the file is renamed over, the kernel names the old one "(deleted)";
  // the path without that mark is where the program lives now.
  constexpr std::string_view deleted = " (deleted)";
  std::error_code ignored;
  if (target.ends_with(deleted) && !std::filesystem::exists(target, ignored)) {
    target.resize(target.size() - deleted.size());
  }
  return std::filesystem::path(target);
}

Result<std::vector<std::string>> running_arguments() { return this_process_arguments(); }

}  // namespace platform
