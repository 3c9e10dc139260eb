#include "log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/private_folder.hpp"
#include "file_io.hpp"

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

// Why lines are lost. Each is said once per process on standard error: a log
// that stays unusable would otherwise repeat it for every line, and the log
// itself is no place to say it.
enum class LogTrouble { no_folder, not_a_file, cannot_open, cannot_write, count };

void say_once(LogTrouble trouble, const std::string& text) {
  static std::array<std::atomic<bool>, static_cast<std::size_t>(LogTrouble::count)> said{};
  if (said[static_cast<std::size_t>(trouble)].exchange(true)) return;
  std::fprintf(stderr, "zolva-fenik: %s\n", text.c_str());
  std::fflush(stderr);
}

// The log file opened for appending, or -1 (said on standard error). Only a
// regular file will do: a named pipe would hold the caller in open() until
// someone reads it, and a device or socket is no place for these lines.
int open_log_file(const std::filesystem::path& file) {
  const RegularFileOpen opened = open_regular_file(file, O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (opened.not_a_file) {
    say_once(LogTrouble::not_a_file, file.string() + " is not a regular file; going on without the log");
  } else if (opened.fd < 0) {
    say_once(LogTrouble::cannot_open, "cannot open " + file.string() + ": " + platform::os_error_text(opened.error) +
                                          "; going on without the log");
  }
  return opened.fd;
}

}  // namespace

void append_log_line(const LogAppend& line) {
  if (!line.folder) {
    say_once(LogTrouble::no_folder, "no folder for the log: " + line.folder.error().text + "; going on without it");
    return;
  }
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
  const int error = write_all(fd, format_line(seconds_since_epoch(now), line.tag, line.text));
  ::close(fd);
  if (error != 0) {
    say_once(LogTrouble::cannot_write, "cannot write to " + (folder / kLogFileName).string() + ": " +
                                           platform::os_error_text(error) + "; its lines are lost while that lasts");
  }
}

void log_line(platform::App& app, std::string_view message) {
  append_log_line({.folder = app.app_log_dir(), .tag = kShellTag, .text = message, .wall_clock = {}});
}

void append_web_log_line(platform::App& app, std::string_view line) {
  append_log_line({.folder = app.app_log_dir(), .tag = kWebTag, .text = line, .wall_clock = {}});
}

}  // namespace zolva_fenik_lib
