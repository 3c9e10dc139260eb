// Menus that a page creates and pops up: the item table is checked before
// anything reaches the backend, the answer waits for the menu to close, and
// a page's choice never reaches the tray menu's hook.

#include <gtest/gtest.h>

#include <functional>

#include "platform/app.hpp"
#include "platform/headless/headless_backend.hpp"

namespace platform {
namespace {

using headless::HeadlessBackend;

// The reply's JSON is parsed, so checks compare against values such as the chosen id string or
// null.
struct Answer {
  bool ok = false;
  Json value;
  bool answered = false;
};

// Builds an App with a single shown popover window and keeps the backend pointer for driving
// menus; answers_ owns every Answer a test sends.
class PageMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Context context;
    context.config.product_name = "Test";
    context.config.identifier = "com.example.test";
    WindowConfig popover;
    popover.label = "popover";
    // Shown: a window that is not gets no menu.
    popover.visible = true;
    context.config.app.windows.push_back(popover);
    auto backend = std::make_unique<HeadlessBackend>();
    backend_ = backend.get();
    // A fatal assertion in SetUp stops the test before its body runs, so app_ is never used empty.
    auto app = AppBuilder().build(std::move(context), std::move(backend));
    ASSERT_TRUE(app.ok()) << app.error().text;
    app_ = std::move(app).value();
  }

  // The answer lives in the test so that a late reply still has somewhere to go.
  Answer& send(std::string command, Json args) {
    // Each Answer lives behind a unique_ptr in the vector, so the vector can grow without moving
    // it and the raw pointer in the reply stays valid.
    auto& answer = answers_.emplace_back(std::make_unique<Answer>());
    Invoke c;
    c.command = std::move(command);
    c.body = std::move(args);
    c.window_label = "popover";
    c.webview_label = "popover";
    // Failing on a second call checks the once-only answer for every command the tests send.
    c.reply = Reply([a = answer.get()](bool ok, std::string json) {
      EXPECT_FALSE(a->answered) << "answered twice";
      *a = {ok, Json::parse(json), true};
    });
    // The reply may come during invoke or later, when a menu closes; callers read the returned
    // Answer after either.
    backend_->invoke(std::move(c));
    return *answer;
  }

  // Creates a menu from the item table and returns its resource id, which must be a positive
  // unsigned number.
  std::uint64_t new_menu(Json items) {
    auto& answer = send("plugin:menu|new", {{"items", std::move(items)}});
    EXPECT_TRUE(answer.answered && answer.ok) << answer.value.dump();
    EXPECT_TRUE(answer.value.is_number_unsigned()) << answer.value.dump();
    EXPECT_GT(answer.value.get<std::uint64_t>(), 0u);
    return answer.value.get<std::uint64_t>();
  }

  // Three entries: an enabled item pet, a separator, and a submenu More that holds the disabled
  // feed. An entry with items becomes a submenu, and one with item Separator becomes a separator.
  static Json sample_items() {
    return Json::array({{{"id", "pet"}, {"text", "Pet"}, {"enabled", true}},
                        {{"item", "Separator"}},
                        {{"text", "More"},
                         {"enabled", true},
                         {"items", Json::array({{{"id", "feed"}, {"text", "Feed"}, {"enabled", false}}})}}});
  }

  // Owned by app_, which is built in SetUp.
  HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<App> app_;
  std::vector<std::unique_ptr<Answer>> answers_;
};

