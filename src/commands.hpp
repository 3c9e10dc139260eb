#pragma once
// The commands the page calls on the shell.

#include <cstdint>
#include <string_view>

#include "platform/app.hpp"

namespace zolva_fenik_lib {

// Main thread. Returns whether `name` is one of the shell's commands (and so
// the call will be answered).
bool command_dispatcher(platform::App& app, platform::Invoke& call);

// Any thread. An unsigned 32-bit decimal header: optional "+", digits only.
platform::Result<std::uint32_t> header_u32(const platform::Headers& headers, std::string_view name);

}  // namespace zolva_fenik_lib
