#include "local_socket.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace platform::single_instance::detail {

Result<sockaddr_un> socket_address(const std::filesystem::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = socket.native();
  if (text.size() >= sizeof address.sun_path) {
    return fail("socket path " + text + " is longer than a local socket address holds");
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

Result<UniqueFd> take_lock(const std::filesystem::path& lock, std::chrono::milliseconds timeout) {
  UniqueFd fd(::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fail("open lock file " + lock.string() + ": " + errno_text(errno));
  // flock has no timeout of its own; a start that holds the lock keeps it
  // for a connect or a bind, so short naps find it free soon.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fail("lock " + lock.string() + ": " + errno_text(errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      return fail("lock " + lock.string() + ": still held by another start after " +
                  std::to_string(timeout.count()) + " ms");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace platform::single_instance::detail
