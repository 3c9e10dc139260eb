/*
 * Tests for the popover's show and hide functions, its window-event hook and its tray-icon hook,
 * all run on the scripted headless backend. A Shell fixture builds the app with the Positioner
 * component, a HideGuard state and both hooks, then reads back the log file and the scripted
 * window state. A left release on the tray icon toggles the popover, while the other events
 * checked, except a double click, only record the icon's rectangle. A focus loss hides the window
 * and stamps the guard, so a left release within 350 ms of that stamp is ignored. Log lines are
 * compared word for word.
 */
#include "popover.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/popover_window.hpp"
#include "platform/headless/headless_backend.hpp"
#include "platform/positioner.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::ButtonState;
using platform::Instant;
using platform::LogicalPosition;
using platform::LogicalSize;
using platform::MouseButton;
using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::Rect;
using platform::TrayRect;
using platform::headless::HeadlessBackend;
using platform::headless::Op;
using platform::headless::WindowState;
using zolva_fenik_lib::HideGuard;
using Lines = std::vector<std::string>;

constexpr std::string_view kTrayId = "main";
// Exact texts of log lines the hooks write; tests compare whole lines, so any change in wording
// must be matched here.
constexpr std::string_view kIgnoredLine = "tray click ignored (just hidden by focus loss)";
constexpr std::string_view kClickLine = "tray click";
constexpr std::string_view kFocusLostLine = "focus lost -> hidden";

// The icon of the worked example; with the 744 by 1120 pixel popover it
// places the window at 1050,0.
const Rect kIconRect{PhysicalPosition{1400, 0}, PhysicalSize{44, 22}};
// The same icon as kIconRect, in the float form the Positioner stores.
const TrayRect kIconTrayRect{1400, 0, 44, 22};
// The line show_popover writes when every step succeeds. x is 1400 + 44/2 - 744/2 = 1050, and y
// stays 0 because 0 is less than the window's height, so the window opens below the icon.
constexpr std::string_view kCentredShowLine = "show_popover move=true show=true focus=true pos=1050,0 visible=Ok(true)";

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X's in place, which is why the pattern lives in a writable string;
    // a null return means no folder was made.
    std::string pattern = (fs::temp_directory_path() / "zf-popover-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct Options {
  // with_popover adds the configured popover window; other_windows adds plain windows under those
  // labels, to check that the hooks leave them alone.
  bool with_popover = true;
  std::vector<std::string> other_windows;
};

// An application assembled as run() assembles it, on the scripted backend,
// with its log folder in a temporary folder and the clock in the test's hand.
class Shell {
 public:
  // Components, state and the window hook go on the builder before build. The tray is created
  // afterwards on the built app, so its hook is in place before any event is injected.
  explicit Shell(Options options = {}) {
    platform::Context context;
    context.config.identifier = "com.zolva.fenik.popover-test";
    context.assets = std::make_shared<platform::EmptyAssets>();
    if (options.with_popover) context.config.app.windows.push_back(zolva_fenik_config::popover_window());
    for (const auto& label : options.other_windows) {
      platform::WindowConfig window;
      window.label = label;
      context.config.app.windows.push_back(window);
    }

    platform::PathEnv env;
    env.home = dir_.path().string();
    // The state folder lies inside the temporary folder, and log() reads the log file from there,
    // so each shell gets its own empty log.
    env.xdg_state_home = (dir_.path() / "state").string();
    platform::AppBuilder builder;
    builder.path_env(env);
    builder.component(std::make_unique<platform::Positioner>());
    // Registers the guard as app state; hide_guard_state later returns this very instance, as the
    // first test checks.
    builder.emplace_state<HideGuard>();
    builder.on_window_event(zolva_fenik_lib::handle_popover_window_event);

    auto backend = std::make_unique<HeadlessBackend>();
    // The raw pointer is taken before ownership moves into the app and stays valid only while app_
    // lives.
    backend_ = backend.get();
    auto app = builder.build(std::move(context), std::move(backend));
    if (!app) throw std::runtime_error("build failed: " + app.error().text);
    app_ = std::move(app).value();

    platform::TrayIconOptions tray;
    tray.id = std::string(kTrayId);
    tray.icon = platform::Image{1, 1, {0, 0, 0, 255}};
    tray.on_tray_icon_event = zolva_fenik_lib::handle_tray_icon_event;
    // The tray is registered under kTrayId with a one-pixel image; events injected for that id
    // reach handle_tray_icon_event through the backend.
    if (auto made = app_->create_tray(std::move(tray)); !made) throw std::runtime_error(made.error().text);
  }

