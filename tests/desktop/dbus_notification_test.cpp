// Notifications over D-Bus, against a stand-in for the desktop's
// notification service on a private bus.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_harness.hpp"
#include "fake_notification_server.hpp"
#include "platform/notification/dbus_sender.hpp"

namespace {

using desk_test::FakeNotificationServer;
using desk_test::PrivateBus;
using platform::DbusNotificationSender;
using NotificationMessageList = std::vector<platform::NotificationMessage>;

// The fields are the application name, the desktop entry id sent as the desktop-entry hint, and a
// third field left empty. The recorded app_icon below comes out empty.
const platform::SystemNotificationSettings kSettings{"Zolva Fenik", "zolva-fenik", ""};

// Each test gets its own private bus, and a test is skipped rather than failed when no bus can be
// started.
class DbusNotifications : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    bus_ = PrivateBus::start(why);
    if (!bus_) GTEST_SKIP() << "no private bus: " << why;
  }

  // EXPECT is used here instead of ASSERT because gtest's ASSERT macros only work in functions
  // returning void. Callers therefore check the result for null themselves.
  std::unique_ptr<FakeNotificationServer> serve(std::vector<std::string> capabilities) {
    std::string why;
    auto server = FakeNotificationServer::start(bus_->address(), std::move(capabilities), why);
    EXPECT_NE(server, nullptr) << why;
    return server;
  }

  std::unique_ptr<PrivateBus> bus_;
};

TEST_F(DbusNotifications, NotifyCarriesTheTextsAndNamesTheApplication) {
  auto server = serve({"body", "actions"});
  ASSERT_NE(server, nullptr);
  // The sender is built from the settings and the bus address alone, so it uses its default answer
  // timeout.
  DbusNotificationSender sender(kSettings, bus_->address());
  auto sent = sender.send({"Zolva Fenik updated to 1.0.1", "Restarting to finish the update."});
  ASSERT_TRUE(sent.ok()) << sent.error().text;

  const auto calls = server->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].app_name, "Zolva Fenik");
  // replaces_id 0 asks for a new notification, and expire_timeout -1 leaves the display time to
  // the service. The hint value is compared in the quoted form the fake server records.
  EXPECT_EQ(calls[0].replaces_id, 0u);
  EXPECT_EQ(calls[0].app_icon, "");
  EXPECT_EQ(calls[0].summary, "Zolva Fenik updated to 1.0.1");
  EXPECT_EQ(calls[0].body, "Restarting to finish the update.");
  EXPECT_TRUE(calls[0].actions.empty());
  EXPECT_EQ(calls[0].hints, (std::map<std::string, std::string>{{"desktop-entry", "'zolva-fenik'"}}));
  EXPECT_EQ(calls[0].expire_timeout, -1);
}

// Only the body is escaped for a service that lists body-markup: &, < and > become entities. A
// service without that capability gets the body exactly as given.
TEST_F(DbusNotifications, BodiesAreEscapedOnlyForServersThatReadMarkup) {
  struct Case {
    std::vector<std::string> capabilities;
    std::string body;
  } cases[] = {
      {{"body"}, "Tom & Jerry <b>won</b>"},
      {{"body", "body-markup"}, "Tom &amp; Jerry &lt;b&gt;won&lt;/b&gt;"},
  };
  for (const auto& c : cases) {
    auto server = serve(c.capabilities);
    ASSERT_NE(server, nullptr);
    DbusNotificationSender sender(kSettings, bus_->address());
    // Two sends on one new sender check that the capability answer is cached. Each case builds its
    // own sender, so each case expects exactly one query.
    ASSERT_TRUE(sender.send({"You won <Lot 3>", "Tom & Jerry <b>won</b>"}).ok());
    ASSERT_TRUE(sender.send({"again", "Tom & Jerry <b>won</b>"}).ok());
    const auto calls = server->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].summary, "You won <Lot 3>") << "summaries are plain text";
    EXPECT_EQ(calls[0].body, c.body);
    EXPECT_EQ(calls[1].body, c.body);
    EXPECT_EQ(server->capability_queries(), 1u) << "the capabilities are asked once";
  }
}

