#pragma once
// The framework's own page commands: listening for events and reading what
// the application says about itself.

#include <string_view>

#include "platform/invoke.hpp"

namespace platform {

class App;

// Main thread. Answers "plugin:{component}|{command}" for the built-in
// components ("event", "app"); returns whether it took the call.
bool handle_builtin_command(App& app, std::string_view component, std::string_view command, Invoke& call);

}  // namespace platform