// The popup's reply waits for the menu to close. The backend receives the window label, the
// logical position and the item tree as given, with the submenu nested under More.
TEST_F(PageMenuTest, PopupAnswersTheChosenIdOnceTheMenuCloses) {
  const auto rid = new_menu(sample_items());
  auto& answer = send("plugin:menu|popup", {{"rid", rid}, {"at", {{"x", 12.5}, {"y", 40}}}});
  EXPECT_FALSE(answer.answered);
  ASSERT_TRUE(backend_->context_menu_open());

  const auto& shown = backend_->last_context_menu();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->window_label, "popover");
  EXPECT_EQ(shown->at, (LogicalPosition{12.5, 40}));
  ASSERT_EQ(shown->items.size(), 3u);
  EXPECT_EQ(shown->items[0].id, "pet");
  EXPECT_EQ(shown->items[0].text, "Pet");
  EXPECT_TRUE(shown->items[0].enabled);
  EXPECT_TRUE(shown->items[1].separator);
  EXPECT_EQ(shown->items[2].text, "More");
  ASSERT_EQ(shown->items[2].submenu.size(), 1u);
  EXPECT_EQ(shown->items[2].submenu[0].id, "feed");
  EXPECT_FALSE(shown->items[2].submenu[0].enabled);

  // Choosing closes the menu and answers the waiting popup with the chosen id; a second choice
  // then finds no menu.
  ASSERT_TRUE(backend_->choose_context_menu_item("feed"));
  EXPECT_TRUE(answer.answered && answer.ok);
  EXPECT_EQ(answer.value, "feed");
  EXPECT_FALSE(backend_->choose_context_menu_item("pet")) << "the menu is closed";

  // The menu outlives its popup: it can go up again, here at the pointer.
  auto& again = send("plugin:menu|popup", {{"rid", rid}, {"at", nullptr}});
  // A null at leaves the position unset, and closing with no choice answers the popup with null.
  ASSERT_TRUE(backend_->context_menu_open());
  EXPECT_FALSE(backend_->last_context_menu()->at.has_value());
  ASSERT_TRUE(backend_->choose_context_menu_item(std::nullopt));
  EXPECT_TRUE(again.answered && again.ok);
  EXPECT_TRUE(again.value.is_null());
}

// A second popup answers the first one as dismissed, with null, while the second keeps waiting for
// a choice.
TEST_F(PageMenuTest, ASecondPopupDismissesTheFirst) {
  const auto rid = new_menu(sample_items());
  auto& first = send("plugin:menu|popup", {{"rid", rid}, {"at", nullptr}});
  auto& second = send("plugin:menu|popup", {{"rid", rid}, {"at", nullptr}});
  EXPECT_TRUE(first.answered && first.ok && first.value.is_null());
  EXPECT_FALSE(second.answered);
  ASSERT_TRUE(backend_->choose_context_menu_item("pet"));
  EXPECT_EQ(second.value, "pet");
}