// Waits, up to a bound far beyond any machine's hiccup, until `check` holds.
template <typename Check>
bool eventually(Check check) {
  // The check is polled every 10 ms. The function returns false once 30 seconds have passed, so
  // the caller's ASSERT reports the timeout instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A desktop too busy to answer in time: each call waits its bound once,
// the capabilities are not asked again before every notification, and the
// failure says that the service did not answer (it may still show them).
TEST_F(DbusNotifications, AServiceThatAnswersTooLateIsAskedItsCapabilitiesOnceAndNamedAsNotAnswering) {
  using namespace std::chrono_literals;
  std::string why;
  // The server answers after 2000 ms, while the sender waits only 200 ms. Each send therefore
  // fails, but the server still records the call.
  auto server = FakeNotificationServer::start(bus_->address(), {"body"}, why, 2000ms);
  ASSERT_NE(server, nullptr) << why;
  DbusNotificationSender sender(kSettings, bus_->address(), 200ms);
  const std::vector<std::string> titles{"first", "second", "third"};
  for (const auto& title : titles) {
    auto sent = sender.send({title, "body"});
    ASSERT_FALSE(sent.ok());
    // The error names the wait bound and the notification's title, so each of the three failures
    // can be told apart.
    EXPECT_EQ(sent.error().text, "notification: no answer from the notification service within 200 ms to \"" + title + "\"");
  }
  // The server records the calls only after its delay, so the count is polled rather than read
  // once.
  ASSERT_TRUE(eventually([&] { return server->calls().size() == titles.size(); })) << server->calls().size();
  std::vector<std::string> received;
  for (const auto& call : server->calls()) received.push_back(call.summary);
  EXPECT_EQ(received, titles) << "in the order they were sent";
  EXPECT_EQ(server->capability_queries(), 1u);
}

// A desktop that says it reads markup only after the sender stopped waiting
// for it: the answer counts when it comes, and every body after it is
// escaped. The service is still asked only once.
TEST_F(DbusNotifications, ACapabilityAnswerThatComesLateStillCounts) {
  using namespace std::chrono_literals;
  auto server = serve({"body", "body-markup"});
  ASSERT_NE(server, nullptr);
  // hold_capabilities keeps back the server's reply to the capability query until
  // answer_held_capabilities is called.
  server->hold_capabilities();
  DbusNotificationSender sender(kSettings, bus_->address(), 100ms);
  const NotificationMessageList messages{{"first", "R&D <b>1-a</b>"}, {"second", "R&D <b>1-a</b>"},
                                         {"third", "R&D <b>1-a</b>"}};
  // After 100 ms the sender stops waiting and sends the body as given, since no capability answer
  // has reached it yet.
  ASSERT_TRUE(sender.send(messages[0]).ok());
  ASSERT_EQ(server->calls().size(), 1u);
  EXPECT_EQ(server->calls()[0].body, "R&D <b>1-a</b>") << "the service has said nothing yet";

  server->answer_held_capabilities();
  // The service's answer went out before its answer to the next Notify, and
  // reaches the sender in that order: the one after has it for sure.
  ASSERT_TRUE(sender.send(messages[1]).ok());
  ASSERT_TRUE(sender.send(messages[2]).ok());
  const auto calls = server->calls();
  ASSERT_EQ(calls.size(), 3u);
  // Only the third body is checked, because the second may already have been formatted before the
  // late answer arrived.
  EXPECT_EQ(calls[2].body, "R&amp;D &lt;b&gt;1-a&lt;/b&gt;");
  EXPECT_EQ(server->capability_queries(), 1u);
}

TEST_F(DbusNotifications, TheCapabilitiesAreAskedAgainWhenAnotherServiceTakesTheName) {
  auto plain = serve({"body"});
  ASSERT_NE(plain, nullptr);
  DbusNotificationSender sender(kSettings, bus_->address());
  ASSERT_TRUE(sender.send({"one", "Tom & Jerry"}).ok());
  ASSERT_TRUE(sender.send({"two", "Tom & Jerry"}).ok());
  EXPECT_EQ(plain->capability_queries(), 1u);
  // Destroying the first server releases the well-known name on the bus.
  plain.reset();

  // The bus lets the name go once it has seen the first server leave.
  std::unique_ptr<FakeNotificationServer> markup;
  // Each failed start returns null, so the loop retries until the bus hands the name to the new
  // server.
  ASSERT_TRUE(eventually([&] {
    std::string why;
    markup = FakeNotificationServer::start(bus_->address(), {"body", "body-markup"}, why);
    return markup != nullptr;
  }));
  // The sender notices the new owner and queries it once. Both later bodies are escaped, because
  // the new server reads markup.
  ASSERT_TRUE(sender.send({"three", "Tom & Jerry"}).ok());
  ASSERT_TRUE(sender.send({"four", "Tom & Jerry"}).ok());
  EXPECT_EQ(markup->capability_queries(), 1u);
  const auto calls = markup->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].body, "Tom &amp; Jerry");
  EXPECT_EQ(calls[1].body, "Tom &amp; Jerry");
}

