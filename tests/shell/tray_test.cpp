/*
 * Tests the tray that the assembled application builds on the headless backend. They check the
 * menu and icon at start, and what each menu click does: it sends a tray:menu event to the popover
 * page, opens the site through the opener, or asks the loop to end. They also check how the tray
 * host notice is told on standard error and in fenik.log. The fixture builds the application in a
 * private temporary folder so that its single-instance socket is its own. It ends the application
 * the way the running program ends, and never destroys it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/context.hpp"
#include "config/settings.hpp"
#include "lib.hpp"
#include "platform/headless/headless_backend.hpp"
#include "platform/opener.hpp"
#include "popover.hpp"
#include "tray.hpp"
#include "tray_host_notice.hpp"

namespace zolva_fenik_lib {
namespace {

using platform::headless::HeadlessBackend;

// The application as run() assembles it, on the headless backend, with its
// setup hook run; the opener records instead of starting a browser.
struct TrayFixture : ::testing::Test {
  // Both the opener and the path environment go to the builder before build. The setup hook runs
  // only after the socket check shows that this build became the running instance.
  void SetUp() override {
    // mkdtemp makes the folder 0700, so the single-instance guard listens in
    // this test's own runtime folder instead of the shared fallback, where it
    // would hand over to another test's application and exit.
    char tmpl[] = "/tmp/zf-tray-XXXXXX";
    // mkdtemp fills in the XXXXXX of tmpl in place, and root copies the result, so tmpl leaving
    // scope does not matter.
    root = mkdtemp(tmpl);
    auto builder = assemble();
    // The callback reads opener_fails when it is called, so a test may set it after SetUp. On
    // success it appends the URL to opened.
    builder.component(std::make_unique<platform::Opener>([this](std::string_view url) {
      if (opener_fails) return platform::Status(platform::fail("no browser"));
      opened.emplace_back(url);
      return platform::Status{};
    }));
    // The opener must keep its place in the order; registering it again
    // moves it to the end, which does not matter to these tests.
    builder.path_env(platform::PathEnv{"/nonexistent-home", root + "/data", root + "/state", {}, root});
    auto backend_owned = std::make_unique<HeadlessBackend>();
    // A raw pointer is taken before ownership moves into build. It stays valid because app is
    // never destroyed.
    backend = backend_owned.get();
    auto context = zolva_fenik_config::generated_context(std::make_shared<platform::EmptyAssets>());
    ASSERT_TRUE(context.ok());
    auto built = builder.build(std::move(*context), std::move(backend_owned));
    ASSERT_TRUE(built.ok()) << built.error().text;
    app = std::move(built).value();
    // The socket exists only when this build took the listening role; otherwise it would have
    // handed over and exited.
    ASSERT_TRUE(std::filesystem::is_socket(root + "/com.zolva.fenik.sock")) << "not the running instance";
    ASSERT_TRUE(setup_app(*app).ok());
  }
  void TearDown() override {
    if (app) {
      // Ended as the running application ends: the loop stops (releasing
      // the tick's waits for it) and the Exit event makes the single-instance
      // guard stop listening and remove its socket.
      backend->loop().request_exit(0);
      (void)backend->loop().run({});
      backend->inject_run_event(platform::Exit{});
      EXPECT_FALSE(std::filesystem::exists(root + "/com.zolva.fenik.sock")) << "the guard still listens";
      // The tick thread lives as long as the process and holds the
      // application; it must never see it destroyed.
      (void)app.release();
    }
    // This runs even when SetUp stopped before app was built, so the temporary folder is always
    // removed.
    std::filesystem::remove_all(root);
  }

  // Set by a test before clicking open, so that the recording opener returns a failure and records
  // nothing.
  bool opener_fails = false;
  std::string root;
  // The URLs handed to the opener, in call order.
  std::vector<std::string> opened;
  HeadlessBackend* backend = nullptr;
  std::unique_ptr<platform::App> app;
};

// The two empty strings in entries are separators, so seven entries hold five items, and each is
// checked below by id.
TEST_F(TrayFixture, TheMenuAtStartHasSevenEntriesWithOnlyOpenAndQuitEnabled) {
  auto* tray = backend->tray("main");
  ASSERT_NE(tray, nullptr);
  ASSERT_NE(tray->menu, nullptr);
  EXPECT_EQ(tray->menu->entries,
            (std::vector<std::string>{"open", "search", "pause", "", "sign_out", "", "quit"}));
  struct Expected {
    const char* id;
    const char* text;
    bool enabled;
    std::optional<std::string> accelerator;
  };
  const Expected expected[] = {
      {"open", "Open Zolva", true, std::nullopt},       {"search", "Search Now", false, std::nullopt},
      {"pause", "Pause for 1 hour", false, std::nullopt}, {"sign_out", "Sign Out", false, std::nullopt},
      {"quit", "Quit Zolva Fenik", true, "CmdOrCtrl+Q"},
  };
  for (const auto& e : expected) {
    auto* item = backend->menu_item(e.id);
    ASSERT_NE(item, nullptr) << e.id;
    EXPECT_EQ(item->text, e.text);
    EXPECT_EQ(item->enabled, e.enabled) << e.id;
    EXPECT_EQ(item->accelerator, e.accelerator) << e.id;
  }
  EXPECT_EQ(tray->tooltip, "Zolva Fenik");
  EXPECT_TRUE(tray->icon_is_template);
  EXPECT_FALSE(tray->menu_on_left_click);
  EXPECT_EQ(tray->icon.width, 40u);
  EXPECT_EQ(tray->icon.height, 36u);
  EXPECT_EQ(tray->title, std::nullopt);
  EXPECT_EQ(backend->activation_policy(), platform::ActivationPolicy::Accessory);
  // TrayMenu state is stored on the app by setup, and its pause_item must be the same "pause" item
  // the menu shows.
  auto* menu = app->try_state<TrayMenu>();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->pause_item->id(), "pause");
}

// Each click reaches the popover window as a "tray:menu" event whose payload is the item id as a
// JSON string, in click order. None of them opens a URL or shows the popover.
TEST_F(TrayFixture, SessionItemsGoToThePageAsTrayMenuEvents) {
  for (const char* id : {"search", "pause", "sign_out"}) backend->click_menu_item("main", id);
  const auto& events = backend->window("popover")->events;
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], (std::pair<std::string, std::string>{"tray:menu", "\"search\""}));
  EXPECT_EQ(events[1].second, "\"pause\"");
  EXPECT_EQ(events[2].second, "\"sign_out\"");
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(backend->window("popover")->visible);
}

TEST_F(TrayFixture, OpenGoesToTheSiteAndNowhereElse) {
  backend->click_menu_item("main", "open");
  EXPECT_EQ(opened, (std::vector<std::string>{std::string(zolva_fenik_config::kSettings.site_url)}));
  EXPECT_TRUE(backend->window("popover")->events.empty());
  EXPECT_FALSE(backend->window("popover")->visible);
}

// With the opener failing, the click records nothing, sends no event and leaves the popover
// hidden.
TEST_F(TrayFixture, AFailingOpenerChangesNothingElse) {
  opener_fails = true;
  backend->click_menu_item("main", "open");
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(backend->window("popover")->events.empty());
  EXPECT_FALSE(backend->window("popover")->visible);
}

// The click requests exit with 0, so the next run returns that code at once.
TEST_F(TrayFixture, QuitAsksTheLoopToEndWithCodeZero) {
  backend->click_menu_item("main", "quit");
  EXPECT_EQ(backend->loop().run({}), 0);
}

// The table covers all six (told, state) pairs. A line comes only from Nothing with Missing (the
// missing line) and from Waiting with Registered (the registered line). Once Settled, the state
// never changes and nothing more is said.
TEST(TrayHostStep, SaysWhenNoHostIsThereAndThenWhenOneTakesTheIcon) {
  using platform::TrayHostState;
  struct Case {
    TrayHostTold told;
    TrayHostState state;
    TrayHostTold next;
    std::optional<std::string_view> line;
  };
  const Case cases[] = {
      {TrayHostTold::Nothing, TrayHostState::Missing, TrayHostTold::Waiting, kTrayHostMissingLine},
      {TrayHostTold::Nothing, TrayHostState::Registered, TrayHostTold::Settled, std::nullopt},
      {TrayHostTold::Waiting, TrayHostState::Missing, TrayHostTold::Waiting, std::nullopt},
      {TrayHostTold::Waiting, TrayHostState::Registered, TrayHostTold::Settled, kTrayHostRegisteredLine},
      {TrayHostTold::Settled, TrayHostState::Missing, TrayHostTold::Settled, std::nullopt},
      {TrayHostTold::Settled, TrayHostState::Registered, TrayHostTold::Settled, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto step = tray_host_step(c.told, c.state);
    // The enums are printed as int so that a failing row can be identified.
    EXPECT_EQ(step.told, c.next) << static_cast<int>(c.told) << " " << static_cast<int>(c.state);
    EXPECT_EQ(step.line, c.line) << static_cast<int>(c.told) << " " << static_cast<int>(c.state);
  }
}

// The lines of fenik.log, without their time.
std::vector<std::string> logged(platform::App& app) {
  // When a line has no space, find gives npos, and npos + 1 wraps to 0, so the whole line is kept.
  std::ifstream file(app.app_log_dir().value() / "fenik.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line.substr(line.find(' ') + 1));
  return lines;
}

// The sequence Missing, Missing, Registered, Missing, Registered steps Nothing→Waiting (line),
// Waiting→Waiting, Waiting→Settled (line), then stays Settled twice. That gives exactly two lines,
// each on stderr with "zolva-fenik: " and in the log with "[shell] ".
TEST_F(TrayFixture, AMissingHostIsToldOnStandardErrorAndInTheLogOnceAndSoIsTheHostThatCame) {
  // Lines logged during startup are counted first so that only the new ones are compared.
  const auto before = logged(*app).size();
  ::testing::internal::CaptureStderr();
  using platform::TrayHostState;
  for (const auto state : {TrayHostState::Missing, TrayHostState::Missing, TrayHostState::Registered,
                           TrayHostState::Missing, TrayHostState::Registered}) {
    backend->report_tray_host("main", state);
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "zolva-fenik: " + std::string(kTrayHostMissingLine) + "\nzolva-fenik: " +
                     std::string(kTrayHostRegisteredLine) + "\n");
  const auto lines = logged(*app);
  ASSERT_EQ(lines.size(), before + 2) << err;
  EXPECT_EQ(lines[before], "[shell] " + std::string(kTrayHostMissingLine));
  EXPECT_EQ(lines[before + 1], "[shell] " + std::string(kTrayHostRegisteredLine));
  EXPECT_NE(kTrayHostMissingLine.find("GNOME: enable the AppIndicator extension"), std::string_view::npos);
  EXPECT_NE(kTrayHostMissingLine.find("XFCE: add the Status Notifier Plugin"), std::string_view::npos);
}

// Registered first moves Nothing straight to Settled without a line, after which Missing is silent
// too.
TEST_F(TrayFixture, AHostThereAtStartIsNotWorthALine) {
  const auto before = logged(*app).size();
  ::testing::internal::CaptureStderr();
  backend->report_tray_host("main", platform::TrayHostState::Registered);
  backend->report_tray_host("main", platform::TrayHostState::Missing);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(logged(*app).size(), before);
}

}  // namespace
}  // namespace zolva_fenik_lib
