// Notifications: the commands the page's notification object calls, and
// what reaches the sender.

#include "platform/notification.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app_harness.hpp"

namespace {

using platform::Json;
using platform::NotificationMessage;
using platform::NotificationPermission;

class RecordingSender final : public platform::NotificationSender {
 public:
  explicit RecordingSender(NotificationPermission state = NotificationPermission::Granted,
                           std::optional<std::string> failure = std::nullopt)
      : state_(state), failure_(std::move(failure)) {}

  platform::Status send(const NotificationMessage& message) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(message);
    if (failure_) return platform::fail(*failure_);
    return {};
  }
  NotificationPermission permission() const override { return state_; }

  std::vector<NotificationMessage> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  NotificationPermission state_;
  std::optional<std::string> failure_;
  mutable std::mutex mutex_;
  std::vector<NotificationMessage> sent_;
};

struct Fixture {
  std::shared_ptr<RecordingSender> sender;
  desk_test::Harness harness;

  explicit Fixture(std::shared_ptr<RecordingSender> s) : sender(s), harness(builder_with(std::move(s))) {}

  static platform::AppBuilder builder_with(std::shared_ptr<RecordingSender> s) {
    platform::AppBuilder builder;
    builder.component(std::make_unique<platform::Notification>(platform::NotificationOptions{std::move(s)}));
    return builder;
  }
};

TEST(NotificationComponent, NotifyHandsTitleAndBodyToTheSender) {
  Fixture f(std::make_shared<RecordingSender>());
  ASSERT_TRUE(f.harness.built()) << f.harness.build_error();
  struct Case {
    Json options;
    std::string title;
    std::string body;
  } cases[] = {
      {{{"title", "Zolva Fenik updated to 1.0.1"}, {"body", "Restarting to finish the update."}},
       "Zolva Fenik updated to 1.0.1",
       "Restarting to finish the update."},
      {{{"title", "Fenik is set up"}}, "Fenik is set up", ""},
      {{{"title", "New match, fit 82"}, {"body", nullptr}}, "New match, fit 82", ""},
      {{{"title", ""}, {"body", "Tom & Jerry <b>"}, {"icon", "ignored"}}, "", "Tom & Jerry <b>"},
  };
  for (const auto& c : cases) {
    auto answer = f.harness.call("plugin:notification|notify", {{"options", c.options}});
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_TRUE(answer->ok) << answer->value;
    EXPECT_EQ(answer->value, nullptr);
    ASSERT_FALSE(f.sender->sent().empty());
    EXPECT_EQ(f.sender->sent().back().title, c.title);
    EXPECT_EQ(f.sender->sent().back().body, c.body);
  }
  EXPECT_EQ(f.sender->sent().size(), std::size(cases));
}

TEST(NotificationComponent, MalformedOptionsAreRefusedWithoutSending) {
  Fixture f(std::make_shared<RecordingSender>());
  ASSERT_TRUE(f.harness.built());
  const std::string prefix = "invalid argument `options` for command `plugin:notification|notify`: ";
  struct Case {
    Json args;
    std::string problem;
  } cases[] = {
      {Json::object(), "missing"},
      {{{"options", "text"}}, "expected an object, got string"},
      {{{"options", {{"body", "no title"}}}}, "`title` must be a string"},
      {{{"options", {{"title", 3}}}}, "`title` must be a string"},
      {{{"options", {{"title", "t"}, {"body", 3}}}}, "`body` must be a string"},
  };
  for (const auto& c : cases) {
    auto answer = f.harness.call("plugin:notification|notify", c.args);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, prefix + c.problem);
  }
  EXPECT_TRUE(f.sender->sent().empty());
}

TEST(NotificationComponent, ASendersFailureIsTheAnswer) {
  Fixture f(std::make_shared<RecordingSender>(NotificationPermission::Granted, "no notification service"));
  ASSERT_TRUE(f.harness.built());
  auto answer = f.harness.call("plugin:notification|notify", {{"options", {{"title", "t"}}}});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, "no notification service");
}

TEST(NotificationComponent, PermissionCommandsAndThePageScriptFollowTheSender) {
  struct Case {
    NotificationPermission state;
    bool granted;
    const char* text;
  } cases[] = {
      {NotificationPermission::Granted, true, "granted"},
      {NotificationPermission::Denied, false, "denied"},
      {NotificationPermission::Default, false, "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Fixture f(std::make_shared<RecordingSender>(c.state));
    ASSERT_TRUE(f.harness.built());
    EXPECT_EQ(f.harness.call("plugin:notification|is_permission_granted")->value, c.granted);
    EXPECT_EQ(f.harness.call("plugin:notification|request_permission")->value, c.text);

    const auto scripts = f.harness.app().component("notification")->page_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    // The script file is one function expression, called with the settings.
    EXPECT_TRUE(scripts[0].starts_with("(// The standard `Notification` object")) << scripts[0].substr(0, 80);
    EXPECT_TRUE(scripts[0].ends_with(std::string(")({\"permission\":\"") + c.text + "\"});\n"))
        << scripts[0].substr(scripts[0].size() - 80);
  }
}

TEST(NotificationComponent, WithoutASenderTheSystemsIsUsedAndPermissionIsGranted) {
  platform::AppBuilder builder;
  builder.component(std::make_unique<platform::Notification>());
  desk_test::Harness h(std::move(builder));
  ASSERT_TRUE(h.built()) << h.build_error();
  EXPECT_EQ(h.call("plugin:notification|is_permission_granted")->value, true);
  EXPECT_EQ(h.call("plugin:notification|request_permission")->value, "granted");
}

TEST(NotificationComponent, CommandsOutsideThePagesUseAreNotItsOwn) {
  Fixture f(std::make_shared<RecordingSender>());
  ASSERT_TRUE(f.harness.built());
  auto answer = f.harness.call("plugin:notification|get_active");
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, "Command plugin:notification|get_active not found");
}

}  // namespace
