/*
 * Wraps open and write so that a call interrupted by a signal is retried and failures come back as
 * errno values. open_regular_file builds on open_retrying to reach only regular files, checking
 * the type by path before opening and again on the descriptor afterwards.
 */
#include "file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zolva_fenik_lib {

int open_retrying(const std::filesystem::path& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A zero-byte write of a nonempty buffer would loop forever, so it is reported as EIO.
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

RegularFileOpen open_regular_file(const std::filesystem::path& path, int flags, mode_t mode) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return {.not_a_file = true};
  // O_NONBLOCK keeps a named pipe without its other end from holding the open.
  const int fd = open_retrying(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    // A folder opened for writing, a socket, a pipe without a reader: all
    // came to stand there after the check above.
    if (errno == EISDIR || errno == ENXIO) return {.not_a_file = true};
    return {.error = errno};
  }
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return {.error = error};
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return {.not_a_file = true};
  }
  return {.fd = fd};
}

}  // namespace zolva_fenik_lib
