#include "log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/context.hpp"
#include "platform/headless/headless_backend.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zolva_fenik_lib::append_log_line;
using zolva_fenik_lib::LogAppend;
using Clock = std::chrono::system_clock;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zf-log-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

zolva_fenik_lib::WallClock fixed_clock(Clock::duration since_epoch) {
  return [since_epoch] { return Clock::time_point(since_epoch); };
}

TEST(AppendLogLine, LineFormat) {
  struct Case {
    const char* name;
    Clock::duration since_epoch;
    const char* tag;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"shell line", 1'700'000'000s, "[shell]", "setup done, version 1.0.0",
       "1700000000 [shell] setup done, version 1.0.0\n"},
      {"web line", 1'700'000'000s, "[web]", "GET /api/state -> 200 in 12 ms",
       "1700000000 [web] GET /api/state -> 200 in 12 ms\n"},
      {"fraction is cut off", 1'700'000'000s + 999ms, "[shell]", "x", "1700000000 [shell] x\n"},
      {"empty text keeps the blank after the tag", 42s, "[shell]", "", "42 [shell] \n"},
      {"line feeds continue on further lines", 7s, "[web]", "first\nsecond\n", "7 [web] first\nsecond\n\n"},
      {"text byte for byte", 7s, "[web]", "  Zolva \xe2\x9c\x93\t\r \"q\" \\n  ", "7 [web]   Zolva \xe2\x9c\x93\t\r \"q\" \\n  \n"},
      {"the epoch itself", 0s, "[shell]", "x", "0 [shell] x\n"},
      {"just before 1970", -1ms, "[shell]", "x", "0 [shell] x\n"},
      {"long before 1970", -86'400s * 365, "[shell]", "x", "0 [shell] x\n"},
      {"far future", 9'000'000'000s, "[shell]", "x", "9000000000 [shell] x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    append_log_line({.folder = dir.path(), .tag = c.tag, .text = c.text, .wall_clock = fixed_clock(c.since_epoch)});
    EXPECT_EQ(read_text(dir.path() / "fenik.log"), c.expected);
  }
}

TEST(AppendLogLine, AppendsAfterWhatIsThere) {
  TempDir dir;
  // A partial line left by a failed write: the next line continues it.
  write_text(dir.path() / "fenik.log", "1 [shell] earlier\n2 [web] cut sho");
  append_log_line({.folder = dir.path(), .tag = "[shell]", .text = "one", .wall_clock = fixed_clock(10s)});
  append_log_line({.folder = dir.path(), .tag = "[web]", .text = "two", .wall_clock = fixed_clock(5s)});
  EXPECT_EQ(read_text(dir.path() / "fenik.log"), "1 [shell] earlier\n2 [web] cut sho10 [shell] one\n5 [web] two\n");
}

TEST(AppendLogLine, ReadsTheSystemClockWhenNoneIsGiven) {
  TempDir dir;
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
  append_log_line({.folder = dir.path(), .tag = "[shell]", .text = "now", .wall_clock = {}});
  const auto after = std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
  const std::string text = read_text(dir.path() / "fenik.log");
  const long long seconds = std::stoll(text);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  EXPECT_EQ(text, std::to_string(seconds) + " [shell] now\n");
}

TEST(AppendLogLine, AnAbsentFolderIsCreatedWithItsParents) {
  TempDir dir;
  const fs::path folder = dir.path() / "state" / "deeper" / "com.zolva.fenik";
  const mode_t old_mask = ::umask(022);
  append_log_line({.folder = folder, .tag = "[shell]", .text = "first", .wall_clock = fixed_clock(3s)});
  ::umask(old_mask);

  EXPECT_EQ(read_text(folder / "fenik.log"), "3 [shell] first\n");
  // The log folder is the user's alone; its parents are 0777 and the file
  // 0666, both less the creation mask.
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(dir.path() / "state").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(folder / "fenik.log").permissions(), fs::perms(0644));
}

// The lines name the signed-in user: a folder that others could read (made by
// an earlier version, or by hand) is narrowed at the next line, while the
// file keeps the mode it has.
TEST(AppendLogLine, AnExistingFolderIsNarrowedAndTheFileKeepsItsMode) {
  struct Case {
    const char* name;
    fs::perms folder;
  };
  const Case cases[] = {{"0755", fs::perms(0755)}, {"0777", fs::perms(0777)}, {"0750", fs::perms(0750)}, {"0700", fs::perms(0700)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path folder = dir.path() / "com.zolva.fenik";
    fs::create_directory(folder);
    fs::permissions(folder, c.folder);
    write_text(folder / "fenik.log", "1 [shell] earlier\n");
    fs::permissions(folder / "fenik.log", fs::perms(0640));

    append_log_line({.folder = folder, .tag = "[shell]", .text = "later", .wall_clock = fixed_clock(2s)});
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(folder / "fenik.log").permissions(), fs::perms(0640));
    EXPECT_EQ(read_text(folder / "fenik.log"), "1 [shell] earlier\n2 [shell] later\n");
  }
}

TEST(AppendLogLine, AFileDeletedBetweenLinesIsMadeAgain) {
  TempDir dir;
  append_log_line({.folder = dir.path(), .tag = "[shell]", .text = "one", .wall_clock = fixed_clock(1s)});
  fs::remove_all(dir.path());
  append_log_line({.folder = dir.path(), .tag = "[shell]", .text = "two", .wall_clock = fixed_clock(2s)});
  EXPECT_EQ(read_text(dir.path() / "fenik.log"), "2 [shell] two\n");
}

// Permission bits do not stop root, so the folder and the file are made
// impossible by what stands in their place.
TEST(AppendLogLine, AFolderThatCannotBeCreatedDropsTheLine) {
  TempDir dir;
  write_text(dir.path() / "blocker", "not a folder");
  append_log_line({.folder = dir.path() / "blocker" / "logs", .tag = "[shell]", .text = "lost", .wall_clock = {}});
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "blocker"));
  EXPECT_EQ(read_text(dir.path() / "blocker"), "not a folder");
}