  platform::App& app() { return *app_; }
  HeadlessBackend& backend() { return *backend_; }
  platform::ManualClock& clock() { return clock_; }
  // Unchecked dereference of the scripted window labelled popover, so only shells built
  // with_popover may call it.
  WindowState& popover() { return *backend_->window("popover"); }
  platform::Positioner& positioner() { return *platform::positioner(*app_); }

  std::optional<Instant> last_hidden() {
    // Reads and writes of last_hidden go through the guard's mutex and return a copy, so no
    // reference into the shared stamp leaves the lock.
    HideGuard& guard = zolva_fenik_lib::hide_guard_state(*app_);
    std::lock_guard lock(guard.mutex);
    return guard.last_hidden;
  }
  void set_last_hidden(std::optional<Instant> value) {
    HideGuard& guard = zolva_fenik_lib::hide_guard_state(*app_);
    std::lock_guard lock(guard.mutex);
    guard.last_hidden = value;
  }

  void tray_event(const platform::TrayIconEvent& event) { backend_->inject_tray_event(kTrayId, event); }
  void left_release(Rect rect = kIconRect) { tray_event(platform::TrayClick{std::string(kTrayId), rect, MouseButton::Left, ButtonState::Up}); }
  // Dropping focus through the backend delivers a focus-lost event to the window-event hook, the
  // same path a real focus change takes.
  void lose_focus() { backend_->set_window_focus("popover", false); }

