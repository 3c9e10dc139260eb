#pragma once
// Start-up: the application assembled in a fixed order and run until it
// exits.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace zolva_fenik_lib {

// Main thread. The executable's whole life: never returns; the process ends
// with the loop's exit code, or aborts on a start-up failure.
[[noreturn]] void run();

// What run() takes from its surroundings; tests hand in their own.
struct RunInputs {
  std::unique_ptr<platform::Backend> backend;
  std::shared_ptr<const platform::Assets> assets;
  // Builds the configuration record on the configuration thread.
  std::function<platform::Result<platform::Context>(std::shared_ptr<const platform::Assets>)> make_context;
  std::optional<platform::PathEnv> path_env;
  // Written to the log once the application exists: what start-up decided
  // about automation before there was a log to write to.
  std::optional<std::string_view> automation_log_line;
};

// Main thread. run() with the given inputs.
[[noreturn]] void run_with(RunInputs inputs);

// Steps 1 to 6 of start-up: the components in order, HideGuard, the command
// handler, the setup hook and the window-event hook.
platform::AppBuilder assemble();

// Main thread. Runs `make_context` on a thread of its own with an 8 MiB
// stack and waits for it. Aborts with a message on standard error when the
// thread cannot be started or the record cannot be built.
platform::Context build_context_on_config_thread(RunInputs& inputs, std::size_t stack_size = 8u << 20);

// A worker thread: another start of the program reached this one.
void on_second_instance(platform::App& app, std::vector<std::string> args, std::string cwd);

// Main thread, for every run event.
void on_run_event(platform::App& app, const platform::RunEvent& event);

// Writes `message` to standard error and aborts.
[[noreturn]] void abort_with(const std::string& message);

}  // namespace zolva_fenik_lib
