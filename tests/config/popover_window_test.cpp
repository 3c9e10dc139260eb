/*
 * Pins the popover window that popover_window returns. A table of thirteen reset functions copies
 * single fields back from a default WindowConfig. Resetting all of them must give the defaults
 * exactly, and resetting any one alone must change the window. Together these prove exactly those
 * thirteen fields differ. Further tests pin their values, some defaults the window relies on, and
 * the app settings built around it.
 */
#include "config/popover_window.hpp"

#include <gtest/gtest.h>

#include "config/page_settings.hpp"

namespace {

using platform::WindowConfig;
using zolva_fenik_config::popover_window;

// Each entry puts one field of `window` back to the framework's default.
struct Field {
  const char* name;
  // Capture-free lambdas convert to plain function pointers, so the table can be constexpr.
  void (*reset)(WindowConfig& window, const WindowConfig& defaults);
};

// #member turns the field name into the text reported when that field is found at its default.
#define FIELD(member) \
  Field { #member, [](WindowConfig& w, const WindowConfig& d) { w.member = d.member; } }

constexpr Field kNonDefaultFields[] = {
    FIELD(label),       FIELD(width),         FIELD(height),
    FIELD(resizable),   FIELD(title),         FIELD(focus),
    FIELD(transparent), FIELD(visible),       FIELD(decorations),
    FIELD(always_on_top), FIELD(visible_on_all_workspaces), FIELD(skip_taskbar),
    FIELD(accept_first_mouse),
};

#undef FIELD

TEST(PopoverWindow, ExactlyThirteenValuesDifferFromTheDefaults) {
  // Keeps the table's size tied to the count that the test names claim.
  static_assert(std::size(kNonDefaultFields) == 13);
  const WindowConfig defaults;
  WindowConfig window = popover_window();
  // Any field left different after all thirteen resets lies outside the table, so the whole-window
  // comparison fails.
  for (const Field& field : kNonDefaultFields) field.reset(window, defaults);
  EXPECT_EQ(window, defaults) << "a field outside the thirteen differs from its default";
}

TEST(PopoverWindow, EachOfTheThirteenDiffers) {
  const WindowConfig defaults;
  const WindowConfig popover = popover_window();
  for (const Field& field : kNonDefaultFields) {
    // Each field is reset on its own fresh copy, so each one is judged alone.
    WindowConfig reset = popover;
    field.reset(reset, defaults);
    EXPECT_NE(reset, popover) << field.name << " holds its default";
  }
}

TEST(PopoverWindow, Values) {
  const WindowConfig window = popover_window();
  EXPECT_EQ(window.label, "popover");
  EXPECT_EQ(window.label, zolva_fenik_config::kPopoverLabel);
  EXPECT_EQ(window.width, 372);
  EXPECT_EQ(window.height, 560);
  EXPECT_FALSE(window.resizable);
  EXPECT_EQ(window.title, "Zolva Fenik");
  EXPECT_FALSE(window.focus);
  EXPECT_TRUE(window.transparent);
  EXPECT_FALSE(window.visible);
  EXPECT_FALSE(window.decorations);
  EXPECT_TRUE(window.always_on_top);
  EXPECT_TRUE(window.visible_on_all_workspaces);
  EXPECT_TRUE(window.skip_taskbar);
  EXPECT_TRUE(window.accept_first_mouse);
  // Defaults that the shell relies on.
  EXPECT_TRUE(window.create);
  EXPECT_EQ(window.url, "index.html");
  EXPECT_TRUE(window.focusable);
  EXPECT_TRUE(window.closable);
  EXPECT_FALSE(window.center);
  EXPECT_FALSE(window.incognito);
}

TEST(AppSettings, PopoverIsTheOnlyWindowAndPagesAreServedWithoutAPolicy) {
  const platform::AppSettings settings = zolva_fenik_config::app_settings();
  ASSERT_EQ(settings.windows.size(), 1u);
  EXPECT_EQ(settings.windows[0], popover_window());
  // Security must equal a default-constructed SecurityConfig. The lines below spell out what that
  // means.
  EXPECT_EQ(settings.security, platform::SecurityConfig{});
  EXPECT_FALSE(settings.security.csp);
  EXPECT_FALSE(settings.security.dev_csp);
  EXPECT_TRUE(settings.security.headers.empty());
  EXPECT_FALSE(settings.security.asset_protocol.enabled);
  EXPECT_EQ(settings.security.pattern, platform::Pattern::Plain);
  EXPECT_FALSE(settings.with_global_api);
  EXPECT_TRUE(settings.macos_private_api);
  EXPECT_FALSE(settings.tray_icon);
}

}  // namespace
