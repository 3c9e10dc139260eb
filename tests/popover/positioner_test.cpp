/*
 * Tests for the placement arithmetic and for the Positioner component that remembers the tray
 * icon's rectangle. truncate_to_i32 turns the rectangle's doubles into 32-bit integers.
 * tray_centered_position centres the window on the icon, below or above it, and keeps it inside a
 * screen area when given one. tray_center_position, called on an app's window, chains the monitor,
 * size and stored-rectangle lookups into that arithmetic. The tables cover saturation, NaN, odd
 * halves and 32-bit wraparound.
 */
#include "platform/positioner.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/headless/headless_backend.hpp"

namespace {

using platform::LogicalPosition;
using platform::LogicalSize;
using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::Positioner;
using platform::Rect;
using platform::ScreenArea;
using platform::TrayRect;
using platform::headless::HeadlessBackend;
using platform::headless::Op;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(TruncateToI32, TruncatesTowardZeroSaturatesAndMapsNaNToZero) {
  struct Case {
    double value;
    std::int32_t expected;
  };
  // Values are cut toward zero, anything at or past either int32 limit clamps to that limit,
  // infinities clamp, and NaN of either sign gives 0.
  const Case cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {1.9, 1},
      {-1.9, -1},
      {0.999999, 0},
      {-0.999999, 0},
      {1400.5, 1400},
      {2147483646.9, 2147483646},
      {2147483647.0, kMax},
      {2147483647.9, kMax},
      {2147483648.0, kMax},
      {4294967295.0, kMax},
      {1e300, kMax},
      {kInf, kMax},
      {-2147483647.9, -2147483647},
      {-2147483648.0, kMin},
      {-2147483648.9, kMin},
      {-2147483649.0, kMin},
      {-1e300, kMin},
      {-kInf, kMin},
      {kNaN, 0},
      {-kNaN, 0},
      {std::numeric_limits<double>::denorm_min(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::truncate_to_i32(c.value), c.expected) << "value " << c.value;
  }
}

TEST(TrayCenteredPosition, Table) {
  struct Case {
    const char* name;
    TrayRect tray;
    PhysicalSize window;
    PhysicalPosition expected;
  };
  // The rows trace x = trunc(x) + trunc(width)/2 - W/2, with halves cut toward zero. y is trunc(y)
  // - H when trunc(y) is at least H, otherwise trunc(y); the tray height is never read. In the
  // huge-x row, kMax + 22 wraps negative and subtracting 372 wraps back to kMax - 350.
  const Case cases[] = {
      // 372 by 560 points at scale 2.
      {"icon at the top of the screen: window below it", {1400, 0, 44, 22}, {744, 1120}, {1050, 0}},
      {"odd widths halve toward zero", {1000, 0, 45, 22}, {745, 1120}, {1000 + 22 - 372, 0}},
      {"icon low enough: window above it", {1400, 1500, 44, 22}, {744, 1120}, {1050, 380}},
      {"exactly the window's height: above, at 0", {1400, 1120, 44, 22}, {744, 1120}, {1050, 0}},
      {"one pixel short: below", {1400, 1119, 44, 22}, {744, 1120}, {1050, 1119}},
      {"tray height plays no part", {1400, 0, 44, 1e300}, {744, 1120}, {1050, 0}},
      {"NaN tray height plays no part", {1400, 0, 44, kNaN}, {744, 1120}, {1050, 0}},
      {"fractions are cut off", {1400.9, 10.7, 44.9, 22}, {744, 1120}, {1050, 10}},
      {"negative fractions are cut toward zero", {-10.9, -0.5, 45.9, 22}, {0, 0}, {-10 + 22, 0}},
      {"icon left of the main display", {-300, 0, 44, 22}, {744, 1120}, {-300 + 22 - 372, 0}},
      {"negative y stays where it is", {0, -40, 0, 22}, {100, 20}, {-50, -40}},
      {"negative odd width halves toward zero", {0, 0, -45, 22}, {745, 0}, {-22 - 372, 0}},
      {"NaN x counts as 0", {kNaN, 0, 44, 22}, {744, 1120}, {22 - 372, 0}},
      {"NaN y counts as 0", {1400, kNaN, 44, 22}, {744, 1120}, {1050, 0}},
      {"NaN width counts as 0", {1400, 0, kNaN, 22}, {744, 1120}, {1400 - 372, 0}},
      {"empty window", {1400, 500, 44, 22}, {0, 0}, {1422, 500}},
      {"huge x saturates", {1e12, 0, 44, 22}, {744, 1120}, {kMax - 350, 0}},
      {"infinite x saturates", {-kInf, 0, 0, 22}, {0, 0}, {kMin, 0}},
      {"huge y saturates and the window goes above", {0, 1e12, 0, 22}, {0, 1120}, {0, kMax - 1120}},
      {"huge negative y saturates", {0, -1e12, 0, 22}, {0, 0}, {0, kMin}},
      // The sums wrap modulo 2^32 like 32-bit two's-complement arithmetic.
      {"x wraps past the top", {1e12, 0, 1e12, 22}, {0, 0}, {kMin + 1073741822, 0}},
      {"x wraps past the bottom", {-1e12, 0, 0, 22}, {2, 0}, {kMax, 0}},
      {"a width of 2^32 - 1 reads as -1", {100, 0, 0, 22}, {0xFFFFFFFFu, 0}, {100, 0}},
      {"a width of 2^31 reads as the lowest value", {0, 0, 0, 22}, {0x80000000u, 0}, {1073741824, 0}},
      {"a height of 2^32 - 1 reads as -1: y - H is y + 1", {0, 5, 0, 22}, {0, 0xFFFFFFFFu}, {0, 6}},
      {"y - H wraps negative: window at the icon", {0, 1e12, 0, 22}, {0, 0x80000000u}, {0, kMax}},
      {"y - H wraps positive: window at the wrapped value", {0, -1e12, 0, 22}, {0, 1}, {0, kMax}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::tray_centered_position(c.tray, c.window), c.expected) << c.name;
  }
}

// Within the work area of the monitor under the icon. A 372 by 560 window
// unless said otherwise; the rectangles are what the panels' clicks give.
TEST(TrayCenteredPositionInARoom, Table) {
  // Inside a room the window goes above only when trunc(y) - H stays at or below the room's top
  // edge... rather, at or below the icon and no higher than the room's top allows; otherwise it
  // opens below. The result is then clamped into the room, and the left and top edges win when the
  // window is larger than the room.
  struct Case {
    const char* name;
    TrayRect tray;
    PhysicalSize window;
    ScreenArea room;
    PhysicalPosition expected;
  };
  const PhysicalSize popover{372, 560};
  // A work area starting 36 pixels down, as under a top panel; the other ends at 1044, as over a
  // bottom panel.
  const ScreenArea under_top_panel{{0, 36}, {1920, 1044}};
  const ScreenArea over_bottom_panel{{0, 0}, {1920, 1044}};
  // First row: 960 + 0 - 186 = 774, and 36 - 560 is above the room's top, so the window opens
  // below the icon at 36. Bottom-panel rows: 1044 - 560 = 484 fits, so the window goes above.
  // Left-panel row: -166 clamps to 48, and y clamps to 800 - 560 = 240.
  const Case cases[] = {
      {"in the middle of a top panel: centred, below it", {960, 36, 1, 1}, popover, under_top_panel, {774, 36}},
      {"near the right edge: moved left onto the screen", {1910, 36, 1, 1}, popover, under_top_panel, {1548, 36}},
      {"near the left edge: moved right onto the screen", {5, 36, 1, 1}, popover, under_top_panel, {0, 36}},
      {"a bottom panel: above it", {960, 1044, 1, 1}, popover, over_bottom_panel, {774, 484}},
      {"a bottom panel's right corner", {1919, 1044, 1, 1}, popover, over_bottom_panel, {1548, 484}},
      // A click on a left panel keeps its point, left of the work area.
      {"a left panel: right of it and up onto the screen", {20, 300, 1, 1}, popover, {{48, 0}, {1232, 800}}, {48, 240}},
      {"a top panel on a monitor below another: still below it", {960, 1116, 1, 1}, popover,
       {{0, 1116}, {1920, 1044}}, {774, 1116}},
      {"room above within the lower monitor: above", {960, 2124, 1, 1}, popover, {{0, 1080}, {1920, 1044}},
       {774, 1564}},
      // 560 fit above y 1500 on the whole desktop, not within this monitor.
      {"too near the top of a monitor below another: beside the icon, not at the monitor's top",
       {960, 1500, 1, 1}, popover, {{0, 1080}, {1920, 1080}}, {774, 1500}},
      {"a monitor left of the main one", {-10, 28, 1, 1}, popover, {{-1280, 28}, {1280, 772}}, {-372, 28}},
      {"a window larger than the room keeps its left and top edges", {150, 28, 1, 1}, popover,
       {{0, 28}, {300, 400}}, {0, 28}},
      {"the worked example at scale 2 is unchanged", {1400, 0, 44, 22}, {744, 1120}, {{0, 0}, {2880, 1800}},
       {1050, 0}},
      {"NaN counts as 0, then moved into the room", {kNaN, kNaN, 44, 22}, {744, 1120}, {{0, 0}, {2880, 1800}},
       {0, 0}},
      {"a huge x is moved into the room", {1e12, 0, 44, 22}, {744, 1120}, {{0, 0}, {2880, 1800}}, {2136, 0}},
      {"a width of 2^31 reads negative: the result saturates", {kMax, 0, 0, 0}, {0x80000000u, 0},
       {{0, 0}, {10, 10}}, {kMax, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::tray_centered_position(c.tray, c.window, c.room), c.expected) << c.name;
  }
}

TEST(PositionerTrayRect, EmptyUntilSetThenReplacedWhole) {
  struct Case {
    const char* name;
    Rect rect;
    TrayRect expected;
  };
  // Physical integers convert to doubles exactly, even at the int32 and uint32 extremes. Logical
  // values are stored without scaling, and each set replaces all four fields.
  const Case cases[] = {
      {"physical values become floats exactly",
       {PhysicalPosition{-2147483647 - 1, 2147483647}, PhysicalSize{4294967295u, 0}},
       {-2147483648.0, 2147483647.0, 4294967295.0, 0.0}},
      {"logical values are taken unscaled", {LogicalPosition{700.25, -0.5}, LogicalSize{22.125, 1e300}},
       {700.25, -0.5, 22.125, 1e300}},
      {"physical position, logical size", {PhysicalPosition{1400, 0}, LogicalSize{22, 11}}, {1400, 0, 22, 11}},
      {"logical position, physical size", {LogicalPosition{1.5, 2.5}, PhysicalSize{44, 22}}, {1.5, 2.5, 44, 22}},
  };
  Positioner positioner;
  EXPECT_EQ(positioner.name(), "positioner");
  // A new Positioner holds no rectangle and reports the name the app's component lookup finds it
  // under.
  EXPECT_EQ(positioner.tray_rect(), std::nullopt);
  for (const Case& c : cases) {
    positioner.set_tray_rect(c.rect);
    EXPECT_EQ(positioner.tray_rect(), c.expected) << c.name;
  }
}

TEST(PositionerTrayRect, NaNIsKeptAsItCame) {
  Positioner positioner;
  // NaN is stored as given; the placement arithmetic is where it later counts as 0.
  positioner.set_tray_rect({LogicalPosition{kNaN, 1}, LogicalSize{2, 3}});
  const auto stored = positioner.tray_rect();
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(std::isnan(stored->x));
  EXPECT_EQ(stored->y, 1);
}

// --- on an application -----------------------------------------------------------

struct Built {
  std::unique_ptr<platform::App> app;
  // A view into the backend that app owns, valid as long as app lives.
  HeadlessBackend* backend = nullptr;
};

platform::Context context_with_popover() {
  platform::Context context;
  context.config.identifier = "com.zolva.fenik.positioner-test";
  context.assets = std::make_shared<platform::EmptyAssets>();
  platform::WindowConfig popover;
  popover.label = "popover";
  popover.width = 372;
  popover.height = 560;
  // The config asks for 372 by 560, hidden; the scripted window reports 744 by 1120, which the
  // step test asserts before relying on it.
  popover.visible = false;
  context.config.app.windows.push_back(popover);
  return context;
}

Built build(bool with_positioner) {
  platform::AppBuilder builder;
  if (with_positioner) builder.component(std::make_unique<Positioner>());
  auto backend = std::make_unique<HeadlessBackend>();
  auto* raw = backend.get();
  auto app = builder.build(context_with_popover(), std::move(backend));
  EXPECT_TRUE(app.ok()) << (app.ok() ? "" : app.error().text);
  return {std::move(app).value(), raw};
}

TEST(PositionerLookup, FindsTheInstalledComponentOrNothing) {
  auto with = build(true);
  // positioner() returns the installed component, the same object the lookup by name gives, or
  // null when none was installed.
  auto* found = platform::positioner(*with.app);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, with.app->component("positioner"));

  auto without = build(false);
  EXPECT_EQ(platform::positioner(*without.app), nullptr);
}

// The steps run in order and the first failure ends the computation.
TEST(TrayCenterPosition, StepsAndTheirFailures) {
  struct Case {
    const char* name;
    bool on_a_monitor;
    std::optional<Op> failing;
    bool tray_set;
    std::optional<PhysicalPosition> expected;
    std::string error;
  };
  // The rows fix the order: the monitor first, then the size, then the stored rectangle, and the
  // first failure is the result. A failing position setter changes nothing, because computing only
  // reads.
  const Case cases[] = {
      {"placed", true, std::nullopt, true, PhysicalPosition{1050, 0}, ""},
      {"no monitor", false, std::nullopt, true, std::nullopt, "No monitor found for the window"},
      {"no monitor comes before no tray", false, std::nullopt, false, std::nullopt, "No monitor found for the window"},
      {"monitor request fails", true, Op::CurrentMonitor, true, std::nullopt, "monitor query broke"},
      {"size request fails", true, Op::OuterSize, true, std::nullopt, "size query broke"},
      {"size comes before the tray", true, Op::OuterSize, false, std::nullopt, "size query broke"},
      {"no tray rectangle", true, std::nullopt, false, std::nullopt, "Tray position not set"},
      {"the position setter plays no part", true, Op::SetPosition, true, PhysicalPosition{1050, 0}, ""},
  };
  for (const Case& c : cases) {
    auto built = build(true);
    auto* state = built.backend->window("popover");
    ASSERT_NE(state, nullptr);
    // The placed row's 1050,0 depends on this size: 1400 + 22 - 372.
    ASSERT_EQ(state->outer_size, (PhysicalSize{744, 1120}));
    if (!c.on_a_monitor) state->monitor.reset();
    if (c.failing) {
      built.backend->set_failure(*c.failing, *c.failing == Op::CurrentMonitor ? "monitor query broke"
                                             : *c.failing == Op::OuterSize    ? "size query broke"
                                                                              : "setter broke");
    }
    auto* positioner = platform::positioner(*built.app);
    if (c.tray_set) positioner->set_tray_rect({PhysicalPosition{1400, 0}, PhysicalSize{44, 22}});
    auto window = built.app->get_webview_window("popover");
    const auto position = positioner->tray_center_position(*window);
    if (c.expected) {
      ASSERT_TRUE(position.ok()) << c.name << ": " << position.error().text;
      EXPECT_EQ(*position, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(position.ok()) << c.name;
      EXPECT_EQ(position.error().text, c.error) << c.name;
    }
    // Computing never moves the window.
    EXPECT_EQ(state->position, (PhysicalPosition{0, 0})) << c.name;
  }
}

// Two monitors, one above the other, each with a panel at its top: the icon
// on the lower one while the window still stands on the upper one.
TEST(TrayCenterPosition, TheMonitorUnderTheIconGivesTheRoom) {
  using platform::Monitor;
  // Two 1920 by 1080 monitors stacked vertically; the work areas set below start 36 pixels into
  // each, as under a top panel.
  const Monitor upper{"upper", {0, 0}, {1920, 1080}, 1.0};
  const Monitor lower{"lower", {0, 1080}, {1920, 1080}, 1.0};
  struct Case {
    const char* name;
    std::vector<Monitor> monitors;
    std::optional<Op> failing;
    Rect tray;
    PhysicalPosition expected;
  };
  // With no monitor under the icon, the window's upper monitor gives the room: 5000 - 186 clamps
  // to 1548, and 4440 clamps to 36 + 1044 - 560 = 520. The bare monitor's whole 1280 by 800
  // counts, so x clamps to 908. With the work area unreadable, the lower monitor counts whole, and
  // 1080 - 560 lies above its top, so y stays at 1080.
  const Case cases[] = {
      {"the icon's monitor, not the window's", {upper, lower}, std::nullopt,
       {PhysicalPosition{1910, 1116}, PhysicalSize{1, 1}}, {1548, 1116}},
      {"the window's monitor", {upper, lower}, std::nullopt, {PhysicalPosition{1910, 36}, PhysicalSize{1, 1}},
       {1548, 36}},
      {"no monitor under the icon: the window's", {upper, lower}, std::nullopt,
       {PhysicalPosition{5000, 5000}, PhysicalSize{1, 1}}, {1548, 520}},
      {"monitors unreadable: the window's", {upper, lower}, Op::Monitors,
       {PhysicalPosition{1910, 1116}, PhysicalSize{1, 1}}, {1548, 520}},
      {"a monitor that names no work area is room all over", {Monitor{"bare", {0, 0}, {1280, 800}, 1.0}},
       std::nullopt, {PhysicalPosition{1270, 5}, PhysicalSize{1, 1}}, {908, 5}},
      {"work area unreadable: the whole monitor under the icon", {upper, lower}, Op::WorkArea,
       {PhysicalPosition{1910, 1080}, PhysicalSize{1, 1}}, {1548, 1080}},
  };
  for (const Case& c : cases) {
    auto built = build(true);
    built.backend->set_monitors(c.monitors);
    built.backend->set_work_area("upper", ScreenArea{{0, 36}, {1920, 1044}});
    built.backend->set_work_area("lower", ScreenArea{{0, 1116}, {1920, 1044}});
    auto* state = built.backend->window("popover");
    ASSERT_NE(state, nullptr);
    // The window stands on the first, upper monitor with a 372 by 560 size, so the rows can tell
    // the icon's monitor from the window's.
    state->monitor = 0;
    state->outer_size = {372, 560};
    if (c.failing) built.backend->set_failure(*c.failing, "scripted failure");
    auto* positioner = platform::positioner(*built.app);
    positioner->set_tray_rect(c.tray);
    const auto position = positioner->tray_center_position(*built.app->get_webview_window("popover"));
    ASSERT_TRUE(position.ok()) << c.name << ": " << position.error().text;
    EXPECT_EQ(*position, c.expected) << c.name;
  }
}

}  // namespace
