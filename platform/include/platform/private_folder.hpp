#pragma once
// Folders that hold the user's secrets (session files, web storage): made
// for their owner alone before anything is written into them.

#include <filesystem>
#include <string>

#include "platform/result.hpp"

namespace platform {

// Any thread. The system's text for `error`, with its number:
// "Is a directory (os error 21)". It names no file, so it can be answered
// and logged whatever the file's name gives away.
std::string os_error_text(int error);

// Any thread; blocks. Creates `folder` with its missing parents (parents
// 0777 less the creation mask, the folder itself 0700). An existing folder
// of this user is narrowed to 0700 (a folder made by a library that used
// 0755, or left 0777); one of another user is left as it is. A failure is
// the system's text alone.
Status make_private_folder(const std::filesystem::path& folder);

}  // namespace platform
