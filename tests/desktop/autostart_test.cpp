// Launch at login: the two file formats, the files on disk, and the
// component's commands.

#include "platform/autostart.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app_harness.hpp"
#include "platform/autostart/desktop_entry.hpp"
#include "platform/autostart/launch_agent.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
namespace as = platform::autostart;
using desk_test::read_file;
using desk_test::TempFolder;
using desk_test::write_file;

// --- the desktop entry ---------------------------------------------------------

TEST(DesktopEntry, HoldsTheKeysOfAnAutostartEntry) {
  // The descriptor holds the display name, the program and its arguments. Comparing the whole text
  // fixes the key order, the unquoted Exec for a plain path and the newline after the last key.
  auto text = as::desktop_entry_text({"Zolva Fenik", "/usr/bin/zolva-fenik", {}});
  ASSERT_TRUE(text.ok()) << text.error().text;
  EXPECT_EQ(*text,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Zolva Fenik\n"
            "Exec=/usr/bin/zolva-fenik\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

// Each case pairs a program and its arguments with the Exec value as the file holds it. The
// expected strings are raw literals, so every backslash shown is a byte of the file. Quoting is
// added only when the value holds a reserved character, such as a space, quote, dollar, backtick,
// tab, semicolon or single quote. A percent is doubled whether or not the value is quoted. For
// example, "/opt/100% sure/zf" gets both the quotes (for the space) and "%%".
TEST(DesktopEntry, ExecQuotesReservedCharactersAndDoublesPercent) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string exec;  // as it stands in the file
  } cases[] = {
      {"/usr/bin/zolva-fenik", {}, "/usr/bin/zolva-fenik"},
      {"/opt/Zolva Fenik/zolva-fenik", {}, R"("/opt/Zolva Fenik/zolva-fenik")"},
      {"/opt/a\"b/zf", {}, R"("/opt/a\\"b/zf")"},
      // A literal backslash takes four: one escape for the quoting, doubled
      // by the escapes of a string value.
      {"/opt/a\\b/zf", {}, R"("/opt/a\\\\b/zf")"},
      {"/opt/$HOME/zf", {}, R"("/opt/\\$HOME/zf")"},
      {"/opt/a`b/zf", {}, R"("/opt/a\\`b/zf")"},
      {"/opt/it's/zf", {}, R"("/opt/it's/zf")"},
      {"/opt/~x;y&z|w/zf", {}, R"("/opt/~x;y&z|w/zf")"},
      {"/opt/100%/zf", {}, "/opt/100%%/zf"},
      {"/opt/100% sure/zf", {}, R"("/opt/100%% sure/zf")"},
      {"/opt/é/zf", {}, "/opt/é/zf"},
      {"/opt/tab\there/zf", {}, R"("/opt/tab\there/zf")"},
      {"/usr/bin/zf", {"--hidden", "", "two words"}, R"(/usr/bin/zf --hidden "" "two words")"},
  };
  // Every case runs in one loop, so the trace labels a failure with the program it came from.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    // Worked case: in "/opt/a\"b/zf" the quote gets one backslash for the Exec quoting, and that
    // backslash is doubled as a string-value escape, giving \\" inside the quotes.
    auto exec = as::exec_value(c.program, c.args);
    ASSERT_TRUE(exec.ok()) << exec.error().text;
    EXPECT_EQ(*exec, c.exec);
  }
}

// Each refused program is matched against a fragment of its error text, so only the reason is
// fixed and the rest of the wording may change.
TEST(DesktopEntry, RefusesWhatAnEntryCannotHold) {
  struct Case {
    std::string program;
    std::string fragment;  // of the error text
  } cases[] = {
      {"", "has no path"},
      {"/opt/bell\a/zf", "control character"},
      {"/opt/del\x7f/zf", "control character"},
      {"/opt/\xff\xfe/zf", "not UTF-8"},
      {"/opt/\xc3/zf", "not UTF-8"},
      {"/opt/\xed\xa0\x80/zf", "not UTF-8"},  // a surrogate
  };
  for (const auto& c : cases) {
    auto exec = as::exec_value(c.program, {});
    // This stops at the first program that is wrongly accepted, so error() is only read from a
    // failed result.
    ASSERT_FALSE(exec.ok()) << c.program;
    EXPECT_NE(exec.error().text.find(c.fragment), std::string::npos) << exec.error().text;
  }
  // An empty display name is refused even with a valid program, so the Name key is checked as well
  // as Exec.
  EXPECT_FALSE(as::desktop_entry_text({"", "/usr/bin/zf", {}}).ok());
}

// GLib's reading of desktop entries (its key files, then the shell-like
// splitting that launchers apply to Exec) gets back exactly the program and
// its arguments: the quoting is the one desktops read.
TEST(DesktopEntry, ReadsBackThroughGlibAsTheSameArguments) {
  // The commands carry characters that both escaping layers must handle: quote, backslash, dollar,
  // backtick, a newline and a tab inside a path, an empty argument and non-ASCII text. None holds
  // a percent, because g_shell_parse_argv would leave a doubled %% as it stands.
  const std::vector<std::vector<std::string>> commands = {
      {"/opt/Zolva Fenik/zolva-fenik"},
      {"/opt/q\"uote/and\\back/$var/`tick`/it's #1 (x) *?/zf"},
      {"/opt/line\nbreak/tab\there/zf", "arg with spaces", ""},
      {"/opt/ünïcode/zf", "--flag=é"},
  };
  // One folder serves every command, and each pass overwrites the same entry.desktop before GLib
  // reads it.
  TempFolder folder;
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    // The first element becomes the program and the rest become its arguments. This matches the
    // shape g_shell_parse_argv returns, so the two vectors can be compared whole.
    std::vector<std::string> args(command.begin() + 1, command.end());
    auto text = as::desktop_entry_text({"Zolva Fenik", command.front(), args});
    ASSERT_TRUE(text.ok()) << text.error().text;
    const fs::path file = folder.path() / "entry.desktop";
    write_file(file, *text);

    // The reading goes through two separate GLib stages, so a mistake in either escaping layer
    // shows up as a mismatch between the parsed and the original command.
    GKeyFile* keys = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) << *text;
    gchar* exec = g_key_file_get_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
    ASSERT_NE(exec, nullptr);
    gint argc = 0;
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(exec, &argc, &argv, nullptr)) << exec;
    std::vector<std::string> parsed(argv, argv + argc);
    EXPECT_EQ(parsed, command) << exec;
    // The Name value is read from the same key file, which checks that a name containing a space
    // needs no escaping.
    gchar* name = g_key_file_get_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NAME, nullptr);
    EXPECT_STREQ(name, "Zolva Fenik");
    // Every string from g_key_file_get_string and the argv vector are GLib allocations. They are
    // released with g_free, g_strfreev and g_key_file_free.
    g_free(name);
    g_strfreev(argv);
    g_free(exec);
    g_key_file_free(keys);
  }
}

TEST(DesktopEntry, PassesDesktopFileValidate) {
  TempFolder folder;
  auto text = as::desktop_entry_text({"Zolva Fenik", "/opt/Zolva Fenik/zolva-fenik", {}});
  ASSERT_TRUE(text.ok());
  const fs::path file = folder.path() / "zolva-fenik.desktop";
  write_file(file, *text);
  // The path is wrapped in single quotes for the shell that popen starts, which requires that the
  // temporary path holds no single quote. 2>&1 folds the validator's warnings into the captured
  // output, which must stay empty.
  const std::string command = "desktop-file-validate '" + file.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = ::pclose(pipe);
  // The shell exits with 127 when it cannot find the command, so a missing validator skips the
  // test. Any other nonzero status, or any output at all, fails it.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) GTEST_SKIP() << "desktop-file-validate is not installed";
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "");
}

// desktop_entry_starts judges an entry by its text. Hidden=true or X-GNOME-Autostart-enabled=false
// switches the entry off. Spaces around '=' and a CRLF line end are still read. A commented-out
// key, or a key in a group other than [Desktop Entry], does not count.
TEST(DesktopEntry, SwitchedOffEntriesStartNothing) {
  struct Case {
    const char* text;
    bool starts;
  } cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=zf\n", true},
      {"[Desktop Entry]\nExec=zf\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=zf\nHidden = true\r\n", false},
      {"[Desktop Entry]\nExec=zf\nHidden=false\n", true},
      {"[Desktop Entry]\nExec=zf\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=zf\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nExec=zf\n#Hidden=true\n", true},
      {"[Desktop Entry]\nExec=zf\n[Desktop Action x]\nHidden=true\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(as::desktop_entry_starts(c.text), c.starts) << c.text;
}

// --- the launch agent ----------------------------------------------------------

TEST(LaunchAgent, HoldsLabelProgramAndRunAtLoad) {
  // The plist takes a label and a list of program arguments. The exact text fixes the header, the
  // indentation and the order Label, ProgramArguments, RunAtLoad.
  auto text = as::launch_agent_plist({"Zolva Fenik", {"/Applications/Zolva Fenik.app/Contents/MacOS/zolva-fenik"}});
  ASSERT_TRUE(text.ok()) << text.error().text;
  EXPECT_EQ(*text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "<dict>\n"
            "  <key>Label</key>\n"
            "  <string>Zolva Fenik</string>\n"
            "  <key>ProgramArguments</key>\n"
            "  <array>\n"
            "    <string>/Applications/Zolva Fenik.app/Contents/MacOS/zolva-fenik</string>\n"
            "  </array>\n"
            "  <key>RunAtLoad</key>\n"
            "  <true/>\n"
            "</dict>\n"
            "</plist>\n");
}

// Refused in turn: an empty label, an empty argument list, a control character that XML 1.0 cannot
// represent even as an entity, and a byte that is not UTF-8.
TEST(LaunchAgent, RefusesWhatXmlCannotCarry) {
  EXPECT_FALSE(as::launch_agent_plist({"", {"/zf"}}).ok());
  EXPECT_FALSE(as::launch_agent_plist({"Zolva Fenik", {}}).ok());
  EXPECT_FALSE(as::launch_agent_plist({"Zolva Fenik", {"/opt/\x01/zf"}}).ok());
  EXPECT_FALSE(as::launch_agent_plist({"Zolva Fenik", {"/opt/\xff/zf"}}).ok());
}

// Python's plist reader, a reader of the format that is not ours, gets back
// the label, the one program argument and run-at-load from the file.
TEST(LaunchAgent, ReadsBackAsAPropertyListFile) {
  TempFolder folder;
  // The path holds &, <, >, both kinds of quote and a carriage return. A raw \r would be turned
  // into \n by any XML parser's line-end handling, so it comes back intact only if it was written
  // as an entity.
  const std::string program = "/Applications/Tom & Jerry <beta>/it's \"here\"\r/zolva-fenik";
  auto text = as::launch_agent_plist({"Zolva Fenik", {program}});
  ASSERT_TRUE(text.ok()) << text.error().text;
  const fs::path file = folder.path() / "Zolva Fenik.plist";
  write_file(file, *text);
  // Python loads the plist and prints it as JSON. The file path is passed as a separate
  // single-quoted argument, and stderr is merged so that a parse error shows in the failure
  // message.
  const std::string command =
      "/usr/bin/python3 -c 'import json, plistlib, sys; print(json.dumps(plistlib.load(open(sys.argv[1], \"rb\"))))' '" +
      file.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = ::pclose(pipe);
  // The shell exits with 127 when python3 cannot be found, so its absence skips the test rather
  // than failing it.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) GTEST_SKIP() << "python3 is not installed";
  ASSERT_EQ(status, 0) << output;
  // Parsed JSON is compared instead of text, so the spacing and key order of json.dumps do not
  // matter. The object must still have exactly these three keys.
  const auto read = platform::Json::parse(output);
  EXPECT_EQ(read, (platform::Json{{"Label", "Zolva Fenik"},
                                  {"ProgramArguments", platform::Json::array({program})},
                                  {"RunAtLoad", true}}));
}

// --- the files -----------------------------------------------------------------

as::AutostartDescriptor item_in(const fs::path& folder) {
  // The descriptor's folder is "autostart" below the given folder. The tests expect the entry file
  // to be named after the descriptor's name plus ".desktop".
  return {"Zolva Fenik", "/opt/Zolva Fenik/zolva-fenik", {}, folder / "autostart"};
}

TEST(AutostartFiles, EnableWritesTheEntryAndDisableRemovesIt) {
  TempFolder config;
  const auto item = item_in(config.path());
  const fs::path file = config.path() / "autostart" / "Zolva Fenik.desktop";

  // Before anything is written, not even the folder exists. value() succeeding shows that a
  // missing folder reads as off, not as an error.
  ASSERT_EQ(as::is_enabled(item).value(), false);
  ASSERT_TRUE(as::enable(item).ok());
  // The written file equals desktop_entry_text for the same name and program, so enable adds
  // nothing beyond the formatted entry.
  EXPECT_EQ(read_file(file), as::desktop_entry_text({item.name, item.program.string(), {}}).value());
  EXPECT_EQ(as::is_enabled(item).value(), true);
  // Enabling again rewrites the same file and leaves nothing else behind.
  ASSERT_TRUE(as::enable(item).ok());
  // A second enable must leave exactly one directory entry, so no temporary or partial file
  // remains next to the entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(item.folder), fs::directory_iterator()), 1);

  ASSERT_TRUE(as::disable(item).ok());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(as::is_enabled(item).value(), false);
  EXPECT_TRUE(as::disable(item).ok()) << "disabling twice is no error";
}

// A file already exists and has Hidden=true in it. is_enabled therefore goes by the file's
// content, not by whether the file exists, and enable replaces the file with an entry that starts.
TEST(AutostartFiles, AnEntrySwitchedOffByTheDesktopCountsAsOffUntilEnabled) {
  TempFolder config;
  const auto item = item_in(config.path());
  fs::create_directories(item.folder);
  write_file(item.folder / "Zolva Fenik.desktop", "[Desktop Entry]\nType=Application\nExec=zf\nHidden=true\n");
  EXPECT_EQ(as::is_enabled(item).value(), false);
  ASSERT_TRUE(as::enable(item).ok());
  EXPECT_EQ(as::is_enabled(item).value(), true);
}

TEST(AutostartFiles, FailuresNameThePlace) {
  TempFolder config;
  // A regular file where the configuration folder should be: no folder can
  // be made below it, not even by root.
  write_file(config.path() / "blocker", "");
  // The autostart folder would be blocker/autostart. It cannot be created because blocker is a
  // regular file.
  const auto item = item_in(config.path() / "blocker");
  auto enabled = as::enable(item);
  ASSERT_FALSE(enabled.ok());
  // The error holds the full path of the folder that could not be made, not just a generic reason.
  EXPECT_NE(enabled.error().text.find((config.path() / "blocker" / "autostart").string()), std::string::npos)
      << enabled.error().text;
  // For the same unusable path, is_enabled still succeeds and answers false.
  EXPECT_EQ(as::is_enabled(item).value(), false);

  auto named = item_in(config.path());
  // A directory named like the entry file makes the read fail, and that error names the entry
  // file.
  fs::create_directories(named.folder / "Zolva Fenik.desktop");
  auto read = as::is_enabled(named);
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().text.find("Zolva Fenik.desktop"), std::string::npos) << read.error().text;

  // enable refuses an empty name, a name holding a parent step and separator, and a name starting
  // with a dot. The same descriptor is reused, with only its name changed each time.
  for (const char* bad : {"", "../x", ".hidden"}) {
    named.name = bad;
    EXPECT_FALSE(as::enable(named).ok()) << bad;
  }
}

// --- the component -------------------------------------------------------------

TEST(AutostartComponent, PageCommandsSwitchTheEntryNamedAfterTheProduct) {
  TempFolder home;
  platform::AppBuilder builder;
  platform::PathEnv env;
  // Only home is set, so the entry goes to .config/autostart below it, as the file path below
  // expects.
  env.home = home.path().string();
  builder.path_env(env);
  // The first two option fields are left empty and only the program is given. The entry is still
  // named after the product, as the file path below shows.
  builder.component(std::make_unique<platform::Autostart>(
      platform::AutostartOptions{{}, {}, fs::path("/opt/Zolva Fenik/zolva-fenik")}));
  desk_test::Harness h(std::move(builder));
  ASSERT_TRUE(h.built()) << h.build_error();
  const fs::path file = home.path() / ".config" / "autostart" / "Zolva Fenik.desktop";

  // is_enabled answers a JSON bool, while enable and disable answer null on success.
  EXPECT_EQ(h.call("plugin:autostart|is_enabled")->value, false);
  auto enabled = h.call("plugin:autostart|enable");
  EXPECT_TRUE(enabled->ok);
  EXPECT_EQ(enabled->value, nullptr);
  // Exec carries the path in quotes because the path holds a space.
  EXPECT_NE(read_file(file).find("Exec=\"/opt/Zolva Fenik/zolva-fenik\"\n"), std::string::npos);
  EXPECT_EQ(h.call("plugin:autostart|is_enabled")->value, true);
  EXPECT_EQ(h.call("plugin:autostart|disable")->value, nullptr);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(h.call("plugin:autostart|is_enabled")->value, false);
}

TEST(AutostartComponent, StartsThisExecutableByDefault) {
  TempFolder config;
  platform::AppBuilder builder;
  platform::PathEnv env;
  // Only the XDG config folder is set here, so the entry lands directly in its autostart folder,
  // with no .config step.
  env.xdg_config_home = config.path().string();
  builder.path_env(env);
  builder.component(std::make_unique<platform::Autostart>());
  desk_test::Harness h(std::move(builder));
  ASSERT_TRUE(h.built()) << h.build_error();
  ASSERT_TRUE(h.call("plugin:autostart|enable")->ok);
  // The expected Exec comes from /proc/self/exe passed through the same exec_value. The test
  // therefore holds for any install path of the test binary, whether or not that path needs
  // quoting.
  const auto self = as::exec_value(fs::read_symlink("/proc/self/exe").string(), {});
  ASSERT_TRUE(self.ok()) << self.error().text;
  EXPECT_NE(read_file(config.path() / "autostart" / "Zolva Fenik.desktop").find("Exec=" + *self + "\n"),
            std::string::npos);
}

TEST(AutostartComponent, WithoutAHomeEveryCommandSaysWhyAndTheAppStillBuilds) {
  platform::AppBuilder builder;
  // An empty PathEnv leaves no home folder. The build still succeeds, and the failure is deferred
  // to each command.
  builder.path_env(platform::PathEnv{});
  builder.component(std::make_unique<platform::Autostart>());
  desk_test::Harness h(std::move(builder));
  ASSERT_TRUE(h.built()) << h.build_error();
  // All three commands answer ok false with the same text, so none of them reaches the file
  // system.
  for (const char* command : {"plugin:autostart|is_enabled", "plugin:autostart|enable", "plugin:autostart|disable"}) {
    auto answer = h.call(command);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value,
              "launch at login: could not determine the home folder (HOME is unset and the user has no home entry)");
  }
}

}  // namespace