  // The texts of the log lines written so far, without time and tag.
  Lines log() {
    // The folder comes from the app's own path lookup, so it follows the state folder set in the
    // constructor.
    auto folder = app_->app_log_dir();
    if (!folder) throw std::runtime_error(folder.error().text);
    std::ifstream in(*folder / "fenik.log", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Lines lines;
    std::size_t start = 0;
    while (start < text.size()) {
      const auto end = text.find('\n', start);
      // Every line must end in a newline; a partial last line fails the test instead of being
      // dropped.
      if (end == std::string::npos) throw std::runtime_error("unterminated log line: " + text.substr(start));
      const std::string line = text.substr(start, end - start);
      constexpr std::string_view kTag = " [shell] ";
      const auto tag = line.find(kTag);
      // The text before the first tag must be one or more digits, the time stamp; the part after
      // the tag is kept. For example, "123 [shell] tray click" yields "tray click".
      if (tag == std::string::npos || tag == 0 || line.find_first_not_of("0123456789") != tag) {
        throw std::runtime_error("not a shell line: " + line);
      }
      lines.push_back(line.substr(tag + kTag.size()));
      start = end + 1;
    }
    return lines;
  }

  // The lines written since the last call.
  Lines new_log() {
    Lines all = log();
    // seen_ counts the lines already handed out; this relies on the log only growing between
    // calls.
    Lines fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }

 private:
  // Time the tests move by hand, starting at 5000 s. Guard stamps follow it, as the focus-loss
  // test shows by matching a stamp to a set instant.
  platform::ManualClock clock_{Instant{5000, 0}};
  // Declared before app_, so members are destroyed in reverse: the app and its log go first, then
  // the temporary folder is removed.
  TempDir dir_;
  HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<platform::App> app_;
  std::size_t seen_ = 0;
};

// --- hide_guard_state --------------------------------------------------------------

TEST(HideGuardState, IsTheRegisteredOneAndStartsEmpty) {
  Shell shell;
  HideGuard& guard = zolva_fenik_lib::hide_guard_state(shell.app());
  // The helper returns the state the builder registered, the same object on every call, and the
  // stamp starts empty.
  EXPECT_EQ(&guard, shell.app().try_state<HideGuard>());
  EXPECT_EQ(&guard, &zolva_fenik_lib::hide_guard_state(shell.app()));
  EXPECT_EQ(shell.last_hidden(), std::nullopt);
}

// --- show_popover ---------------------------------------------------------------------

TEST(ShowPopover, OutcomesOfEachStep) {
  struct Case {
    const char* name;
    bool tray_known;
    bool on_a_monitor;
    // Backend operations scripted to fail, each with the text the failure reports.
    std::vector<std::pair<Op, std::string>> failures;
    std::string line;
    PhysicalPosition position_after;
    bool visible_after;
  };
  const PhysicalPosition kStart{612, 48};
  const PhysicalPosition kCentred{1050, 0};
  // A missing monitor or tray rectangle, an unreadable monitor or size, or a refused move each
  // give move=false and leave the window at kStart. The show, focus, position and visibility steps
  // still run whatever earlier steps did. An unreadable position puts its error text in pos, and a
  // visibility failure appears escaped inside Err(...).
  const Case cases[] = {
      {"centred under the icon", true, true, {}, std::string(kCentredShowLine), kCentred, true},
      {"no tray rectangle yet: shown in place", false, true, {},
       "show_popover move=false show=true focus=true pos=612,48 visible=Ok(true)", kStart, true},
      {"no monitor: shown in place", true, false, {},
       "show_popover move=false show=true focus=true pos=612,48 visible=Ok(true)", kStart, true},
      {"monitor unreadable", true, true, {{Op::CurrentMonitor, "no monitors today"}},
       "show_popover move=false show=true focus=true pos=612,48 visible=Ok(true)", kStart, true},
      {"size unreadable", true, true, {{Op::OuterSize, "size unknown"}},
       "show_popover move=false show=true focus=true pos=612,48 visible=Ok(true)", kStart, true},
      {"position refused", true, true, {{Op::SetPosition, "stay where you are"}},
       "show_popover move=false show=true focus=true pos=612,48 visible=Ok(true)", kStart, true},
      {"show fails, the rest still runs", true, true, {{Op::Show, "cannot show"}},
       "show_popover move=true show=false focus=true pos=1050,0 visible=Ok(false)", kCentred, false},
      {"focus fails", true, true, {{Op::SetFocus, "cannot focus"}},
       "show_popover move=true show=true focus=false pos=1050,0 visible=Ok(true)", kCentred, true},
      {"position unreadable: its text stands in pos", true, true, {{Op::OuterPosition, "where is it? nobody knows"}},
       "show_popover move=true show=true focus=true pos=where is it? nobody knows visible=Ok(true)", kCentred, true},
      {"visibility unreadable", true, true, {{Op::IsVisible, "cannot tell"}},
       "show_popover move=true show=true focus=true pos=1050,0 visible=Err(\"cannot tell\")", kCentred, true},
      {"visibility failure text is escaped onto one line", true, true,
       {{Op::IsVisible, "say \"no\"\\\n\tnow\x01 \xc3\xa9"}},
       "show_popover move=true show=true focus=true pos=1050,0 visible=Err(\"say \\\"no\\\"\\\\\\n\\tnow\\u{1} \xc3\xa9\")",
       kCentred, true},
      {"everything fails", true, true,
       {{Op::CurrentMonitor, "m"}, {Op::Show, "s"}, {Op::SetFocus, "f"}, {Op::OuterPosition, "p"}, {Op::IsVisible, "v"}},
       "show_popover move=false show=false focus=false pos=p visible=Err(\"v\")", kStart, false},
  };
  for (const Case& c : cases) {
    Shell shell;
    // Each case starts from a fresh shell with the window away from the centred spot, so a move
    // shows in the recorded position.
    shell.popover().position = kStart;
    if (!c.on_a_monitor) shell.popover().monitor.reset();
    if (c.tray_known) shell.positioner().set_tray_rect(kIconRect);
    for (const auto& [op, text] : c.failures) shell.backend().set_failure(op, text);

    zolva_fenik_lib::show_popover(shell.app());

    EXPECT_EQ(shell.log(), Lines{c.line}) << c.name;
    EXPECT_EQ(shell.popover().position, c.position_after) << c.name;
    EXPECT_EQ(shell.popover().visible, c.visible_after) << c.name;
    // Showing never stamps the guard; the only stamp shown in these tests comes from a focus-loss
    // hide.
    EXPECT_EQ(shell.last_hidden(), std::nullopt) << c.name;
  }
}

TEST(ShowPopover, PlacesAboveTheIconWhenThereIsRoom) {
  Shell shell;
  // x is 1000 + 45/2 - 745/2 = 1000 + 22 - 372 = 650, with halves cut toward zero. y 1500 leaves
  // room for the 1120-pixel height, so the window goes above, at 1500 - 1120 = 380.
  shell.positioner().set_tray_rect({PhysicalPosition{1000, 1500}, PhysicalSize{45, 22}});
  shell.popover().outer_size = {745, 1120};
  zolva_fenik_lib::show_popover(shell.app());
  EXPECT_EQ(shell.log(), Lines{"show_popover move=true show=true focus=true pos=650,380 visible=Ok(true)"});
  EXPECT_EQ(shell.popover().position, (PhysicalPosition{650, 380}));
  EXPECT_TRUE(shell.popover().focused);
}

// The scripted display is 2880 by 1800 pixels; the popover 744 by 1120.
TEST(ShowPopover, StaysOnTheScreenNearItsEdge) {
  Shell shell;
  // Centring alone gives 2870 + 0 - 372 = 2498, but the right edge allows at most 2880 - 744 =
  // 2136.
  shell.positioner().set_tray_rect({PhysicalPosition{2870, 0}, PhysicalSize{1, 1}});
  zolva_fenik_lib::show_popover(shell.app());
  EXPECT_EQ(shell.log(), Lines{"show_popover move=true show=true focus=true pos=2136,0 visible=Ok(true)"});
  EXPECT_EQ(shell.popover().position, (PhysicalPosition{2136, 0}));
}

TEST(ShowPopover, FromAWorkerThreadTheWindowWorkRunsOnTheMainThread) {
  Shell shell;
  shell.positioner().set_tray_rect(kIconRect);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    zolva_fenik_lib::show_popover(shell.app());
    done = true;
  });
  // The window work is run on this thread through the backend's queue, so this loop drains pending
  // work until the worker's call returns. It yields when nothing ran, so the wait does not spin at
  // full speed.
  while (!done) {
    if (shell.backend().run_pending() == 0) std::this_thread::yield();
  }
  worker.join();
  EXPECT_EQ(shell.log(), Lines{std::string(kCentredShowLine)});
  EXPECT_TRUE(shell.popover().visible);
}

