/*
 * Runs a program as a GIO subprocess with stdout and stderr merged into one file, a changed
 * environment and an optional working folder, and learns of its end through an async wait that
 * sets a shared flag. The wait's callback holds its own heap copy of the shared_ptr, so it can
 * still set the flag after the AppProcess is gone. The flag only changes when the default GLib
 * main context dispatches that callback, which is why waiting and destruction both go through
 * spin_until.
 */
#include "app_process.hpp"

#include <signal.h>
#include <sys/prctl.h>

#include "../gtk/desktop_session.hpp"

namespace zf_test {
namespace {

// Runs in the child between fork and exec, so the child gets SIGKILL as soon as the test process
// dies.
void die_with_parent(gpointer) {
  // A test that crashes or is killed must not leave the app on the bus.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
}

}  // namespace

AppProcess::AppProcess(const std::vector<std::string>& argv, const std::filesystem::path& output,
                       const std::vector<std::string>& unset,
                       const std::vector<std::pair<std::string, std::string>>& set, const std::filesystem::path& cwd) {
  std::vector<const char*> args;
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);

  // STDERR_MERGE sends stderr to stdout, which the next line sends to the output file.
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_MERGE);
  g_subprocess_launcher_set_stdout_file_path(launcher, output.c_str());
  g_subprocess_launcher_set_child_setup(launcher, die_with_parent, nullptr, nullptr);
  for (const auto& name : unset) g_subprocess_launcher_unsetenv(launcher, name.c_str());
  for (const auto& [name, value] : set) g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
  if (!cwd.empty()) g_subprocess_launcher_set_cwd(launcher, cwd.c_str());
  GError* error = nullptr;
  process_ = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  g_object_unref(launcher);
  if (!process_) {
    // A failed spawn leaves process_ null, which every other member checks first.
    start_error_ = "cannot start " + argv.front() + ": " + error->message;
    g_error_free(error);
    return;
  }
  g_subprocess_wait_async(
      process_, nullptr,
      [](GObject*, GAsyncResult*, gpointer data) {
        auto* ended = static_cast<std::shared_ptr<bool>*>(data);
        **ended = true;
        delete ended;
      },
      new std::shared_ptr<bool>(ended_));
}

AppProcess::~AppProcess() {
  if (!process_) return;
  // Forces the end and waits up to ten seconds so the callback can run before the subprocess is
  // released.
  if (!*ended_) {
    g_subprocess_force_exit(process_);
    (void)spin_until([this] { return *ended_; }, std::chrono::seconds(10));
  }
  g_object_unref(process_);
}

bool AppProcess::wait_exit(std::chrono::seconds limit) {
  if (!process_) return false;
  return spin_until([this] { return *ended_; }, limit);
}

std::optional<int> AppProcess::exit_code() const {
  // Empty while running, when it never started, or when a signal ended it.
  if (running() || !process_ || !g_subprocess_get_if_exited(process_)) return std::nullopt;
  return g_subprocess_get_exit_status(process_);
}

std::string AppProcess::describe_end() const {
  if (!process_) return start_error_;
  if (!*ended_) return "still running";
  if (g_subprocess_get_if_exited(process_)) return "exited with code " + std::to_string(g_subprocess_get_exit_status(process_));
  if (g_subprocess_get_if_signaled(process_)) return "killed by signal " + std::to_string(g_subprocess_get_term_sig(process_));
  return "ended";
}

}  // namespace zf_test
