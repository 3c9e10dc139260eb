// Variables set for the application's own web engine: set unless the user
// set them, and left out of the environment of programs started for the user.

#include "platform/engine_environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// Matches a whole NAME=value entry exactly.
bool has_entry(const std::vector<std::string>& environment, const std::string& entry) {
  return std::find(environment.begin(), environment.end(), entry) != environment.end();
}

// Matches the prefix NAME=, so an entry whose longer name merely starts with NAME is not counted.
bool has_name(const std::vector<std::string>& environment, const std::string& name) {
  return std::any_of(environment.begin(), environment.end(),
                     [&](const std::string& entry) { return entry.starts_with(name + "="); });
}

// The engine variable starts unset and the user variable starts set, which covers both outcomes of
// set_engine_variable; the _MORE variable shares a prefix with the engine variable's name.
TEST(EngineEnvironment, SetsWhatIsUnsetAndKeepsItFromOtherPrograms) {
  ::unsetenv("ZF_TEST_ENGINE_TUNING");
  ::setenv("ZF_TEST_USER_TUNING", "7", 1);
  ::setenv("ZF_TEST_ENGINE_TUNING_MORE", "2", 1);

  platform::set_engine_variable("ZF_TEST_ENGINE_TUNING", "1");
  platform::set_engine_variable("ZF_TEST_USER_TUNING", "1");

  EXPECT_STREQ(std::getenv("ZF_TEST_ENGINE_TUNING"), "1");
  EXPECT_STREQ(std::getenv("ZF_TEST_USER_TUNING"), "7") << "the user's value stays";

  // The list is taken from the current process environment after both variables were set; PATH
  // shows that unrelated variables are still passed on.
  const auto others = platform::environment_for_other_programs();
  EXPECT_FALSE(has_name(others, "ZF_TEST_ENGINE_TUNING"));
  EXPECT_TRUE(has_entry(others, "ZF_TEST_USER_TUNING=7")) << "a value the user gave is theirs to pass on";
  EXPECT_TRUE(has_entry(others, "ZF_TEST_ENGINE_TUNING_MORE=2")) << "only the exact name is left out";
  EXPECT_TRUE(has_name(others, "PATH"));
}

}  // namespace
