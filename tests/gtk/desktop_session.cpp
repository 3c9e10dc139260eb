/*
 * Sets up one private desktop for the whole test binary: a googletest global environment makes a
 * temp root holding its own home, XDG folders and runtime folder, points the environment at them,
 * then starts Xvfb and a session dbus-daemon and exports DISPLAY and DBUS_SESSION_BUS_ADDRESS from
 * what each reports. Teardown stops the bus, then the display, and removes the root unless
 * ZF_KEEP_TEST_SESSION is set. spin_until and spin_for drive the default GLib main context, so
 * async callbacks keep running while a test waits.
 */
#include "desktop_session.hpp"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zf_test {
namespace {

// Set by SetUp; empty before it runs.
std::filesystem::path g_root;

// Starts `argv`, putting the write end of a pipe where an argument says
// "{fd}", and returns the first line the program writes there.
pid_t spawn_reporting(std::vector<std::string> argv, const std::filesystem::path& log, std::string& line) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  for (auto& arg : argv) {
    const auto at = arg.find("{fd}");
    // Only the first "{fd}" in each argument is replaced: with the write end on 7,
    // "--print-address={fd}" becomes "--print-address=7".
    if (at != std::string::npos) arg.replace(at, 4, std::to_string(fds[1]));
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(fds[0]);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    // Ends with the test process, even one that crashes or is killed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the test died before prctl took effect, no death signal would ever come, so the child
    // leaves at once.
    if (getppid() != parent) _exit(1);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when exec fails.
    _exit(127);
  }
  // The parent must drop its own write end, or a child that exits without writing would leave the
  // read below waiting for good.
  close(fds[1]);
  line.clear();
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  // An empty line means the child ended or failed before reporting anything.
  if (line.empty()) throw std::runtime_error(argv[0] + " did not start; see " + log.string());
  return pid;
}

void stop(pid_t& pid) {
  // stop sets pid to -1, so calling it twice does nothing the second time.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  pid = -1;
}

}  // namespace

const std::filesystem::path& DesktopSession::root() { return g_root; }

void DesktopSession::SetUp() {
  char pattern[] = "/tmp/zf-gtk-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  g_root = pattern;
  const auto home = g_root / "home";
  const auto runtime = g_root / "runtime";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(runtime);
  // The runtime folder is kept owner-only, with mode 0700.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("XDG_CURRENT_DESKTOP");
  // No accessibility bus in a private session.
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GTK_A11Y", "none", 1);

  std::string display;
  // With -displayfd, Xvfb chooses the display number and writes it to the pipe: a report of "1"
  // becomes DISPLAY ":1".
  xvfb_ = spawn_reporting({"Xvfb", "-displayfd", "{fd}", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                           "-noreset"},
                          g_root / "xvfb.log", display);
  setenv("DISPLAY", (":" + display).c_str(), 1);

  std::string address;
  bus_ = spawn_reporting({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address={fd}"},
                         g_root / "dbus.log", address);
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

void DesktopSession::TearDown() {
  // The bus goes first, then the display.
  stop(bus_);
  stop(xvfb_);
  std::error_code ignored;
  if (!std::getenv("ZF_KEEP_TEST_SESSION")) std::filesystem::remove_all(g_root, ignored);
}

bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A timer keeps the blocking iteration from sleeping past the deadline.
  const guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = done();
  while (!ok && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    ok = done();
  }
  g_source_remove(tick);
  return ok;
}

void spin_for(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  (void)spin_until([&] { return std::chrono::steady_clock::now() >= until; },
                   std::chrono::duration_cast<std::chrono::seconds>(duration) + std::chrono::seconds(1));
}

namespace {
// Registered during static initialisation; googletest owns the object and runs SetUp before the
// first test.
[[maybe_unused]] ::testing::Environment* const g_session = ::testing::AddGlobalTestEnvironment(new DesktopSession);
}  // namespace

}  // namespace zf_test
