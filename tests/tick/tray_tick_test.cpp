/*
 * Tests the tray tick. append_json_number writes a double as its shortest round-tripping JSON
 * number, null when not finite, and tray_tick_json builds the cursor and tray payload from it.
 * sample_tray_tick reads the pointer, the monitors and the rectangle of the tray icon with id main
 * from an App, turning physical pixels into logical ones by the scale of the monitor under the
 * pointer. The headless backend scripts that desktop and any failing request; calls made off the
 * main thread are queued until the test drains them with run_pending. tray_tick_loop never
 * returns, so its tests run it in child processes that end themselves.
 */
#include "tray_tick.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.hpp"
#include "platform/headless/headless_backend.hpp"
#include "platform/json.hpp"

namespace {

using namespace std::chrono_literals;
using platform::App;
using platform::AppBuilder;
using platform::LogicalPosition;
using platform::LogicalSize;
using platform::Monitor;
using platform::PhysicalPoint;
using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::Rect;
using platform::headless::HeadlessBackend;
using platform::headless::Op;
using zolva_fenik_lib::append_json_number;
using zolva_fenik_lib::main_tray;
using zolva_fenik_lib::sample_tray_tick;
using zolva_fenik_lib::tray_tick_json;
using zolva_fenik_lib::tray_tick_loop;
using zolva_fenik_lib::TrayTick;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Wire form of one value on its own.
std::string number(double value) {
  std::string out;
  append_json_number(out, value);
  return out;
}

// --- numbers ---------------------------------------------------------------

struct NumberCase {
  double value;
  const char* text;
};

// Magnitudes from 1e-5 up to below 1e16 are written plainly, whole ones ending in .0; the rest get
// an exponent with an explicit sign, so 1e16 gives 1e+16 and 0.000001 gives 1e-6. Both NaN signs
// and both infinities give null.
TEST(TrayTickNumber, WireFormOfSingleNumbers) {
  const NumberCase cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {151.0, "151.0"},
      {100.0, "100.0"},
      {0.1, "0.1"},
      {0.25, "0.25"},
      {-2.5, "-2.5"},
      {812.5, "812.5"},
      {4.35, "4.35"},
      {12345678.9, "12345678.9"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.1 + 0.2, "0.30000000000000004"},
      // The lower edge of plain notation.
      {0.00001, "0.00001"},
      {-0.000012345, "-0.000012345"},
      {std::nextafter(0.00001, 0.0), "9.999999999999999e-6"},
      {0.000001, "1e-6"},
      {-0.000001, "-1e-6"},
      {1.5e-7, "1.5e-7"},
      // The upper edge of plain notation.
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {-1e16, "-1e+16"},
      {123456789012345680.0, "1.2345678901234568e+17"},
      {1e21, "1e+21"},
      // The ends of the range.
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {-DBL_MAX, "-1.7976931348623157e+308"},
      {DBL_MIN, "2.2250738585072014e-308"},
      {kNaN, "null"},
      {-kNaN, "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(number(c.value), c.text) << "value %.17g: " << c.value;
}

TEST(TrayTickNumber, AppendsWithoutTouchingWhatIsThere) {
  // Appends only; the text already there is kept as it was.
  std::string out = "[1.0,";
  append_json_number(out, 2.0);
  EXPECT_EQ(out, "[1.0,2.0");
}

// Counts the significant digits of a finite number's wire form.
int significant_digits(const std::string& text) {
  // Digits before the exponent, with leading and trailing zeros dropped: 0.00001 gives 1,
  // 1000000000000000.0 gives 1, 0.30000000000000004 gives 17, and zero gives 0.
  std::string digits;
  for (char c : text) {
    if (c == 'e') break;
    if (c >= '0' && c <= '9') digits += c;
  }
  const auto first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  const auto last = digits.find_last_not_of('0');
  return static_cast<int>(last - first + 1);
}

// The layout rules, checked on the text alone.
::testing::AssertionResult well_formed(const std::string& text, double value) {
  // Same band as the cases above; zero of either sign counts as plain.
  const bool plain = value == 0.0 || (std::fabs(value) >= 1e-5 && std::fabs(value) < 1e16);
  std::size_t i = 0;
  if (text[i] == '-') ++i;
  // Compared with signbit, so -0.0 must carry its minus.
  if ((text[0] == '-') != std::signbit(value)) return ::testing::AssertionFailure() << "sign of " << text;
  const auto e = text.find('e');
  if (plain) {
    if (e != std::string::npos) return ::testing::AssertionFailure() << "exponent in " << text;
    const auto dot = text.find('.');
    if (dot == std::string::npos || dot == i || dot + 1 == text.size())
      return ::testing::AssertionFailure() << "no digits around the point in " << text;
    // Only a zero right before the point may lead: 0.25 passes, 01.5 would not.
    if (text[i] == '0' && dot != i + 1) return ::testing::AssertionFailure() << "leading zero in " << text;
    if (text.find_first_not_of("0123456789", dot + 1) != std::string::npos ||
        text.find_first_not_of("0123456789", i) != dot)
      return ::testing::AssertionFailure() << "stray character in " << text;
    // Only a whole value may end in zero, and then with exactly ".0".
    if (text.back() == '0' && text.compare(dot, std::string::npos, ".0") != 0)
      return ::testing::AssertionFailure() << "trailing zero in " << text;
  } else {
    if (e == std::string::npos) return ::testing::AssertionFailure() << "no exponent in " << text;
    if (text[i] < '1' || text[i] > '9') return ::testing::AssertionFailure() << "first digit of " << text;
    // The mantissa is one digit, or a digit, a point and more digits not ending in zero: 1.5e-7
    // passes, 1.e-7 and 1.50e-7 would not.
    if (e != i + 1 && (text[i + 1] != '.' || e == i + 2 || text[e - 1] == '0'))
      return ::testing::AssertionFailure() << "mantissa of " << text;
    // The exponent needs a sign and no leading zero: e+16 passes, e16 and e+016 would not.
    if (e + 2 >= text.size() || (text[e + 1] != '+' && text[e + 1] != '-') || text[e + 2] == '0')
      return ::testing::AssertionFailure() << "exponent of " << text;
    // A negative exponent exactly when the magnitude is below one, as in 5e-324.
    if ((text[e + 1] == '-') != (std::fabs(value) < 1.0)) return ::testing::AssertionFailure() << "exponent sign of " << text;
  }
  return ::testing::AssertionSuccess();
}

TEST(TrayTickNumber, RandomDoublesReadBackExactlyInTheirShortestForm) {
  // Fixed seed, so a failing value comes back on every run.
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> screen(-8000.0, 8000.0);
  std::uniform_int_distribution<int> scale_pick(1, 4);
  for (int n = 0; n < 200000; ++n) {
    double value;
    switch (n % 3) {
      case 0: {  // any bit pattern: every exponent, subnormals, NaNs
        const auto bits = random();
        std::memcpy(&value, &bits, sizeof value);
        break;
      }
      case 1:  // pointer coordinates as a monitor's scale leaves them
        // Whole pixels divided by 1.25, 1.5, 1.75 or 2.0, the fractions logical coordinates carry.
        value = std::round(screen(random)) / (1.0 + 0.25 * scale_pick(random));
        break;
      default:
        value = screen(random);
        break;
    }
    const auto text = number(value);
    // Non-finite values must be null and have nothing to read back.
    if (!std::isfinite(value)) {
      ASSERT_EQ(text, "null");
      continue;
    }
    const double back = std::strtod(text.c_str(), nullptr);
    // Compared bit for bit, so 0.0 and -0.0 are not confused.
    ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text << " read back as " << back;
    ASSERT_TRUE(well_formed(text, value));
    // Shortest: the nearest decimal with one digit fewer is another double.
    const int digits = significant_digits(text);
    ASSERT_LE(digits, 17) << text;
    if (digits > 1) {
      char shorter[40];
      // Precision digits minus 2 prints one significant digit fewer; for 4.35 that is 4.3e+00,
      // which reads back as a different double, so the text was already shortest.
      std::snprintf(shorter, sizeof shorter, "%.*e", digits - 2, value);
      ASSERT_NE(std::strtod(shorter, nullptr), value) << text << " could be " << shorter;
    }
  }
}

// --- payloads ----------------------------------------------------------------

TEST(TrayTickJson, WholePayloads) {
  // Cursor is two numbers and tray four (x, y, width, height), each null when absent, with cursor
  // first.
  struct Case {
    TrayTick tick;
    const char* text;
  };
  const Case cases[] = {
      {{{{812.5, 14.0}}, {{700.0, 0.0, 22.0, 12.0}}}, R"({"cursor":[812.5,14.0],"tray":[700.0,0.0,22.0,12.0]})"},
      {{std::nullopt, std::nullopt}, R"({"cursor":null,"tray":null})"},
      {{std::nullopt, {{700.0, 0.0, 44.0, 24.0}}}, R"({"cursor":null,"tray":[700.0,0.0,44.0,24.0]})"},
      {{{{412.5, 14.5}}, std::nullopt}, R"({"cursor":[412.5,14.5],"tray":null})"},
      {{{{kNaN, -0.0}}, {{kInf, 0.1, -kInf, 1e16}}}, R"({"cursor":[null,-0.0],"tray":[null,0.1,null,1e+16]})"},
      {{{{-DBL_MAX, 5e-324}}, {{-1.5e-7, 123456789012345680.0, 9999999999999998.0, 0.00001}}},
       R"({"cursor":[-1.7976931348623157e+308,5e-324],"tray":[-1.5e-7,1.2345678901234568e+17,9999999999999998.0,0.00001]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_tick_json(c.tick), c.text);
}

TEST(TrayTickJson, RandomPayloadsParseBackToTheSameNumbers) {
  // Finite values only, since non-finite ones are written as null; the parsed payload must give
  // back each double exactly and list cursor first.
  std::mt19937_64 random(7);
  for (int n = 0; n < 2000; ++n) {
    std::array<double, 6> v;
    for (auto& x : v) {
      const auto bits = random();
      std::memcpy(&x, &bits, sizeof x);
      if (!std::isfinite(x)) x = 0.5;
    }
    const TrayTick tick{{{v[0], v[1]}}, {{v[2], v[3], v[4], v[5]}}};
    const auto text = tray_tick_json(tick);
    const auto json = platform::Json::parse(text);
    ASSERT_EQ(json.size(), 2u) << text;
    ASSERT_EQ(json.begin().key(), "cursor") << text;
    for (std::size_t i = 0; i < 2; ++i) ASSERT_EQ(json["cursor"][i].get<double>(), v[i]) << text;
    for (std::size_t i = 0; i < 4; ++i) ASSERT_EQ(json["tray"][i].get<double>(), v[2 + i]) << text;
  }
}

// --- sampling on the headless backend ----------------------------------------

platform::Context test_context(bool with_popover = true) {
  // A hidden popover plus a window named other, so tests can see that ticks reach the popover
  // alone; with_popover false leaves the popover out.
  platform::Context context;
  context.config.product_name = "Test";
  context.config.identifier = "com.example.tick";
  if (with_popover) {
    platform::WindowConfig popover;
    popover.label = "popover";
    popover.visible = false;
    context.config.app.windows.push_back(popover);
  }
  platform::WindowConfig other;
  other.label = "other";
  context.config.app.windows.push_back(other);
  return context;
}

struct Built {
  std::unique_ptr<App> app;
  // Taken before ownership moves into the builder, so tests can keep scripting the backend.
  HeadlessBackend* backend = nullptr;
};

// On the calling thread, which becomes the main thread.
Built build(bool with_popover = true) {
  // Returns an empty Built on failure, which each caller asserts against.
  auto backend = std::make_unique<HeadlessBackend>();
  auto* raw = backend.get();
  auto app = AppBuilder().build(test_context(with_popover), std::move(backend));
  if (!app.ok()) {
    ADD_FAILURE() << app.error().text;
    return {};
  }
  return {std::move(app).value(), raw};
}

// Creates the icon through the app, then sets the rectangle the backend reports for it; nullopt
// gives an icon without one.
void add_tray(Built& built, const std::string& id, std::optional<Rect> rect) {
  platform::TrayIconOptions options;
  options.id = id;
  auto icon = built.app->create_tray(std::move(options));
  ASSERT_TRUE(icon.ok()) << icon.error().text;
  built.backend->tray(id)->rect = rect;
}

// Samples on a thread of its own while this (the main) thread answers its
// requests, as the event loop would.
TrayTick sample(Built& built) {
  // The sampler's requests are queued for the main thread, so this thread drains them every
  // millisecond until the answer is ready.
  auto answer = std::async(std::launch::async, [&built] { return sample_tray_tick(*built.app); });
  while (answer.wait_for(1ms) != std::future_status::ready) built.backend->run_pending();
  return answer.get();
}

Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale) {
  // Every monitor is named m, the name the work area test uses.
  return Monitor{"m", PhysicalPosition{x, y}, PhysicalSize{w, h}, scale};
}

Rect physical(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  return Rect{PhysicalPosition{x, y}, PhysicalSize{w, h}};
}

struct SampleCase {
  const char* name;
  std::optional<PhysicalPoint> cursor;
  std::vector<Monitor> monitors;
  const char* tray_id;  // nullptr: no tray icon at all
  std::optional<Rect> rect;
  std::vector<Op> failures;
  const char* text;
};

TEST(TrayTickSample, PayloadsOnTheHeadlessDesktop) {
  // Scale 2: 2880 by 1800 physical pixels, 1440 by 900 logical.
  const auto retina = monitor(0, 0, 2880, 1800, 2.0);
  const auto plain = monitor(0, 0, 1920, 1080, 1.0);
  // At scale 2 this icon becomes 350, 0, 22, 12.
  const auto icon = physical(700, 0, 44, 24);
  // The payload when no scale applies: the physical numbers unchanged.
  const char* physical_text = R"({"cursor":[825.0,29.0],"tray":[700.0,0.0,44.0,24.0]})";
  // The scale of the monitor containing the pointer divides both the pointer and the physical
  // parts of the tray rectangle, while logical parts pass through: 825 at scale 2 gives 412.5, a
  // pointer at 2001 on the scale 2 monitor turns the icon at 700 into 350, and 300 at scale 1.25
  // gives 240. A monitor spans from its left edge up to, not including, left plus width, so 2880
  // misses the retina one. No pointer, no monitor or a failed request leaves numbers physical; a
  // failed tray request or no main icon gives null.
  const SampleCase cases[] = {
      {"scale 1", PhysicalPoint{812.5, 14}, {plain}, "main", physical(700, 0, 22, 12), {},
       R"({"cursor":[812.5,14.0],"tray":[700.0,0.0,22.0,12.0]})"},
      {"nothing known", std::nullopt, {retina}, nullptr, std::nullopt, {}, R"({"cursor":null,"tray":null})"},
      {"scale 2", PhysicalPoint{825, 29}, {retina}, "main", icon, {},
       R"({"cursor":[412.5,14.5],"tray":[350.0,0.0,22.0,12.0]})"},
      {"pointer unavailable", std::nullopt, {retina}, "main", icon, {},
       R"({"cursor":null,"tray":[700.0,0.0,44.0,24.0]})"},
      {"pointer request fails", PhysicalPoint{825, 29}, {retina}, "main", icon, {Op::CursorPosition},
       R"({"cursor":null,"tray":[700.0,0.0,44.0,24.0]})"},
      {"pointer outside every monitor", PhysicalPoint{-50, 5000}, {retina}, "main", icon, {},
       R"({"cursor":[-50.0,5000.0],"tray":[700.0,0.0,44.0,24.0]})"},
      {"pointer on the right edge is outside", PhysicalPoint{2880, 29}, {retina}, "main", icon, {},
       R"({"cursor":[2880.0,29.0],"tray":[700.0,0.0,44.0,24.0]})"},
      {"no monitors", PhysicalPoint{825, 29}, {}, "main", icon, {}, physical_text},
      {"monitor request fails", PhysicalPoint{825, 29}, {retina}, "main", icon, {Op::Monitors}, physical_text},
      {"pointer on scale 1, icon on scale 2", PhysicalPoint{100, 50},
       {plain, monitor(1920, 0, 2880, 1800, 2.0)}, "main", physical(2500, 0, 44, 24), {},
       R"({"cursor":[100.0,50.0],"tray":[2500.0,0.0,44.0,24.0]})"},
      {"pointer on scale 2, icon on scale 1", PhysicalPoint{2001, 11},
       {plain, monitor(1920, 0, 2880, 1800, 2.0)}, "main", physical(700, 0, 22, 12), {},
       R"({"cursor":[1000.5,5.5],"tray":[350.0,0.0,11.0,6.0]})"},
      {"monitor left of the main one", PhysicalPoint{-1000.5, 3}, {plain, monitor(-2880, 0, 2880, 1800, 2.0)},
       "main", physical(-1500, 0, 44, 24), {}, R"({"cursor":[-500.25,1.5],"tray":[-750.0,0.0,22.0,12.0]})"},
      {"fractional scale", PhysicalPoint{300, 30}, {monitor(0, 0, 2400, 1350, 1.25)}, "main", physical(100, 0, 30, 30),
       {}, R"({"cursor":[240.0,24.0],"tray":[80.0,0.0,24.0,24.0]})"},
      {"logical rectangle taken unchanged", PhysicalPoint{825, 29}, {retina}, "main",
       Rect{LogicalPosition{350.5, 0}, LogicalSize{22, 12}}, {},
       R"({"cursor":[412.5,14.5],"tray":[350.5,0.0,22.0,12.0]})"},
      {"logical position, physical size", PhysicalPoint{825, 29}, {retina}, "main",
       Rect{LogicalPosition{350, 0}, PhysicalSize{44, 24}}, {},
       R"({"cursor":[412.5,14.5],"tray":[350.0,0.0,22.0,12.0]})"},
      {"physical position, logical size", PhysicalPoint{825, 29}, {retina}, "main",
       Rect{PhysicalPosition{700, 0}, LogicalSize{22, 12}}, {},
       R"({"cursor":[412.5,14.5],"tray":[350.0,0.0,22.0,12.0]})"},
      {"logical rectangle without a pointer", std::nullopt, {retina}, "main",
       Rect{LogicalPosition{350, 0}, LogicalSize{22, 12}}, {}, R"({"cursor":null,"tray":[350.0,0.0,22.0,12.0]})"},
      {"no tray icon main", PhysicalPoint{825, 29}, {retina}, "other", icon, {},
       R"({"cursor":[412.5,14.5],"tray":null})"},
      {"tray id compared exactly", PhysicalPoint{825, 29}, {retina}, "Main", icon, {},
       R"({"cursor":[412.5,14.5],"tray":null})"},
      {"icon without a rectangle", PhysicalPoint{825, 29}, {retina}, "main", std::nullopt, {},
       R"({"cursor":[412.5,14.5],"tray":null})"},
      {"rectangle request fails", PhysicalPoint{825, 29}, {retina}, "main", icon, {Op::TrayRect},
       R"({"cursor":[412.5,14.5],"tray":null})"},
      {"everything fails", PhysicalPoint{825, 29}, {retina}, "main", icon,
       {Op::CursorPosition, Op::Monitors, Op::TrayRect}, R"({"cursor":null,"tray":null})"},
      {"pointer not a number", PhysicalPoint{kNaN, 29}, {retina}, "main", icon, {},
       R"({"cursor":[null,29.0],"tray":[700.0,0.0,44.0,24.0]})"},
      // The smallest normal scale factor is used as it is and overflows.
      {"conversion overflows", PhysicalPoint{825, 0}, {monitor(0, 0, 2880, 1800, DBL_MIN)}, "main", icon, {},
       R"({"cursor":[null,0.0],"tray":[null,0.0,null,null]})"},
  };
  // A fresh app per case, so no icon or failure carries over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto built = build();
    ASSERT_TRUE(built.app);
    built.backend->set_cursor(c.cursor);
    built.backend->set_monitors(c.monitors);
    if (c.tray_id) add_tray(built, c.tray_id, c.rect);
    // Each listed request then fails with that text.
    for (auto op : c.failures) built.backend->set_failure(op, "scripted failure");
    EXPECT_EQ(tray_tick_json(sample(built)), c.text);
  }
}

// Scale factors that the platform never reports count as none: the numbers
// stay physical pixels.
TEST(TrayTickSample, UnusableScaleFactorsLeavePhysicalPixels) {
  // Zero, negatives, NaN, infinities and subnormal scales count as none, while DBL_MIN, the
  // smallest normal, is used and overflows in the case above.
  const double scales[] = {0.0, -0.0, -2.0, kNaN, kInf, -kInf, 1e-310, std::numeric_limits<double>::denorm_min()};
  for (double scale : scales) {
    SCOPED_TRACE(scale);
    auto built = build();
    ASSERT_TRUE(built.app);
    built.backend->set_cursor(PhysicalPoint{825, 29});
    built.backend->set_monitors({monitor(0, 0, 2880, 1800, scale)});
    add_tray(built, "main", physical(700, 0, 44, 24));
    EXPECT_EQ(tray_tick_json(sample(built)), R"({"cursor":[825.0,29.0],"tray":[700.0,0.0,44.0,24.0]})");
  }
}

// Nothing is cached: once the pointer and rectangle are removed both become null, and new ones at
// scale 2 give 0.5, 1.0 and 1, 2, 3, 4.
TEST(TrayTickSample, EachSampleReadsTheDesktopAfresh) {
  auto built = build();
  ASSERT_TRUE(built.app);
  built.backend->set_monitors({monitor(0, 0, 2880, 1800, 2.0)});
  built.backend->set_cursor(PhysicalPoint{825, 29});
  add_tray(built, "main", physical(700, 0, 44, 24));
  EXPECT_EQ(tray_tick_json(sample(built)), R"({"cursor":[412.5,14.5],"tray":[350.0,0.0,22.0,12.0]})");
  built.backend->set_cursor(std::nullopt);
  built.backend->tray("main")->rect.reset();
  EXPECT_EQ(tray_tick_json(sample(built)), R"({"cursor":null,"tray":null})");
  built.backend->set_cursor(PhysicalPoint{1, 2});
  built.backend->tray("main")->rect = physical(2, 4, 6, 8);
  EXPECT_EQ(tray_tick_json(sample(built)), R"({"cursor":[0.5,1.0],"tray":[1.0,2.0,3.0,4.0]})");
}

// On the main thread nothing is queued: the readings happen in place.
TEST(TrayTickSample, OnTheMainThreadReadsInPlace) {
  auto built = build();
  ASSERT_TRUE(built.app);
  built.backend->set_monitors({monitor(0, 0, 2880, 1800, 2.0)});
  built.backend->set_cursor(PhysicalPoint{825, 29});
  add_tray(built, "main", physical(700, 0, 44, 24));
  EXPECT_EQ(tray_tick_json(sample_tray_tick(*built.app)), R"({"cursor":[412.5,14.5],"tray":[350.0,0.0,22.0,12.0]})");
  // run_pending returns how many queued items it ran; zero shows the in-place sample queued
  // nothing.
  EXPECT_EQ(built.backend->run_pending(), 0u);
}

// The work area can cost trips to the display server; only placing the
// popover needs it, never the ten ticks a second.
TEST(TrayTickSample, NeverAsksForTheWorkArea) {
  auto built = build();
  ASSERT_TRUE(built.app);
  built.backend->set_monitors({monitor(0, 0, 2880, 1800, 2.0)});
  // A work area is set so that any query of it would be counted.
  built.backend->set_work_area("m", platform::ScreenArea{{0, 56}, {2880, 1744}});
  built.backend->set_cursor(PhysicalPoint{825, 29});
  add_tray(built, "main", physical(700, 0, 44, 24));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tray_tick_json(sample(built)), R"({"cursor":[412.5,14.5],"tray":[350.0,0.0,22.0,12.0]})");
  }
  EXPECT_EQ(tray_tick_json(sample_tray_tick(*built.app)), R"({"cursor":[412.5,14.5],"tray":[350.0,0.0,22.0,12.0]})");
  // Neither the queued samples nor the in-place one asked.
  EXPECT_EQ(built.backend->work_area_queries(), 0u);
}

