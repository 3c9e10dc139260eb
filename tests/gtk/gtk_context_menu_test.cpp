// Menus a page pops up in its window, as real GTK menus under a private X
// display: the menu shows the page's entries where the page asked, and
// answers the activated item's id once it has closed, or nothing when it was
// dismissed.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop_session.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "recording_events.hpp"
#include "test_page.hpp"
#include "tray_host.hpp"
#include "user_input.hpp"

namespace zf_test {
namespace {

using platform::ContextMenuItem;

constexpr const char* kTitle = "Zolva Menu Test";

GtkWidget* find_window(const char* title) {
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = all; l; l = l->next) {
    if (const char* t = gtk_window_get_title(GTK_WINDOW(l->data)); t && std::string_view(t) == title) {
      found = GTK_WIDGET(l->data);
    }
  }
  g_list_free(all);
  return found;
}

// The visible menu attached to `window`, if any.
GtkMenu* open_menu(GtkWidget* window) {
  GList* all = gtk_window_list_toplevels();
  GtkMenu* found = nullptr;
  for (GList* l = all; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (child && GTK_IS_MENU(child) && gtk_widget_get_visible(child) &&
        gtk_menu_get_attach_widget(GTK_MENU(child)) == window) {
      found = GTK_MENU(child);
    }
  }
  g_list_free(all);
  return found;
}

std::vector<GtkWidget*> entries(GtkMenu* menu) {
  std::vector<GtkWidget*> out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = children; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(children);
  return out;
}

std::string label_of(GtkWidget* item) {
  const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
  return label ? label : "";
}

// The pointer's buttons held now, as the X server has them.
GdkModifierType pointer_buttons() {
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &mask);
  return static_cast<GdkModifierType>(mask & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK));
}

struct Answer {
  bool answered = false;
  std::optional<std::string> chosen;
};

std::vector<bool> reported_focus(const RecordingEvents& events) {
  std::vector<bool> out;
  for (const auto& e : events.window_events) {
    if (const auto* f = std::get_if<platform::Focused>(&e.event)) out.push_back(f->focused);
  }
  return out;
}

class GtkContextMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.config.identifier = "com.zolva.fenik.test";
    context_.config.product_name = "Zolva Test";
    context_.assets = std::make_shared<PageAssets>(
        std::map<std::string, std::string>{{"index.html", "<!doctype html><p>menus</p>"}});
    auto status = backend_.init(events_, context_);
    ASSERT_TRUE(status) << status.error().text;
    platform::WindowConfig config;
    config.label = "popover";
    config.url = "index.html";
    config.title = kTitle;
    config.width = 300;
    config.height = 200;
    config.x = 100;
    config.y = 80;
    config.decorations = false;
    auto window = backend_.create_window(config);
    ASSERT_TRUE(window) << window.error().text;
    window_ = std::move(*window);
    widget_ = find_window(kTitle);
    ASSERT_NE(widget_, nullptr);
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(widget_) != FALSE; }));
    // The page is loaded before the test goes on, so that its web process
    // is not still starting when the display goes away.
    GObject* view = G_OBJECT(gtk_bin_get_child(GTK_BIN(widget_)));
    ASSERT_TRUE(spin_until([&] {
      gboolean loading = TRUE;
      double progress = 0;
      g_object_get(view, "is-loading", &loading, "estimated-load-progress", &progress, nullptr);
      return !loading && progress >= 1.0;
    }));
  }

  void popup(std::optional<platform::LogicalPosition> at, Answer& answer) {
    const std::vector<ContextMenuItem> items{
        {"pet", "Pet _me", true, false, {}},
        {"", "", true, true, {}},
        {"off", "Off", false, false, {}},
        {"", "More", true, false, {{"feed", "Feed", true, false, {}}}},
    };
    backend_.popup_context_menu("popover", items, at, [&answer](std::optional<std::string> chosen) {
      EXPECT_FALSE(answer.answered) << "answered twice";
      answer = {true, std::move(chosen)};
    });
  }

  platform::gtk::GtkBackend backend_;
  RecordingEvents events_;
  platform::Context context_;
  std::unique_ptr<platform::WindowBackend> window_;
  GtkWidget* widget_ = nullptr;
};

