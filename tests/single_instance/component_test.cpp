/*
 * Tests the single-instance component inside an application built on the headless backend. A first
 * build listens on a socket named after the identifier in the runtime folder. A hand-over sent to
 * it reaches its callback on a worker thread, once the backend's pending main-thread work has been
 * run. A second build with the same folder and identifier hands its own arguments and folder over,
 * then calls its exit hook with 0, and it does so before the backend starts. Running the loop to
 * exit removes the socket. A build fails when no folder can be made or the identifier is empty.
 */
#include "platform/single_instance/component.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/app.hpp"
#include "platform/headless/headless_backend.hpp"
#include "platform/thread_check.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace si = platform::single_instance;
using namespace std::chrono_literals;

// One bound used both by hand_over and by drain_until_ready.
constexpr std::chrono::milliseconds generous = 30s;
constexpr const char* id = "com.example.component";

// on_main_thread starts true, so the worker check passes only if the callback really reported
// false.
struct Received {
  std::vector<std::string> args;
  std::string cwd;
  bool on_main_thread = true;
};

platform::Context context_for(std::string identifier) {
  platform::Context context;
  context.config.identifier = std::move(identifier);
  return context;
}

// A nullopt runtime_dir leaves the component to its fallback root, which
// NoPlaceToListenFailsTheBuild relies on. The home path does not exist.
platform::Result<std::unique_ptr<platform::App>> build(
    std::unique_ptr<si::SingleInstance> component, std::optional<std::string> runtime_dir, std::string identifier = id,
    std::unique_ptr<platform::headless::HeadlessBackend> backend = std::make_unique<platform::headless::HeadlessBackend>()) {
  platform::AppBuilder builder;
  builder.component(std::move(component));
  platform::PathEnv env;
  env.home = "/nonexistent-home";
  env.xdg_runtime_dir = std::move(runtime_dir);
  builder.path_env(env);
  return builder.build(context_for(std::move(identifier)), std::move(backend));
}

// A guard whose callback hands what it received, and on which thread, to `got`.
std::unique_ptr<si::SingleInstance> recording_into(std::promise<Received>& got) {
  // got is captured by reference, so the promise must outlive the app. A second hand-over would
  // set it twice, which std::promise refuses by throwing.
  return std::make_unique<si::SingleInstance>([&got](platform::App&, std::vector<std::string> args, std::string cwd) {
    got.set_value({std::move(args), std::move(cwd), platform::on_main_thread()});
  });
}

si::SingleInstance& guard_of(platform::App& app) {
  // The cast relies on the component registered under "single-instance" being the SingleInstance
  // passed to build.
  return *static_cast<si::SingleInstance*>(app.component("single-instance"));
}

