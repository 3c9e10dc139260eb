#include <gtest/gtest.h>

#include "config/context.hpp"
#include "config/settings.hpp"
#include "lib.hpp"
#include "platform/headless/headless_backend.hpp"
#include "platform/opener.hpp"
#include "popover.hpp"
#include "tray.hpp"

namespace zolva_fenik_lib {
namespace {

using platform::headless::HeadlessBackend;

// The application as run() assembles it, on the headless backend, with its
// setup hook run; the opener records instead of starting a browser.
struct TrayFixture : ::testing::Test {
  void SetUp() override {
    // mkdtemp makes the folder 0700, so the single-instance guard listens in
    // this test's own runtime folder instead of the shared fallback, where it
    // would hand over to another test's application and exit.
    char tmpl[] = "/tmp/zf-tray-XXXXXX";
    root = mkdtemp(tmpl);
    auto builder = assemble();
    builder.component(std::make_unique<platform::Opener>([this](std::string_view url) {
      if (opener_fails) return platform::Status(platform::fail("no browser"));
      opened.emplace_back(url);
      return platform::Status{};
    }));
    // The opener must keep its place in the order; registering it again
    // moves it to the end, which does not matter to these tests.
    builder.path_env(platform::PathEnv{"/nonexistent-home", root + "/data", root + "/state", {}, root});
    auto backend_owned = std::make_unique<HeadlessBackend>();
    backend = backend_owned.get();
    auto context = zolva_fenik_config::generated_context(std::make_shared<platform::EmptyAssets>());
    ASSERT_TRUE(context.ok());
    auto built = builder.build(std::move(*context), std::move(backend_owned));
    ASSERT_TRUE(built.ok()) << built.error().text;
    app = std::move(built).value();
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
    std::filesystem::remove_all(root);
  }

  bool opener_fails = false;
  std::string root;
  std::vector<std::string> opened;
  HeadlessBackend* backend = nullptr;
  std::unique_ptr<platform::App> app;
};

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
  auto* menu = app->try_state<TrayMenu>();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->pause_item->id(), "pause");
}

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

TEST_F(TrayFixture, AFailingOpenerChangesNothingElse) {
  opener_fails = true;
  backend->click_menu_item("main", "open");
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(backend->window("popover")->events.empty());
  EXPECT_FALSE(backend->window("popover")->visible);
}

TEST_F(TrayFixture, QuitAsksTheLoopToEndWithCodeZero) {
  backend->click_menu_item("main", "quit");
  EXPECT_EQ(backend->loop().run({}), 0);
}

}  // namespace
}  // namespace zolva_fenik_lib