TEST(TrayTickMainTray, FindsOnlyTheIconWhoseIdIsExactlyMain) {
  // Only an exact match counts: Main and main with a trailing space do not.
  auto built = build();
  ASSERT_TRUE(built.app);
  EXPECT_EQ(main_tray(*built.app), nullptr);
  add_tray(built, "Main", std::nullopt);
  add_tray(built, "main ", std::nullopt);
  EXPECT_EQ(main_tray(*built.app), nullptr);
  add_tray(built, "main", std::nullopt);
  // Any thread may look it up.
  auto found = std::async(std::launch::async, [&built] { return main_tray(*built.app); }).get();
  // Found from another thread with nothing drained, so the lookup does not wait on the main
  // thread; it is the same icon the main thread gets.
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->id(), "main");
  EXPECT_EQ(found, main_tray(*built.app));
}

// --- the thread's loop ---------------------------------------------------------
//
// tray_tick_loop never returns, so each of these runs in a child process that
// ends itself once it has seen enough; the main thread drains the loop's work
// queue in place of the event loop.

const std::vector<std::pair<std::string, std::string>>& events_of(Built& built, const char* label) {
  // Events the backend recorded for that window, as name and payload pairs.
  return built.backend->window(label)->events;
}

// _Exit ends the child at once, without destructors or waiting for the detached loop thread;
// EXPECT_EXIT checks only the code.
[[noreturn]] void finish(bool ok, const std::string& why) {
  if (!ok) std::fprintf(stderr, "%s\n", why.c_str());
  std::fflush(stderr);
  std::_Exit(ok ? 0 : 1);
}

