// The window and its web view under a private X display: the page served
// from the packaged assets, its commands reaching the backend with the
// calling labels, events reaching the page, and the window's behaviour.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "desktop_session.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/json.hpp"
#include "recording_events.hpp"
#include "test_page.hpp"
#include "tray_host.hpp"

namespace zf_test {
namespace {

using platform::Json;

// Builds the popover's definition: a fixed 372x560, undecorated, transparent, always-on-top window
// that starts hidden and does not take focus when mapped. open_popover replaces only its url, so
// every test's window carries the label "popover" and the title find_toplevel searches for.
platform::WindowConfig popover_config() {
  platform::WindowConfig c;
  c.label = "popover";
  c.url = "index.html";
  c.title = "Zolva Test Popover";
  c.width = 372;
  c.height = 560;
  c.resizable = false;
  c.focus = false;
  c.transparent = true;
  c.visible = false;
  c.decorations = false;
  c.always_on_top = true;
  c.visible_on_all_workspaces = true;
  c.skip_taskbar = true;
  c.accept_first_mouse = true;
  return c;
}

// Walks GTK's current toplevels and returns the last one whose title matches exactly, or null.
// Only the list is freed; the windows stay owned by GTK, so the caller must not unref the result.
GtkWindow* find_toplevel(const char* title) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = all; l; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    if (const char* t = gtk_window_get_title(w); t && std::string_view(t) == title) found = w;
  }
  g_list_free(all);
  return found;
}

// The test page's frame: 40x36 RGBA from the popover, whichever way it came.
void expect_demo_frame(const platform::Invoke& call) {
  // Both labels must name the window that made the call, whichever path the frame took.
  EXPECT_EQ(call.window_label, "popover");
  EXPECT_EQ(call.webview_label, "popover");
  const auto* body = std::get_if<platform::RawBody>(&call.body);
  ASSERT_NE(body, nullptr);
  // 40 x 36 pixels x 4 bytes = 5760; anything shorter or longer means the body was cut or padded
  // on the way.
  ASSERT_EQ(body->bytes.size(), 5760u);
  EXPECT_EQ(body->bytes[3], 255);
  EXPECT_EQ(body->bytes.back(), 7);
  EXPECT_EQ(call.headers.first("x-w"), "40");
  // Compared as text, so the leading zero the page sent must survive the trip.
  EXPECT_EQ(call.headers.first("X-H"), "036");
}

// Gives each test a fresh backend whose commands are answered by answer() and whose page reports
// collect in reports_, keyed by name.
class GtkWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The identifier also names the data folder under the session's home, as
    // WebDataLivesInTheApplicationDataFolder checks.
    context_.config.identifier = "com.zolva.fenik.test";
    context_.config.product_name = "Zolva Test";
    context_.assets = std::make_shared<PageAssets>(test_page());
    // Every command the page sends reaches the backend's events and is answered here.
    events_.on_call = [this](platform::Invoke& call) { answer(call); };
    // A failed init stops the test at once, since no window can be made without it.
    auto status = backend_.init(events_, context_);
    ASSERT_TRUE(status) << status.error().text;
  }

  void TearDown() override {
    // Threads started by "later" must be joined before the vector is destroyed; destroying a
    // joinable std::thread calls std::terminate.
    for (auto& t : threads_) t.join();
  }

  void answer(platform::Invoke& call) {
    if (call.command == "report") {
      const auto& args = std::get<Json>(call.body);
      // The page's "report" command carries {name, value}; a later report under the same name
      // overwrites the earlier one.
      reports_[args.at("name").get<std::string>()] = args.at("value");
      call.reply.resolve(nullptr);
    } else if (call.command == "echo" || call.command == "echo-text") {
      call.reply.resolve(std::get<Json>(call.body));
    } else if (call.command == "refuse") {
      call.reply.reject("refused on purpose");
    } else if (call.command == "plugin:demo|frame") {
      // Answers with the byte count alone, so a full frame comes back to the page as {"bytes":
      // 5760}.
      call.reply.resolve(Json{{"bytes", std::get<platform::RawBody>(call.body).bytes.size()}});
    } else if (call.command == "later") {
      // Answered from another thread, as the runtime's tasks do.
      threads_.emplace_back([reply = call.reply]() mutable { reply.resolve(Json{{"from", "thread"}}); });
      // The thread's copy of the reply now carries the answer; the call's own reply is replaced by
      // an empty one, so the call leaves this handler without it.
      call.reply = platform::Reply();
    }
  }

  // Waits until the page reports the name, or until it reports "failed", which ends the wait early
  // and fails the test with the page's reason.
  Json report(const std::string& name) {
    EXPECT_TRUE(spin_until([&] { return reports_.contains(name) || reports_.contains("failed"); }))
        << "the page never reported " << name;
    if (reports_.contains("failed")) ADD_FAILURE() << "the page failed: " << reports_["failed"];
    // A missing report yields a null Json, so the caller's comparison fails instead of throwing on
    // a lookup.
    return reports_.contains(name) ? reports_[name] : Json();
  }

  std::unique_ptr<platform::WindowBackend> open_popover(const char* url = "index.html") {
    auto config = popover_config();
    config.url = url;
    auto window = backend_.create_window(config);
    // The error text is read only when creation failed.
    EXPECT_TRUE(window) << (window ? "" : window.error().text);
    return window ? std::move(*window) : nullptr;
  }

  platform::gtk::GtkBackend backend_;
  RecordingEvents events_;
  platform::Context context_;
  std::map<std::string, Json> reports_;
  std::vector<std::thread> threads_;
};

