// The GTK backend's plain functions: the bridge protocol's parsing, menu
// accelerators and tray pixels. No display needed.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/accelerator.hpp"
#include "platform/gtk/bridge_protocol.hpp"
#include "platform/gtk/panel_tone.hpp"
#include "platform/gtk/tray_pixmap.hpp"

namespace platform::gtk {
namespace {

TEST(BridgeProtocol, PageUrlPutsRelativePathsOnTheAppOrigin) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "app://localhost/index.html"},
      {"/index.html", "app://localhost/index.html"},
      {"sub/page.html?x=1", "app://localhost/sub/page.html?x=1"},
      {"https://zolva.example/", "https://zolva.example/"},
      {"about:blank", "about:blank"},
      {"path/with:colon", "app://localhost/path/with:colon"},
  };
  // Streaming the input after the check names the failing case in the output.
  for (const auto& [url, expected] : cases) EXPECT_EQ(page_url(url), expected) << url;
}

TEST(BridgeProtocol, OnlyTheAppOriginIsOurs) {
  EXPECT_TRUE(on_app_origin("app://localhost"));
  EXPECT_TRUE(on_app_origin("app://localhost/index.html"));
  EXPECT_TRUE(on_app_origin("app://localhost?x"));
  EXPECT_FALSE(on_app_origin("app://localhost.evil/"));
  EXPECT_FALSE(on_app_origin("app://localhostx/"));
  EXPECT_FALSE(on_app_origin("app://other/"));
  EXPECT_FALSE(on_app_origin("https://localhost/"));
  EXPECT_FALSE(on_app_origin(""));
}

// Both the empty path and the root map to the index page; any other path is its own key,
// hash-named asset files included.
TEST(BridgeProtocol, AssetKeys) {
  EXPECT_EQ(asset_key("/"), "/index.html");
  EXPECT_EQ(asset_key(""), "/index.html");
  EXPECT_EQ(asset_key("/assets/index-Cp8oKkPv.js"), "/assets/index-Cp8oKkPv.js");
}

// Escapes decode with either case of hex digit (%2f gives a slash), and a name that is already
// plain passes through. A name fails when it is empty, ends inside an escape (% or %4), holds
// non-hex digits, or decodes to a control character such as a newline or NUL.
TEST(BridgeProtocol, CommandNamesArePercentDecoded) {
  EXPECT_EQ(*decode_command("set_tray_frame"), "set_tray_frame");
  EXPECT_EQ(*decode_command("plugin%3Aevent%7Clisten"), "plugin:event|listen");
  EXPECT_EQ(*decode_command("plugin:event|listen"), "plugin:event|listen");
  EXPECT_EQ(*decode_command("a%2fb"), "a/b");
  for (const char* bad : {"", "%", "%4", "%zz", "a%0Ab", "x%00"}) {
    EXPECT_FALSE(decode_command(bad)) << bad;
  }
}

// Unlike decode_command, nothing is percent-decoded, so a%41 stays as written. The empty name
// fails with its own message, and control characters, NUL and DEL included, are refused as they
// are in decoded names.
TEST(BridgeProtocol, PlainCommandNamesAreTakenAsTheyAre) {
  EXPECT_EQ(*plain_command("plugin:event|listen"), "plugin:event|listen");
  EXPECT_EQ(*plain_command("a%41"), "a%41");
  EXPECT_EQ(plain_command("").error().text, "empty command name");
  EXPECT_FALSE(plain_command("a\nb"));
  EXPECT_FALSE(plain_command(std::string_view("x\0", 2)));
  EXPECT_FALSE(plain_command("x\x7f"));
}

