#pragma once
// Runs a program with an argument vector (no shell) and waits for it.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace upd_test {

struct ProgramResult {
  int exit_code = -1;  // -signal when killed; -1000 when it could not start
};

// `args[0]` is the program, looked up on PATH. Standard input is /dev/null;
// standard output goes to `stdout_file` when given.
inline ProgramResult run_program(const std::vector<std::string>& args,
                                 const std::optional<std::filesystem::path>& stdout_file = std::nullopt) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_file) posix_spawn_file_actions_addopen(&actions, 1, stdout_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return {-1000};
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {-1000};
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status)};
}

}  // namespace upd_test
