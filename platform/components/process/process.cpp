/*
 * Serves the page's restart and exit commands. restart_process first reads the program's path and
 * arguments, then runs the application's clean-up and replaces the process with execv, so it
 * returns only when that failed. exit_process asks the loop to end. When that request is refused,
 * it runs the clean-up and ends the process itself. The exit code comes from the named JSON
 * argument `code` and must fit an int.
 */
#include "platform/process.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/running_executable.hpp"
#include "platform/thread_check.hpp"

namespace platform {
namespace {

// Unsigned and signed integers are read separately so that neither conversion can wrap: 3000000000
// arrives as unsigned and is refused as out of range, while -1 takes the signed path and gives -1.
Result<int> exit_code_arg(const Invoke& call) {
  const auto* args = std::get_if<Json>(&call.body);
  const auto problem = [&](std::string_view what) {
    return fail("invalid argument `code` for command `" + call.command + "`: " + std::string(what));
  };
  if (args == nullptr || !args->is_object()) return problem("expected named arguments");
  const auto it = args->find("code");
  if (it == args->end()) return problem("missing");
  if (!it->is_number_integer()) return problem(std::string("expected an integer, got ") + it->type_name());
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return problem("out of range");
    return static_cast<int>(value);
  }
  const auto value = it->get<std::int64_t>();
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return problem("out of range");
  return static_cast<int>(value);
}

}  // namespace

Error restart_process(App& app) {
  PLATFORM_ASSERT_MAIN_THREAD();
  // Everything that can fail is found out before the clean-up, which cannot
  // be taken back.
  auto program = running_executable();
  if (!program) return fail("restart: " + program.error().text);
  auto args = running_arguments();
  if (!args) return fail("restart: " + args.error().text);
  if (args->empty()) args->push_back(program->string());
  std::vector<char*> argv;
  argv.reserve(args->size() + 1);
  for (auto& arg : *args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  app.cleanup_before_exit();
  // Flushes every C stream, because execv replaces the process image and any unwritten buffer
  // would be lost with it.
  std::fflush(nullptr);
  ::execv(program->c_str(), argv.data());
  return fail("restart: execv " + program->string() + ": " + std::strerror(errno));
}

void exit_process(App& app, int code) {
  if (app.request_exit(code)) return;
  app.cleanup_before_exit();
  std::fflush(nullptr);
  // _Exit runs no atexit handlers and no static destructors, so the clean-up above is the only one
  // that happens.
  std::_Exit(code);
}

bool Process::handle_command(App& app, std::string_view command, Invoke& call) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (command == "restart") {
    // A restart that works never returns, so the only answer this command can give is the
    // rejection.
    call.reply.reject(restart_process(app).text);
    return true;
  }
  if (command == "exit") {
    auto code = exit_code_arg(call);
    if (!code) {
      call.reply.reject(code.error().text);
      return true;
    }
    call.reply.resolve(nullptr);
    exit_process(app, *code);
    return true;
  }
  return false;
}

}  // namespace platform