// --- without a popover window ------------------------------------------------------

TEST(NoPopoverWindow, ShowLogsHideIsSilentAndAClickFallsThroughToShow) {
  Shell shell(Options{.with_popover = false, .other_windows = {}});

  zolva_fenik_lib::show_popover(shell.app());
  // Without the window, show_popover writes one line and does nothing else.
  EXPECT_EQ(shell.new_log(), Lines{"show_popover: no popover window"});

  zolva_fenik_lib::hide_popover(shell.app());
  // hide_popover writes nothing when the window is missing.
  EXPECT_EQ(shell.new_log(), Lines{});

  shell.left_release();
  // The click still records the icon's rectangle and logs itself before the show fails for want of
  // a window.
  EXPECT_EQ(shell.new_log(), (Lines{"tray click", "show_popover: no popover window"}));
  EXPECT_EQ(shell.positioner().tray_rect(), kIconTrayRect);
}

// --- hide_popover ----------------------------------------------------------------------

TEST(HidePopover, HidesSilentlyAndLeavesTheGuardAlone) {
  // An empty guard and a set stamp must both come out unchanged, whether or not the backend
  // refuses to hide.
  for (const std::optional<Instant> stamp : {std::optional<Instant>(), std::optional<Instant>(Instant{4999, 7})}) {
    for (const bool hide_fails : {false, true}) {
      Shell shell;
      zolva_fenik_lib::show_popover(shell.app());
      (void)shell.new_log();
      shell.set_last_hidden(stamp);
      if (hide_fails) shell.backend().set_failure(Op::Hide, "cannot hide");

      zolva_fenik_lib::hide_popover(shell.app());

      // A failed hide leaves the window visible and still logs nothing.
      EXPECT_EQ(shell.popover().visible, hide_fails);
      EXPECT_EQ(shell.new_log(), Lines{});
      EXPECT_EQ(shell.last_hidden(), stamp);
    }
  }
}