// Drains the loop until `answer` is ready: the hand-over reaches the worker
// through the main thread.
template <class T>
bool drain_until_ready(platform::App& app, std::future<T>& answer) {
  auto& backend = static_cast<platform::headless::HeadlessBackend&>(app.backend());
  const auto deadline = std::chrono::steady_clock::now() + generous;
  // Pending main-thread work is run between 1 ms polls until the answer is ready or the deadline
  // passes.
  while (answer.wait_for(1ms) != std::future_status::ready) {
    backend.run_pending();
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
  return true;
}

TEST(SingleInstanceComponent, RunningInstanceCallsBackOnAWorker) {
  si_test::TempDir runtime;
  std::promise<Received> got;
  auto answer = got.get_future();
  auto app = build(recording_into(got), runtime.path().string());
  ASSERT_TRUE(app.ok()) << app.error().text;
  EXPECT_TRUE(guard_of(**app).listening());
  EXPECT_TRUE(fs::is_socket(runtime.path() / "com.example.component.sock"));

  // These are the same socket and lock paths the component derives from this folder and
  // identifier, so hand_over reaches the listener built above.
  si::SocketPaths paths{runtime.path(), runtime.path() / "com.example.component.sock",
                        runtime.path() / "com.example.component.lock", ""};
  // The arguments include an empty string and non-UTF-8 bytes, and the folder holds a 0x80 byte,
  // to show that both arrive unchanged.
  const si::Handover sent{{"/usr/bin/app", "", "\xff\xfe"}, "/some \x80 folder"};
  auto delivered = si::hand_over(paths, sent, generous);
  ASSERT_TRUE(delivered.ok()) << delivered.error().text;
  EXPECT_EQ(*delivered, si::Delivery::Delivered);

  ASSERT_TRUE(drain_until_ready(**app, answer));
  const Received received = answer.get();
  EXPECT_EQ(received.args, sent.args);
  EXPECT_EQ(received.cwd, sent.cwd);
  EXPECT_FALSE(received.on_main_thread);
}

TEST(SingleInstanceComponent, SecondStartHandsOverThenExitsWithZero) {
  si_test::TempDir runtime;
  std::promise<Received> got;
  auto answer = got.get_future();
  auto first = build(recording_into(got), runtime.path().string());
  ASSERT_TRUE(first.ok()) << first.error().text;

  std::vector<int> exit_codes;
  si::SingleInstanceOptions options;
  // The hook records the code instead of ending the test process, so the build returns afterwards.
  options.exit = [&](int code) { exit_codes.push_back(code); };
  // Unset: the test program's own arguments and folder go over.
  auto second = build(std::make_unique<si::SingleInstance>(
                          [](platform::App&, std::vector<std::string>, std::string) {
                            ADD_FAILURE() << "the second start must not be called back";
                          },
                          options),
                      runtime.path().string());
  ASSERT_TRUE(second.ok()) << second.error().text;
  EXPECT_EQ(exit_codes, std::vector<int>{0});
  EXPECT_FALSE(guard_of(**second).listening());

  ASSERT_TRUE(drain_until_ready(**first, answer));
  const Received received = answer.get();
  // With no hand-over set in the options, the second build sends this process's own arguments and
  // the current folder.
  const auto own = si::this_process_handover();
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(received.args, own->args);
  EXPECT_EQ(received.cwd, fs::current_path().string());
}

// A second start may come without a display (a link opened from a terminal
// over SSH, a session whose display went away): what it carries must still
// reach the running instance, before the backend tries to open a display.
TEST(SingleInstanceComponent, SecondStartHandsOverBeforeTheBackendStarts) {
  si_test::TempDir runtime;
  std::promise<Received> got;
  auto answer = got.get_future();
  auto first = build(recording_into(got), runtime.path().string());
  ASSERT_TRUE(first.ok()) << first.error().text;

  std::vector<int> exit_codes;
  si::SingleInstanceOptions options;
  options.exit = [&](int code) { exit_codes.push_back(code); };
  // A hand-over set in the options replaces the process's own arguments and folder.
  options.handover = si::Handover{{"/usr/bin/app", "zolva-fenik://auth?code=1"}, "/"};
  auto no_display = std::make_unique<platform::headless::HeadlessBackend>();
  // An Init failure stands for a start without a display; the exit code of 0 shows the hand-over
  // happened before Init.
  no_display->set_failure(platform::headless::Op::Init, "cannot open the X display (DISPLAY is not set)");
  // The exit hook returns here, so the build goes on to the backend and fails
  // there; a real second start has ended by then.
  (void)build(std::make_unique<si::SingleInstance>([](platform::App&, std::vector<std::string>, std::string) {},
                                                   options),
              runtime.path().string(), id, std::move(no_display));
  EXPECT_EQ(exit_codes, std::vector<int>{0});

  ASSERT_TRUE(drain_until_ready(**first, answer));
  EXPECT_EQ(answer.get().args, (std::vector<std::string>{"/usr/bin/app", "zolva-fenik://auth?code=1"}));
}

// request_exit comes before run, so run returns 0 at once. The Exit event on the way out stops the
// listener and deletes the socket.
TEST(SingleInstanceComponent, ExitStopsListeningAndRemovesTheSocket) {
  si_test::TempDir runtime;
  auto app = build(std::make_unique<si::SingleInstance>([](platform::App&, std::vector<std::string>, std::string) {}),
                   runtime.path().string());
  ASSERT_TRUE(app.ok()) << app.error().text;
  const fs::path socket = runtime.path() / "com.example.component.sock";
  ASSERT_TRUE(fs::is_socket(socket));
  (*app)->request_exit(0);
  EXPECT_EQ((*app)->run([](platform::App&, const platform::RunEvent&) {}), 0);
  EXPECT_FALSE(guard_of(**app).listening());
  EXPECT_FALSE(fs::exists(socket));
}

TEST(SingleInstanceComponent, NoPlaceToListenFailsTheBuild) {
  si_test::TempDir dir;
  // The fallback root is a regular file, so creating the folder under it fails and the build
  // reports that path.
  std::ofstream(dir.path() / "file") << "x";
  si::SingleInstanceOptions options;
  options.fallback_root = dir.path() / "file";
  auto app = build(std::make_unique<si::SingleInstance>([](platform::App&, std::vector<std::string>, std::string) {},
                                                        options),
                   std::nullopt);
  ASSERT_FALSE(app.ok());
  EXPECT_NE(app.error().text.find("single-instance: create folder " + (dir.path() / "file").string()),
            std::string::npos)
      << app.error().text;

  si_test::TempDir runtime;
  // An empty identifier leaves nothing to name the socket, and the build fails mentioning the
  // bundle identifier.
  auto unnamed = build(std::make_unique<si::SingleInstance>([](platform::App&, std::vector<std::string>, std::string) {}),
                       runtime.path().string(), "");
  ASSERT_FALSE(unnamed.ok());
  EXPECT_NE(unnamed.error().text.find("bundle identifier"), std::string::npos) << unnamed.error().text;
}

}  // namespace
