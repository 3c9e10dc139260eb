#pragma once

#include <string>
#include <vector>

#include "platform/result.hpp"

namespace platform {

// Any thread. This process's arguments exactly as it was given them, program
// name first, read from the system so that nothing has to carry argc and argv
// from main. Empty, very long and non-UTF-8 arguments come back unchanged.
Result<std::vector<std::string>> this_process_arguments();

}  // namespace platform
