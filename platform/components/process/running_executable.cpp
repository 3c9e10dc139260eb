#include "platform/running_executable.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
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

Result<std::vector<std::string>> running_arguments() {
  constexpr const char* path = "/proc/self/cmdline";
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::string("open ") + path + ": " + std::strerror(errno));
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(std::string("read ") + path + ": " + std::strerror(errno));
  // Every argument ends with a NUL, so an empty one is just its NUL.
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    args.emplace_back(bytes, start, end - start);
    start = end + 1;
  }
  return args;
}

}  // namespace platform
