/*
 * Drives the process component's exit and restart commands. In-process tests build a headless app
 * holding only that component and send a command through the backend. They then run the loop to
 * read the exit code it ends with. Restart tests instead run a copy of the helper program as a
 * child and read the marker file that each of its starts appends to.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "files.hpp"
#include "platform/app.hpp"
#include "platform/headless/headless_backend.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Json;

// What the reply callback received; answered stays false when no reply came before invoke
// returned.
struct Answer {
  bool answered = false;
  bool ok = false;
  Json value;
};

std::unique_ptr<platform::App> build() {
  platform::AppBuilder builder;
  builder.component(std::make_unique<platform::Process>());
  auto app = builder.build(platform::Context{}, std::make_unique<platform::headless::HeadlessBackend>());
  EXPECT_TRUE(app.ok()) << app.error().text;
  return app.ok() ? std::move(*app) : nullptr;
}

// The process commands answer on the main thread, before invoke returns.
Answer call(platform::App& app, const std::string& command, Json args) {
  // Capturing `answer` by reference relies on that timing. Errors arrive as a JSON string, and
  // success arrives as JSON null.
  Answer answer;
  platform::Invoke invoke;
  invoke.command = command;
  invoke.body = std::move(args);
  invoke.reply = platform::Reply([&answer](bool ok, std::string text) {
    answer = {true, ok, Json::parse(text)};
  });
  static_cast<platform::headless::HeadlessBackend&>(app.backend()).invoke(std::move(invoke));
  return answer;
}

// A copy of the helper, so that a test may replace it.
fs::path copy_of_helper(const fs::path& folder) {
  const auto copy = folder / "app";
  // PROCESS_TEST_HELPER is the built helper's path. copy_file throws if `copy` already exists.
  fs::copy_file(PROCESS_TEST_HELPER, copy);
  return copy;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

TEST(Process, ExitEndsTheLoopWithTheGivenCode) {
  // 0 and 255 are the two ends of the range an exit status can carry.
  for (const int code : {0, 9, 255}) {
    auto app = build();
    ASSERT_TRUE(app);
    const auto answer = call(*app, "plugin:process|exit", {{"code", code}});
    ASSERT_TRUE(answer.answered);
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_TRUE(answer.value.is_null());
    EXPECT_EQ(app->run([](platform::App&, const platform::RunEvent&) {}), code);
  }
}

TEST(Process, ExitRefusesACodeThatIsNotAnInteger) {
  const Json cases[] = {Json::object(), {{"code", "3"}}, {{"code", 1.5}}, {{"code", nullptr}},
                        {{"code", 1LL << 40}}};
  for (const auto& args : cases) {
    auto app = build();
    ASSERT_TRUE(app);
    const auto answer = call(*app, "plugin:process|exit", args);
    ASSERT_TRUE(answer.answered) << args.dump();
    ASSERT_FALSE(answer.ok) << args.dump();
    EXPECT_NE(answer.value.get<std::string>().find("`code`"), std::string::npos) << answer.value.dump();
    // The loop was not asked to end: a later exit decides the code.
    ASSERT_TRUE(call(*app, "plugin:process|exit", {{"code", 4}}).ok);
    EXPECT_EQ(app->run([](platform::App&, const platform::RunEvent&) {}), 4);
  }
}

TEST(Process, RestartReExecutesTheSameProcessWithTheSameArguments) {
  upd_test::TempDir dir;
  const auto program = copy_of_helper(dir.path());
  const auto marker = dir.path() / "marker";
  // A space, an empty string and a non-ASCII character check that arguments come back unsplit and
  // unchanged.
  const std::vector<std::string> args = {program.string(), marker.string(), "two words", "", "--flag=ä"};

  // 7 means the second start ran and exited through the process component; 3 would mean the
  // restart failed.
  EXPECT_EQ(upd_test::run_program(args).exit_code, 7);

  const auto lines = lines_of(upd_test::read_file(marker));
  // Each start writes one start line plus one line per argument after the program name, so
  // args.size() lines per start. Here that is 5, giving 10 for the two starts.
  ASSERT_EQ(lines.size(), 2 * (args.size())) << upd_test::read_file(marker);
  const std::string start = lines[0];
  ASSERT_EQ(start.rfind("start pid=", 0), 0u) << start;
  // execv keeps the process: the same pid comes back.
  EXPECT_EQ(lines[args.size()], "re" + start);
  // Line i and line args.size() + i hold the same argument, once per start.
  for (std::size_t i = 1; i < args.size(); ++i) {
    EXPECT_EQ(lines[i], "arg:" + args[i]);
    EXPECT_EQ(lines[args.size() + i], "arg:" + args[i]);
  }
}

TEST(Process, RestartRunsTheFileThatNowLiesAtTheProgramsPath) {
  upd_test::TempDir dir;
  const auto program = copy_of_helper(dir.path());
  const auto marker = dir.path() / "marker";
  const auto replacement = dir.path() / "new-app";
  // The script appends its second argument to the file named by its first and exits with 5, a code
  // the helper never uses.
  upd_test::write_file(replacement, "#!/bin/sh\necho \"new program: $2\" >> \"$1\"\nexit 5\n", 0755);

  const auto result = upd_test::run_program({program.string(), marker.string(), "--replace-with=" + replacement.string()});
  // 5 shows that the re-execution ran the file now lying at the program's path, with the original
  // arguments.
  EXPECT_EQ(result.exit_code, 5) << upd_test::read_file(marker);
  const auto lines = lines_of(upd_test::read_file(marker));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "new program: --replace-with=" + replacement.string());
}

}  // namespace
