// Linux: the arguments are in /proc/self/cmdline, each ending with a NUL.

#include "platform/process_arguments.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace platform {

Result<std::vector<std::string>> this_process_arguments() {
  constexpr const char* path = "/proc/self/cmdline";
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::string("open ") + path + ": " + std::strerror(errno));
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(std::string("read ") + path + ": " + std::strerror(errno));
  // An empty argument is just its NUL.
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