// --- the window-event hook ----------------------------------------------------------------

TEST(PopoverWindowEvent, CloseIsRefusedAndTheWindowHiddenSilently) {
  for (const std::optional<Instant> stamp : {std::optional<Instant>(), std::optional<Instant>(Instant{4000, 1})}) {
    for (const bool hide_fails : {false, true}) {
      Shell shell;
      zolva_fenik_lib::show_popover(shell.app());
      (void)shell.new_log();
      shell.set_last_hidden(stamp);
      if (hide_fails) shell.backend().set_failure(Op::Hide, "cannot hide");

      // request_close returns false when the hook refuses the close; the window is hidden instead
      // of destroyed.
      EXPECT_FALSE(shell.backend().request_close("popover")) << "the close went through";

      EXPECT_FALSE(shell.popover().destroyed);
      EXPECT_EQ(shell.popover().visible, hide_fails);
      auto window = shell.app().get_webview_window("popover");
      ASSERT_NE(window, nullptr);
      EXPECT_FALSE(window->destroyed());
      // Failures are cleared so that show() checks only whether the window object still answers.
      shell.backend().clear_failures();
      EXPECT_TRUE(window->show().ok()) << "the window no longer answers";
      EXPECT_EQ(shell.new_log(), Lines{});
      EXPECT_EQ(shell.last_hidden(), stamp);
    }
  }
}

TEST(PopoverWindowEvent, FocusLossStampsTheClockThenHidesAndLogs) {
  for (const bool hide_fails : {false, true}) {
    Shell shell;
    zolva_fenik_lib::show_popover(shell.app());
    (void)shell.new_log();
    // Setting an exact instant lets the stamp be compared to the nanosecond.
    shell.clock().set(Instant{7000, 123'456'789});
    if (hide_fails) shell.backend().set_failure(Op::Hide, "cannot hide");

    shell.lose_focus();

    // The stamp is taken even when the hide then fails.
    EXPECT_EQ(shell.last_hidden(), (Instant{7000, 123'456'789})) << "hide fails: " << hide_fails;
    EXPECT_EQ(shell.popover().visible, hide_fails);
    EXPECT_EQ(shell.new_log(), Lines{std::string(kFocusLostLine)}) << "hide fails: " << hide_fails;
  }
}

TEST(PopoverWindowEvent, FocusGainAndOtherEventsDoNothing) {
  const platform::WindowEvent events[] = {
      platform::Focused{true},
      platform::Moved{PhysicalPosition{10, 20}},
      platform::Resized{PhysicalSize{100, 200}},
  };
  for (const bool shown : {false, true}) {
    for (const auto& event : events) {
      Shell shell;
      if (shown) zolva_fenik_lib::show_popover(shell.app());
      (void)shell.new_log();
      shell.backend().inject_window_event("popover", event);
      // Focus gain, moves and resizes leave visibility, the log and the guard as they were,
      // whether or not the popover was shown.
      EXPECT_EQ(shell.popover().visible, shown) << "event " << event.index();
      EXPECT_EQ(shell.new_log(), Lines{}) << "event " << event.index();
      EXPECT_EQ(shell.last_hidden(), std::nullopt) << "event " << event.index();
    }
  }
}