// The child's whole run: every tick goes to the hidden popover only, the
// same payload when nothing changed, and a changed desktop shows in the next
// tick.
void run_loop_to_popover() {
  auto built = build();
  built.backend->set_monitors({monitor(0, 0, 2880, 1800, 2.0)});
  built.backend->set_cursor(PhysicalPoint{825, 29});
  add_tray(built, "main", physical(700, 0, 44, 24));
  // Detached because the loop never returns; finish ends the process with it.
  std::thread(tray_tick_loop, std::ref(*built.app)).detach();
  const std::string first = R"({"cursor":[412.5,14.5],"tray":[350.0,0.0,22.0,12.0]})";
  // After the change the pointer stays physical, as no monitors are left, and the rectangle is
  // gone.
  const std::string second = R"({"cursor":[1.0,2.0],"tray":null})";
  const auto& events = events_of(built, "popover");
  std::size_t checked = 0;
  bool changed = false;
  for (;;) {
    // Plays the event loop; each drained item may record a tick on the popover.
    built.backend->run_pending();
    for (; checked < events.size(); ++checked) {
      const auto& [name, payload] = events[checked];
      if (name != "tray:tick") finish(false, "event " + name);
      // Before the change only the first payload passes; after it a tick sampled earlier may still
      // carry the first, so both pass, and anything else fails.
      if (payload != (changed ? second : first) && !(changed && payload == first))
        finish(false, "payload " + payload);
      // The first tick with the new payload ends the run, once the other window is found without
      // events and the popover still hidden.
      if (changed && payload == second) {
        if (!events_of(built, "other").empty()) finish(false, "another web view got the tick");
        if (built.backend->window("popover")->visible) finish(false, "the popover was shown");
        finish(true, "");
      }
    }
    // Two ticks seen, both with the first payload, while nothing changed.
    if (!changed && checked >= 2) {
      // Two identical ticks came; now change the desktop.
      built.backend->set_cursor(PhysicalPoint{1, 2});
      built.backend->set_monitors({});
      built.backend->tray("main")->rect.reset();
      changed = true;
    }
    std::this_thread::sleep_for(1ms);
  }
}

