#pragma once
// The session token files: one small file per key in the application data
// folder, holding the value's bytes exactly. A save goes through a temporary
// file and a rename, so a reader sees the old or the new content, never a
// mix. The values and the keys are secrets: failure texts are the system's
// own, naming no file, so that neither reaches an answer or the log.
//
// Saves and clears hold an exclusive lock on the folder (flock), so that two
// processes (or threads) never write through one temporary file at once.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace zolva_fenik_lib {

// Which file a call works on.
struct SessionFile {
  platform::Result<std::filesystem::path> folder;  // the application data folder, or why there is none
  std::string key;
};

// Any thread. The key with every character that is not an ASCII letter, an
// ASCII digit or "-" replaced by one "_" (a byte of a broken UTF-8 sequence
// counts as a character), followed by ".session". No key can leave the
// folder: "/" and "." are replaced.
std::string session_file_name(std::string_view key);

// Any thread. `file` with the extension of its name (after the last dot,
// unless that dot starts the name) replaced by "session.tmp".
std::filesystem::path session_temp_path(const std::filesystem::path& file);

// Any thread; blocks. Makes the folder private (created with its parents,
// itself 0700, an existing one of this user narrowed to 0700) and answers
// the key's file in it.
platform::Result<std::filesystem::path> session_path(const SessionFile& file);

// Any thread; blocks. Writes the value to a new temporary file (a leftover,
// or a link planted in its place, is removed first; the file is created
// exclusively, 0600, never through a link), forces it to the disk, then
// renames it over the key's file. A failure after the temporary file was
// made removes it again: it holds the secret.
platform::Status save_token_blocking(const SessionFile& file, std::string_view value);

// What a load found at the key's file.
struct LoadedToken {
  std::optional<std::string> text;  // nothing: no session stored
  bool not_a_file = false;          // no session because something other than a regular file stands there
};

// Any thread; blocks for the folder and the read, never for what stands at
// the file's place. The stored text; nothing when there is no file, and
// nothing with `not_a_file` when something other than a regular file is
// there (a named pipe, a device, a socket, a folder; a link is followed
// first): that is neither opened nor read. A file that is not valid UTF-8
// is a failure.
platform::Result<LoadedToken> load_token_blocking(const SessionFile& file);

// Any thread; blocks. Removes the key's file; a missing file is success.
platform::Status clear_token_blocking(const SessionFile& file);

}  // namespace zolva_fenik_lib
