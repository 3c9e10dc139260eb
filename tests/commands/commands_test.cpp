/*
 * Drives the command handlers through Harness, calling each by name with a JSON or raw body and
 * optional headers, then comparing the Answer with resolved or rejected results. A headless
 * backend stands in for the tray, menu and popover window. The tests read its recorded icon, title
 * and menu items, and tell it to fail a chosen Op. Each case builds a fresh Harness, so no tray,
 * menu or log state carries between cases. The tests pin both the order of argument checks and
 * that a rejected call leaves the backend, log file and data folder as they were.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands.hpp"
#include "harness.hpp"

namespace commands_test {
namespace {

using platform::Headers;
using platform::Json;
using platform::RawBody;
using platform::headless::Op;
using zolva_fenik_lib::header_u32;

// An absent optional leaves the header out entirely, which differs from passing "" as a present
// but empty value.
Headers frame_headers(std::optional<std::string> width, std::optional<std::string> height) {
  Headers headers;
  headers.add("content-type", "application/octet-stream");
  if (width) headers.add("x-w", *width);
  if (height) headers.add("x-h", *height);
  return headers;
}

// Byte i is i*7 modulo 256, so neighbouring bytes differ (byte 37 is 259 mod 256 = 3). A shifted
// or truncated copy therefore does not compare equal.
RawBody frame_bytes(std::size_t length) {
  RawBody body;
  body.bytes.resize(length);
  for (std::size_t i = 0; i < length; ++i) body.bytes[i] = static_cast<std::uint8_t>(i * 7);
  return body;
}

// --- header_u32 ----------------------------------------------------------------------

TEST(HeaderU32, ReadsAnUnsignedDecimalAndRejectsEverythingElse) {
  struct Case {
    const char* name;
    std::optional<std::string> value;  // nothing: no such header
    std::optional<std::uint32_t> expected;
  };
  // Only an optional single plus followed by ASCII digits is accepted, with leading zeros allowed
  // in any number. 4294967295 is the largest value, and 4294967296 fails rather than wrapping. The
  // NUL case is built with an explicit length so the NUL byte stays in the string.
  const Case cases[] = {
      {"plain", "40", 40},
      {"leading plus", "+40", 40},
      {"leading zeros", "040", 40},
      {"many leading zeros", "0000000000000000000040", 40},
      {"zero", "0", 0},
      {"largest", "4294967295", 4294967295u},
      {"largest with plus and zeros", "+004294967295", 4294967295u},
      {"one past the largest", "4294967296", std::nullopt},
      {"far past the largest", "99999999999999999999999", std::nullopt},
      {"trailing blank", "40 ", std::nullopt},
      {"leading blank", " 40", std::nullopt},
      {"minus", "-40", std::nullopt},
      {"minus zero", "-0", std::nullopt},
      {"exponent", "4e1", std::nullopt},
      {"decimal point", "40.0", std::nullopt},
      {"hexadecimal", "0x28", std::nullopt},
      {"empty", "", std::nullopt},
      {"plus alone", "+", std::nullopt},
      {"two pluses", "++40", std::nullopt},
      {"tab inside", "4\t0", std::nullopt},
      {"trailing tab", "40\t", std::nullopt},
      {"non-ASCII digit", "４0", std::nullopt},
      {"non-ASCII byte", "40\xc2\xa0", std::nullopt},
      {"NUL byte", std::string("40\0", 3), std::nullopt},
      {"missing", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Headers headers;
    // An unrelated header comes first, so a lookup that took whatever header came first would read
    // "7".
    headers.add("x-other", "7");
    if (c.value) headers.add("x-w", *c.value);
    const auto read = header_u32(headers, "x-w");
    if (c.expected) {
      ASSERT_TRUE(read) << read.error().text;
      EXPECT_EQ(*read, *c.expected);
    } else {
      ASSERT_FALSE(read);
      // Every rejection, whatever its cause, gives the same text naming the header.
      EXPECT_EQ(read.error().text, "missing or invalid header x-w");
    }
  }
}

TEST(HeaderU32, TakesTheFirstValueAndComparesNamesWithoutCase) {
  Headers headers;
  // Names are compared without case and the first match is used, so "X-H" answers for "x-h" and
  // the later junk is never read.
  headers.add("X-H", "36");
  headers.add("x-h", "junk");
  EXPECT_EQ(header_u32(headers, "x-h").value(), 36u);

  Headers junk_first;
  junk_first.add("x-h", "junk");
  junk_first.add("x-h", "36");
  // A bad first value is not skipped in favour of a good later one.
  ASSERT_FALSE(header_u32(junk_first, "x-h"));
  EXPECT_EQ(header_u32(junk_first, "x-h").error().text, "missing or invalid header x-h");
}

// --- set_tray_frame ----------------------------------------------------------------------

TEST(SetTrayFrame, ChecksInOrderAndAFailureChangesNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> width;
    std::optional<std::string> height;
    platform::InvokeBody body;
    bool with_tray;
    Answer expected;
  };
  // Checks run in this order: x-w, x-h, body kind, body length, tray, then the tray's own pixel
  // check. Each case makes one step fail while all steps before it pass. The length is width ×
  // height × 4, so 40 × 36 × 4 = 5760. 65536 × 16384 × 4 is 2^32, and 4294967295² × 4 =
  // 73786976260478468100 is above 2^64, so the expected length must be printed without wrapping. A
  // zero side gives length 0, so an empty body passes and the tray rejects the frame.
  const Case cases[] = {
      {"both headers missing", std::nullopt, std::nullopt, frame_bytes(5760), true,
       rejected("missing or invalid header x-w")},
      {"width invalid, height missing", "4e1", std::nullopt, frame_bytes(5760), true,
       rejected("missing or invalid header x-w")},
      {"height missing", "40", std::nullopt, frame_bytes(5760), true, rejected("missing or invalid header x-h")},
      {"height negative", "40", "-36", frame_bytes(5760), true, rejected("missing or invalid header x-h")},
      {"headers before the body: bad header with a JSON body", "40", "", Json::object(), true,
       rejected("missing or invalid header x-h")},
      {"JSON payload", "40", "36", Json::object(), true, rejected("expected a raw RGBA body")},
      {"JSON payload before the tray", "40", "36", Json{{"frame", "x"}}, false, rejected("expected a raw RGBA body")},
      {"one byte short", "40", "36", frame_bytes(5759), true, rejected("body is 5759 bytes, expected 5760")},
      {"one byte long", "40", "36", frame_bytes(5761), true, rejected("body is 5761 bytes, expected 5760")},
      {"product of 2^32", "65536", "16384", frame_bytes(0), true, rejected("body is 0 bytes, expected 4294967296")},
      {"largest product", "4294967295", "4294967295", frame_bytes(4), true,
       rejected("body is 4 bytes, expected 73786976260478468100")},
      {"length checked before the tray", "40", "36", frame_bytes(5759), false,
       rejected("body is 5759 bytes, expected 5760")},
      {"right length without the tray", "40", "36", frame_bytes(5760), false, rejected("tray icon not found")},
      {"zero width: the tray decides", "0", "36", frame_bytes(0), true,
       rejected("an icon needs at least one pixel")},
      {"zero height: the tray decides", "40", "0", frame_bytes(0), true,
       rejected("an icon needs at least one pixel")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // with_tray decides whether the main tray exists; without it, tray is null and the
    // after-checks are skipped.
    Harness harness(with_tray(c.with_tray));
    const auto* tray = harness.backend().tray("main");
    // The icon is copied before the call because tray points at the backend's live state.
    const std::optional<platform::Image> icon_before = tray ? std::optional(tray->icon) : std::nullopt;

    EXPECT_EQ(harness.call("set_tray_frame", c.body, frame_headers(c.width, c.height)), c.expected);

    // With a tray present, a rejection must leave the icon unchanged and count no update.
    if (tray != nullptr) {
      EXPECT_EQ(tray->icon, *icon_before);
      EXPECT_EQ(tray->icon_updates, 0u);
    }
  }
}

TEST(SetTrayFrame, AFrameOfTheRightLengthBecomesTheTemplateIcon) {
  struct Case {
    const char* name;
    Headers headers;
    std::uint32_t width;
    std::uint32_t height;
  };
  // Headers built from a list keep repeated names, and the last case relies on the first x-w
  // winning.
  const Case cases[] = {
      {"the page's frame", frame_headers("40", "36"), 40, 36},
      {"signs, zeros and capitals", Headers({{"X-W", "+040"}, {"X-h", "0036"}}), 40, 36},
      {"one pixel", frame_headers("1", "1"), 1, 1},
      {"first of two values", Headers({{"x-w", "2"}, {"x-h", "3"}, {"x-w", "junk"}}), 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness harness;
    // The width is widened to size_t before multiplying, so the test's own length cannot overflow
    // 32 bits.
    const std::size_t length = std::size_t{c.width} * c.height * 4;
    const RawBody body = frame_bytes(length);

    EXPECT_EQ(harness.call("set_tray_frame", body, c.headers), resolved("null"));

    const auto* tray = harness.backend().tray("main");
    ASSERT_NE(tray, nullptr);
    // The icon takes the header sizes and the body bytes as they are, and is marked as a template.
    EXPECT_EQ(tray->icon, (platform::Image{c.width, c.height, body.bytes}));
    EXPECT_TRUE(tray->icon_is_template);
    EXPECT_EQ(tray->icon_updates, 1u);
  }
}

TEST(SetTrayFrame, EachFrameReplacesTheLastAndATrayFailureIsTheAnswer) {
  Harness harness;
  RawBody first = frame_bytes(5760);
  RawBody second = frame_bytes(5760);
  // The second frame differs from the first only in byte 0, so the test can tell which frame the
  // tray holds.
  second.bytes[0] = 0xAB;
  ASSERT_EQ(harness.call("set_tray_frame", first, frame_headers("40", "36")), resolved("null"));
  ASSERT_EQ(harness.call("set_tray_frame", second, frame_headers("40", "36")), resolved("null"));
  const auto* tray = harness.backend().tray("main");
  EXPECT_EQ(tray->icon.rgba, second.bytes);
  EXPECT_EQ(tray->icon_updates, 2u);

  // From here on, the backend fails every icon change with this text, which becomes the rejection
  // as it stands.
  harness.backend().set_failure(Op::TraySetIcon, "the menu bar is gone");
  EXPECT_EQ(harness.call("set_tray_frame", first, frame_headers("40", "36")), rejected("the menu bar is gone"));
  // The failed call leaves the second frame and the update count of 2.
  EXPECT_EQ(tray->icon.rgba, second.bytes);
  EXPECT_EQ(tray->icon_updates, 2u);
}

// --- set_tray_title ----------------------------------------------------------------------

TEST(SetTrayTitle, TrimsUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    const char* name;
    std::string title;
    std::optional<std::string> expected;  // nothing: no title beside the icon
  };
  // Only white space at the two ends is removed. A title that is white space throughout clears the
  // title rather than setting an empty one. Zero width space and the Mongolian vowel separator are
  // not white space, so they stay.
  const Case cases[] = {
      {"star between blanks", "  \xe2\x98\x85  ", "\xe2\x98\x85"},
      {"plain", "3 finds", "3 finds"},
      {"blank inside stays", "  a  b  ", "a  b"},
      {"empty clears", "", std::nullopt},
      {"blanks only clear", "     ", std::nullopt},
      {"line feeds only clear", "\n\n\n", std::nullopt},
      {"every ASCII white space", "\t\n\v\f\r x \r\f\v\n\t", "x"},
      {"no-break and ideographic spaces", "\xc2\xa0x\xe3\x80\x80", "x"},
      {"next line and line separator", "\xc2\x85x\xe2\x80\xa8", "x"},
      {"ogham, en quad, hair space", "\xe1\x9a\x80\xe2\x80\x80x\xe2\x80\x8a", "x"},
      {"paragraph separator, narrow and math spaces", "\xe2\x80\xa9\xe2\x80\xafx\xe2\x81\x9f", "x"},
      {"only Unicode white space clears", "\xe3\x80\x80\xc2\xa0\xe2\x80\xa8", std::nullopt},
      {"zero width space is not white space", "\xe2\x80\x8bx\xe2\x80\x8b", "\xe2\x80\x8bx\xe2\x80\x8b"},
      {"Mongolian vowel separator is not white space", "\xe1\xa0\x8ex", "\xe1\xa0\x8ex"},
      {"inner ideographic space stays", "a\xe3\x80\x80" "b", "a\xe3\x80\x80" "b"},
      {"emoji at the ends stay", " \xf0\x9f\x90\xbe ", "\xf0\x9f\x90\xbe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness harness;
    auto* tray = harness.backend().tray("main");
    // The title is set first, so clearing shows as a change to no title.
    tray->title = "before";
    EXPECT_EQ(harness.call("set_tray_title", Json{{"title", c.title}}), resolved("null"));
    EXPECT_EQ(tray->title, c.expected);
  }
}

TEST(SetTrayTitle, MissingTrayAndTrayFailuresAreAnswered) {
  {
    Harness harness(with_tray(false));
    // Without a tray the call is rejected, not answered null.
    EXPECT_EQ(harness.call("set_tray_title", Json{{"title", "3"}}), rejected("tray icon not found"));
  }
  Harness harness;
  auto* tray = harness.backend().tray("main");
  tray->title = "before";
  harness.backend().set_failure(Op::TraySetTitle, "no room in the menu bar");
  EXPECT_EQ(harness.call("set_tray_title", Json{{"title", "3"}}), rejected("no room in the menu bar"));
  // The failed change leaves the earlier title in place.
  EXPECT_EQ(tray->title, "before");
}

// --- update_tray_menu ----------------------------------------------------------------------

struct MenuView {
  // Snapshot of the four items the tests expect update_tray_menu to change, compared as a whole.
  // operator<< lets a failed comparison print it.
  bool search;
  bool pause;
  std::string pause_text;
  bool sign_out;
  friend bool operator==(const MenuView&, const MenuView&) = default;
  friend std::ostream& operator<<(std::ostream& out, const MenuView& m) {
    return out << "{search " << m.search << ", pause " << m.pause << " \"" << m.pause_text << "\", sign out "
               << m.sign_out << "}";
  }
};

// Reads the items' current state straight from the backend.
MenuView menu_view(platform::headless::HeadlessBackend& backend) {
  return {backend.menu_item("search")->enabled, backend.menu_item("pause")->enabled,
          backend.menu_item("pause")->text, backend.menu_item("sign_out")->enabled};
}

TEST(UpdateTrayMenu, FollowsSignedInAndPaused) {
  struct Case {
    const char* name;
    MenuView before;
    bool signed_in;
    bool paused;
    MenuView expected;
  };
  // Each before state is the opposite of the expected one, so every field must be written. Enabled
  // follows signedIn alone, and the pause text follows paused alone: paused gives "Resume" and
  // running gives "Pause for 1 hour", even while the items are disabled.
  const Case cases[] = {
      {"signed in, running", {false, false, "Resume", false}, true, false, {true, true, "Pause for 1 hour", true}},
      {"signed in, paused", {false, false, "Pause for 1 hour", false}, true, true, {true, true, "Resume", true}},
      {"signed out, paused: text follows while disabled",
       {true, true, "Pause for 1 hour", true},
       false,
       true,
       {false, false, "Resume", false}},
      {"signed out, running", {true, true, "Resume", true}, false, false, {false, false, "Pause for 1 hour", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness harness;
    auto& backend = harness.backend();
    backend.menu_item("search")->enabled = c.before.search;
    backend.menu_item("pause")->enabled = c.before.pause;
    backend.menu_item("pause")->text = c.before.pause_text;
    backend.menu_item("sign_out")->enabled = c.before.sign_out;

    EXPECT_EQ(harness.call("update_tray_menu", Json{{"signedIn", c.signed_in}, {"paused", c.paused}}),
              resolved("null"));
    EXPECT_EQ(menu_view(backend), c.expected);
    // The open and quit items are never touched.
    EXPECT_EQ(backend.menu_item("open")->text, "Open Zolva");
    EXPECT_TRUE(backend.menu_item("open")->enabled);
    EXPECT_EQ(backend.menu_item("quit")->text, "Quit Zolva Fenik");
    EXPECT_TRUE(backend.menu_item("quit")->enabled);
  }
}

TEST(UpdateTrayMenu, AFailingChangeDoesNotStopTheOthers) {
  {
    Harness harness;
    // With every enable change failing, the items stay disabled but the pause text still changes,
    // and the call still answers null.
    harness.backend().set_failure(Op::MenuSetEnabled, "menu is busy");
    EXPECT_EQ(harness.call("update_tray_menu", Json{{"signedIn", true}, {"paused", true}}), resolved("null"));
    EXPECT_EQ(menu_view(harness.backend()), (MenuView{false, false, "Resume", false}));
  }
  Harness harness;
  // With every text change failing, the items become enabled but the text keeps its start value.
  harness.backend().set_failure(Op::MenuSetText, "menu is busy");
  EXPECT_EQ(harness.call("update_tray_menu", Json{{"signedIn", true}, {"paused", true}}), resolved("null"));
  EXPECT_EQ(menu_view(harness.backend()), (MenuView{true, true, "Pause for 1 hour", true}));
}

TEST(UpdateTrayMenu, WithoutTheMenuStateItStillAnswers) {
  // A harness made without the menu state still answers null.
  Harness harness(without_tray_menu());
  EXPECT_EQ(harness.call("update_tray_menu", Json{{"signedIn", true}, {"paused", false}}), resolved("null"));
}

// --- argument errors and unknown names ----------------------------------------------------

TEST(Commands, ArgumentErrorsNameTheCommandAndTheArgumentAndChangeNothing) {
  struct Case {
    const char* command;
    platform::InvokeBody body;
    const char* argument;  // the one the error must name
  };
  // Each case has a missing key, a key of the wrong type or case, or a raw body where JSON is
  // required. When both arguments are bad, or the body is raw, the first argument is the one
  // named: signedIn before paused, key before value.
  const Case cases[] = {
      {"app_log", Json::object(), "line"},
      {"app_log", Json{{"line", 7}}, "line"},
      {"app_log", Json{{"line", nullptr}}, "line"},
      {"app_log", Json{{"Line", "x"}}, "line"},
      {"app_log", RawBody{{'h', 'i'}}, "line"},
      {"app_log", Json::array({"x"}), "line"},
      {"set_tray_title", Json::object(), "title"},
      {"set_tray_title", Json{{"title", false}}, "title"},
      {"set_tray_title", Json{{"title", Json::array({"3"})}}, "title"},
      {"set_tray_title", RawBody{}, "title"},
      {"update_tray_menu", Json{{"paused", true}}, "signedIn"},
      {"update_tray_menu", Json{{"signedIn", true}}, "paused"},
      {"update_tray_menu", Json{{"signedIn", "true"}, {"paused", true}}, "signedIn"},
      {"update_tray_menu", Json{{"signedIn", 1}, {"paused", "yes"}}, "signedIn"},
      {"update_tray_menu", Json{{"signedIn", true}, {"paused", 0}}, "paused"},
      {"update_tray_menu", Json{{"signed_in", true}, {"paused", true}}, "signedIn"},
      {"update_tray_menu", RawBody{{1}}, "signedIn"},
      {"save_token", Json{{"value", "v"}}, "key"},
      {"save_token", Json{{"key", "k"}}, "value"},
      {"save_token", Json{{"key", 1}, {"value", "v"}}, "key"},
      {"save_token", Json{{"key", "k"}, {"value", Json::object()}}, "value"},
      {"save_token", RawBody{{'v'}}, "key"},
      {"load_token", Json::object(), "key"},
      {"load_token", Json{{"key", nullptr}}, "key"},
      {"load_token", RawBody{}, "key"},
      {"clear_token", Json{{"keys", "k"}}, "key"},
      {"clear_token", Json{{"key", true}}, "key"},
      {"clear_token", RawBody{}, "key"},
  };
  for (const Case& c : cases) {
    // Labels the trace with the JSON text, or a placeholder for a raw body.
    SCOPED_TRACE(std::string(c.command) + " " + std::visit([](const auto& b) {
                   if constexpr (std::is_same_v<std::decay_t<decltype(b)>, Json>) return b.dump();
                   else return std::string("<raw body>");
                 }, c.body));
    Harness harness;
    auto& backend = harness.backend();
    const auto menu_before = menu_view(backend);
    // A title is set so that any change made by a rejected call would be visible.
    backend.tray("main")->title = "before";

    const Answer answer = harness.call(c.command, c.body);

    EXPECT_FALSE(answer.ok);
    // The rejection's payload is a JSON string, and parsing it gives the message text.
    const std::string text = Json::parse(answer.json).get<std::string>();
    EXPECT_NE(text.find(c.command), std::string::npos) << text;
    EXPECT_NE(text.find(c.argument), std::string::npos) << text;
    // Nothing happened: no title, no menu change, no log line, no file.
    EXPECT_EQ(backend.tray("main")->title, "before");
    EXPECT_EQ(menu_view(backend), menu_before);
    // Neither the log file nor the data folder may exist afterwards, so argument checks must come
    // before anything is written.
    EXPECT_FALSE(fs::exists(harness.log_file()));
    EXPECT_FALSE(fs::exists(harness.data_dir()));
  }
}

TEST(Commands, NamesOutsideTheTableAreNotFound) {
  Harness harness;
  // Names must match exactly. Other case, a trailing space, a prefixed form, a near spelling and
  // the empty name are all unknown.
  const char* names[] = {"x", "", "App_log", "app_log ", "show_popover", "set_tray_frames", "plugin:x|app_log",
                         "quit"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(harness.call(name, Json{{"line", "x"}}), rejected("Command " + std::string(name) + " not found"));
  }
  // The body would be valid for app_log, so the missing log file shows that none of the near names
  // reached it.
  EXPECT_FALSE(fs::exists(harness.log_file()));
}

// --- app_log ----------------------------------------------------------------------------

TEST(AppLog, WritesTheLineUnchangedWithTheWebTag) {
  Harness harness;
  // The line holds newlines and UTF-8, which must be written unchanged and followed by one
  // newline.
  const std::string line = "GET /api/state -> 200 in 12 ms\nsecond line \xe2\x98\x85\n";
  EXPECT_EQ(harness.call("app_log", Json{{"line", line}}), resolved("null"));
  const std::string text = read_file(harness.log_file());
  EXPECT_TRUE(text.ends_with(" [web] " + line + "\n")) << text;
  // The first space in the file is the one before the tag, so only a single space-free token comes
  // before it.
  EXPECT_EQ(text.find(" [web] "), text.find(' ')) << "one line, starting with the seconds: " << text;
}

TEST(AppLog, AnswersNullWhenTheLogCannotBeWritten) {
  TempDir elsewhere;
  // The state home lies beneath a regular file, so the log folder cannot be made.
  write_file(elsewhere.path() / "blocker", "a file where a folder should be");
  Harness harness(with_state_home(elsewhere.path() / "blocker" / "state"));
  EXPECT_EQ(harness.call("app_log", Json{{"line", "lost"}}), resolved("null"));
  // The failed write is not reported, and the file in the way is left as it was.
  EXPECT_EQ(read_file(elsewhere.path() / "blocker"), "a file where a folder should be");
}

// --- popover and quit -----------------------------------------------------------------------

TEST(PopoverCommands, AnswerNull) {
  Harness harness;
  auto* window = harness.backend().window("popover");
  ASSERT_NE(window, nullptr);
  // The window is made visible first, so hiding it is observable.
  window->visible = true;
  EXPECT_EQ(harness.call("hide_popover", Json::object()), resolved("null"));
  EXPECT_FALSE(window->visible);
  // Whatever showing meets (here: no tray rectangle, no monitors) is not the
  // page's business.
  EXPECT_EQ(harness.call("show_popover_cmd", Json::object()), resolved("null"));
  // Arguments are not read: a raw body is as good as none.
  EXPECT_EQ(harness.call("hide_popover", RawBody{{1, 2}}), resolved("null"));
}

TEST(QuitApp, EndsTheLoopWithCodeZero) {
  Harness harness;
  std::future<Answer> answer;
  // The call arrives while the loop runs, as the page's calls do.
  const int code = harness.app().run([&](platform::App&, const platform::RunEvent& event) {
    // send returns a future at once, and the answer is read only after run has returned.
    if (std::holds_alternative<platform::Ready>(event)) answer = harness.send("quit_app", Json::object());
  });
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(answer.valid());
  EXPECT_EQ(answer.get(), resolved("null"));
}

TEST(QuitAppDeathTest, EndsTheProcessWithCodeZeroWhenTheLoopHasEnded) {
  // Threadsafe death tests run the test again in a fresh process, so the child does not inherit
  // the parent's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The loop is ended with code 3 before quit_app is called, and run's result is dropped. The test
  // passes only if quit_app itself exits the process with 0, before the std::exit(9) after it.
  EXPECT_EXIT(
      {
        Harness harness;
        ASSERT_TRUE(harness.app().request_exit(3));
        (void)harness.app().run({});
        harness.call("quit_app", Json::object());
        std::exit(9);  // not reached
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace commands_test
