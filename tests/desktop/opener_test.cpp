// The opener's page command: what the page may open under the opener's
// scope, and that a refused URL starts nothing.

#include "platform/opener.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_harness.hpp"
#include "platform/engine_environment.hpp"

namespace {

using platform::Json;

// The grant the packaged capability gives the popover, with the opener's
// default URL list as its global scope.
platform::Context context_with_opener_grant() {
  auto context = desk_test::popover_context();
  auto access = std::make_shared<platform::AccessTable>();
  platform::CommandGrant grant;
  grant.windows = {"popover"};
  // The key is the plugin name and the command joined by a pipe, the same name the tests call.
  access->resolved.allowed["plugin:opener|open_url"] = {grant};
  access->resolved.global_scopes["opener"] =
      platform::UrlScope{{{"mailto:*"}, {"tel:*"}, {"http://*"}, {"https://*"}}, {}};
  context.access = access;
  return context;
}

// Records every URL the opener hands its launcher and can make each launch fail with a set
// message; the lambda takes the mutex before touching either field.
struct Launches {
  std::mutex mutex;
  std::vector<std::string> urls;
  std::optional<std::string> failure;

  // The lambda captures this, so the Launches must outlive the Opener it is given. The URL is
  // recorded even when the launch fails, which is why the failure test counts one launch.
  platform::Opener::Launcher launcher() {
    return [this](std::string_view url) -> platform::Status {
      std::lock_guard lock(mutex);
      urls.emplace_back(url);
      if (failure) return platform::fail(*failure);
      return {};
    };
  }
};

// The app holds a single Opener component; building can still fail, so each test checks h.built()
// first.
desk_test::Harness with_opener(Launches& launches, platform::Context context) {
  platform::AppBuilder builder;
  builder.component(std::make_unique<platform::Opener>(launches.launcher()));
  return desk_test::Harness(std::move(builder), std::move(context));
}

TEST(OpenerCommand, OpensWebMailAndPhoneLinks) {
  Launches launches;
  auto h = with_opener(launches, context_with_opener_grant());
  ASSERT_TRUE(h.built()) << h.build_error();
  struct Case {
    std::string url;
    std::string opened;  // the URL as it is written out
  } cases[] = {
      {"https://zolva.example/t/42?from=card#top", "https://zolva.example/t/42?from=card#top"},
      {"http://example.org/", "http://example.org/"},
      {"HTTPS://Zolva.Example:443/a/../b", "https://zolva.example/b"},
      {"mailto:support@zolva.example?subject=Fenik", "mailto:support@zolva.example?subject=Fenik"},
      {"tel:+3861234567", "tel:+3861234567"},
      // Read as a browser reads it: the blanks around it are no part of it.
      {" https://zolva.example/ ", "https://zolva.example/"},
  };
  for (const auto& c : cases) {
    auto answer = h.call("plugin:opener|open_url", {{"url", c.url}});
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok) << c.url << ": " << answer->value;
    EXPECT_EQ(answer->value, nullptr);
    ASSERT_FALSE(launches.urls.empty());
    EXPECT_EQ(launches.urls.back(), c.opened);
  }
  // One launch per call and no more.
  EXPECT_EQ(launches.urls.size(), std::size(cases));
}

TEST(OpenerCommand, RefusesOtherUrlsWithTheExactTextAndStartsNothing) {
  Launches launches;
  auto h = with_opener(launches, context_with_opener_grant());
  ASSERT_TRUE(h.built()) << h.build_error();
  for (const std::string url : {"file:///etc/passwd", "zolva-fenik://auth#access_token=x", "javascript:alert(1)",
                                "JavaScript:alert(1)", "data:text/html,<b>x</b>", "ftp://example.org/",
                                "about:blank", "/relative/path", "", "https://", "http://exa mple.org/"}) {
    auto answer = h.call("plugin:opener|open_url", {{"url", url}});
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok) << url;
    EXPECT_EQ(answer->value, "Not allowed to open url " + url);
  }
  EXPECT_TRUE(launches.urls.empty());
}