TEST(AppendLogLine, AFileThatCannotBeOpenedDropsTheLine) {
  TempDir dir;
  fs::create_directory(dir.path() / "fenik.log");
  append_log_line({.folder = dir.path(), .tag = "[shell]", .text = "lost", .wall_clock = {}});
  EXPECT_TRUE(fs::is_directory(dir.path() / "fenik.log"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "fenik.log"));
}

// A named pipe in the file's place would hold the caller in open() for as
// long as nobody reads it: the start of the application, among others.
TEST(AppendLogLine, ANamedPipeIsNoLogAndNeverHoldsTheCaller) {
  TempDir dir;
  const auto pipe = dir.path() / "fenik.log";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  // With a reader at the other end, the line still does not go into it.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  testing::internal::CaptureStderr();
  append_log_line({.folder = dir.path(), .tag = "[shell]", .text = "lost", .wall_clock = {}});
  const std::string said = testing::internal::GetCapturedStderr();
  char buffer[64];
  const ssize_t read = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  ASSERT_LE(read, 0) << "written into the pipe: " << std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(read, 0)));
  EXPECT_EQ(said, "zolva-fenik: " + pipe.string() + " is not a regular file; going on without the log\n");

  // Without one, the call returns (and standard error is not told again).
  testing::internal::CaptureStderr();
  append_log_line({.folder = dir.path(), .tag = "[shell]", .text = "lost", .wall_clock = {}});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  struct stat info {};
  ASSERT_EQ(::stat(pipe.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "left as it was";
}

// What `work` says on standard error, run in a child process of its own:
// each trouble is said once per process, so every case needs a fresh one.
// Read through a pipe, which no limit on file sizes touches. Forked while
// this process has no other thread.
std::string standard_error_of(const std::function<void()>& work) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (::dup2(ends[1], STDERR_FILENO) < 0) ::_exit(3);
    work();
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string said;
  char buffer[512];
  ssize_t got;
  while ((got = ::read(ends[0], buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    said.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid failed");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with status " << status;
  return said;
}

// A log that cannot be had loses its lines, but not without a word: each
// kind of trouble is said once on standard error, not once per line.
// Permission bits do not stop root, so the read-only file is tried by a user
// other than its owner, and the full disk is a limit on the size of files.
TEST(AppendLogLine, ALogThatCannotBeOpenedOrWrittenIsSaidOnce) {
  struct Case {
    const char* name;
    std::function<fs::path(const TempDir&)> prepare;  // answers the log folder
    std::function<void()> in_child;                   // before the two lines
    std::string said;                                 // with the folder for {}
  };
  const auto blocked = [](const TempDir& dir) {
    write_text(dir.path() / "blocker", "not a folder");
    return dir.path() / "blocker" / "logs";
  };
  const auto read_only = [](const TempDir& dir) {
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path folder = dir.path() / "logs";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms(0755));
    write_text(folder / "fenik.log", "1 [shell] kept\n");
    fs::permissions(folder / "fenik.log", fs::perms(0444));
    return folder;
  };
  const auto as_another_user = [] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(4);
  };
  const auto full = [](const TempDir& dir) {
    write_text(dir.path() / "fenik.log", "1 [shell] kept\n");
    return dir.path();
  };
  const auto no_room = [] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{.rlim_cur = 15, .rlim_max = 15};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(5);
  };
  const Case cases[] = {
      {"a folder that cannot be made", blocked, [] {},
       "zolva-fenik: cannot open {}/fenik.log: Not a directory (os error 20); going on without the log\n"},
      {"a read-only file", read_only, as_another_user,
       "zolva-fenik: cannot open {}/fenik.log: Permission denied (os error 13); going on without the log\n"},
      {"a full disk", full, no_room,
       "zolva-fenik: cannot write to {}/fenik.log: File too large (os error 27); its lines are lost while that lasts\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path folder = c.prepare(dir);
    const std::string said = standard_error_of([&] {
      c.in_child();
      append_log_line({.folder = folder, .tag = "[shell]", .text = "lost", .wall_clock = fixed_clock(2s)});
      append_log_line({.folder = folder, .tag = "[web]", .text = "lost too", .wall_clock = fixed_clock(3s)});
    });
    std::string expected = c.said;
    expected.replace(expected.find("{}"), 2, folder.string());
    EXPECT_EQ(said, expected);
    if (fs::exists(folder / "fenik.log")) {
      EXPECT_EQ(read_text(folder / "fenik.log"), "1 [shell] kept\n");
    }
  }
}

// No folder for the log is said once too; then a different trouble is said
// in its turn, once.
TEST(AppendLogLine, EachTroubleIsSaidOnceInItsTurn) {
  TempDir dir;
  write_text(dir.path() / "blocker", "not a folder");
  const std::string said = standard_error_of([&] {
    for (int i = 0; i < 3; ++i) {
      append_log_line({.folder = platform::fail("no home folder"), .tag = "[shell]", .text = "lost", .wall_clock = {}});
      append_log_line({.folder = dir.path() / "blocker" / "logs", .tag = "[shell]", .text = "lost", .wall_clock = {}});
    }
  });
  EXPECT_EQ(said, "zolva-fenik: no folder for the log: no home folder; going on without it\n"
                  "zolva-fenik: cannot open " + (dir.path() / "blocker" / "logs" / "fenik.log").string() +
                      ": Not a directory (os error 20); going on without the log\n");
}

TEST(AppendLogLine, NoFolderDropsTheLine) {
  TempDir dir;
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  append_log_line({.folder = platform::fail("no home folder"), .tag = "[shell]", .text = "lost", .wall_clock = {}});
  fs::current_path(cwd);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(AppendLogLine, LinesFromManyThreadsNeverInterleave) {
  TempDir dir;
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  // Long lines of varying length make a torn write show up.
  auto text_of = [](int thread, int line) {
    return "t" + std::to_string(thread) + " l" + std::to_string(line) + " " +
           std::string(static_cast<std::size_t>(1000 + (line % 7) * 700), static_cast<char>('a' + thread));
  };
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        for (int i = 0; i < kLines; ++i) {
          const std::string text = text_of(t, i);
          append_log_line({.folder = dir.path(), .tag = "[web]", .text = text, .wall_clock = fixed_clock(9s)});
        }
      });
    }
  }

  std::istringstream file(read_text(dir.path() / "fenik.log"));
  std::vector<int> next_line(kThreads, 0);
  std::string line;
  int count = 0;
  while (std::getline(file, line)) {
    ++count;
    ASSERT_TRUE(line.starts_with("9 [web] t")) << "line " << count;
    const int thread = line[9] - '0';
    ASSERT_GE(thread, 0);
    ASSERT_LT(thread, kThreads);
    ASSERT_EQ(line, "9 [web] " + text_of(thread, next_line[thread])) << "line " << count;
    ++next_line[thread];
  }
  EXPECT_EQ(count, kThreads * kLines);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next_line[t], kLines) << "thread " << t;
}

