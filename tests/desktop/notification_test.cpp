// Notifications: the commands the page's notification object calls, and
// what reaches the sender.

#include "platform/notification.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app_harness.hpp"

namespace {

using platform::Json;
using platform::NotificationMessage;
using platform::NotificationPermission;

// Records every message it is given and answers with the failure it was configured with, or
// success; its permission is fixed at construction.
class RecordingSender final : public platform::NotificationSender {
 public:
  explicit RecordingSender(NotificationPermission state = NotificationPermission::Granted,
                           std::optional<std::string> failure = std::nullopt)
      : state_(state), failure_(std::move(failure)) {}

  // The message is recorded even when the send then fails, so tests can see that a send was
  // attempted.
  platform::Status send(const NotificationMessage& message) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(message);
    if (failure_) return platform::fail(*failure_);
    return {};
  }
  NotificationPermission permission() const override { return state_; }

  // Returns a copy taken under the lock, so it can be read while the component sends.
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

  // Members are initialised in declaration order, so sender copies s before s is moved into the
  // builder; the harness and the test then share one sender.
  explicit Fixture(std::shared_ptr<RecordingSender> s) : sender(s), harness(builder_with(std::move(s))) {}

  static platform::AppBuilder builder_with(std::shared_ptr<RecordingSender> s) {
    platform::AppBuilder builder;
    builder.component(std::make_unique<platform::Notification>(platform::NotificationOptions{std::move(s)}));
    return builder;
  }
};

// The cases cover a missing body and a null body (both become ""), an extra icon that is ignored,
// and markup characters that are passed on unchanged.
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
    // The call is answered before it returns, so sent().back() is this case's message.
    auto answer = f.harness.call("plugin:notification|notify", {{"options", c.options}});
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_TRUE(answer->ok) << answer->value;
    EXPECT_EQ(answer->value, nullptr);
    ASSERT_FALSE(f.sender->sent().empty());
    EXPECT_EQ(f.sender->sent().back().title, c.title);
    EXPECT_EQ(f.sender->sent().back().body, c.body);
  }
  // Four cases give four sends, none of them extra.
  EXPECT_EQ(f.sender->sent().size(), std::size(cases));
}

// Each malformed shape gets an answer that is the fixed prefix plus the problem, e.g. a numeric
// title gives "...: `title` must be a string".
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
  // No refused call reached the sender.
  EXPECT_TRUE(f.sender->sent().empty());
}

// The sender's failure text becomes the answer's value as it stands.
TEST(NotificationComponent, ASendersFailureIsTheAnswer) {
  Fixture f(std::make_shared<RecordingSender>(NotificationPermission::Granted, "no notification service"));
  ASSERT_TRUE(f.harness.built());
  auto answer = f.harness.call("plugin:notification|notify", {{"options", {{"title", "t"}}}});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, "no notification service");
}

// A desktop busy with the first notification until the test lets it go; it
// notes the order notifications reach it and how many it was handed at once.
class BusySender final : public platform::NotificationSender {
 public:
  explicit BusySender(std::string refused) : refused_(std::move(refused)) {}

  // Every send blocks until free() is called; inside_ counts the sends in progress and
  // most_at_once_ records the highest count seen.
  platform::Status send(const NotificationMessage& message) override {
    std::unique_lock lock(mutex_);
    received_.push_back(message.title);
    most_at_once_ = std::max(most_at_once_, ++inside_);
    changed_.notify_all();
    // One condition variable serves both waits, so notify_all wakes this waiter and
    // wait_until_busy alike.
    changed_.wait(lock, [&] { return free_; });
    --inside_;
    // Only the message whose title matches refused_ fails, after being released like the rest.
    if (message.title == refused_) return platform::fail("the desktop refused " + message.title);
    return {};
  }