TEST_F(GtkContextMenuTest, ActivatedItemIsAnsweredAfterTheMenuCloses) {
  Answer answer;
  popup(platform::LogicalPosition{20, 30}, answer);
  GtkMenu* menu = nullptr;
  ASSERT_TRUE(spin_until([&] { return (menu = open_menu(widget_)) != nullptr; }));

  const auto items = entries(menu);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(label_of(items[0]), "Pet _me") << "page text is not a mnemonic";
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[1]));
  EXPECT_FALSE(gtk_widget_get_sensitive(items[2]));
  GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(items[3]));
  ASSERT_NE(submenu, nullptr);
  ASSERT_EQ(entries(GTK_MENU(submenu)).size(), 1u);

  // The menu's corner sits at the asked point of the window.
  int wx = 0, wy = 0, mx = 0, my = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget_), &wx, &wy);
  ASSERT_TRUE(spin_until([&] {
    gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(menu))), &mx, &my);
    return mx != 0 || my != 0;
  }));
  EXPECT_LE(std::abs(mx - (wx + 20)), 2) << mx << " vs " << wx;
  EXPECT_LE(std::abs(my - (wy + 30)), 2) << my << " vs " << wy;

  // As a click does: the menu is deactivated first, then the item activated.
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), items[0], TRUE);
  EXPECT_FALSE(answer.answered) << "answered before the menu finished closing";
  ASSERT_TRUE(spin_until([&] { return answer.answered; }));
  EXPECT_EQ(answer.chosen, "pet");
  EXPECT_EQ(open_menu(widget_), nullptr);
  EXPECT_TRUE(events_.menu_events.empty());
}

TEST_F(GtkContextMenuTest, DismissedMenuAtThePointerAnswersNothing) {
  Answer answer;
  popup(std::nullopt, answer);
  GtkMenu* menu = nullptr;
  ASSERT_TRUE(spin_until([&] { return (menu = open_menu(widget_)) != nullptr; }));
  gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
  ASSERT_TRUE(spin_until([&] { return answer.answered; }));
  EXPECT_EQ(answer.chosen, std::nullopt);
  EXPECT_EQ(open_menu(widget_), nullptr);
}

TEST_F(GtkContextMenuTest, SubmenuItemActivatedWithoutClosingStillClosesTheMenu) {
  Answer answer;
  popup(platform::LogicalPosition{5, 5}, answer);
  GtkMenu* menu = nullptr;
  ASSERT_TRUE(spin_until([&] { return (menu = open_menu(widget_)) != nullptr; }));
  GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(entries(menu)[3]));
  ASSERT_NE(submenu, nullptr);
  gtk_widget_activate(entries(GTK_MENU(submenu))[0]);
  ASSERT_TRUE(spin_until([&] { return answer.answered; }));
  EXPECT_EQ(answer.chosen, "feed");
  EXPECT_EQ(open_menu(widget_), nullptr);
}

// The window's keyboard, with the menu's grab: the window (at 100,80, 300
// by 200) has the focus, and loses it as far as X goes while the grab lasts.
class GtkMenuFocusTest : public GtkContextMenuTest {
 protected:
  void SetUp() override {
    GtkContextMenuTest::SetUp();
    if (HasFatalFailure()) return;
    // Away from the window and from where the menus open.
    move_pointer(900, 700);
    ASSERT_TRUE(window_->set_focus());
    ASSERT_TRUE(spin_until([&] { return has_focus() && reported_focus(events_) == std::vector<bool>{true}; }));
    events_.window_events.clear();
  }

  bool has_focus() { return gtk_window_has_toplevel_focus(GTK_WINDOW(widget_)) != FALSE; }

  // Pops the menu up at 20,30 of the window, waits until its grab holds the
  // keyboard, and lets everything that follows from that run (as it does
  // while a user reads the menu).
  void popup_with_grab(Answer& answer) {
    popup(platform::LogicalPosition{20, 30}, answer);
    ASSERT_TRUE(spin_until([&] { return open_menu(widget_) != nullptr && !has_focus(); }));
    for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
  }
};