// Every malformed table is refused with a path such as items[1].items[0] pointing at the faulty
// entry. The nesting and size checks are hit by the deep and many tables built here.
TEST_F(PageMenuTest, InvalidItemTablesAreRefusedWithTheirPlace) {
  Json deep = Json::array({{{"id", "leaf"}, {"text", "Leaf"}}});
  // Starting from one level, twenty wraps give 21 nested lists.
  for (int i = 0; i < 20; ++i) deep = Json::array({{{"text", "Sub"}, {"items", deep}}});
  Json many = Json::array();
  // 501 entries, one past the 500 the error message names.
  for (int i = 0; i < 501; ++i) many.push_back({{"id", std::to_string(i)}, {"text", "x"}});

  struct Case {
    const char* name;
    Json args;
    const char* error_part;
  };
  const Case cases[] = {
      {"no items", Json::object(), "`items` for command `plugin:menu|new`: missing"},
      {"items not a list", {{"items", "Pet"}}, "items: expected a list, got string"},
      {"entry not an object", {{"items", {1}}}, "items[0]: expected an object, got number"},
      {"missing id", {{"items", {{{"text", "Pet"}}}}}, "items[0]: missing id"},
      {"missing text", {{"items", {{{"id", "pet"}}}}}, "items[0]: missing text"},
      {"id of another type",
       {{"items", {{{"id", 3}, {"text", "Pet"}}}}},
       "items[0]: id must be a string, got number"},
      {"enabled of another type",
       {{"items", {{{"id", "pet"}, {"text", "Pet"}, {"enabled", "yes"}}}}},
       "items[0]: enabled must be a boolean, got string"},
      {"unknown kind", {{"items", {{{"item", "Quit"}}}}}, "items[0]: unknown item kind \"Quit\""},
      {"bad entry in a submenu",
       {{"items", {{{"id", "a"}, {"text", "A"}}, {{"text", "Sub"}, {"items", {{{"id", "b"}}}}}}}},
       "items[1].items[0]: missing text"},
      {"empty submenu", {{"items", {{{"text", "Sub"}, {"items", Json::array()}}}}}, "a submenu needs at least one entry"},
      {"too deep", {{"items", deep}}, "nest deeper than"},
      {"too many", {{"items", many}}, "more than 500 entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& answer = send("plugin:menu|new", c.args);
    ASSERT_TRUE(answer.answered);
    EXPECT_FALSE(answer.ok);
    ASSERT_TRUE(answer.value.is_string()) << answer.value.dump();
    EXPECT_NE(answer.value.get<std::string>().find(c.error_part), std::string::npos) << answer.value;
  }
  // No refused table reached the backend as a shown menu.
  EXPECT_FALSE(backend_->last_context_menu().has_value());
}

// Popup needs a known, non-negative rid. at must be null or an object whose x and y are both
// finite numbers, so a missing y, a string x or a list is refused. close needs a known rid.
TEST_F(PageMenuTest, PopupAndCloseCheckTheirArguments) {
  const auto rid = new_menu(sample_items());
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {"plugin:menu|popup", {{"rid", rid + 1}, {"at", nullptr}}, "no menu with rid " + std::to_string(rid + 1)},
      {"plugin:menu|popup", {{"at", nullptr}}, "invalid argument `rid` for command `plugin:menu|popup`: missing"},
      {"plugin:menu|popup", {{"rid", -1}}, "`rid` for command `plugin:menu|popup`: expected a resource id, got -1"},
      {"plugin:menu|popup", {{"rid", rid}, {"at", {{"x", 1}}}}, "expected a finite number for y"},
      {"plugin:menu|popup", {{"rid", rid}, {"at", {{"x", "1"}, {"y", 2}}}}, "expected a finite number for x"},
      {"plugin:menu|popup", {{"rid", rid}, {"at", {1, 2}}}, "expected { x, y } or null"},
      {"plugin:resources|close", {{"rid", rid + 1}}, "no resource with rid " + std::to_string(rid + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto& answer = send(c.command, c.args);
    ASSERT_TRUE(answer.answered);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.value.get<std::string>().find(c.error), std::string::npos) << answer.value;
  }
  // None of the refused popups left a menu open.
  EXPECT_FALSE(backend_->context_menu_open());
}

// After close, the rid is gone both for popup and for a second close, and the next menu created
// gets a different id.
TEST_F(PageMenuTest, CloseFreesTheMenuAndRidsAreNotReused) {
  const auto first = new_menu(sample_items());
  auto& closed = send("plugin:resources|close", {{"rid", first}});
  EXPECT_TRUE(closed.answered && closed.ok && closed.value.is_null());

  auto& popup = send("plugin:menu|popup", {{"rid", first}, {"at", nullptr}});
  EXPECT_FALSE(popup.ok);
  EXPECT_EQ(popup.value, "no menu with rid " + std::to_string(first));
  auto& twice = send("plugin:resources|close", {{"rid", first}});
  EXPECT_FALSE(twice.ok);

  EXPECT_NE(new_menu(sample_items()), first);
}

// A page frees a menu that is up when what it belonged to has gone: the menu
// closes, its popup is answered as dismissed, and nothing is chosen later.
TEST_F(PageMenuTest, ClosingWhileUpClosesTheMenuAndAnswersThePopup) {
  const auto rid = new_menu(sample_items());
  auto& popup = send("plugin:menu|popup", {{"rid", rid}, {"at", nullptr}});
  // Closing the rid takes the open menu down and answers the waiting popup with null.
  EXPECT_TRUE(send("plugin:resources|close", {{"rid", rid}}).ok);
  EXPECT_FALSE(backend_->context_menu_open());
  EXPECT_FALSE(backend_->choose_context_menu_item("pet"));
  EXPECT_TRUE(popup.answered && popup.ok && popup.value.is_null()) << popup.value;
}

// Closing a menu that is no longer up leaves a later menu of the window be.
TEST_F(PageMenuTest, ClosingAMenuThatIsDownLeavesTheOneUp) {
  const auto done = new_menu(sample_items());
  auto& first = send("plugin:menu|popup", {{"rid", done}, {"at", nullptr}});
  ASSERT_TRUE(backend_->choose_context_menu_item(std::nullopt));
  ASSERT_TRUE(first.answered);
  const auto up = new_menu(sample_items());
  auto& second = send("plugin:menu|popup", {{"rid", up}, {"at", nullptr}});
  // done's menu already went down with the choice above, so closing its resource must not dismiss
  // the menu of up.
  EXPECT_TRUE(send("plugin:resources|close", {{"rid", done}}).ok);
  EXPECT_TRUE(backend_->context_menu_open());
  ASSERT_TRUE(backend_->choose_context_menu_item("pet"));
  EXPECT_EQ(second.value, "pet");
}

// Hidden, or brought to the front anew, the window closes its page's menu.
TEST_F(PageMenuTest, TheWindowHiddenOrFocusedAnewClosesItsMenu) {
  auto window = app_->get_webview_window("popover");
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->show().ok());
  // Each step starts from a shown window with a fresh menu up, and the window is shown again
  // afterwards, so hide and set_focus are tested from the same state.
  const std::function<Status()> steps[] = {[&] { return window->hide(); }, [&] { return window->set_focus(); }};
  for (const auto& step : steps) {
    const auto rid = new_menu(sample_items());
    auto& popup = send("plugin:menu|popup", {{"rid", rid}, {"at", nullptr}});
    ASSERT_TRUE(backend_->context_menu_open());
    ASSERT_TRUE(step().ok());
    EXPECT_FALSE(backend_->context_menu_open());
    EXPECT_TRUE(popup.answered && popup.value.is_null()) << popup.value;
    ASSERT_TRUE(window->show().ok());
  }
}

