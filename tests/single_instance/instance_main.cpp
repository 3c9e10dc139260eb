// A program that starts like the application does with respect to the
// single-instance guard, for tests that need two real processes.
//
// Settings come from the environment so that every argument is free to be
// handed over as it is:
//   SI_TEST_ID      bundle identifier
//   SI_TEST_OUT     the running instance writes "{out}.ready" once it
//                   listens, then "{out}" with the hand-overs it received
//                   (their frames, one after another)
//   SI_TEST_EXPECT  how many hand-overs the running instance waits for
//   SI_TEST_MODE    "app": through the component in an application on the
//                   headless backend; otherwise through the socket side alone
//   XDG_RUNTIME_DIR as usual
// Exit codes: 0 handed over, or ran and received what it expected;
// 2 the guard failed; 3 the expected hand-overs did not come; 4 an
// application was built although another instance runs.

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.hpp"
#include "platform/headless/headless_backend.hpp"
#include "platform/single_instance.hpp"

namespace {

namespace si = platform::single_instance;
using namespace std::chrono_literals;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Written under another name first, so that a reader never sees half a file.
bool write_file(const std::string& path, const std::string& bytes) {
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary);
    out << bytes;
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(partial, path, error);
  return !error;
}

// The callback ends the loop once the expected hand-overs came; the loop's
// end stands in for a deadline through a timer thread.
int run_app(const std::string& out, std::size_t expect) {
  std::mutex mutex;
  std::string received;
  std::size_t count = 0;
  platform::AppBuilder builder;
  builder.component(std::make_unique<si::SingleInstance>(
      [&](platform::App& app, std::vector<std::string> args, std::string cwd) {
        auto frame = si::encode_handover({std::move(args), std::move(cwd)});
        std::lock_guard lock(mutex);
        received += frame ? *frame : std::string();
        if (++count >= expect) app.request_exit(0);
      }));
  platform::Context context;
  context.config.identifier = env("SI_TEST_ID");
  auto app = builder.build(std::move(context), std::make_unique<platform::headless::HeadlessBackend>());
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().text.c_str());
    return 2;
  }
  auto& component = *static_cast<si::SingleInstance*>((*app)->component("single-instance"));
  if (!component.listening()) return 4;
  if (!write_file(out + ".ready", "")) return 2;
  std::jthread deadline([&app](std::stop_token stop) {
    std::mutex nap_mutex;
    std::condition_variable_any nap;
    std::unique_lock lock(nap_mutex);
    nap.wait_for(lock, stop, 60s, [] { return false; });
    if (!stop.stop_requested()) (*app)->request_exit(3);
  });
  const int code = (*app)->run([](platform::App&, const platform::RunEvent&) {});
  deadline.request_stop();
  std::lock_guard lock(mutex);
  if (code == 0 && !write_file(out, received)) return 2;
  return code;
}

}  // namespace

int main() {
  const std::string out = env("SI_TEST_OUT");
  const std::size_t expect = std::strtoul(env("SI_TEST_EXPECT").c_str(), nullptr, 10);
  if (env("SI_TEST_MODE") == "app") return run_app(out, expect);

  si::SocketPlace place;
  place.identifier = env("SI_TEST_ID");
  if (const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR")) place.xdg_runtime_dir = runtime_dir;
  auto paths = si::resolve_socket_paths(place);
  if (!paths) {
    std::fprintf(stderr, "%s\n", paths.error().text.c_str());
    return 2;
  }
  auto message = si::this_process_handover();
  if (!message) {
    std::fprintf(stderr, "%s\n", message.error().text.c_str());
    return 2;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::string received;
  std::size_t count = 0;
  auto claim = si::claim_instance(*paths, *message, [&](si::Handover handover) {
    auto frame = si::encode_handover(handover);
    std::lock_guard lock(mutex);
    received += frame ? *frame : std::string();
    ++count;
    changed.notify_all();
  });
  if (!claim) {
    std::fprintf(stderr, "%s\n", claim.error().text.c_str());
    return 2;
  }
  if (!claim->listener) return 0;

  if (!write_file(out + ".ready", "")) return 2;
  std::unique_lock lock(mutex);
  if (!changed.wait_for(lock, 60s, [&] { return count >= expect; })) return 3;
  if (!write_file(out, received)) return 2;
  return 0;
}
