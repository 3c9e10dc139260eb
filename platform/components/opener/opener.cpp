#include "platform/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "link_clicks.hpp"
#include "platform/engine_environment.hpp"
#include "platform/thread_check.hpp"
#include "platform/url_scope_match.hpp"

namespace platform {

Opener::Opener() : Opener(launch_with_xdg_open) {}

Opener::Opener(Launcher launcher) : launcher_(std::move(launcher)) {}

Status Opener::open_url(std::string_view url) const { return launcher_(url); }

Status Opener::open_url_for_page(const std::optional<UrlScope>& scope, std::string_view url) const {
  if (!scope) return fail(opener_scope_refusal(url));
  auto admitted = OpenerScope::compile(*scope).check(url);
  if (!admitted) return admitted.error();
  return launcher_(admitted->href());
}

bool Opener::handle_command(App& app, std::string_view command, Invoke& call) {
  (void)app;
  PLATFORM_ASSERT_MAIN_THREAD();
  if (command != "open_url") return false;
  auto url = string_arg(call, "url");
  if (!url) {
    call.reply.reject(url.error().text);
    return true;
  }
  if (auto opened = open_url_for_page(call.scopes.global, *url); opened) {
    call.reply.resolve(Json(nullptr));
  } else {
    call.reply.reject(opened.error().text);
  }
  return true;
}

std::vector<std::string> Opener::page_scripts() const { return {std::string(detail::link_clicks_script())}; }

Status launch_with_xdg_open(std::string_view url) {
  std::string program = "xdg-open";
  std::string argument(url);
  char* argv[] = {program.data(), argument.data(), nullptr};
  // The browser it may start is the user's: it gets the user's environment,
  // without what this process set for its own web engine.
  auto environment = environment_for_other_programs();
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, envp.data());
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
