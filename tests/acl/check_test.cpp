// The check in the application: every component command a page invokes is
// held against the packaged table before its component sees it; the shell's
// own commands never are.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/context.hpp"
#include "config/http_scope.hpp"
#include "config/settings.hpp"
#include "platform/app.hpp"
#include "platform/headless/headless_backend.hpp"

namespace {

using platform::App;
using platform::CallScopes;
using platform::Invoke;
using platform::Json;

// One record per call that reached a Recorder, with the scopes as they arrived. Tests use it to
// prove that a refused call never reached a component, and to inspect the scopes the check
// attached.
struct Seen {
  std::string component;
  std::string command;
  CallScopes scopes;
};

// Stands in for a component: records what reaches it and answers null. Its
// set_position really moves the popover, so a call that got through would
// show.
class Recorder final : public platform::Component {
 public:
  // seen points at the fixture's seen_ vector, and the Recorder does not own it.
  Recorder(std::string name, std::vector<Seen>* seen) : name_(std::move(name)), seen_(seen) {}
  std::string_view name() const noexcept override { return name_; }
  bool handle_command(App& app, std::string_view command, Invoke& call) override {
    seen_->push_back({name_, std::string(command), call.scopes});
    if (command == "set_position") {
      // This moves the popover to a position the first test can detect. The result is discarded
      // because only the move itself matters.
      if (auto w = app.get_webview_window("popover")) (void)w->set_position({900, 700});
    }
    // Every call must be answered. resolving with nullptr sends back JSON null as a success.
    call.reply.resolve(nullptr);
    return true;
  }

 private:
  std::string name_;
  std::vector<Seen>* seen_;
};

// send() reads this as soon as invoke() returns. The tests therefore depend on the headless
// backend delivering the reply inside invoke, and answered stays false otherwise.
struct Answer {
  bool answered = false;
  bool ok = false;
  std::string json;
};

class PermissionCheck : public ::testing::Test {
 protected:
  // Every test starts with the packaged table. A test can call build(false) again to replace app_
  // with one built without it.
  void SetUp() override { build(true); }

  void build(bool with_table) {
    auto context = zolva_fenik_config::generated_context(std::make_shared<const platform::EmptyAssets>());
    ASSERT_TRUE(context) << context.error().text;
    // A null access table makes the app skip the check, as the last test expects.
    if (!with_table) context->access = nullptr;
    platform::AppBuilder builder;
    // "menu" is not registered here, which AnAllowedKeyWithoutItsComponentIsNotFound relies on.
    for (const char* name : {"window", "app", "process", "opener", "deep-link", "http", "event"}) {
      builder.component(std::make_unique<Recorder>(name, &seen_));
    }
    // Only app_log is claimed. Returning false leaves any other shell command unclaimed, and the
    // app then answers it with "not found".
    builder.invoke_handler([this](App&, Invoke& call) {
      if (call.command != "app_log") return false;
      shell_calls_.push_back(call.window_label);
      call.reply.resolve(nullptr);
      return true;
    });
    auto backend = std::make_unique<platform::headless::HeadlessBackend>();
    // The raw pointer is taken before ownership moves into the App. It stays usable for as long as
    // app_ lives.
    backend_ = backend.get();
    auto app = builder.build(std::move(context).value(), std::move(backend));
    ASSERT_TRUE(app) << app.error().text;
    app_ = std::move(app).value();
  }

  // The defaults name the popover window and web view, which the packaged table grants.
  // preset_scopes lets a test fill in scopes before the check to show that they get replaced.
  Answer send(std::string command, std::string window = "popover", std::string webview = "popover",
              std::optional<std::string> remote_url = std::nullopt, CallScopes preset_scopes = {}) {
    Answer answer;
    Invoke call;
    call.command = std::move(command);
    call.window_label = std::move(window);
    call.webview_label = std::move(webview);
    call.remote_url = std::move(remote_url);
    call.scopes = std::move(preset_scopes);
    call.reply = platform::Reply([&answer](bool ok, std::string json) { answer = {true, ok, std::move(json)}; });
    backend_->invoke(std::move(call));
    return answer;
  }