TEST_F(GtkMenuFocusTest, TheMenuKeepsItsWindowsFocusAndGivesTheKeyboardBack) {
  struct Case {
    const char* name;
    std::function<void()> close;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {"an item chosen with the keyboard", [] { press_key("Down"); press_key("Return"); }, "pet"},
      {"an item of a submenu", [] { press_key("Up"); press_key("Right"); press_key("Return"); }, "feed"},
      {"dismissed with Escape", [] { press_key("Escape"); }, std::nullopt},
      // At once: no button was held as the menu opened, so this click is
      // not taken for the end of the press that opened it.
      {"dismissed by a click on the window beside the menu", [] { click_at(380, 260); }, std::nullopt},
      // Closed by the release, which counts where its press was.
      {"dismissed by a press on the window let go outside it",
       [] {
         move_pointer(380, 260);
         press_button(1);
         move_pointer(900, 600);
         release_button(1);
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer;
    popup_with_grab(answer);
    c.close();
    ASSERT_TRUE(spin_until([&] { return answer.answered; }));
    EXPECT_EQ(answer.chosen, c.chosen);
    ASSERT_TRUE(spin_until([&] { return has_focus(); })) << "the keyboard came back to the window";
    spin_for(std::chrono::milliseconds(300));
    EXPECT_EQ(reported_focus(events_), std::vector<bool>{}) << "the window never lost its focus";
    move_pointer(900, 700);
  }
}

// A right-click the page answers before the button is let go: the release
// that follows at once leaves the menu up, as in any menu opened by a press.
// (GTK takes a release within half a second of the popup for that one; the
// release here comes a few milliseconds after it.)
TEST_F(GtkMenuFocusTest, AMenuOpenedWhileAButtonIsHeldStaysUpWhenItIsLetGo) {
  // Held where the pointer rests, away from the window, whose page would
  // take the press for itself.
  press_button(3);
  const bool held = spin_until([] { return (pointer_buttons() & GDK_BUTTON3_MASK) != 0; });
  Answer answer;
  if (held) popup(platform::LogicalPosition{20, 30}, answer);
  release_button(3);
  ASSERT_TRUE(held);
  ASSERT_TRUE(spin_until([] { return (pointer_buttons() & GDK_BUTTON3_MASK) == 0; }));
  ASSERT_TRUE(spin_until([&] { return open_menu(widget_) != nullptr && !has_focus(); }));
  // The X server sent the release before it answered that the button is
  // up; this lets GTK handle it.
  spin_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(answer.answered) << "the release closed the menu";
  ASSERT_NE(open_menu(widget_), nullptr);

  press_key("Escape");
  ASSERT_TRUE(spin_until([&] { return answer.answered; }));
  EXPECT_EQ(answer.chosen, std::nullopt);
  ASSERT_TRUE(spin_until([&] { return has_focus(); })) << "the keyboard came back to the window";
  spin_for(std::chrono::milliseconds(300));
  EXPECT_EQ(reported_focus(events_), std::vector<bool>{}) << "the window never lost its focus";
}

TEST_F(GtkMenuFocusTest, AClickOutsideTheMenuAndItsWindowIsALossOfTheFocus) {
  Answer answer;
  popup_with_grab(answer);
  click_at(900, 600);
  ASSERT_TRUE(spin_until([&] { return answer.answered; }));
  EXPECT_EQ(answer.chosen, std::nullopt);
  ASSERT_TRUE(spin_until([&] { return !reported_focus(events_).empty(); }));
  spin_for(std::chrono::milliseconds(300));
  EXPECT_EQ(reported_focus(events_), std::vector<bool>{false});
}

// The window hidden under its menu (a click on the tray icon, say) takes
// the menu with it: nothing is chosen, then or later, and hiding is no loss
// of the focus.
TEST_F(GtkMenuFocusTest, HidingTheWindowClosesItsMenu) {
  Answer answer;
  popup_with_grab(answer);
  ASSERT_TRUE(window_->hide());
  ASSERT_TRUE(spin_until([&] { return answer.answered; }));
  EXPECT_EQ(answer.chosen, std::nullopt);
  EXPECT_EQ(open_menu(widget_), nullptr);
  // Return would choose the first item of a menu still up.
  press_key("Return");
  spin_for(std::chrono::milliseconds(300));
  EXPECT_EQ(answer.chosen, std::nullopt);
  EXPECT_EQ(reported_focus(events_), std::vector<bool>{}) << "hiding is no loss of the focus";
}

// A right-click the page answers only after its window was hidden (a click
// on the tray icon in between): no menu goes up where the window was, the
// keyboard stays free, and the answer is a dismissal, given at once.
TEST_F(GtkMenuFocusTest, AWindowHiddenBeforeThePopupGetsNoMenu) {
  ASSERT_TRUE(window_->hide());
  ASSERT_TRUE(spin_until([&] { return !gtk_widget_get_mapped(widget_); }));
  Answer answer;
  popup(platform::LogicalPosition{20, 30}, answer);
  EXPECT_TRUE(answer.answered) << "answered at once";
  EXPECT_EQ(answer.chosen, std::nullopt);
  for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(open_menu(widget_), nullptr);
  GdkDisplay* display = gtk_widget_get_display(widget_);
  EXPECT_FALSE(gdk_display_device_is_grabbed(display, gdk_seat_get_keyboard(gdk_display_get_default_seat(display))))
      << "nothing of ours holds the keyboard";
  EXPECT_EQ(answer.chosen, std::nullopt);
}

// Brought to the front anew under its menu (a second start), the window
// closes the menu, which would otherwise keep the keyboard out of sight.
TEST_F(GtkMenuFocusTest, FocusingTheWindowAnewClosesItsMenu) {
  Answer answer;
  popup_with_grab(answer);
  ASSERT_TRUE(window_->set_focus());
  ASSERT_TRUE(spin_until([&] { return answer.answered; }));
  EXPECT_EQ(answer.chosen, std::nullopt);
  EXPECT_EQ(open_menu(widget_), nullptr);
  ASSERT_TRUE(spin_until([&] { return has_focus(); })) << "the keyboard came back to the window";
  spin_for(std::chrono::milliseconds(300));
  EXPECT_EQ(reported_focus(events_), std::vector<bool>{}) << "the window never lost its focus";
}

// The page frees a menu that is up (its card is gone): the backend closes it.
TEST_F(GtkMenuFocusTest, ClosingTheWindowsMenusClosesTheOneUp) {
  Answer answer;
  popup_with_grab(answer);
  backend_.close_context_menus("popover");
  ASSERT_TRUE(spin_until([&] { return answer.answered; }));
  EXPECT_EQ(answer.chosen, std::nullopt);
  EXPECT_EQ(open_menu(widget_), nullptr);
  ASSERT_TRUE(spin_until([&] { return has_focus(); })) << "the keyboard came back to the window";
}

// The visible menu that the tray icon showed itself (a panel's ContextMenu),
// if any: one attached to no window.
GtkMenu* tray_menu() {
  GList* all = gtk_window_list_toplevels();
  GtkMenu* found = nullptr;
  for (GList* l = all; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (child && GTK_IS_MENU(child) && gtk_widget_get_visible(child) &&
        gtk_menu_get_attach_widget(GTK_MENU(child)) == nullptr) {
      found = GTK_MENU(child);
    }
  }
  g_list_free(all);
  return found;
}

// The tray's own menu is up, holding the keyboard, when the window is
// brought to the front (a second start shows the popover): the menu closes,
// choosing nothing, and the window has the keyboard as after any showing.
TEST_F(GtkMenuFocusTest, BroughtToTheFrontTheWindowClosesTheTrayMenu) {
  TrayHost host;
  auto open = backend_.create_menu_item({"open", "Open Zolva", true, std::nullopt});
  auto quit = backend_.create_menu_item({"quit", "Quit Zolva Fenik", true, std::string("CmdOrCtrl+Q")});
  ASSERT_TRUE(open && quit);
  auto menu = backend_.create_menu({*open, platform::Separator{}, *quit});
  ASSERT_TRUE(menu) << menu.error().text;
  platform::TrayIconSpec spec;
  spec.id = "main";
  spec.icon = platform::Image{1, 1, {0, 0, 0, 255}};
  spec.menu = *menu;
  spec.menu_on_left_click = false;
  auto tray = backend_.create_tray(spec);
  ASSERT_TRUE(tray) << tray.error().text;
  host.wait_for_event("registered");

  host.command({{"cmd", "context_menu"}, {"x", 900}, {"y", 10}});
  ASSERT_TRUE(spin_until([&] { return tray_menu() != nullptr && !has_focus(); })) << "the tray menu took the keyboard";
  for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
  events_.window_events.clear();

  ASSERT_TRUE(window_->show());
  ASSERT_TRUE(window_->set_focus());
  ASSERT_TRUE(spin_until([&] { return tray_menu() == nullptr; })) << "the tray menu stayed up";
  ASSERT_TRUE(spin_until([&] { return has_focus(); })) << "the window has the keyboard";
  for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(events_.menu_events.empty()) << "nothing of the tray menu was chosen";
}

TEST_F(GtkContextMenuTest, UnknownWindowAnswersNothingAtOnce) {
  Answer answer;
  backend_.popup_context_menu("nowhere", {{"pet", "Pet", true, false, {}}}, std::nullopt,
                              [&answer](std::optional<std::string> chosen) { answer = {true, std::move(chosen)}; });
  EXPECT_TRUE(answer.answered);
  EXPECT_EQ(answer.chosen, std::nullopt);
}

}  // namespace
}  // namespace zf_test
