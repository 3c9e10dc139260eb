#include "log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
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
  const std::filesystem::path file = folder / kLogFileName;
  int fd;
  do {
    fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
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
