#pragma once
// The session token files: one small file per key in the application data
// folder, holding the value's bytes exactly. A save goes through a temporary
// file and a rename, so a reader sees the old or the new content, never a
// mix. The values are secrets: no failure text and no log line carries one.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "platform/result.hpp"

namespace zolva_fenik_lib {

// Serialises the saves of one file. Every save of a key writes through the
// same temporary file, so two overlapping saves would otherwise truncate and
// write each other's bytes. Locks are striped by file name: unrelated keys
// may share a stripe, which only makes them wait for each other.
class SessionSaveLocks {
 public:
  SessionSaveLocks();
  ~SessionSaveLocks();
  SessionSaveLocks(SessionSaveLocks&&) noexcept;
  SessionSaveLocks& operator=(SessionSaveLocks&&) noexcept;

  // Any thread. The mutex that guards saves of the file `file_name`.
  std::mutex& for_file(std::string_view file_name) noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Any thread. The application's SessionSaveLocks, registered on first use.
SessionSaveLocks& session_save_locks(platform::App& app);

// Which file a call works on.
struct SessionFile {
  platform::Result<std::filesystem::path> folder;  // the application data folder, or why there is none
  std::string key;
  SessionSaveLocks* save_locks = nullptr;  // none: the caller keeps saves of one key apart
};

// Any thread. The key with every character that is not an ASCII letter, an
// ASCII digit or "-" replaced by one "_" (a byte of a broken UTF-8 sequence
// counts as a character), followed by ".session". No key can leave the
// folder: "/" and "." are replaced.
std::string session_file_name(std::string_view key);

// Any thread. `file` with the extension of its name (after the last dot,
// unless that dot starts the name) replaced by "session.tmp".
std::filesystem::path session_temp_path(const std::filesystem::path& file);

// Any thread; blocks. Creates the folder (with its parents; the folder itself
// 0700) and answers the key's file in it.
platform::Result<std::filesystem::path> session_path(const SessionFile& file);

// Any thread; blocks. Writes the value to the temporary file (0600, whatever
// a leftover from a failed save had), then renames it over the key's file.
// A failure leaves the temporary file as far as it got.
platform::Status save_token_blocking(const SessionFile& file, std::string_view value);

// Any thread; blocks. The stored text; nothing when there is no file. A file
// that is not valid UTF-8 is a failure.
platform::Result<std::optional<std::string>> load_token_blocking(const SessionFile& file);

// Any thread; blocks. Removes the key's file; a missing file is success.
platform::Status clear_token_blocking(const SessionFile& file);

}  // namespace zolva_fenik_lib
