// Hand-over between real processes of the helper program instance_main.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "platform/single_instance/handover.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace si = platform::single_instance;

// Path of the helper program, given to the build as the macro SI_TEST_HELPER.
const fs::path helper = SI_TEST_HELPER;

// A per-test runtime folder, which holds the socket, and a work folder, which holds the received
// file and its .ready marker.
struct Folders {
  std::string mode;
  si_test::TempDir runtime_dir;
  si_test::TempDir work;
  // Declared after work, so work is already built when this initialiser reads its path.
  fs::path out = work.path() / "received";

  explicit Folders(std::string helper_mode) : mode(std::move(helper_mode)) {}

  // SI_TEST_EXPECT is how many hand-overs the running instance should receive; SI_TEST_MODE picks
  // the socket side alone or the application.
  std::vector<std::pair<std::string, std::string>> env(std::size_t expect) const {
    return {{"XDG_RUNTIME_DIR", runtime_dir.path().string()},
            {"SI_TEST_ID", "com.example.two-processes"},
            {"SI_TEST_OUT", out.string()},
            {"SI_TEST_EXPECT", std::to_string(expect)},
            {"SI_TEST_MODE", mode}};
  }
};

// The helper either uses the socket side alone or goes through the
// component in an application, as the real program does.
class TwoProcesses : public testing::TestWithParam<const char*> {};

// Each TEST_P runs once per mode.
INSTANTIATE_TEST_SUITE_P(Modes, TwoProcesses, testing::Values("socket", "app"));

// The hand-overs the running instance wrote: frames one after another.
std::vector<si::Handover> read_received(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<si::Handover> messages;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    // handover_frame_size tells a frame's length from its start; no size, or one past the end,
    // means a cut or broken record, which fails the test and stops the reading.
    auto size = si::handover_frame_size(rest);
    if (!size || *size > rest.size()) {
      ADD_FAILURE() << "malformed record in " << path;
      break;
    }
    messages.push_back(*si::decode_handover(rest.substr(0, *size)));
    rest.remove_prefix(*size);
  }
  return messages;
}

TEST_P(TwoProcesses, SecondStartHandsOverAndExitsZero) {
  // Single arguments are limited to 128 KiB by exec itself; eleven of them
  // pass the hand-over's limit, so the trailing ones are dropped.
  std::vector<std::string> many_long;
  // Eleven arguments of 128 KiB minus one byte, each within exec's limit once its terminating zero
  // is counted.
  for (char c = 'a'; c < 'a' + 11; ++c) many_long.push_back(std::string(128 * 1024 - 1, c));
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after the program name
    const char* folder;             // made inside the test's work folder
    bool all_arguments_arrive;
  } cases[] = {
      {"no arguments", {}, "plain", true},
      {"odd arguments",
       {"", "with space", "\xff\xfe\x80 not UTF-8", "\n", "--flag=é", "", std::string(128 * 1024 - 1, 'L')},
       "odd \xff folder",
       true},
      {"more than the limit", many_long, "long", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folders folders(GetParam());
    const fs::path folder = folders.work.path() / c.folder;
    fs::create_directory(folder);

    // Expects one hand-over and creates the .ready file once it listens.
    si_test::ChildProcess first(helper, {helper.string(), "first"}, folders.work.path(), folders.env(1));
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(si_test::wait_for_file(folders.out.string() + ".ready")) << "the first instance never listened";

    std::vector<std::string> argv{helper.string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Run in the case's folder, so the received cwd can be compared with it, non-UTF-8 name
    // included.
    si_test::ChildProcess second(helper, argv, folder, folders.env(1));
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(first.wait(), 0);

    const auto received = read_received(folders.out);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].cwd, folder.string());
    if (c.all_arguments_arrive) {
      EXPECT_EQ(received[0].args, argv);
    } else {
      // Cut short: fewer arguments than sent, more than the program name alone, and those present
      // are the leading ones in order.
      ASSERT_LT(received[0].args.size(), argv.size());
      EXPECT_GT(received[0].args.size(), 1u);
      EXPECT_TRUE(std::equal(received[0].args.begin(), received[0].args.end(), argv.begin()));
    }
  }
}

// Five helpers start together; each expects four hand-overs should it be the one that listens, and
// every one must exit 0.
TEST_P(TwoProcesses, SimultaneousStartsLeaveOneRunning) {
  constexpr int starts = 5;
  Folders folders(GetParam());
  std::vector<std::unique_ptr<si_test::ChildProcess>> children;
  for (int i = 0; i < starts; ++i) {
    children.push_back(std::make_unique<si_test::ChildProcess>(
        helper, std::vector<std::string>{helper.string(), "start " + std::to_string(i)}, folders.work.path(),
        folders.env(starts - 1)));
    ASSERT_TRUE(children.back()->started());
  }
  for (auto& child : children) EXPECT_EQ(child->wait(), 0);

  const auto received = read_received(folders.out);
  ASSERT_EQ(received.size(), static_cast<std::size_t>(starts - 1));
  std::set<std::string> senders;
  for (const auto& message : received) senders.insert(message.args.at(1));
  // Four distinct second arguments: every start but one delivered exactly once.
  EXPECT_EQ(senders.size(), static_cast<std::size_t>(starts - 1));
}

TEST_P(TwoProcesses, KilledInstanceDoesNotBlockTheNextStart) {
  Folders folders(GetParam());
  {
    // Killed once it listens; the block ends the ChildProcess right after.
    si_test::ChildProcess crashed(helper, {helper.string(), "crashes"}, folders.work.path(), folders.env(1));
    ASSERT_TRUE(si_test::wait_for_file(folders.out.string() + ".ready"));
    crashed.kill_now();
  }
  const fs::path socket = folders.runtime_dir.path() / "com.example.two-processes.sock";
  ASSERT_TRUE(fs::is_socket(socket)) << "a killed instance leaves its socket behind";
  // Removed so the wait below sees the next instance's marker, not the killed one's.
  fs::remove(folders.out.string() + ".ready");

  // Must replace the stale socket and become the running instance.
  si_test::ChildProcess next(helper, {helper.string(), "next"}, folders.work.path(), folders.env(1));
  ASSERT_TRUE(si_test::wait_for_file(folders.out.string() + ".ready")) << "the next start did not take over";
  si_test::ChildProcess second(helper, {helper.string(), "second"}, folders.work.path(), folders.env(1));
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(next.wait(), 0);
  const auto received = read_received(folders.out);
  ASSERT_EQ(received.size(), 1u);
  // Only the second start's hand-over is recorded.
  EXPECT_EQ(received[0].args, (std::vector<std::string>{helper.string(), "second"}));
}

}  // namespace