TEST_F(GtkWindowTest, PageFindsTheBridgeAndItsCommandsAnswer) {
  // A component's page script, which runs before the page's own.
  ASSERT_TRUE(backend_.add_page_script("window.__zfPageScript = typeof window.__PLATFORM_BRIDGE__;"));
  auto window = open_popover();
  ASSERT_TRUE(window);
  EXPECT_EQ(report("bridge"),
            (Json{{"type", "object"}, {"version", 1}, {"dispatch", "function"}, {"pageScript", "object"}}));
  EXPECT_EQ(report("echo"), (Json{{"status", 200}, {"value", {{"a", 1}, {"text", "zolva ★"}}}}));
  EXPECT_EQ(report("refuse"), (Json{{"status", 400}, {"value", "refused on purpose"}}));
  // A lone surrogate reaches the command as U+FFFD; a pair as its character.
  EXPECT_EQ(report("echo-lone-surrogates"),
            (Json{{"status", 200},
                  {"value", {{"text", "a\xef\xbf\xbd" "b\xef\xbf\xbd"}, {"pair", "\xf0\x9f\x98\x80"}}}}));
  // "later" resolves from another thread, so this proves an answer given off the GTK thread still
  // reaches the page.
  EXPECT_EQ(report("async"), (Json{{"status", 200}, {"value", {{"from", "thread"}}}}));
}

TEST_F(GtkWindowTest, RawBodyArrivesWithHeadersAndTheCallingLabels) {
  auto window = open_popover();
  ASSERT_TRUE(window);
  EXPECT_EQ(report("frame"), (Json{{"status", 200}, {"value", {{"bytes", 5760}}}}));
  const auto* call = events_.call("plugin:demo|frame");
  ASSERT_NE(call, nullptr);
  ASSERT_NO_FATAL_FAILURE(expect_demo_frame(*call));
  // No header whose name starts with "x-platform-" (11 characters, matched without regard to case)
  // may reach the backend.
  for (const auto& [name, value] : call->headers.entries()) {
    EXPECT_FALSE(g_ascii_strncasecmp(name.c_str(), "x-platform-", 11) == 0) << "reserved header passed: " << name;
  }
}

TEST_F(GtkWindowTest, ByteBodiesAsScriptMessagesArriveLikeRequests) {
  auto window = open_popover();
  ASSERT_TRUE(window);
  // The page reports its byte-message results as serialized [succeeded, value] arrays, so they
  // compare as strings.
  EXPECT_EQ(report("byte-frame"), R"([true,{"bytes":5760}])");
  const platform::Invoke* call = nullptr;
  for (const auto& c : events_.calls) {
    // The frame sent as a request carries a content-type; the script-message frame is told apart
    // by lacking one. The loop keeps the last such call.
    if (c.command == "plugin:demo|frame" && !c.headers.first("content-type")) call = &c;
  }
  ASSERT_NE(call, nullptr) << "the script message never reached the backend";
  ASSERT_NO_FATAL_FAILURE(expect_demo_frame(*call));
  EXPECT_FALSE(call->headers.first("x-platform-window")) << "a reserved header passed";

  EXPECT_EQ(report("byte-refuse"), R"([false,"refused on purpose"])");
  // Answered from another thread.
  EXPECT_EQ(report("byte-later"), R"([true,{"from":"thread"}])");

  // Refusals in the order the page sends its malformed byte calls; the headers text appears twice
  // because two different malformed cases share it.
  const char* refusals[] = {
      "a byte call must be an object",
      "a byte call needs its command name as a text",
      "empty command name",
      "command echo: headers must be a list of [name, value] texts",
      "command echo: headers must be a list of [name, value] texts",
      "command echo: the body must be a text of bytes",
      "command echo: the body holds a character above U+00FF",
      "command echo: the body has a run of zeros without its length",
      "command echo: the body is larger than 1048576 bytes",
  };
  const auto malformed = report("byte-malformed");
  ASSERT_EQ(malformed.size(), std::size(refusals)) << malformed;
  for (std::size_t i = 0; i < std::size(refusals); ++i) {
    // Each entry is the serialized form of [false, text], matching how the page reports a refusal.
    EXPECT_EQ(malformed[i], Json(Json::array({false, refusals[i]})).dump()) << i;
  }
  int echoes = 0;
  for (const auto& c : events_.calls) echoes += c.command == "echo";
  // The malformed calls all name "echo"; a count of one shows none of them got past the refusal.
  EXPECT_EQ(echoes, 1) << "only the page's well-formed request may reach the backend";
}

