/*
 * Drives the shell's startup through run_with on a headless backend, inside death tests so that
 * exits and aborts can be observed from outside the child. The Startup fixture gives each test its
 * own data, state and run folders under a fresh temporary root, and log_text reads the log left in
 * the state folder. Other tests check the order in which components are registered and the stack
 * of the configuration thread.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/context.hpp"
#include "lib.hpp"
#include "platform/headless/headless_backend.hpp"
#include "popover.hpp"

namespace zolva_fenik_lib {
namespace {

namespace fs = std::filesystem;
using platform::headless::HeadlessBackend;
using platform::headless::Op;

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The children fork from here and must see this test's folders, so the
    // parent stays single-threaded and uses the forking style.
    GTEST_FLAG_SET(death_test_style, "fast");
    // mkdtemp replaces the XXXXXX in tmpl itself, so the template must be a writable array and not
    // a string literal.
    char tmpl[] = "/tmp/zf-startup-XXXXXX";
    root_ = mkdtemp(tmpl);
    for (auto* sub : {"data", "state", "run"}) fs::create_directories(root_ / sub);
    // With replace, run ends up exactly 0700, whatever bits the creation mask let through.
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Inputs for run_with(): the headless backend, no page files, the packaged
  // record, and folders of this test's own.
  RunInputs inputs(std::function<void(HeadlessBackend&)> script = {}) {
    RunInputs in;
    auto backend = std::make_unique<HeadlessBackend>();
    // The script runs before the backend is moved into the inputs, so it can queue work or set
    // failures on it.
    if (script) script(*backend);
    in.backend = std::move(backend);
    in.assets = std::make_shared<platform::EmptyAssets>();
    in.make_context = zolva_fenik_config::context_thread_main;
    // Home points to a folder that does not exist, while data, state and run point under root_.
    in.path_env = platform::PathEnv{"/nonexistent-home", (root_ / "data").string(), (root_ / "state").string(), {},
                                    (root_ / "run").string()};
    return in;
  }

  // When the log file does not exist, nothing is inserted and the result is "", which the abort
  // tests rely on.
  std::string log_text() const {
    std::ifstream in(root_ / "state" / "com.zolva.fenik" / "fenik.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path root_;
};

TEST_F(Startup, ComponentsAreRegisteredInTheirFixedOrder) {
  const auto names = assemble().component_names();
  const std::vector<std::string> expected_order = {"single-instance", "autostart", "updater",      "process", "opener",
                                                   "positioner",      "deep-link", "notification", "http"};
  EXPECT_EQ(names, expected_order);
}

TEST_F(Startup, QuitFromTheTrayMenuEndsTheProcessWithCodeZeroAfterOneSetupLine) {
  EXPECT_EXIT(run_with(inputs([](HeadlessBackend& b) {
                // Queued work runs once the loop is up, after the setup hook.
                b.loop().post([&b] { b.click_menu_item("main", "quit"); });
              })),
              ::testing::ExitedWithCode(0), "");
  // The child has already ended here, so the parent reads the log that the child left under the
  // shared root_.
  const auto log = log_text();
  EXPECT_NE(log.find(" [shell] setup done, version 1.0.0\n"), std::string::npos) << log;
}

TEST_F(Startup, TheProcessExitsWithTheLoopsCode) {
  EXPECT_EXIT(run_with(inputs([](HeadlessBackend& b) { b.loop().post([&b] { b.loop().request_exit(3); }); })),
              ::testing::ExitedWithCode(3), "");
}

TEST_F(Startup, AFailedBuildAbortsWithTheProductsMessageAndLogsNothing) {
  EXPECT_DEATH(run_with(inputs([](HeadlessBackend& b) { b.set_failure(Op::Init, "cannot open display"); })),
               "error while building Zolva Fenik: cannot open display");
  EXPECT_EQ(log_text(), "");
}

TEST_F(Startup, ASetupFailureAbortsBeforeTheTrayIconExists) {
  EXPECT_DEATH(run_with(inputs([](HeadlessBackend& b) { b.set_failure(Op::CreateTray, "no status area"); })),
               "Failed to setup app: no status area");
  EXPECT_EQ(log_text(), "");
}

TEST_F(Startup, AConfigurationFailureAbortsNamingItsThread) {
  auto in = inputs();
  // The context factory is replaced with one that fails, so the abort must carry the thread's name
  // together with the error text.
  in.make_context = [](auto) -> platform::Result<platform::Context> { return platform::fail("version \"x\""); };
  EXPECT_DEATH(run_with(std::move(in)), "thread 'config' failed to build the configuration: version \"x\"");
}

TEST_F(Startup, AConfigurationThreadThatCannotStartAborts) {
  auto in = inputs();
  // A stack of 1 << 62 bytes cannot be had, so starting the thread fails; only the start of the
  // abort message is matched.
  EXPECT_DEATH(build_context_on_config_thread(in, std::size_t{1} << 62), "unable to create thread with 8MiB stack: ");
}

TEST_F(Startup, TheConfigurationThreadHasItsStack) {
  auto in = inputs();
  std::size_t seen = 0;
  // Reads the stack size of the thread it runs on before building the context as usual.
  in.make_context = [&seen](auto assets) {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &seen);
    pthread_attr_destroy(&attr);
    return zolva_fenik_config::context_thread_main(std::move(assets));
  };
  auto context = build_context_on_config_thread(in);
  // 8 << 20 is 8,388,608 bytes, that is 8 MiB; at least that much is required, not exactly that
  // much.
  EXPECT_GE(seen, std::size_t{8} << 20);
  EXPECT_EQ(context.config.product_name, "Zolva Fenik");
}

}  // namespace
}  // namespace zolva_fenik_lib