// The child's whole run: with emission failing (no popover at all, or the
// web view refusing it) the thread keeps asking for the pointer; once the
// web view accepts again the ticks arrive.
void run_loop_through_failures(bool with_popover) {
  auto built = build(with_popover);
  // No monitors, so the numbers stay physical, which fixes the expected payload.
  built.backend->set_monitors({});
  built.backend->set_cursor(PhysicalPoint{5, 6});
  add_tray(built, "main", physical(1, 2, 3, 4));
  // Without a popover there is nowhere to emit; with one, the backend refuses every emission until
  // cleared.
  if (with_popover) built.backend->set_failure(Op::Emit, "no listener yet");
  std::thread(tray_tick_loop, std::ref(*built.app)).detach();
  // Each tick is one item of work on the main thread: three items are three
  // ticks.
  std::size_t work = 0;
  // Three drained items stand for three ticks whose emission failed, and the loop kept running
  // through them.
  while (work < 3) {
    work += built.backend->run_pending();
    std::this_thread::sleep_for(1ms);
  }
  if (!with_popover) finish(true, "");
  // A refused emission leaves no record.
  if (!events_of(built, "popover").empty()) finish(false, "a refused event was recorded");
  built.backend->clear_failure(Op::Emit);
  for (;;) {
    built.backend->run_pending();
    const auto& events = events_of(built, "popover");
    if (!events.empty()) {
      // The first accepted event must be a tray tick with the current payload.
      finish(events[0] == std::pair<std::string, std::string>{"tray:tick", R"({"cursor":[5.0,6.0],"tray":[1.0,2.0,3.0,4.0]})"},
             "payload " + events[0].second);
    }
    std::this_thread::sleep_for(1ms);
  }
}

