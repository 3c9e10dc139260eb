/*
 * Tests App and AppBuilder against a headless backend. The build helper hands the backend to the
 * App but keeps a raw pointer, so a test can drive it by invoking commands, requesting closes,
 * running queued main-thread work or setting failures. Commands go through the backend's invoke
 * with a Reply that fills an Answer, and checks read its ok flag, JSON text and whether it was
 * answered at all. The tests cover component setup order and failure, per-type state, the run
 * loop's events and exit code, command routing, the window close hook, cross-thread calls, event
 * emission, monitor lookup and built-in commands.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/app.hpp"
#include "platform/headless/headless_backend.hpp"

namespace platform {
namespace {

using headless::HeadlessBackend;
using headless::Op;

// Records each setup into a shared list as name plus tag, fails setup when the tag is "!fail", and
// answers only the command ping with a reply naming itself; a null setups pointer records nothing.
class NamedComponent final : public Component {
 public:
  NamedComponent(std::string name, std::vector<std::string>* setups, std::string tag = {})
      : name_(std::move(name)), tag_(std::move(tag)), setups_(setups) {}
  std::string_view name() const noexcept override { return name_; }
  Status setup(App& app) override {
    // Components come before windows: a second start must be able to leave
    // before anything shows.
    EXPECT_EQ(app.get_webview_window("popover"), nullptr);
    // The tag tells two registrations under one name apart, e.g. "a1" and "a2", so a test can see
    // which one was set up.
    if (setups_) setups_->push_back(name_ + tag_);
    if (tag_ == "!fail") return fail("no luck");
    return {};
  }
  // Returning false leaves the command unanswered here; the routing test expects such commands to
  // come back as not found.
  bool handle_command(App&, std::string_view command, Invoke& call) override {
    if (command != "ping") return false;
    call.reply.resolve(Json("pong from " + name_));
    return true;
  }

 private:
  std::string name_;
  std::string tag_;
  std::vector<std::string>* setups_;
};

// One hidden window labelled popover, the label every call and check below uses; the product name
// and identifier are what the built-in app commands answer.
Context test_context() {
  Context context;
  context.config.product_name = "Test";
  context.config.identifier = "com.example.test";
  WindowConfig popover;
  popover.label = "popover";
  popover.visible = false;
  context.config.app.windows.push_back(popover);
  return context;
}

// The App owns the backend after build, so backend is a non-owning pointer that is valid only
// while app lives.
struct Built {
  std::unique_ptr<App> app;
  HeadlessBackend* backend;
};

// The raw pointer is taken before the unique_ptr is moved into build, because it is empty
// afterwards.
Built build(AppBuilder builder) {
  auto backend = std::make_unique<HeadlessBackend>();
  auto* raw = backend.get();
  auto app = builder.build(test_context(), std::move(backend));
  EXPECT_TRUE(app.ok()) << (app.ok() ? "" : app.error().text);
  return {std::move(app).value(), raw};
}

// answered separates "no reply yet" from a reply whose ok is false.
struct Answer {
  bool ok = false;
  std::string json;
  bool answered = false;
};

// The Reply captures answer by reference, so the Answer must outlive the reply; both labels point
// the call at popover.
Invoke call(std::string command, InvokeBody body, Answer& answer) {
  Invoke c;
  c.command = std::move(command);
  c.body = std::move(body);
  c.window_label = "popover";
  c.webview_label = "popover";
  c.reply = Reply([&answer](bool ok, std::string json) { answer = {ok, std::move(json), true}; });
  return c;
}

// Registering a name again drops the earlier component and appends the new one, giving b, c, a;
// only the second a, tagged 2, is set up, so the list ends with a2.
TEST(AppBuilder, ComponentsSetUpInRegistrationOrderAndReplacementMovesToEnd) {
  std::vector<std::string> setups;
  AppBuilder builder;
  builder.component(std::make_unique<NamedComponent>("a", &setups, "1"))
      .component(std::make_unique<NamedComponent>("b", &setups))
      .component(std::make_unique<NamedComponent>("c", &setups))
      .component(std::make_unique<NamedComponent>("a", &setups, "2"));
  EXPECT_EQ(builder.component_names(), (std::vector<std::string>{"b", "c", "a"}));
  auto built = build(std::move(builder));
  EXPECT_EQ(setups, (std::vector<std::string>{"b", "c", "a2"}));
}

// Setup stops at the first failing component, so second never runs, and the error wraps the
// component's name and its message.
TEST(AppBuilder, FailingComponentStopsTheBuildBeforeAnyWindowExists) {
  std::vector<std::string> setups;
  AppBuilder builder;
  builder.component(std::make_unique<NamedComponent>("first", &setups, "!fail"))
      .component(std::make_unique<NamedComponent>("second", &setups));
  auto app = builder.build(test_context(), std::make_unique<HeadlessBackend>());
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.error().text, "setting up component \"first\" failed: no luck");
  EXPECT_EQ(setups, (std::vector<std::string>{"first!fail"}));
}

// A failure at backend init and one at window creation must each come back as a build error that
// carries the backend's text.
TEST(AppBuilder, BackendFailuresAreBuildErrors) {
  for (auto op : {Op::Init, Op::CreateWindow}) {
    auto backend = std::make_unique<HeadlessBackend>();
    backend->set_failure(op, "broken display");
    auto app = AppBuilder().build(test_context(), std::move(backend));
    ASSERT_FALSE(app.ok());
    EXPECT_NE(app.error().text.find("broken display"), std::string::npos) << app.error().text;
  }
}

struct Counter {
  int value = 0;
};

// State is keyed by type: Counter{2} is ignored at build, and manage on a built App returns false
// for a type it already holds, while a new type such as double is accepted.
TEST(AppState, OneValuePerTypeAndTheFirstRegistrationWins) {
  AppBuilder builder;
  builder.manage(Counter{1}).manage(Counter{2}).manage(std::string("text"));
  auto built = build(std::move(builder));
  auto& app = *built.app;
  ASSERT_NE(app.try_state<Counter>(), nullptr);
  EXPECT_EQ(app.try_state<Counter>()->value, 1);
  EXPECT_FALSE(app.manage(Counter{3}));
  EXPECT_EQ(app.try_state<Counter>()->value, 1);
  EXPECT_EQ(*app.try_state<std::string>(), "text");
  EXPECT_EQ(app.try_state<double>(), nullptr);
  EXPECT_TRUE(app.manage(2.5));
  EXPECT_EQ(*app.try_state<double>(), 2.5);
}

// An exit request made from another thread during setup is kept until the loop runs; Ready and
// then Exit still reach the callback, and run returns the requested code.
TEST(AppRun, LoopEndsWithTheRequestedCodeAfterSetupAndReady) {
  std::vector<std::string> order;
  AppBuilder builder;
  builder.setup([&](App& app) {
    order.push_back("setup");
    // From another thread, as the single-instance listener or a task would.
    std::thread([&app] { app.request_exit(7); }).join();
    return Status{};
  });
  auto built = build(std::move(builder));
  const int code = built.app->run([&](App&, const RunEvent& e) {
    if (std::holds_alternative<Ready>(e)) order.push_back("ready");
    if (std::holds_alternative<Exit>(e)) order.push_back("exit");
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(order, (std::vector<std::string>{"setup", "ready", "exit"}));
  EXPECT_FALSE(built.app->request_exit(0)) << "a loop that ended takes no more requests";
}

// The threadsafe style re-executes the test binary for the child process instead of forking the
// current one; a setup error makes run abort and print the setup's text.
TEST(AppRunDeathTest, SetupErrorAbortsWithItsText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        AppBuilder builder;
        builder.setup([](App&) -> Status { return fail("no tray today"); });
        auto built = build(std::move(builder));
        built.app->run({});
      },
      "Failed to setup app: no tray today");
}

// Plain names go to the invoke handler, and plugin:echo|ping goes to the component named echo.
// Anything unmatched is rejected with the JSON string "Command <name> not found": a different
// case, an unknown component, a missing |command part or an empty name.
TEST(AppCommands, RoutesShellAndComponentCommandsAndRejectsUnknownNames) {
  AppBuilder builder;
  builder.component(std::make_unique<NamedComponent>("echo", nullptr));
  builder.invoke_handler([](App&, Invoke& c) {
    if (c.command != "hello") return false;
    c.reply.resolve(nullptr);
    return true;
  });
  auto built = build(std::move(builder));
  struct Case {
    std::string command;
    bool ok;
    std::string json;
  };
  const Case cases[] = {
      {"hello", true, "null"},
      {"plugin:echo|ping", true, "\"pong from echo\""},
      {"plugin:echo|other", false, "\"Command plugin:echo|other not found\""},
      {"plugin:missing|ping", false, "\"Command plugin:missing|ping not found\""},
      {"plugin:echo", false, "\"Command plugin:echo not found\""},
      {"Hello", false, "\"Command Hello not found\""},
      {"", false, "\"Command  not found\""},
  };
  for (const auto& c : cases) {
    Answer answer;
    built.backend->invoke(call(c.command, Json::object(), answer));
    EXPECT_TRUE(answer.answered) << c.command;
    EXPECT_EQ(answer.ok, c.ok) << c.command;
    EXPECT_EQ(answer.json, c.json) << c.command;
  }
}

// The hook sees every window event: two close requests, then the destroy that follows the allowed
// one, hence three. A prevented close leaves the window usable, and an allowed one destroys it.
TEST(AppWindows, CloseGoesThroughTheHookWhichMayPreventIt) {
  bool prevent = true;
  int events = 0;
  AppBuilder builder;
  builder.on_window_event([&](App&, Window& w, const WindowEvent& e) {
    ++events;
    EXPECT_EQ(w.label(), "popover");
    if (const auto* close = std::get_if<CloseRequested>(&e); close && prevent) close->prevent_close();
  });
  auto built = build(std::move(builder));
  EXPECT_FALSE(built.backend->request_close("popover"));
  auto w = built.app->get_webview_window("popover");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->show().ok());

  prevent = false;
  EXPECT_TRUE(built.backend->request_close("popover"));
  EXPECT_EQ(events, 3);  // close, close, destroyed
  EXPECT_FALSE(w->show().ok()) << "a destroyed window refuses work";
}

// The worker's show runs on the main thread, so the test thread keeps calling run_pending until
// the worker reports done, and only then joins it.
TEST(AppWindows, CallsFromOtherThreadsRunOnTheMainThread) {
  auto built = build(AppBuilder());
  auto w = built.app->get_webview_window("popover");
  std::atomic<bool> done = false;
  Status shown = fail("not run");
  std::thread worker([&] {
    shown = w->show();
    done = true;
  });
  while (!done) built.backend->run_pending();
  worker.join();
  EXPECT_TRUE(shown.ok());
  EXPECT_TRUE(built.backend->window("popover")->visible);
}

// Names containing a space, or empty, are refused. emit with no target still reaches popover, and
// emit_to an unknown label fails, so exactly two events are recorded, in send order.
TEST(AppEvents, EventNamesAreCheckedAndEventsReachTheirTarget) {
  auto built = build(AppBuilder());
  auto& app = *built.app;
  EXPECT_TRUE(app.emit_to("popover", "tray:tick", "{\"cursor\":null,\"tray\":null}").ok());
  EXPECT_TRUE(app.emit("tray:menu", "\"search\"").ok());
  EXPECT_FALSE(app.emit("bad name", "1").ok());
  EXPECT_FALSE(app.emit("", "1").ok());
  EXPECT_FALSE(app.emit_to("nowhere", "tray:tick", "1").ok());
  const auto& events = built.backend->window("popover")->events;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (std::pair<std::string, std::string>{"tray:tick", "{\"cursor\":null,\"tray\":null}"}));
  EXPECT_EQ(events[1], (std::pair<std::string, std::string>{"tray:menu", "\"search\""}));
}

// A monitor covers its position up to, but not including, position plus size. left spans x 0 to
// 1000, and right spans x 1000 to 3000 and y 0 to 1600, so (1000, 0) is right, while (3000, 10)
// and (-1, 0) match none. A failing Monitors operation gives an error, not "none".
TEST(AppMonitors, MonitorFromPointFindsTheContainingMonitor) {
  auto built = build(AppBuilder());
  built.backend->set_monitors({Monitor{"left", {0, 0}, {1000, 800}, 1.0}, Monitor{"right", {1000, 0}, {2000, 1600}, 2.0}});
  auto at = [&](double x, double y) {
    auto m = built.app->monitor_from_point({x, y});
    EXPECT_TRUE(m.ok());
    return m.ok() && m->has_value() ? (*m)->name : std::string("none");
  };
  EXPECT_EQ(at(0, 0), "left");
  EXPECT_EQ(at(999.5, 799), "left");
  EXPECT_EQ(at(1000, 0), "right");
  EXPECT_EQ(at(2999, 1599), "right");
  EXPECT_EQ(at(3000, 10), "none");
  EXPECT_EQ(at(-1, 0), "none");
  built.backend->set_failure(Op::Monitors, "gone");
  EXPECT_FALSE(built.app->monitor_from_point({1, 1}).ok());
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Built-in commands: event listen and unlisten need an event argument, app name and identifier
// echo the context's config, and app|exit is not offered.
TEST(AppBuiltins, EventListeningAndTheApplicationsOwnFactsAnswer) {
  auto built = build(AppBuilder());
  struct Case {
    const char* command;
    Json args;
    bool ok;
    const char* json;
  };
  const Case cases[] = {
      {"plugin:event|listen", Json{{"event", "tray:tick"}}, true, "null"},
      {"plugin:event|unlisten", Json{{"event", "tray:tick"}}, true, "null"},
      {"plugin:event|listen", Json::object(), false,
       "\"invalid argument `event` for command `plugin:event|listen`: missing\""},
      {"plugin:app|name", Json::object(), true, "\"Test\""},
      {"plugin:app|identifier", Json::object(), true, "\"com.example.test\""},
      {"plugin:app|exit", Json::object(), false, "\"Command plugin:app|exit not found\""},
  };
  for (const auto& c : cases) {
    Answer answer;
    built.backend->invoke(call(c.command, c.args, answer));
    EXPECT_EQ(answer.ok, c.ok) << c.command;
    EXPECT_EQ(answer.json, c.json) << c.command;
  }
}

TEST(AppBuiltins, FocusChangesReachTheWindowsPage) {
  auto built = build(AppBuilder());
  built.backend->set_window_focus("popover", true);
  built.backend->set_window_focus("popover", false);
  const auto& events = built.backend->window("popover")->events;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (std::pair<std::string, std::string>{"window://focus-changed", "true"}));
  EXPECT_EQ(events[1], (std::pair<std::string, std::string>{"window://focus-changed", "false"}));
}

}  // namespace
}  // namespace platform