TEST_F(GtkWindowTest, MalformedCommandsAreRefusedBeforeTheyReachTheBackend) {
  auto window = open_popover();
  ASSERT_TRUE(window);
  struct Case {
    const char* report;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"bad-json", 400, "not valid JSON"},
      {"not-object", 400, "must be a JSON object"},
      {"bad-type", 400, "unsupported content type"},
      {"too-large", 400, "larger than 1048576 bytes"},
      {"get", 400, "POST"},
  };
  for (const auto& c : cases) {
    const auto r = report(c.report);
    EXPECT_EQ(r.value("status", 0), c.status) << c.report;
    // Each refusal must carry a text reason, and only a fragment of it is checked, so the wording
    // around it may change.
    ASSERT_TRUE(r.contains("value") && r["value"].is_string()) << c.report << ": " << r;
    EXPECT_NE(r["value"].get<std::string>().find(c.text), std::string::npos) << c.report << ": " << r;
  }
  // An unknown command reports just its HTTP status, 404, not a {status, value} object.
  EXPECT_EQ(report("missing"), 404);
  int echoes = 0;
  for (const auto& call : events_.calls) echoes += call.command == "echo";
  EXPECT_EQ(echoes, 1) << "only the well-formed echo may reach the backend";
}

TEST_F(GtkWindowTest, EventsReachThePageAsParsedValues) {
  auto window = open_popover();
  ASSERT_TRUE(window);
  // Events emitted before the page's listener is attached would be lost, so the test waits for it
  // first.
  ASSERT_EQ(report("listening"), true);

  // The payload is JSON text and must reach the page parsed, hence "type" is "object" and the null
  // survives.
  ASSERT_TRUE(window->emit("tray:tick", R"({"cursor":[412.5,14.5],"tray":null})"));
  EXPECT_EQ(report("event"), (Json{{"event", "tray:tick"},
                                   {"payload", {{"cursor", {412.5, 14.5}}, {"tray", nullptr}}},
                                   {"type", "object"}}));
  // Without this, the next report("event") would return the previous event immediately.
  reports_.erase("event");
  ASSERT_TRUE(window->emit("tray:menu", R"("search")"));
  EXPECT_EQ(report("event"), (Json{{"event", "tray:menu"}, {"payload", "search"}, {"type", "string"}}));

  // An event name with a space and a payload that is not JSON are both refused rather than sent
  // on.
  EXPECT_FALSE(window->emit("bad name", "1"));
  EXPECT_FALSE(window->emit("tray:tick", "{not json"));
}