TEST(PopoverWindowEvent, WindowsWithAnyOtherLabelAreIgnored) {
  // Only an exact, case-sensitive "popover" counts. Labels that differ by case, a trailing space,
  // a suffix or a missing letter fall through to default handling.
  for (const char* label : {"main", "Popover", "popover ", "popover-2", "popove", ""}) {
    Shell shell(Options{.with_popover = true, .other_windows = {label}});
    zolva_fenik_lib::show_popover(shell.app());
    (void)shell.new_log();
    WindowState* other = shell.backend().window(label);
    ASSERT_NE(other, nullptr) << label;
    ASSERT_TRUE(other->visible) << label;

    shell.backend().set_window_focus(label, false);
    EXPECT_TRUE(other->visible) << "focus loss hid \"" << label << "\"";

    // For any other window the close goes through and the window is destroyed.
    EXPECT_TRUE(shell.backend().request_close(label)) << "close of \"" << label << "\" was refused";
    EXPECT_TRUE(other->destroyed) << label;

    EXPECT_EQ(shell.new_log(), Lines{}) << label;
    EXPECT_EQ(shell.last_hidden(), std::nullopt) << label;
    EXPECT_TRUE(shell.popover().visible) << label;
  }
}

// --- the tray icon's hook -------------------------------------------------------------------

TEST(TrayIconEvent, EveryEventButADoubleClickRecordsTheRectAndOnlyALeftReleaseToggles) {
  const Rect physical{PhysicalPosition{-20, 30}, PhysicalSize{44, 22}};
  const Rect logical{LogicalPosition{700.5, 0.25}, LogicalSize{22.5, 11}};
  const std::string id(kTrayId);
  const TrayRect physical_stored{-20, 30, 44, 22};
  const TrayRect logical_stored{700.5, 0.25, 22.5, 11};
  struct Case {
    const char* name;
    platform::TrayIconEvent event;
    TrayRect stored;
  };
  // Presses, non-left releases, and enter, move and leave events each store their rectangle
  // without toggling. A logical rectangle is stored with its numbers unchanged.
  const Case cases[] = {
      {"left press", platform::TrayClick{id, physical, MouseButton::Left, ButtonState::Down}, physical_stored},
      {"right release", platform::TrayClick{id, physical, MouseButton::Right, ButtonState::Up}, physical_stored},
      {"right press", platform::TrayClick{id, physical, MouseButton::Right, ButtonState::Down}, physical_stored},
      {"middle release", platform::TrayClick{id, physical, MouseButton::Middle, ButtonState::Up}, physical_stored},
      {"middle press", platform::TrayClick{id, physical, MouseButton::Middle, ButtonState::Down}, physical_stored},
      {"enter", platform::TrayEnter{id, physical}, physical_stored},
      {"move", platform::TrayMove{id, physical}, physical_stored},
      {"leave", platform::TrayLeave{id, physical}, physical_stored},
      {"right release in logical units", platform::TrayClick{id, logical, MouseButton::Right, ButtonState::Up},
       logical_stored},
      {"enter in logical units", platform::TrayEnter{id, logical}, logical_stored},
  };
  for (const Case& c : cases) {
    for (const bool shown : {false, true}) {
      Shell shell;
      if (shown) zolva_fenik_lib::show_popover(shell.app());
      (void)shell.new_log();
      // A different rectangle is set first, so each case shows that the event's rectangle replaced
      // it.
      shell.positioner().set_tray_rect(kIconRect);

      shell.tray_event(c.event);

      EXPECT_EQ(shell.positioner().tray_rect(), c.stored) << c.name;
      EXPECT_EQ(shell.popover().visible, shown) << c.name;
      EXPECT_EQ(shell.new_log(), Lines{}) << c.name;
      EXPECT_EQ(shell.last_hidden(), std::nullopt) << c.name;
    }
  }
}

TEST(TrayIconEvent, ADoubleClickDoesNothingAtAll) {
  const Rect elsewhere{PhysicalPosition{1, 2}, PhysicalSize{3, 4}};
  for (const MouseButton button : {MouseButton::Left, MouseButton::Right, MouseButton::Middle}) {
    for (const bool rect_before : {false, true}) {
      Shell shell;
      if (rect_before) shell.positioner().set_tray_rect(kIconRect);
      shell.set_last_hidden(Instant{1, 0});

      // A double click with any button leaves the stored rectangle, the stamp and the window
      // untouched, and writes no line.
      shell.tray_event(platform::TrayDoubleClick{std::string(kTrayId), elsewhere, button});

      EXPECT_EQ(shell.positioner().tray_rect(), rect_before ? std::optional<TrayRect>(kIconTrayRect) : std::nullopt);
      EXPECT_FALSE(shell.popover().visible);
      EXPECT_EQ(shell.log(), Lines{});
      EXPECT_EQ(shell.last_hidden(), (Instant{1, 0}));
    }
  }
}