namespace {
// The UTF-8 form of the characters U+0000 to U+00FF standing for `codes`.
std::string latin1_utf8(const std::vector<int>& codes) {
  std::string out;
  for (const int c : codes) {
    // Codes below 0x80 take one byte; 0x80 to 0xFF take the two-byte UTF-8 form, e.g. 0xE9 gives
    // 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}
}  // namespace

// Each U+0000 in the text begins a run of zero bytes whose length is the next character's code,
// from 1 to 255; every other character up to U+00FF is one byte of that value.
TEST(BridgeProtocol, ZeroRunStringsBecomeTheirBytes) {
  // Every non-zero byte value stands for itself.
  std::vector<int> every;
  std::vector<std::uint8_t> expected;
  // Byte 0 is left out here because in the text it is a run marker, not a byte.
  for (int b = 1; b < 256; ++b) {
    every.push_back(b);
    expected.push_back(static_cast<std::uint8_t>(b));
  }
  auto bytes = bytes_of_zero_run_string("c", latin1_utf8(every));
  ASSERT_TRUE(bytes) << bytes.error().text;
  EXPECT_EQ(*bytes, expected);

  struct Case {
    std::vector<int> text;
    std::vector<std::uint8_t> bytes;
  };
  // Traced: {7,0,3,7} is 7, a run of 3 zeros, then 7; {0,2,0,1} is a run of two and a run of one
  // joined into three zeros; {0,255,9} is the longest single run, 255 zeros, then 9; the empty
  // text gives no bytes.
  const std::vector<Case> cases = {
      {{}, {}},
      {{0, 1}, {0}},
      {{7, 0, 3, 7}, {7, 0, 0, 0, 7}},
      {{0, 2, 0, 1}, {0, 0, 0}},
      {{0, 255, 9}, [] {
         std::vector<std::uint8_t> v(255, 0);
         v.push_back(9);
         return v;
       }()},
  };
  for (const auto& c : cases) {
    auto r = bytes_of_zero_run_string("c", latin1_utf8(c.text));
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(*r, c.bytes);
  }
}

// Text that is not UTF-8 made of characters up to U+00FF fails with one message, whether it holds
// a character past U+00FF, a cut-off or broken sequence, or a stray continuation or 0xFF byte. A
// U+0000 at the end, or one followed by another U+0000, fails for lacking its run length.
TEST(BridgeProtocol, MalformedZeroRunStringsFail) {
  const std::string above = "command c: the body holds a character above U+00FF";
  const std::string no_length = "command c: the body has a run of zeros without its length";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\xc4\x80", above}, {"\xe2\x98\x85", above}, {"\xc3", above}, {"\xc3\x41", above},
      {"\x80", above},     {"\xff", above},         {std::string("a\0", 2), no_length},
      {std::string("\0\0\x01", 3), no_length},
  };
  for (const auto& [text, error] : cases) {
    auto r = bytes_of_zero_run_string("c", text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().text, error);
  }

  // Exactly kMaxInvokeBodyBytes bytes of plain text pass and one more fails, so the limit is
  // inclusive; the message gives it as 1048576.
  const std::string limit(platform::gtk::kMaxInvokeBodyBytes, 'a');
  EXPECT_TRUE(bytes_of_zero_run_string("c", limit));
  const char* too_large = "command c: the body is larger than 1048576 bytes";
  EXPECT_EQ(bytes_of_zero_run_string("c", limit + "a").error().text, too_large);
  // A short text must not stand for more bytes than a body may hold.
  std::string runs;
  // The limit applies to the decoded size, not the text's: 1048576 / 255 is 4112, so the loop adds
  // 4113 pairs of U+0000 and U+00FF, 12339 bytes of UTF-8 standing for 4113 × 255 = 1048815 zero
  // bytes, just over the limit.
  for (std::size_t n = 0; n <= platform::gtk::kMaxInvokeBodyBytes / 255; ++n) runs += latin1_utf8({0, 255});
  EXPECT_EQ(bytes_of_zero_run_string("c", runs).error().text, too_large);
}

// The reply is a two-element JSON array, the success flag first and the value after it; the third
// case compares parsed JSON so that spacing does not matter.
TEST(BridgeProtocol, ByteCallRepliesSayWhetherTheCallSucceeded) {
  EXPECT_EQ(byte_call_reply(true, "null"), "[true,null]");
  EXPECT_EQ(byte_call_reply(false, R"("tray icon not found")"), R"([false,"tray icon not found"])");
  EXPECT_EQ(Json::parse(byte_call_reply(true, R"({"a":[1,2]})")), Json::parse(R"([true,{"a":[1,2]}])"));
}

// The type is lowercased, cut at the first semicolon and trimmed of surrounding spaces; an empty
// header gives an empty type.
TEST(BridgeProtocol, MediaTypeDropsParametersAndCase) {
  EXPECT_EQ(media_type("Application/JSON; charset=utf-8"), "application/json");
  EXPECT_EQ(media_type("  application/octet-stream "), "application/octet-stream");
  EXPECT_EQ(media_type(""), "");
}

// A JSON body must parse to an object, and an octet-stream body is kept as raw bytes. The empty
// object is the default only for an empty type with an empty body: an empty JSON body is invalid
// JSON, and an empty type with a body is an unsupported type.
TEST(BridgeProtocol, InvokeBodies) {
  auto args = parse_invoke_body("c", "application/json", {'{', '"', 'k', '"', ':', '1', '}'});
  ASSERT_TRUE(args);
  EXPECT_EQ(std::get<Json>(*args), (Json{{"k", 1}}));

  auto raw = parse_invoke_body("c", "application/octet-stream", {1, 2, 3});
  ASSERT_TRUE(raw);
  EXPECT_EQ(std::get<RawBody>(*raw).bytes, (std::vector<std::uint8_t>{1, 2, 3}));

  auto empty = parse_invoke_body("c", "", {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(std::get<Json>(*empty), Json::object());

  struct Bad {
    const char* type;
    std::string body;
    const char* error;
  };
  const Bad bad[] = {
      {"application/json", "{", "command c: the body is not valid JSON"},
      {"application/json", "", "command c: the body is not valid JSON"},
      {"application/json", "\"text\"", "command c: the arguments must be a JSON object, not string"},
      {"text/plain", "x", "command c: unsupported content type \"text/plain\""},
      {"", "x", "command c: unsupported content type \"\""},
  };
  for (const auto& b : bad) {
    auto r = parse_invoke_body("c", b.type, std::vector<std::uint8_t>(b.body.begin(), b.body.end()));
    ASSERT_FALSE(r) << b.type << " " << b.body;
    // Only the fixed start of each message is checked, so whatever follows it may vary.
    EXPECT_TRUE(r.error().text.starts_with(b.error)) << r.error().text;
  }
}

// What JSON.stringify makes of the page's strings: a lone surrogate is
// written as its escape, which becomes U+FFFD ("\xef\xbf\xbd" in UTF-8),
// as a text decoder makes of it; pairs and other escapes stay what they are.
TEST(BridgeProtocol, LoneSurrogatesInArgumentsBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::string text;  // inside the JSON string, as sent
    std::string value;  // the argument the command receives, UTF-8
  };
  const Case cases[] = {
      {"a lone high surrogate", R"(a\ud800b)", "a\xef\xbf\xbd" "b"},
      {"a lone low surrogate", R"(a\udc00b)", "a\xef\xbf\xbd" "b"},
      {"a pair in the wrong order", R"(\udc00\ud800)", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"a pair", R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},
      {"a pair in upper case", R"(\uD83D\uDE00)", "\xf0\x9f\x98\x80"},
      {"a high surrogate at the end of the string", R"(R&D \ud83d)", "R&D \xef\xbf\xbd"},
      {"a high surrogate before a pair", R"(\ud800\ud83d\ude00)", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {"a high surrogate before another escape", R"(\ud800\n)", "\xef\xbf\xbd\n"},
      {"a high surrogate before a low one's text", R"(\ud800dc00)", "\xef\xbf\xbd" "dc00"},
      {"an escaped backslash before u", R"(\\ud800)", "\\ud800"},
      {"a character escaped without need", R"(\u00e9\u0041)", "\xc3\xa9" "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The escape sits two objects deep in a notification's arguments, so the replacement is
    // checked on a nested value, not only at the top level.
    const std::string body = R"({"options":{"title":"T","body":")" + c.text + R"("}})";
    auto r = parse_invoke_body("plugin:notification|notify", "application/json",
                               std::vector<std::uint8_t>(body.begin(), body.end()));
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(std::get<Json>(*r)["options"]["body"], c.value);
  }
  // Outside a string an escape is no JSON at all, whatever it holds.
  const std::string bare = R"({"k":\ud800})";
  EXPECT_FALSE(parse_invoke_body("c", "application/json", std::vector<std::uint8_t>(bare.begin(), bare.end())));
}

// The payload's JSON text follows the event name inside the dispatch call in the script. Names may
// use letters, digits and -, _, / and :, as the last case shows; a space, an empty name or quotes
// are refused, and so is a payload that is not a single JSON value, empty text included.
TEST(BridgeProtocol, EventScriptSplicesThePayloadAsJson) {
  auto script = event_script("tray:tick", R"({"cursor":null,"tray":[1.0,2.0,3.0,4.0]})");
  ASSERT_TRUE(script);
  EXPECT_NE(script->find(R"(b.dispatch("tray:tick",{"cursor":null,"tray":[1.0,2.0,3.0,4.0]}))"), std::string::npos)
      << *script;
  EXPECT_FALSE(event_script("tray tick", "1"));
  EXPECT_FALSE(event_script("", "1"));
  EXPECT_FALSE(event_script("x\");alert(1);(\"", "1"));
  EXPECT_FALSE(event_script("tray:tick", "1);alert(1"));
  EXPECT_FALSE(event_script("tray:tick", ""));
  EXPECT_TRUE(event_script("a-Z_0/9:x", "\"search\""));
}

// Command-or-control spellings become Control, modifier names match in any case, and the keys come
// out in the fixed order Control, Alt, Shift whatever order they were written in
// (shift+alt+ctrl+F5). Key names use keysym spellings: letters lowercased, Space as space,
// PageDown as Page_Down, and a + after the separator as plus.
TEST(Accelerator, ParsesToDbusmenuKeys) {
  struct Case {
    const char* text;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"CmdOrCtrl+Q", {"Control", "q"}},
      {"CommandOrControl+Shift+Z", {"Control", "Shift", "z"}},
      {"shift+alt+ctrl+F5", {"Control", "Alt", "Shift", "F5"}},
      {"Super+Space", {"Super", "space"}},
      {"Ctrl+PageDown", {"Control", "Page_Down"}},
      {"Ctrl++", {"Control", "plus"}},
      {"Alt+1", {"Alt", "1"}},
      {"Escape", {"Escape"}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().text;
    EXPECT_EQ(dbusmenu_keys(*parsed), c.keys) << c.text;
  }
  // Refused: no key at all, a trailing + with nothing after it, an unknown or repeated modifier,
  // F25, and a key of two letters. Each error quotes the whole input.
  for (const char* bad : {"", "Ctrl+", "Hyper+Q", "Ctrl+Ctrl+Q", "Ctrl+F25", "Ctrl+Qq"}) {
    auto parsed = parse_accelerator(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_NE(parsed.error().text.find(std::string("\"") + bad + "\""), std::string::npos) << parsed.error().text;
  }
}

// Each RGBA pixel (10,20,30,40) comes out as ARGB (40,10,20,30), alpha first. With a template
// colour only the alpha is kept and the colour channels are replaced, giving (40,255,255,255).
TEST(TrayPixmap, ArgbInNetworkOrder) {
  const Image image{2, 1, {10, 20, 30, 40, 50, 60, 70, 80}};
  auto plain = argb32_pixels(image, std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (std::vector<std::uint8_t>{40, 10, 20, 30, 80, 50, 60, 70}));
  auto white = argb32_pixels(image, Rgb{255, 255, 255});
  ASSERT_TRUE(white);
  EXPECT_EQ(*white, (std::vector<std::uint8_t>{40, 255, 255, 255, 80, 255, 255, 255}));
}

// Zero width is refused before any size check, and the byte count must be exactly width × height ×
// 4: 40 × 36 × 4 = 5760, so 5759 fails.
TEST(TrayPixmap, RefusesImagesThatDoNotAddUp) {
  EXPECT_EQ(argb32_pixels(Image{0, 36, {}}, std::nullopt).error().text, "a tray icon needs at least one pixel, got 0x36");
  EXPECT_EQ(argb32_pixels(Image{40, 36, std::vector<std::uint8_t>(5759)}, std::nullopt).error().text,
            "tray icon of 40x36 pixels holds 5759 bytes, expected 5760");
}

// A GNOME desktop, also as an entry in a colon-separated list such as ubuntu:GNOME, is dark
// whatever the theme, while NOTGNOME is not, so entries are matched whole. Elsewhere a theme such
// as Breeze-Dark or Adwaita-dark, or the prefers-dark setting, gives dark; with nothing to go on
// the tone is light.
TEST(TrayPixmap, PanelTone) {
  struct Case {
    PanelHints hints;
    PanelTone tone;
  };
  const auto hints = [](std::string desktop, std::string theme, bool prefers_dark) {
    PanelHints made;
    made.current_desktop = std::move(desktop);
    made.gtk_theme_name = std::move(theme);
    made.gtk_prefers_dark = prefers_dark;
    return made;
  };
  const Case cases[] = {
      {hints("ubuntu:GNOME", "Yaru", false), PanelTone::Dark},
      {hints("GNOME", "Adwaita", false), PanelTone::Dark},
      {hints("KDE", "Breeze", false), PanelTone::Light},
      {hints("KDE", "Breeze-Dark", false), PanelTone::Dark},
      {hints("XFCE", "Adwaita-dark", false), PanelTone::Dark},
      {hints("XFCE", "Greybird", true), PanelTone::Dark},
      {hints("", "", false), PanelTone::Light},
      {hints("NOTGNOME", "Adwaita", false), PanelTone::Light},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guess_panel_tone(c.hints), c.tone) << c.hints.current_desktop << " " << c.hints.gtk_theme_name;
  }
  // A dark panel gets white template icons and a light one black.
  EXPECT_EQ(template_colour_for(PanelTone::Dark), (Rgb{255, 255, 255}));
  EXPECT_EQ(template_colour_for(PanelTone::Light), (Rgb{0, 0, 0}));
}

// What the desktop itself publishes comes before the toolkit's theme, which
// counts as the web view's pages count it.
TEST(TrayPixmap, PanelToneFollowsTheDesktopsOwnChoiceThenTheToolkit) {
  // Order as the cases trace it: a GNOME desktop is dark even when the portal says light;
  // otherwise the portal's 1 gives dark and 2 light, over a dark theme, the theme variable and
  // Plasma's colours, while 0 and undefined values such as 7 fall through. The variable counts as
  // dark for a :dark variant or a dark theme name, not for :hc.
  struct Case {
    const char* name;
    PanelHints hints;
    PanelTone tone;
  };
  const auto with = [](std::string desktop, std::string theme, bool prefers_dark, std::string variable,
                       std::optional<std::uint32_t> portal, KdeColours kde = {}) {
    return PanelHints{std::move(desktop), std::move(theme), prefers_dark, std::move(variable), portal, std::move(kde)};
  };
  const KdeColours breeze_dark{"BreezeDark", Rgb{32, 35, 38}};
  const KdeColours breeze_light{"BreezeLight", Rgb{239, 240, 241}};
  // On Plasma alone, the window background colour decides first, even against a scheme named dark;
  // without it, a scheme name containing Dark or Light decides; a name with neither leaves the
  // choice to the toolkit's prefers-dark flag.
  const Case cases[] = {
      {"GTK_THEME's dark variant", with("XFCE", "Greybird", false, "Adwaita:dark", std::nullopt), PanelTone::Dark},
      {"GTK_THEME naming a dark theme", with("", "Adwaita", false, "Adwaita-dark", std::nullopt), PanelTone::Dark},
      {"GTK_THEME light", with("", "Adwaita", false, "Adwaita", std::nullopt), PanelTone::Light},
      {"another variant", with("", "Adwaita", false, "Adwaita:hc", std::nullopt), PanelTone::Light},
      {"portal dark over a light theme", with("XFCE", "Greybird", false, "", 1u), PanelTone::Dark},
      {"portal light over a dark theme", with("XFCE", "Adwaita-dark", true, "Adwaita:dark", 2u), PanelTone::Light},
      {"portal without a preference", with("XFCE", "Adwaita-dark", false, "", 0u), PanelTone::Dark},
      {"portal without a preference, light", with("XFCE", "Greybird", false, "", 0u), PanelTone::Light},
      {"a value the portal does not define", with("XFCE", "Greybird", false, "", 7u), PanelTone::Light},
      {"GNOME's top bar, portal light", with("GNOME", "Adwaita", false, "", 2u), PanelTone::Dark},
      {"Plasma dark, GTK theme light", with("KDE", "Breeze", false, "", std::nullopt, breeze_dark), PanelTone::Dark},
      {"Plasma light, GTK theme dark", with("KDE", "Breeze-Dark", true, "", std::nullopt, breeze_light),
       PanelTone::Light},
      {"Plasma's window colour over its scheme's name", with("KDE", "Breeze", false, "", std::nullopt,
                                                             KdeColours{"BreezeDark", Rgb{250, 250, 250}}),
       PanelTone::Light},
      {"Plasma scheme named dark, no colour", with("KDE", "Breeze", false, "", std::nullopt, KdeColours{"BreezeDark", std::nullopt}),
       PanelTone::Dark},
      {"Plasma scheme without a word, toolkit dark",
       with("KDE", "Breeze", true, "", std::nullopt, KdeColours{"BreezeClassic", std::nullopt}), PanelTone::Dark},
      {"portal before Plasma", with("KDE", "Breeze", false, "", 2u, breeze_dark), PanelTone::Light},
      {"Plasma's colours off Plasma", with("XFCE", "Greybird", false, "", std::nullopt, breeze_dark),
       PanelTone::Light},
      {"nothing tells", with("", "", false, "", std::nullopt), PanelTone::Light},
  };
  for (const auto& c : cases) EXPECT_EQ(guess_panel_tone(c.hints), c.tone) << c.name;
}

// Only BackgroundNormal in [Colors:Window] and ColorScheme in [General] are read; the same key in
// another group, such as [Colors:View], is ignored. Spaces around = and a trailing carriage return
// do not stop a value from being read.
TEST(TrayPixmap, KdeColoursFromKdeglobals) {
  const KdeColours plasma = read_kde_colours(
      "[ColorEffects:Disabled]\nColor=56,56,56\n\n"
      "[Colors:View]\nBackgroundNormal=255,255,255\n\n"
      "[Colors:Window]\nBackgroundAlternate=189,195,199\nBackgroundNormal = 49,54,59\r\n\n"
      "[General]\nColorScheme=BreezeDark\nName[$i]=Breeze Dark\n");
  EXPECT_EQ(plasma, (KdeColours{"BreezeDark", Rgb{49, 54, 59}}));

  struct Case {
    const char* text;
    KdeColours colours;
  };
  // A [$i] marker after a key or a group name is tolerated. A colour may be #rrggbb or three
  // decimal components with any fourth ignored, e.g. #202326 is 32,35,38; two components, a
  // component over 255 or a short hex form give no colour, and a commented-out group header leaves
  // the keys after it outside any group.
  const Case cases[] = {
      {"", {}},
      {"[General]\nColorScheme[$i]=BreezeLight\n", {"BreezeLight", std::nullopt}},
      {"[General][$i]\nColorScheme=BreezeLight", {"BreezeLight", std::nullopt}},
      {"[Colors:Window]\nBackgroundNormal=#202326\n", {"", Rgb{32, 35, 38}}},
      {"[Colors:Window]\nBackgroundNormal=32,35,38,255\n", {"", Rgb{32, 35, 38}}},
      {"[Colors:Window]\nBackgroundNormal=32,35\n", {}},
      {"[Colors:Window]\nBackgroundNormal=320,35,38\n", {}},
      {"[Colors:Window]\nBackgroundNormal=#2023\n", {}},
      {"# [General]\nColorScheme=NotInAGroup\n", {}},
      {"[Colors:Window]\nColorScheme=BreezeDark\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_kde_colours(c.text), c.colours) << c.text;
}

}  // namespace
}  // namespace platform::gtk