TEST(OpenerCommand, WithoutTheOpenersScopeThePageOpensNothing) {
  Launches launches;
  // A bare context carries no permission data, so the call has no scope.
  auto h = with_opener(launches, desk_test::popover_context());
  ASSERT_TRUE(h.built()) << h.build_error();
  auto answer = h.call("plugin:opener|open_url", {{"url", "https://zolva.example/"}});
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, "Not allowed to open url https://zolva.example/");
  EXPECT_TRUE(launches.urls.empty());
}

TEST(OpenerCommand, ArgumentAndLauncherFailuresAreTheAnswer) {
  Launches launches;
  // The launcher's own message must come back word for word as the answer's value.
  launches.failure = "could not start xdg-open for https://zolva.example/: No such file or directory";
  auto h = with_opener(launches, context_with_opener_grant());
  ASSERT_TRUE(h.built()) << h.build_error();
  auto failed = h.call("plugin:opener|open_url", {{"url", "https://zolva.example/"}});
  EXPECT_FALSE(failed->ok);
  EXPECT_EQ(failed->value, *launches.failure);

  // A missing argument is rejected before the launcher runs, so the count stays at the one failed
  // launch above.
  auto missing = h.call("plugin:opener|open_url", Json::object());
  EXPECT_FALSE(missing->ok);
  EXPECT_EQ(missing->value, "invalid argument `url` for command `plugin:opener|open_url`: missing");
  EXPECT_EQ(launches.urls.size(), 1u);
}

TEST(OpenerCommand, TheNativeOpenIsNotBoundByThePagesScope) {
  Launches launches;
  platform::Opener opener(launches.launcher());
  // open_url goes straight to the launcher, while open_url_for_page with no scope refuses; only
  // the first URL is recorded.
  EXPECT_TRUE(opener.open_url("https://zolva.example/").ok());
  EXPECT_FALSE(opener.open_url_for_page(std::nullopt, "https://zolva.example/").ok());
  EXPECT_EQ(launches.urls, (std::vector<std::string>{"https://zolva.example/"}));
}

// The browser a link starts is the user's: xdg-open gets this process's
// environment without what it set for its own web engine.
TEST(OpenerLaunch, XdgOpenGetsTheUsersEnvironmentWithoutTheEnginesTuning) {
  char folder_template[] = "/tmp/zf-opener-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so folder_template then names the real folder.
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  const std::filesystem::path folder(folder_template);
  const auto stand_in = folder / "xdg-open";
  {
    std::ofstream script(stand_in);
    // The script writes its first argument and then its environment to a temporary file and
    // renames it, so the ".seen" file only ever appears complete and the polling below never reads
    // half of it.
    script << "#!/bin/sh\n{ echo \"$1\"; env; } > \"$0.seen.tmp\" && mv \"$0.seen.tmp\" \"$0.seen\"\n";
  }
  ::chmod(stand_in.c_str(), 0755);
  ::setenv("PATH", (folder.string() + ":" + std::getenv("PATH")).c_str(), 1);
  ::setenv("ZF_TEST_USER_SETTING", "kept", 1);
  // The test expects a variable set this way to be missing from xdg-open's environment, while one
  // set with plain setenv is kept.
  platform::set_engine_variable("ZF_TEST_OPENER_TUNING", "1");

  // The launch can return before the script has run, so the file is polled for up to ten seconds.
  ASSERT_TRUE(platform::launch_with_xdg_open("https://zolva.example/").ok());
  const auto seen = folder / "xdg-open.seen";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(seen) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(seen);
  ASSERT_TRUE(in) << "the stand-in xdg-open never ran";
  std::stringstream text;
  text << in.rdbuf();
  // With a newline in front, every line, the first one included, can be matched as "\nNAME=",
  // which matches whole names only.
  const auto lines = "\n" + text.str();
  EXPECT_TRUE(lines.starts_with("\nhttps://zolva.example/\n"));
  EXPECT_NE(lines.find("\nZF_TEST_USER_SETTING=kept\n"), std::string::npos);
  EXPECT_EQ(lines.find("\nZF_TEST_OPENER_TUNING="), std::string::npos);
  std::filesystem::remove_all(folder);
}

}  // namespace