TEST_F(GtkWindowTest, WindowFollowsItsDefinition) {
  auto window = open_popover();
  ASSERT_TRUE(window);
  GtkWindow* gtk = find_toplevel("Zolva Test Popover");
  ASSERT_NE(gtk, nullptr);
  EXPECT_FALSE(gtk_window_get_decorated(gtk));
  EXPECT_FALSE(gtk_window_get_resizable(gtk));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(gtk));
  EXPECT_TRUE(gtk_window_get_skip_pager_hint(gtk));
  // With focus=false the window still accepts focus but does not take it when mapped.
  EXPECT_TRUE(gtk_window_get_accept_focus(gtk));
  EXPECT_FALSE(gtk_window_get_focus_on_map(gtk));
  // transparent=true requires the widget to paint itself and use the screen's RGBA visual.
  EXPECT_TRUE(gtk_widget_get_app_paintable(GTK_WIDGET(gtk)));
  EXPECT_EQ(gtk_widget_get_visual(GTK_WIDGET(gtk)), gdk_screen_get_rgba_visual(gdk_screen_get_default()));

  auto visible = window->is_visible();
  ASSERT_TRUE(visible);
  // is_visible succeeds, and reports false since the config asked for a hidden window.
  EXPECT_FALSE(*visible) << "the window is created hidden";

  auto size = window->outer_size();
  ASSERT_TRUE(size) << size.error().text;
  EXPECT_EQ(*size, (platform::PhysicalSize{372, 560}));
  auto monitor = window->current_monitor();
  ASSERT_TRUE(monitor);
  ASSERT_TRUE(monitor->has_value());
  // The window's monitor is the private display's single 1280x800 screen.
  EXPECT_EQ((*monitor)->size, (platform::PhysicalSize{1280, 800}));

  // The position is set before show, and the wait below checks show and set_focus lead to a
  // reported focus-in.
  ASSERT_TRUE(window->set_position({100, 50}));
  ASSERT_TRUE(window->show());
  ASSERT_TRUE(window->set_focus());
  EXPECT_TRUE(spin_until([&] {
    for (const auto& e : events_.window_events) {
      if (const auto* f = std::get_if<platform::Focused>(&e.event); f && f->focused) return true;
    }
    return false;
  })) << "no focus-in reported";
  auto position = window->outer_position();
  ASSERT_TRUE(position);
  EXPECT_EQ(*position, (platform::PhysicalPosition{100, 50}));
  EXPECT_EQ(*window->is_visible(), true);
  EXPECT_EQ(*window->outer_size(), (platform::PhysicalSize{372, 560}));

  ASSERT_TRUE(window->hide());
  EXPECT_EQ(*window->is_visible(), false);
  ASSERT_TRUE(window->set_position({300, 20}));
  EXPECT_EQ(*window->outer_position(), (platform::PhysicalPosition{300, 20}));
  ASSERT_TRUE(window->show());
  // Gives the window time to settle after the hide/show cycle; the position set while hidden must
  // still hold.
  spin_for(std::chrono::milliseconds(200));
  EXPECT_EQ(*window->outer_position(), (platform::PhysicalPosition{300, 20}));
}

TEST_F(GtkWindowTest, ShownAndFocusedWindowKeepsTheFocus) {
  auto window = open_popover();
  ASSERT_TRUE(window);
  ASSERT_EQ(report("listening"), true);
  // Under the pointer, where a window without a window manager also gets
  // the X server's pointer-root focus events.
  GdkDisplay* display = gdk_display_get_default();
  // The pointer at (640, 400) lies inside the window placed below: x 514..886, y 5..565.
  gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)),
                  gdk_display_get_default_screen(display), 640, 400);
  ASSERT_TRUE(window->set_position({514, 5}));
  for (int round = 0; round < 2; ++round) {
    events_.window_events.clear();
    ASSERT_TRUE(window->show());
    ASSERT_TRUE(window->set_focus());
    // 700 ms lets late focus events arrive; exactly one focus-in must be reported, with no flicker
    // of out-and-in.
    spin_for(std::chrono::milliseconds(700));
    std::vector<bool> focus;
    for (const auto& e : events_.window_events) {
      if (const auto* f = std::get_if<platform::Focused>(&e.event)) focus.push_back(f->focused);
    }
    EXPECT_EQ(focus, std::vector<bool>{true}) << "round " << round;
    events_.window_events.clear();
    ASSERT_TRUE(window->hide());
    spin_for(std::chrono::milliseconds(200));
    // The focus-out that hiding brings is the hide's own: the user went
    // nowhere.
    for (const auto& e : events_.window_events) {
      const auto* f = std::get_if<platform::Focused>(&e.event);
      // Only focus-in events are allowed after a hide, so a focus-out brought by hiding must never
      // be reported.
      EXPECT_TRUE(f == nullptr || f->focused) << "a hide reported as a loss of the focus, round " << round;
    }
  }

  // Another window taking the focus is a loss, reported once.
  ASSERT_TRUE(window->show());
  ASSERT_TRUE(window->set_focus());
  // Lets the popover's own focus-in arrive before clearing, so only what the other window causes
  // is counted.
  spin_for(std::chrono::milliseconds(300));
  events_.window_events.clear();
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(other), 900, 600);
  gtk_widget_show(other);
  gtk_window_present(GTK_WINDOW(other));
  ASSERT_TRUE(spin_until([&] { return !events_.window_events.empty(); }));
  spin_for(std::chrono::milliseconds(300));
  // After the first event, a further 300 ms must bring no second one: the loss is reported exactly
  // once.
  ASSERT_EQ(events_.window_events.size(), 1u);
  const auto* lost = std::get_if<platform::Focused>(&events_.window_events[0].event);
  ASSERT_NE(lost, nullptr);
  EXPECT_FALSE(lost->focused);
  gtk_widget_destroy(other);
}

