// Linux: the system starts the program with the opened URL as an argument.

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/deep_link.hpp"

namespace platform {

Result<std::vector<std::string>> this_process_arguments() {
  constexpr const char* path = "/proc/self/cmdline";
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::string("could not read ") + path + ": " + std::error_code(errno, std::generic_category()).message());
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