  static std::string refusal(const std::string& key) { return Json("Command " + key + " not allowed by ACL").dump(); }

  platform::headless::HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<App> app_;
  std::vector<Seen> seen_;
  std::vector<std::string> shell_calls_;
};

TEST_F(PermissionCheck, SetPositionIsRefusedWithTheWholeKeyAndTheWindowStaysPut) {
  const auto before = backend_->window("popover")->position;
  const auto answer = send("plugin:window|set_position");
  EXPECT_TRUE(answer.answered);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, "\"Command plugin:window|set_position not allowed by ACL\"");
  EXPECT_TRUE(seen_.empty());
  // An unchanged position shows that Recorder's set_position branch never ran.
  EXPECT_EQ(backend_->window("popover")->position, before);
}

TEST_F(PermissionCheck, TheExamplesOfWhatThePageMayAndMayNotCall) {
  struct Case {
    const char* key;
    bool allowed;
  };
  // Keys with another letter case, a trailing space or an empty part are refused like unknown
  // keys, so matching is exact.
  const Case cases[] = {
      {"plugin:window|show", true},
      {"plugin:window|hide", true},
      {"plugin:window|set_focus", true},
      {"plugin:window|is_visible", true},
      {"plugin:process|exit", true},
      {"plugin:app|exit", false},
      {"plugin:app|version", true},
      {"plugin:opener|open_url", true},
      {"plugin:opener|open_path", false},
      {"plugin:deep-link|get_current", true},
      {"plugin:deep-link|register", false},
      {"plugin:deep-link|unregister", false},
      {"plugin:deep-link|is_registered", false},
      {"plugin:event|listen", true},
      {"plugin:window|close", false},
      {"plugin:window|destroy", false},
      {"plugin:window|set_always_on_top", false},
      // Keys that no manifest knows answer the same way.
      {"plugin:window|fly", false},
      {"plugin:nothing|here", false},
      {"plugin:window", false},
      {"plugin:|show", false},
      {"plugin:WINDOW|show", false},
      {"plugin:window|show ", false},
  };
  for (const auto& c : cases) {
    // seen_ lives in the fixture across sends and must be emptied for each case.
    seen_.clear();
    const auto answer = send(c.key);
    ASSERT_TRUE(answer.answered) << c.key;
    EXPECT_EQ(answer.ok, c.allowed) << c.key << ": " << answer.json;
    if (c.allowed) {
      ASSERT_EQ(seen_.size(), 1u) << c.key << " reaches its component once";
      EXPECT_EQ("plugin:" + seen_[0].component + "|" + seen_[0].command, c.key);
    } else {
      EXPECT_EQ(answer.json, refusal(c.key));
      EXPECT_TRUE(seen_.empty()) << c.key << " must not reach a component";
    }
  }
}

TEST_F(PermissionCheck, CallsFromAnotherWindowOrFromRemoteContentAreRefused) {
  struct Case {
    const char* window;
    const char* webview;
    std::optional<std::string> remote;
    bool allowed;
  };
  // Only the window label decides. A remote URL is refused even in the granted popover window.
  const Case cases[] = {
      {"popover", "popover", std::nullopt, true},
      {"popover", "other", std::nullopt, true},  // the window's label decides; no web-view pattern is granted
      {"other", "popover", std::nullopt, false},
      {"other", "other", std::nullopt, false},
      {"", "", std::nullopt, false},
      {"popover-2", "popover", std::nullopt, false},
      {"popover", "popover", "https://zolva.example/", false},
  };
  for (const auto& c : cases) {
    seen_.clear();
    const auto answer = send("plugin:process|exit", c.window, c.webview, c.remote);
    EXPECT_EQ(answer.ok, c.allowed) << c.window << "/" << c.webview;
    EXPECT_EQ(seen_.size(), c.allowed ? 1u : 0u) << c.window << "/" << c.webview;
    if (!c.allowed) {
      EXPECT_EQ(answer.json, refusal("plugin:process|exit"));
    }
  }
}

