// The real executable on a private desktop: an Xvfb display, a D-Bus session
// bus and a stand-in tray host (tests/gtk). It is driven the way a user
// would: through the tray icon, a second start (also one without a display),
// and the tray menu's Quit. Odd machines too: a log file that is a named pipe,
// a home folder whose path is not UTF-8.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "../gtk/desktop_session.hpp"
#include "../gtk/tray_host.hpp"
#include "app_process.hpp"

namespace zf_test {
namespace {

using platform::Json;

// Only guards against a hang; each step normally takes well under a second.
constexpr std::chrono::seconds kStepLimit{30};

std::filesystem::path log_file() {
  const char* state = std::getenv("XDG_STATE_HOME");
  return std::filesystem::path(state ? state : "") / "com.zolva.fenik" / "fenik.log";
}

std::string read_all(const std::filesystem::path& path) {
  // Reading a named pipe would wait for a writer.
  if (std::filesystem::exists(path) && !std::filesystem::is_regular_file(path)) return "(not a regular file)\n";
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t lines_containing(std::string_view text) {
  std::istringstream in(read_all(log_file()));
  std::size_t count = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find(text) != std::string::npos) ++count;
  }
  return count;
}

class NativeAppTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!HasFailure()) return;
    // Everything goes with the session folder; what the app said is kept here.
    std::cerr << "--- fenik.log\n" << read_all(log_file()) << "--- first start's output\n"
              << read_all(output(1)) << "--- second start's output\n" << read_all(output(2))
              << "--- third start's output\n" << read_all(output(3));
  }

  static std::filesystem::path output(int start) {
    return DesktopSession::root() / ("app-" + std::to_string(start) + ".out");
  }

  // Waits while `app` runs until the log holds `count` lines with `text`.
  static ::testing::AssertionResult log_reaches(const AppProcess& app, std::string_view text, std::size_t count) {
    const bool found = spin_until([&] { return !app.running() || lines_containing(text) >= count; }, kStepLimit);
    if (found && lines_containing(text) >= count) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the log never held " << count << " line(s) with \"" << text
                                         << "\"; the app " << app.describe_end();
  }
};