// A popup asked for after its window was hidden (the page's right-click
// just before the hide) shows no menu and answers as dismissed at once; a
// choice can then never reach the page.
TEST_F(PageMenuTest, AWindowThatIsNotShownGetsNoMenu) {
  auto window = app_->get_webview_window("popover");
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->hide().ok());
  const auto rid = new_menu(sample_items());
  auto& popup = send("plugin:menu|popup", {{"rid", rid}, {"at", {{"x", 50}, {"y", 166}}}});
  // The popup is answered before any menu goes up, so the choice below has no popup left to reach.
  EXPECT_TRUE(popup.answered && popup.ok && popup.value.is_null()) << popup.value;
  EXPECT_FALSE(backend_->context_menu_open());
  EXPECT_FALSE(backend_->last_context_menu()) << "no menu went up";
  EXPECT_FALSE(backend_->choose_context_menu_item("pet"));

  // Shown again, the same menu goes up as usual.
  ASSERT_TRUE(window->show().ok());
  auto& again = send("plugin:menu|popup", {{"rid", rid}, {"at", nullptr}});
  ASSERT_TRUE(backend_->context_menu_open());
  ASSERT_TRUE(backend_->choose_context_menu_item("pet"));
  EXPECT_EQ(again.value, "pet");
}

// The tray's menu has its own pet item and a hook. The page menu's pet choice shares that id, so
// it would show up in tray_choices if it leaked.
TEST_F(PageMenuTest, PageChoicesNeverReachTheTrayMenuHook) {
  std::vector<std::string> tray_choices;
  auto item = app_->create_menu_item(MenuItemSpec{"pet", "Pet", true, std::nullopt});
  ASSERT_TRUE(item.ok()) << item.error().text;
  auto menu = app_->create_menu({*item});
  ASSERT_TRUE(menu.ok()) << menu.error().text;
  TrayIconOptions options;
  options.id = "main";
  options.icon = Image{1, 1, {0, 0, 0, 255}};
  options.menu = *menu;
  options.on_menu_event = [&](App&, const MenuEvent& event) { tray_choices.push_back(event.id); };
  auto tray = app_->create_tray(std::move(options));
  ASSERT_TRUE(tray.ok()) << tray.error().text;

  const auto rid = new_menu(sample_items());
  auto& popup = send("plugin:menu|popup", {{"rid", rid}, {"at", nullptr}});
  ASSERT_TRUE(backend_->choose_context_menu_item("pet"));
  EXPECT_EQ(popup.value, "pet");
  // Running queued main-thread work before the check means a delivery that was posted rather than
  // made at once would also be caught.
  backend_->run_pending();
  EXPECT_TRUE(tray_choices.empty());

  // The hook itself still works.
  backend_->click_menu_item("main", "pet");
  EXPECT_EQ(tray_choices, std::vector<std::string>{"pet"});
}

}  // namespace
}  // namespace platform
