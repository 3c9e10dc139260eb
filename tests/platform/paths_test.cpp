/*
 * Table tests for how the data and log folders are derived from a home folder and the XDG data and
 * state variables. They also check that identifiers which are not a single folder name are
 * refused. Each case builds a PathsDescriptor from an identifier and a PathEnv, then checks
 * app_data_dir and app_log_dir together.
 */
#include <gtest/gtest.h>

#include "platform/paths.hpp"

namespace platform {
namespace {

struct PathCase {
  const char* name;
  PathEnv env;
  const char* data;  // nullptr: an error
  const char* log;
};

TEST(Paths, FoldersFollowTheXdgRules) {
  // The rows show the rule: an absolute XDG value wins, and a relative one is ignored in favour of
  // the home-based default. An absolute XDG value alone is enough without a home. With neither, or
  // with a relative home, both lookups fail.
  const PathCase cases[] = {
      {"defaults under home", {"/home/ana", {}, {}, {}, {}}, "/home/ana/.local/share/com.zolva.fenik",
       "/home/ana/.local/state/com.zolva.fenik"},
      {"xdg variables win", {"/home/ana", "/data", "/state", {}, {}}, "/data/com.zolva.fenik",
       "/state/com.zolva.fenik"},
      {"relative xdg values are ignored", {"/home/ana", "rel/data", "rel/state", {}, {}},
       "/home/ana/.local/share/com.zolva.fenik", "/home/ana/.local/state/com.zolva.fenik"},
      {"no home but xdg set", {{}, "/data", "/state", {}, {}}, "/data/com.zolva.fenik", "/state/com.zolva.fenik"},
      {"no home at all", {{}, {}, {}, {}, {}}, nullptr, nullptr},
      {"relative home", {"home/ana", {}, {}, {}, {}}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    PathsDescriptor paths{"com.zolva.fenik", c.env};
    auto data = app_data_dir(paths);
    auto log = app_log_dir(paths);
    // Only the data error's text is checked for a mention of the home folder; the log lookup is
    // only required to fail.
    if (c.data == nullptr) {
      ASSERT_FALSE(data.ok()) << c.name;
      EXPECT_NE(data.error().text.find("home folder"), std::string::npos) << c.name;
      EXPECT_FALSE(log.ok()) << c.name;
    } else {
      ASSERT_TRUE(data.ok()) << c.name;
      ASSERT_TRUE(log.ok()) << c.name;
      EXPECT_EQ(data->string(), c.data) << c.name;
      EXPECT_EQ(log->string(), c.log) << c.name;
    }
  }
}

TEST(Paths, AnIdentifierThatIsNotOneFolderNameIsRefused) {
  // Empty, dot, dot-dot, a nested path and an absolute path each fail, even with a valid absolute
  // home.
  for (const char* id : {"", ".", "..", "a/b", "/abs"}) {
    PathsDescriptor paths{id, PathEnv{"/home/ana", {}, {}, {}, {}}};
    EXPECT_FALSE(app_data_dir(paths).ok()) << id;
  }
}

}  // namespace
}  // namespace platform
