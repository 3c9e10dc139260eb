/*
 * Table-driven check of choose_automation: each row pairs whether the build allows automation and
 * an argument list with the expected enabled flag and optional log line.
 */
#include "automation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zolva_fenik_lib {
namespace {

// One table row; log_line is nullopt when no line is expected, kAutomationOnLine when automation
// turns on, and kAutomationIgnoredLine when a production build is given the flag.
struct Case {
  const char* name;
  bool build_allows;
  std::vector<std::string> args;
  bool enabled;
  std::optional<std::string_view> log_line;
};

TEST(ChooseAutomation, OnlyABuildThatAllowsItAndTheFlagTogetherTurnItOn) {
  const Case cases[] = {
      {"test build, flag given", true, {"zolva-fenik", "--automation"}, true, kAutomationOnLine},
      {"test build, flag among others", true, {"zolva-fenik", "zolva-fenik://x", "--automation"}, true,
       kAutomationOnLine},
      {"test build, no flag", true, {"zolva-fenik"}, false, std::nullopt},
      {"production build, flag given", false, {"zolva-fenik", "--automation"}, false, kAutomationIgnoredLine},
      {"production build, no flag", false, {"zolva-fenik", "--other"}, false, std::nullopt},
      // The program's own name is not a flag, and only the exact word counts.
      {"name that looks like the flag", true, {"--automation"}, false, std::nullopt},
      {"flag with a value", true, {"zolva-fenik", "--automation=1"}, false, std::nullopt},
      {"no arguments at all", true, {}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto choice = choose_automation(c.build_allows, c.args);
    // The row's name is streamed into each failure so that a mismatch says which row it was.
    EXPECT_EQ(choice.enabled, c.enabled) << c.name;
    EXPECT_EQ(choice.log_line, c.log_line) << c.name;
  }
}

}  // namespace
}  // namespace zolva_fenik_lib
