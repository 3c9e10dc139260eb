// macOS: opened URLs arrive as run events, never as arguments.

#include "platform/deep_link.hpp"

namespace platform {

Result<std::vector<std::string>> this_process_arguments() { return std::vector<std::string>{}; }

}  // namespace platform
