#include "log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/private_folder.hpp"

namespace zolva_fenik_lib {
namespace {

std::uint64_t seconds_since_epoch(std::chrono::system_clock::time_point now) {
  const auto since = now.time_since_epoch();
  if (since <= since.zero()) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::string format_line(std::uint64_t seconds, std::string_view tag, std::string_view text) {
  char digits[20];
  const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), seconds);
  (void)ec;  // twenty digits hold every 64-bit value
  std::string line;
  line.reserve(static_cast<std::size_t>(end - digits) + tag.size() + text.size() + 3);
  line.append(digits, end);
  line += ' ';
  line += tag;
  line += ' ';
  line += text;
  line += '\n';
  return line;
}

// A write that stops early is carried on; an error leaves what was written.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (written == 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Said once: a log that stays unusable would otherwise repeat it for every
// line.
void say_log_is_not_a_file(const std::filesystem::path& file) {
  static std::atomic<bool> said{false};
  if (said.exchange(true)) return;
  std::fprintf(stderr, "zolva-fenik: %s is not a regular file; going on without the log\n", file.c_str());
  std::fflush(stderr);
}

// The log file opened for appending, or -1. Only a regular file will do: a
// named pipe would hold the caller in open() until someone reads it, and a
// device or socket is no place for these lines. Something else at the
// file's place is said on standard error.
int open_log_file(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    say_log_is_not_a_file(file);
    return -1;
  }
  // Non-blocking too, for what may stand there by the time of the open.
  int fd;
  do {
    fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENXIO || errno == EISDIR) say_log_is_not_a_file(file);
    return -1;
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    say_log_is_not_a_file(file);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void append_log_line(const LogAppend& line) {
  if (!line.folder) return;
  const std::filesystem::path& folder = line.folder.value();

  // The log names the signed-in user, so its folder is the user's alone, as
  // the data folder is; a folder an earlier version made 0755 is narrowed.
  // Whether that worked does not matter here: the open decides.
  (void)platform::make_private_folder(folder);

  // Opened and closed for every line, so a file that someone deleted or moved
  // is simply made again by the next line.
  const int fd = open_log_file(folder / kLogFileName);
  if (fd < 0) return;

  const auto now = line.wall_clock ? line.wall_clock() : std::chrono::system_clock::now();
  write_all(fd, format_line(seconds_since_epoch(now), line.tag, line.text));
  ::close(fd);
}

void log_line(platform::App& app, std::string_view message) {
  append_log_line({.folder = app.app_log_dir(), .tag = kShellTag, .text = message, .wall_clock = {}});
}

void append_web_log_line(platform::App& app, std::string_view line) {
  append_log_line({.folder = app.app_log_dir(), .tag = kWebTag, .text = line, .wall_clock = {}});
}

}  // namespace zolva_fenik_lib
