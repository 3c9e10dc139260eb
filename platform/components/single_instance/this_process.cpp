// This process's arguments and working folder, read from the system so that
// nothing has to carry argc and argv from main.

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/process_arguments.hpp"
#include "platform/single_instance/handover.hpp"
#include "unique_fd.hpp"

namespace platform::single_instance {
namespace {


Result<std::string> working_folder() {
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(buffer.find('\0'));
      return buffer;
    }
    if (errno != ERANGE) break;
    buffer.resize(buffer.size() * 2);
  }
  const int getcwd_error = errno;
  // A folder removed under the process has no path any more; the kernel
  // still names what it was, which is more use to the receiver than nothing.
  std::string link(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/cwd", link.data(), link.size());
  if (n >= 0) {
    link.resize(static_cast<std::size_t>(n));
    return link;
  }
  return fail("getcwd: " + detail::errno_text(getcwd_error));
}

}  // namespace

Result<Handover> this_process_handover() {
  auto args = this_process_arguments();
  if (!args) return args.error();
  auto cwd = working_folder();
  if (!cwd) return cwd.error();
  return Handover{std::move(*args), std::move(*cwd)};
}

}  // namespace platform::single_instance