TEST(TrayIconEvent, LeftReleaseShowsAHiddenPopoverCentredOnTheClickedIcon) {
  Shell shell;
  shell.left_release();
  EXPECT_EQ(shell.log(), (Lines{"tray click", std::string(kCentredShowLine)}));
  EXPECT_TRUE(shell.popover().visible);
  EXPECT_TRUE(shell.popover().focused);
}

TEST(TrayIconEvent, LeftReleaseHidesAShownPopoverWithoutStampingTheGuard) {
  Shell shell;
  shell.left_release();
  (void)shell.new_log();

  shell.clock().advance(10s);
  // The second release finds the popover visible and hides it. Unlike a focus loss, this hide
  // leaves the guard empty.
  shell.left_release();

  EXPECT_EQ(shell.new_log(), Lines{"tray click"});
  EXPECT_FALSE(shell.popover().visible);
  EXPECT_EQ(shell.last_hidden(), std::nullopt);
}

TEST(TrayIconEvent, UnreadableVisibilityCountsAsHidden) {
  Shell shell;
  zolva_fenik_lib::show_popover(shell.app());
  (void)shell.new_log();
  // The failed visibility read is taken as hidden, so the release shows the already-shown popover
  // again; the same failure then appears in the show line.
  shell.backend().set_failure(Op::IsVisible, "no idea");

  shell.left_release();

  EXPECT_EQ(shell.new_log(), (Lines{"tray click", "show_popover move=true show=true focus=true pos=1050,0 visible=Err(\"no idea\")"}));
  EXPECT_TRUE(shell.popover().visible);
}

// The click on the icon takes the focus from the open popover, which hides;
// that click's release must not open it again.
TEST(TrayIconEvent, ReleaseSoonAfterAFocusLossHideIsIgnored) {
  struct Case {
    std::chrono::nanoseconds after;
    bool ignored;
  };
  // A release is ignored when less than 350 ms has passed since the stamp. At exactly 350 ms, and
  // at any later time, it goes through.
  const Case cases[] = {
      {0ns, true},
      {1ns, true},
      {120ms, true},
      {349ms, true},
      {350ms - 1ns, true},
      {350ms, false},
      {350ms + 1ns, false},
      {351ms, false},
      {999'999'999ns, false},
      {1s, false},
      {1s + 100ms, false},
      {3600s, false},
  };
  for (const Case& c : cases) {
    Shell shell;
    shell.left_release();
    shell.lose_focus();
    ASSERT_EQ(shell.new_log(), (Lines{"tray click", std::string(kCentredShowLine), std::string(kFocusLostLine)}));
    const auto stamp = shell.last_hidden();

    shell.clock().advance(c.after);
    shell.left_release();

    // Milliseconds as a double, used only to label failures.
    const auto at = std::chrono::duration<double, std::milli>(c.after).count();
    if (c.ignored) {
      EXPECT_EQ(shell.new_log(), Lines{std::string(kIgnoredLine)}) << at << " ms";
      EXPECT_FALSE(shell.popover().visible) << at << " ms";
    } else {
      EXPECT_EQ(shell.new_log(), (Lines{"tray click", std::string(kCentredShowLine)})) << at << " ms";
      EXPECT_TRUE(shell.popover().visible) << at << " ms";
    }
    // Neither an ignored nor an accepted release changes the stamp.
    EXPECT_EQ(shell.last_hidden(), stamp) << at << " ms";
  }
}