// The child's whole run: every tick reads the desktop and hands its payload
// to the page in a single trip to the main thread, and the trips keep coming.
void run_loop_one_trip_per_tick() {
  auto built = build();
  built.backend->set_monitors({monitor(0, 0, 2880, 1800, 2.0)});
  built.backend->set_cursor(PhysicalPoint{825, 29});
  add_tray(built, "main", physical(700, 0, 44, 24));
  std::thread(tray_tick_loop, std::ref(*built.app)).detach();
  std::size_t trips = 0;
  for (;;) {
    // Trips are drained items and ticks are recorded events; a tick that took more or fewer than
    // one item would make the counts part.
    trips += built.backend->run_pending();
    const auto ticks = events_of(built, "popover").size();
    if (ticks != trips) finish(false, std::to_string(trips) + " trips for " + std::to_string(ticks) + " ticks");
    // Five ticks with matching counts end the run.
    if (ticks >= 5) finish(true, "");
    std::this_thread::sleep_for(1ms);
  }
}

TEST(TrayTickLoopDeathTest, TicksGoToTheHiddenPopoverEveryTimeAndFollowTheDesktop) {
  // The threadsafe style runs the test binary again for the child, so the child starts
  // single-threaded before the loop's thread is made.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_loop_to_popover(), ::testing::ExitedWithCode(0), "");
}

TEST(TrayTickLoopDeathTest, EachTickIsOneTripToTheMainThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_loop_one_trip_per_tick(), ::testing::ExitedWithCode(0), "");
}

TEST(TrayTickLoopDeathTest, RefusedEmissionsAreDroppedAndTheLoopGoesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_loop_through_failures(true), ::testing::ExitedWithCode(0), "");
}

TEST(TrayTickLoopDeathTest, NoPopoverWebViewDoesNotStopTheLoop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_loop_through_failures(false), ::testing::ExitedWithCode(0), "");
}

}  // namespace
