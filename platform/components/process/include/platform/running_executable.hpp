#pragma once
// Where this process's program lies and what it was started with, read from
// the system so that nothing has to carry argv from main.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace platform {

// Any thread. The path of the file this process runs from. When that file
// has been replaced since the start (an installed update), the same path,
// which now names the new file.
Result<std::filesystem::path> running_executable();

// Any thread. The arguments this process was started with, argv[0] first.
Result<std::vector<std::string>> running_arguments();

}  // namespace platform
