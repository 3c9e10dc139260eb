#pragma once
// The file calls the log and the session files share: each carries on
// through an interrupted call and answers failures as an errno.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace zolva_fenik_lib {

// Any thread. open(2), again while a signal interrupts it: the descriptor,
// or -1 with errno set.
int open_retrying(const std::filesystem::path& path, int flags, mode_t mode = 0);

// Any thread. Writes all of `bytes`, carrying on after a short write: 0, or
// the errno of the write that failed (what was written stays).
int write_all(int fd, std::string_view bytes);

// A file that must be a regular one (the log, a session file): whatever else
// a user or a program leaves at its place must neither hold the caller nor
// be read or written. A named pipe holds open() until its other end opens; a
// device or a socket is no file. What an open of one came to; exactly one of
// the three holds.
struct RegularFileOpen {
  int fd = -1;              // the open file (the caller closes it), or -1
  int error = 0;            // the open's errno (ENOENT: nothing there), or 0
  bool not_a_file = false;  // something other than a regular file stands there
};

// Any thread; blocks for the open only, never for what stands at the path.
// Opens `path` (a link is followed) with `flags` and O_NONBLOCK, O_NOCTTY
// and O_CLOEXEC added, and `mode` for a file that O_CREAT makes. The type is
// checked before the open, so that no device is ever opened, and again on
// the open file, for what may stand there by then.
RegularFileOpen open_regular_file(const std::filesystem::path& path, int flags, mode_t mode = 0);

}  // namespace zolva_fenik_lib