TEST_F(GtkWindowTest, CloseRequestGoesToTheHookWhichMayRefuseIt) {
  auto window = open_popover();
  ASSERT_TRUE(window);
  GtkWindow* gtk = find_toplevel("Zolva Test Popover");
  ASSERT_NE(gtk, nullptr);

  // The recording events refuse the close, so the window must stay.
  events_.prevent_close = true;
  gtk_window_close(gtk);
  ASSERT_TRUE(spin_until([&] { return !events_.window_events.empty(); }));
  EXPECT_TRUE(std::holds_alternative<platform::CloseRequested>(events_.window_events.back().event));
  EXPECT_EQ(events_.window_events.back().label, "popover");
  // Checks that the call succeeds, showing the window still exists; it was created hidden, so its
  // visibility stays false.
  EXPECT_TRUE(window->is_visible()) << "a refused close leaves the window";

  events_.prevent_close = false;
  events_.window_events.clear();
  gtk_window_close(gtk);
  ASSERT_TRUE(spin_until([&] {
    return !events_.window_events.empty() &&
           std::holds_alternative<platform::Destroyed>(events_.window_events.back().event);
  }));
  auto visible = window->is_visible();
  // Once destroyed, the handle answers with an error naming the window instead of a value.
  ASSERT_FALSE(visible);
  EXPECT_EQ(visible.error().text, "window \"popover\" was destroyed");
}

TEST_F(GtkWindowTest, MonitorsAndPointerAreInPhysicalPixels) {
  auto monitors = backend_.monitors();
  ASSERT_TRUE(monitors);
  ASSERT_EQ(monitors->size(), 1u);
  EXPECT_EQ(monitors->front().position, (platform::PhysicalPosition{0, 0}));
  EXPECT_EQ(monitors->front().size, (platform::PhysicalSize{1280, 800}));
  // At scale 1.0 physical and logical pixels coincide, so the warp coordinates below come back
  // unchanged.
  EXPECT_EQ(monitors->front().scale_factor, 1.0);

  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gdk_device_warp(pointer, gdk_display_get_default_screen(display), 640, 21);
  // Sync so the warp has reached the X server before the backend asks where the pointer is.
  gdk_display_sync(display);
  auto cursor = backend_.cursor_position();
  ASSERT_TRUE(cursor);
  EXPECT_EQ(*cursor, (platform::PhysicalPoint{640, 21}));
}

TEST_F(GtkWindowTest, WebDataLivesInTheApplicationDataFolder) {
  auto window = open_popover();
  ASSERT_TRUE(window);
  ASSERT_EQ(report("listening"), true);
  const auto folder = DesktopSession::root() / "home/.local/share/com.zolva.fenik.test";
  const auto data = folder / "webview/data";
  EXPECT_TRUE(spin_until([&] { return std::filesystem::exists(data); })) << data;
  // It holds the session files too: closed to everyone else.
  EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
}

TEST(GtkDataFolder, AnOpenFolderIsClosedToOthersBeforeTheWebViewsUseIt) {
  const auto folder = DesktopSession::root() / "home/.local/share/com.zolva.fenik.open";
  std::filesystem::create_directories(folder);
  // perms::all opens the folder to everyone (0777); init must narrow it back to 0700 before any
  // web view uses it.
  std::filesystem::permissions(folder, std::filesystem::perms::all);
  platform::Context context;
  context.config.identifier = "com.zolva.fenik.open";
  context.config.product_name = "Zolva Test";
  context.assets = std::make_shared<PageAssets>(test_page());
  platform::gtk::GtkBackend backend;
  RecordingEvents events;
  auto status = backend.init(events, context);
  ASSERT_TRUE(status) << status.error().text;
  EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
}