  bool wait_until_busy() {
    std::unique_lock lock(mutex_);
    // Returns false after 30 seconds, so a component that never sends fails the test instead of
    // hanging it.
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return inside_ > 0; });
  }
  void free() {
    std::lock_guard lock(mutex_);
    free_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  int most_at_once() const {
    std::lock_guard lock(mutex_);
    return most_at_once_;
  }

 private:
  std::string refused_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool free_ = false;
  int inside_ = 0;
  int most_at_once_ = 0;
  std::vector<std::string> received_;
};

// Note 0 enters the sender and blocks, and notes 1 to 15 are issued while it is stuck; after
// free() everything drains, and the order together with a peak of 1 shows that the sends were
// serialised.
TEST(NotificationComponent, NotificationsReachTheDesktopOneAtATimeInTheOrderShown) {
  auto sender = std::make_shared<BusySender>("note 5");
  platform::AppBuilder builder;
  builder.component(std::make_unique<platform::Notification>(platform::NotificationOptions{sender}));
  desk_test::Harness h(std::move(builder));
  ASSERT_TRUE(h.built()) << h.build_error();

  std::vector<std::string> titles;
  std::vector<std::shared_ptr<desk_test::Harness::Pending>> calls;
  for (int i = 0; i < 16; ++i) {
    titles.push_back("note " + std::to_string(i));
    // start returns a pending call without waiting for its answer.
    calls.push_back(h.start("plugin:notification|notify", {{"options", {{"title", titles.back()}}}}));
    // The rest are shown while the desktop is busy with the first.
    if (i == 0) {
      // Makes sure note 0 is inside send before the others are issued, so they have to queue
      // behind it.
      ASSERT_TRUE(sender->wait_until_busy());
    }
  }
  sender->free();

  for (std::size_t i = 0; i < calls.size(); ++i) {
    auto answer = calls[i]->wait();
    ASSERT_TRUE(answer) << titles[i] << " was not answered";
    // Each answer is that notification's own: the refused one fails alone.
    EXPECT_EQ(answer->ok, titles[i] != "note 5") << titles[i];
    if (titles[i] == "note 5") {
      EXPECT_EQ(answer->value, "the desktop refused note 5");
    }
  }
  EXPECT_EQ(sender->received(), titles);
  // A peak above 1 would mean two sends overlapped.
  EXPECT_EQ(sender->most_at_once(), 1);
}

// For each permission state, both commands and the page script's settings reflect what the sender
// reports.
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

    // The notification component contributes exactly one page script, and only its start and end
    // are checked.
    const auto scripts = f.harness.app().component("notification")->page_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    // The script file is one function expression, called with the settings.
    EXPECT_TRUE(scripts[0].starts_with("(// The standard `Notification` object")) << scripts[0].substr(0, 80);
    // With Denied, for example, the script must end with )({"permission":"denied"}); and a
    // newline.
    EXPECT_TRUE(scripts[0].ends_with(std::string(")({\"permission\":\"") + c.text + "\"});\n"))
        << scripts[0].substr(scripts[0].size() - 80);
  }
}

// A Notification built without a sender still builds, and it reports permission as granted.
TEST(NotificationComponent, WithoutASenderTheSystemsIsUsedAndPermissionIsGranted) {
  platform::AppBuilder builder;
  builder.component(std::make_unique<platform::Notification>());
  desk_test::Harness h(std::move(builder));
  ASSERT_TRUE(h.built()) << h.build_error();
  EXPECT_EQ(h.call("plugin:notification|is_permission_granted")->value, true);
  EXPECT_EQ(h.call("plugin:notification|request_permission")->value, "granted");
}

// get_active is not among the component's commands, so the call fails with a not-found message.
TEST(NotificationComponent, CommandsOutsideThePagesUseAreNotItsOwn) {
  Fixture f(std::make_shared<RecordingSender>());
  ASSERT_TRUE(f.harness.built());
  auto answer = f.harness.call("plugin:notification|get_active");
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, "Command plugin:notification|get_active not found");
}

}  // namespace