TEST_F(NativeAppTest, ShowsTheTrayOpensThePopoverTakesASecondStartAndQuitsFromTheMenu) {
  TrayHost host;
  host.wait_for_event("watcher");

  AppProcess app({ZF_APP_EXECUTABLE}, output(1));
  ASSERT_EQ(app.start_error(), "");
  ASSERT_TRUE(log_reaches(app, "setup done, version 1.0.0", 1));

  host.wait_for_event("registered");
  ASSERT_TRUE(app.running()) << app.describe_end();
  const auto props = host.command({{"cmd", "getall"}})["props"];
  EXPECT_EQ(props["ToolTip"], (Json{"", Json::array(), "Zolva Fenik", ""}));

  const auto entries = host.command({{"cmd", "layout"}})["items"];
  struct Expected {
    const char* label;  // nullptr: a separator
    bool enabled;
  };
  // Signed out: only opening the site and quitting make sense.
  const Expected expected[] = {{"Open Zolva", true},       {"Search Now", false}, {"Pause for 1 hour", false},
                               {nullptr, true},           {"Sign Out", false},   {nullptr, true},
                               {"Quit Zolva Fenik", true}};
  ASSERT_EQ(entries.size(), std::size(expected)) << entries;
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& item = entries[i]["props"];
    if (!expected[i].label) {
      EXPECT_EQ(item.value("type", ""), "separator") << i << ": " << item;
      continue;
    }
    EXPECT_EQ(item.value("label", ""), expected[i].label) << i;
    // dbusmenu leaves out properties at their default (enabled: true).
    EXPECT_EQ(item.value("enabled", true), expected[i].enabled) << i << ": " << item;
  }

  ASSERT_TRUE(log_reaches(app, "[web] boot ", 1));

  host.command({{"cmd", "activate"}, {"x", 700}, {"y", 5}});
  ASSERT_TRUE(log_reaches(app, "tray click", 1));
  ASSERT_TRUE(log_reaches(app, "show_popover move=", 1));

  {
    // A second start hands its arguments to the first and leaves.
    AppProcess second({ZF_APP_EXECUTABLE, "--from-second-start"}, output(2));
    ASSERT_EQ(second.start_error(), "");
    ASSERT_TRUE(second.wait_exit(kStepLimit)) << "the second start did not leave";
    EXPECT_EQ(second.exit_code(), 0) << second.describe_end();
  }
  ASSERT_TRUE(log_reaches(app, "show_popover move=", 2));
  ASSERT_TRUE(app.running()) << app.describe_end();

  {
    // One without a display (a link opened from a terminal session, say)
    // hands over just the same, before it would need the display.
    AppProcess third({ZF_APP_EXECUTABLE, "zolva-fenik://auth/callback?code=from-a-terminal"}, output(3),
                     {"DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_EQ(third.start_error(), "");
    ASSERT_TRUE(third.wait_exit(kStepLimit)) << "the start without a display did not leave";
    EXPECT_EQ(third.exit_code(), 0) << third.describe_end();
  }
  ASSERT_TRUE(log_reaches(app, "show_popover move=", 3));
  ASSERT_TRUE(app.running()) << app.describe_end();

  host.command({{"cmd", "click"}, {"label", "Quit Zolva Fenik"}});
  ASSERT_TRUE(app.wait_exit(kStepLimit)) << "Quit from the menu did not end the app";
  EXPECT_EQ(app.exit_code(), 0) << app.describe_end();
}

// A named pipe where the log file goes would hold the start in open() for
// good: the application starts without its log and says so.
TEST_F(NativeAppTest, StartsWithoutItsLogWhenTheLogFileIsANamedPipe) {
  TrayHost host;
  host.wait_for_event("watcher");
  std::filesystem::create_directories(log_file().parent_path());
  ASSERT_EQ(::mkfifo(log_file().c_str(), 0600), 0);

  AppProcess app({ZF_APP_EXECUTABLE}, output(1));
  ASSERT_EQ(app.start_error(), "");
  host.wait_for_event("registered");
  ASSERT_TRUE(app.running()) << app.describe_end();
  const std::string said = "zolva-fenik: " + log_file().string() + " is not a regular file; going on without the log\n";
  EXPECT_TRUE(spin_until([&] { return read_all(output(1)).find(said) != std::string::npos; }, kStepLimit))
      << read_all(output(1));

  host.command({{"cmd", "click"}, {"label", "Quit Zolva Fenik"}});
  ASSERT_TRUE(app.wait_exit(kStepLimit)) << "Quit from the menu did not end the app";
  EXPECT_EQ(app.exit_code(), 0) << app.describe_end();
}

// WebKit takes folder names as text only: with a home folder whose path is
// not UTF-8 it would keep the page's storage in the working folder, lost to
// the next start. The start is refused with the reason instead.
TEST_F(NativeAppTest, RefusesAHomeFolderWhosePathIsNotUtf8AndLeavesTheWorkingFolderAlone) {
  const auto home = DesktopSession::root() / "h\xffome";
  const auto started_in = DesktopSession::root() / "started-in";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(started_in);

  AppProcess app({ZF_APP_EXECUTABLE}, output(1), {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"},
                 {{"HOME", home.string()}}, started_in);
  ASSERT_EQ(app.start_error(), "");
  ASSERT_TRUE(app.wait_exit(kStepLimit)) << "it started; the working folder now holds "
                                         << std::distance(std::filesystem::directory_iterator(started_in),
                                                          std::filesystem::directory_iterator{})
                                         << " entries";
  EXPECT_NE(app.exit_code(), std::optional<int>(0)) << app.describe_end();
  const auto said = read_all(output(1));
  EXPECT_NE(said.find("the web views' data folder " + DesktopSession::root().string() +
                      "/h\\xffome/.local/share/com.zolva.fenik is not valid UTF-8, which WebKit cannot use: set "
                      "XDG_DATA_HOME to a folder whose path is valid UTF-8\n"),
            std::string::npos)
      << said;
  EXPECT_TRUE(std::filesystem::is_empty(started_in));
}

}  // namespace
}  // namespace zf_test
