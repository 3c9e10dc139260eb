#pragma once
// Process control for the page: restart the program, or end it with a code.
//
// Commands: "restart" (no arguments; answers only when the restart failed)
// and "exit" (`code`, an integer; answers null, then the loop ends with it).

#include <string_view>

#include "platform/component.hpp"

namespace platform {

class Process final : public Component {
 public:
  std::string_view name() const noexcept override { return "process"; }

  // Main thread.
  bool handle_command(App& app, std::string_view command, Invoke& call) override;
};

// Main thread. Runs the application's clean-up, then replaces this process
// with a new start of its program (the file at its path now, so an installed
// update starts) with the same arguments: execv, no shell. Returns only when
// that failed, with the reason.
Error restart_process(App& app);

// Any thread. Ends the application's loop with `code`; once the loop has
// ended, runs the clean-up and ends the process at once.
void exit_process(App& app, int code);

}  // namespace platform
