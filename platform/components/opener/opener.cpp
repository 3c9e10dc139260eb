#include "platform/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace platform {

Opener::Opener() : Opener(launch_with_xdg_open) {}

Opener::Opener(Launcher launcher) : launcher_(std::move(launcher)) {}

Status Opener::open_url(std::string_view url) const { return launcher_(url); }

Status launch_with_xdg_open(std::string_view url) {
  std::string program = "xdg-open";
  std::string argument(url);
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (err != 0) return fail("could not start xdg-open for " + argument + ": " + std::strerror(err));
  // xdg-open hands the URL on and ends quickly; reap it off the caller's
  // thread so that no zombie is left behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace platform
