#pragma once
// The log file "fenik.log" in the application's log folder, for people who
// look into what the application did; nothing reads it back. The shell's own
// lines carry the tag [shell], the page's lines the tag [web].

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/app.hpp"
#include "platform/result.hpp"

namespace zolva_fenik_lib {

inline constexpr std::string_view kLogFileName = "fenik.log";
inline constexpr std::string_view kShellTag = "[shell]";
inline constexpr std::string_view kWebTag = "[web]";

// Reads the wall clock; tests hand in one of their own.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

struct LogAppend {
  platform::Result<std::filesystem::path> folder;  // the log folder, or why there is none
  std::string_view tag;
  std::string_view text;  // written byte for byte; line feeds in it start new lines of the file
  WallClock wall_clock;   // empty: the system clock
};

// Any thread; blocks for an open, a write and a close. Appends
// "{seconds} {tag} {text}\n" to fenik.log in the folder, creating the folder
// (with its parents) and the file when missing. The folder is kept 0700, an
// existing one of this user narrowed to it, since the lines name the user;
// the file keeps the mode it was made with. Seconds are whole seconds since
// the Unix epoch, 0 before it. The line goes out in one write, so lines of
// concurrent writers never interleave. Never fails towards the caller: no
// folder, a folder or file that cannot be made or opened, and a failed write
// (a full disk) drop the line, or what is left of it. Only a regular file is
// written to, and the open never waits: anything else at the file's place (a
// named pipe, a device, a folder) drops the line too. Each of these troubles
// is said on standard error once per process, not once per line.
void append_log_line(const LogAppend& line);

// Any thread. A line of the shell's own, tagged [shell].
void log_line(platform::App& app, std::string_view message);

// Any thread. A line that the page logs, tagged [web].
void append_web_log_line(platform::App& app, std::string_view line);

}  // namespace zolva_fenik_lib