TEST_F(PermissionCheck, ShellCommandsPassWithoutTheTable) {
  // Any window label, the empty one included, reaches the shell handler, so non-component commands
  // are never looked up in the table.
  for (const char* window : {"popover", "some-other-window", ""}) {
    const auto answer = send("app_log", window, window);
    EXPECT_TRUE(answer.ok) << window << ": " << answer.json;
  }
  EXPECT_EQ(shell_calls_, (std::vector<std::string>{"popover", "some-other-window", ""}));
  // An unknown shell command is the shell's to answer, not the table's.
  EXPECT_EQ(send("no_such_command").json, "\"Command no_such_command not found\"");
}

// The table allows this key but no component is registered for it. The call therefore gets "not
// found" rather than a refusal.
TEST_F(PermissionCheck, AnAllowedKeyWithoutItsComponentIsNotFound) {
  EXPECT_EQ(send("plugin:menu|append").json, "\"Command plugin:menu|append not found\"");
}

TEST_F(PermissionCheck, HttpCommandsGetTheirScopeAndTheOpenerItsGlobalScope) {
  const auto http = zolva_fenik_config::http_allow_list(zolva_fenik_config::kSettings.site_origin,
                                                        zolva_fenik_config::kSettings.auth_domain);
  ASSERT_TRUE(http);
  // The expected scope is this build's allow list with an empty deny list. That matches what the
  // table resolved from the same settings.
  const platform::UrlScope http_scope{*http, {}};
  for (const char* command : {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body"}) {
    seen_.clear();
    ASSERT_TRUE(send(std::string("plugin:http|") + command).ok) << command;
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].scopes.command, std::vector<platform::UrlScope>{http_scope}) << command;
    EXPECT_FALSE(seen_[0].scopes.global) << command;
  }

  seen_.clear();
  ASSERT_TRUE(send("plugin:opener|open_url").ok);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_TRUE(seen_[0].scopes.command.empty());
  ASSERT_TRUE(seen_[0].scopes.global);
  EXPECT_EQ(seen_[0].scopes.global->allow,
            (std::vector<platform::ScopeEntry>{{"mailto:*"}, {"tel:*"}, {"http://*"}, {"https://*"}}));

  // Commands whose grants carry no scope get an empty CallScopes.
  for (const char* key : {"plugin:window|is_visible", "plugin:process|exit", "plugin:event|listen"}) {
    seen_.clear();
    ASSERT_TRUE(send(key).ok) << key;
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].scopes, CallScopes{}) << key;
  }
}

// Scopes already present on the call are dropped. global ends up empty and the command list holds
// the table's own scope.
TEST_F(PermissionCheck, ScopesSetBeforeTheCheckAreReplaced) {
  CallScopes forged;
  forged.global = platform::UrlScope{{{"file:*"}}, {}};
  forged.command.push_back(platform::UrlScope{{{"*"}}, {}});
  ASSERT_TRUE(send("plugin:http|fetch", "popover", "popover", std::nullopt, forged).ok);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_FALSE(seen_[0].scopes.global);
  ASSERT_EQ(seen_[0].scopes.command.size(), 1u);
  EXPECT_NE(seen_[0].scopes.command[0], forged.command[0]);
}

// Without a table, any key from any window reaches its component. Even so, preset scopes are
// cleared rather than passed along.
TEST_F(PermissionCheck, WithoutPermissionDataComponentsAreReachedWithNoScopes) {
  build(false);
  CallScopes forged;
  forged.global = platform::UrlScope{{{"*"}}, {}};
  EXPECT_TRUE(send("plugin:window|set_position", "elsewhere", "elsewhere", std::nullopt, forged).ok);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].scopes, CallScopes{});
}

}  // namespace