TEST(TrayIconEvent, AStampAfterTheCurrentInstantCountsAsNoTimeAtAll) {
  struct Case {
    const char* name;
    Instant stamp;
  };
  // The clock stands at 5000 s, so every stamp here lies in the future. The elapsed time is then
  // taken as zero, under 350 ms, and the release is ignored.
  const Case cases[] = {
      {"one nanosecond ahead", Instant{5000, 1}},
      {"an hour ahead", Instant{8600, 0}},
      {"far ahead", Instant{4'000'000'000, 999'999'999}},
  };
  for (const Case& c : cases) {
    Shell shell;
    shell.set_last_hidden(c.stamp);
    shell.left_release();
    EXPECT_EQ(shell.log(), Lines{std::string(kIgnoredLine)}) << c.name;
    EXPECT_FALSE(shell.popover().visible) << c.name;
    EXPECT_EQ(shell.last_hidden(), c.stamp) << c.name;
  }
}

TEST(TrayIconEvent, TheGuardMeasuresFromTheLaterOfTwoFocusLosses) {
  Shell shell;
  zolva_fenik_lib::show_popover(shell.app());
  shell.lose_focus();
  shell.clock().advance(300ms);
  zolva_fenik_lib::show_popover(shell.app());
  shell.lose_focus();
  // The second focus loss overwrites the first stamp, so the 350 ms count restarts 300 ms later.
  const auto second = shell.last_hidden();
  (void)shell.new_log();

  // 500 ms after the first hide, 200 ms after the second.
  shell.clock().advance(200ms);
  shell.left_release();
  EXPECT_EQ(shell.new_log(), Lines{std::string(kIgnoredLine)});

  // 349 ms after the second.
  shell.clock().advance(149ms);
  shell.left_release();
  EXPECT_EQ(shell.new_log(), Lines{std::string(kIgnoredLine)});

  // 350 ms after the second.
  shell.clock().advance(1ms);
  shell.left_release();
  // Exactly 350 ms after the second hide, the release shows the popover, and the stamp is still
  // the second one.
  EXPECT_EQ(shell.new_log(), (Lines{"tray click", std::string(kCentredShowLine)}));
  EXPECT_EQ(shell.last_hidden(), second);
}

TEST(TrayIconEvent, AnIgnoredReleaseStillRecordsItsRect) {
  Shell shell;
  shell.set_last_hidden(shell.clock().now());
  const Rect moved{PhysicalPosition{900, 0}, PhysicalSize{44, 22}};
  // An ignored release stores its rectangle before the guard drops it, so the next show centres
  // under the icon's new place.
  shell.left_release(moved);
  EXPECT_EQ(shell.log(), Lines{std::string(kIgnoredLine)});
  EXPECT_EQ(shell.positioner().tray_rect(), (TrayRect{900, 0, 44, 22}));
}

TEST(TrayIconEvent, WithoutAPositionerTheClickStillToggles) {
  // The tray hook is driven directly on an application that never installed
  // the component: nothing to record, and the window shows where it stands.
  TempDir dir;
  platform::PathEnv env;
  env.home = dir.path().string();
  env.xdg_state_home = (dir.path() / "state").string();
  platform::Context context;
  context.config.identifier = "com.zolva.fenik.popover-test";
  context.config.app.windows.push_back(zolva_fenik_config::popover_window());
  platform::AppBuilder builder;
  builder.path_env(env);
  // This app has no Positioner and no tray, and the hook is called directly rather than through an
  // injected event.
  auto app = builder.build(std::move(context), std::make_unique<HeadlessBackend>());
  ASSERT_TRUE(app.ok()) << app.error().text;

  zolva_fenik_lib::handle_tray_icon_event(**app, platform::TrayClick{std::string(kTrayId), kIconRect, MouseButton::Left, ButtonState::Up});

  // The log file lies in the state folder under the identifier. With no component, nothing is
  // moved, so the window shows at 0,0 with move=false.
  std::ifstream in(dir.path() / "state" / "com.zolva.fenik.popover-test" / "fenik.log");
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find(" [shell] tray click\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" [shell] show_popover move=false show=true focus=true pos=0,0 visible=Ok(true)\n"), std::string::npos)
      << text;
}

}  // namespace