TEST_F(GtkWindowTest, PageNotificationsGoToTheDesktopService) {
  TrayHost desktop(/*notifications=*/true);
  // Waits until the notification service is up, so the page's first notification has somewhere to
  // go.
  desktop.wait_for_event("notifications");
  auto window = open_popover("notify.html");
  ASSERT_TRUE(window);
  // The page reports the permission it was given; no prompt may appear for the app's own origin.
  EXPECT_EQ(report("permission"), "granted") << "the app origin is granted without asking";
  const auto note = desktop.wait_for_event("notify");
  EXPECT_EQ(note["summary"], "Zolva");
  EXPECT_EQ(note["body"], "Three new finds");
  EXPECT_EQ(note["app"], "Zolva Test");
  EXPECT_EQ(report("shown"), true);

  // Invoking the default action stands for a click on the notification, which must reach the page
  // as "clicked".
  desktop.command({{"cmd", "invoke_action"}, {"id", note["id"]}, {"action", "default"}});
  EXPECT_EQ(report("clicked"), true);
}

// A busy desktop (at login, say) answers late; the page's notifications must
// still show, this one and later ones.
TEST_F(GtkWindowTest, PageNotificationsReachADesktopServiceThatAnswersLate) {
  // The service answers 300 ms late, so the notification's path must wait for it instead of giving
  // up.
  TrayHost desktop(/*notifications=*/true, std::chrono::milliseconds(300));
  desktop.wait_for_event("notifications");
  auto window = open_popover("notify.html");
  ASSERT_TRUE(window);
  const auto note = desktop.wait_for_event("notify");
  EXPECT_EQ(note["summary"], "Zolva");
  EXPECT_EQ(note["body"], "Three new finds");
  EXPECT_EQ(report("shown"), true);
  desktop.command({{"cmd", "invoke_action"}, {"id", note["id"]}, {"action", "default"}});
  EXPECT_EQ(report("clicked"), true);
}

TEST_F(GtkWindowTest, NotificationWithoutADesktopServiceIsNoCrash) {
  auto window = open_popover("notify.html");
  ASSERT_TRUE(window);
  // The page raised its notification with no service present; the window must stay alive through
  // it.
  EXPECT_EQ(report("raised"), true);
  spin_for(std::chrono::milliseconds(500));
  auto visible = window->is_visible();
  // Succeeding, not the visibility value, is the check: the window still exists after the failed
  // notification.
  EXPECT_TRUE(visible);
}

TEST_F(GtkWindowTest, ShownPopoverPaintsThePageOnAnOpaqueGroundWithoutACompositor) {
  // Without a compositor the transparent window cannot blend with what lies below, so the test
  // expects an opaque ground.
  ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default())) << "Xvfb runs no compositor";
  auto window = open_popover();
  ASSERT_TRUE(window);
  ASSERT_EQ(report("listening"), true);
  ASSERT_TRUE(window->set_position({100, 50}));
  ASSERT_TRUE(window->show());
  ASSERT_TRUE(window->set_focus());

  // The card is drawn once the shown page has painted; poll the screen.
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = nullptr;
  // Reads the RGB of one screenshot pixel: the offset is y x rowstride + x x channels, so (140,
  // 90) lies at 90 rows plus 140 pixels in.
  auto pixel = [&](int x, int y) {
    const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                      x * gdk_pixbuf_get_n_channels(shot);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const std::array<int, 3> card{0x22, 0xaa, 0x77};
  EXPECT_TRUE(spin_until([&] {
    // Each poll takes a new screenshot, so the previous one is released first.
    if (shot) g_object_unref(shot);
    shot = gdk_pixbuf_get_from_window(root, 0, 0, 1280, 800);
    // The card appears 40 pixels into the window placed at (100, 50), at screen point (140, 90).
    return shot && pixel(100 + 40, 50 + 40) == card;
  })) << "the page's card never showed";
  ASSERT_NE(shot, nullptr);
  // The page's transparent ground, on an opaque white window.
  EXPECT_EQ(pixel(100 + 8, 50 + 400), (std::array<int, 3>{255, 255, 255}));
  // Outside the window: Xvfb's black root.
  EXPECT_EQ(pixel(100 + 372 + 10, 50 + 10), (std::array<int, 3>{0, 0, 0}));
  // ZF_TEST_OUTPUT_DIR comes from the build, and the saved screenshot is kept for inspection.
  const auto file = std::filesystem::path(ZF_TEST_OUTPUT_DIR) / "popover-screenshot.png";
  EXPECT_TRUE(gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr)) << file;
  g_object_unref(shot);
}

}  // namespace
}  // namespace zf_test