TEST_F(DbusNotifications, TextsThatAreNotUtf8AreRepairedNotFatal) {
  auto server = serve({"body"});
  ASSERT_NE(server, nullptr);
  DbusNotificationSender sender(kSettings, bus_->address());
  ASSERT_TRUE(sender.send({"bad \xff title", "bad \xc3 body"}).ok());
  const auto calls = server->calls();
  ASSERT_EQ(calls.size(), 1u);
  // Only the ASCII around the invalid byte is checked, so what replaces that byte is left open.
  EXPECT_TRUE(calls[0].summary.starts_with("bad ")) << calls[0].summary;
  EXPECT_TRUE(calls[0].summary.ends_with(" title")) << calls[0].summary;
}

// No server runs yet. The error quotes the title and names the service's well-known bus name.
TEST_F(DbusNotifications, AMissingServiceIsAnErrorOfTheCall) {
  DbusNotificationSender sender(kSettings, bus_->address());
  auto sent = sender.send({"Fenik is set up", ""});
  ASSERT_FALSE(sent.ok());
  EXPECT_TRUE(sent.error().text.starts_with("notification: the desktop did not show \"Fenik is set up\": "))
      << sent.error().text;
  EXPECT_NE(sent.error().text.find("org.freedesktop.Notifications"), std::string::npos) << sent.error().text;

  // Once the service is there, the same sender reaches it.
  auto server = serve({"body"});
  ASSERT_NE(server, nullptr);
  // A failed send leaves no state in the sender that would stop a later one from reaching the
  // server.
  EXPECT_TRUE(sender.send({"Fenik is set up", ""}).ok());
  EXPECT_EQ(server->calls().size(), 1u);
}

TEST_F(DbusNotifications, AnUnreachableBusIsAnErrorOfTheCall) {
  // The address points to no socket. The error quotes the address it tried.
  DbusNotificationSender sender(kSettings, "unix:path=/nonexistent/zolva-fenik-test-bus");
  auto sent = sender.send({"t", "b"});
  ASSERT_FALSE(sent.ok());
  EXPECT_TRUE(sent.error().text.starts_with(
      "notification: could not connect to the session bus at unix:path=/nonexistent/zolva-fenik-test-bus: "))
      << sent.error().text;
}

TEST_F(DbusNotifications, APageNotificationReachesTheService) {
  auto server = serve({"body"});
  ASSERT_NE(server, nullptr);
  platform::AppBuilder builder;
  builder.component(std::make_unique<platform::Notification>(
      platform::NotificationOptions{std::make_shared<DbusNotificationSender>(kSettings, bus_->address())}));
  desk_test::Harness h(std::move(builder));
  ASSERT_TRUE(h.built()) << h.build_error();
  // The page's title becomes the notification's summary, and its body is passed through with the
  // same text.
  auto answer = h.call("plugin:notification|notify",
                       {{"options", {{"title", "New match, fit 82"}, {"body", "Road works. 120 000 EUR"}}}});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok) << answer->value;
  const auto calls = server->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].summary, "New match, fit 82");
  EXPECT_EQ(calls[0].body, "Road works. 120 000 EUR");
}

}  // namespace