// The two writers the shell uses, on an application whose log folder lies in
// a temporary state folder.
TEST(LogLine, ShellAndWebLinesGoToTheApplicationsLogFolder) {
  TempDir dir;
  platform::PathEnv env;
  env.home = dir.path().string();
  env.xdg_state_home = (dir.path() / "state").string();
  platform::AppBuilder builder;
  builder.path_env(env);
  auto context = zolva_fenik_config::generated_context(std::make_shared<const platform::EmptyAssets>());
  ASSERT_TRUE(context) << context.error().text;
  auto app = builder.build(std::move(context).value(), std::make_unique<platform::headless::HeadlessBackend>());
  ASSERT_TRUE(app) << app.error().text;

  zolva_fenik_lib::log_line(**app, "setup done, version 1.0.0");
  zolva_fenik_lib::append_web_log_line(**app, "from the page");

  const std::string text = read_text(dir.path() / "state" / "com.zolva.fenik" / "fenik.log");
  const auto first_end = text.find('\n');
  ASSERT_NE(first_end, std::string::npos) << text;
  const std::string first = text.substr(0, first_end);
  const std::string second = text.substr(first_end + 1);
  EXPECT_TRUE(first.ends_with(" [shell] setup done, version 1.0.0")) << first;
  EXPECT_TRUE(second.ends_with(" [web] from the page\n")) << second;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

}  // namespace
