// The decision itself, on small hand-made tables: labels, content kinds,
// denials, scopes.

#include <gtest/gtest.h>

#include "platform/access.hpp"

namespace platform {
namespace {

// Builds one grant row. windows and webviews are label patterns, and scope is an optional id into
// command_scopes. remote, when set, is a URL pattern for remote pages. With remote left empty the
// grant covers local content only, so the cases below expect it to refuse a caller that carries a
// remote URL.
CommandGrant grant(std::vector<std::string> windows, std::vector<std::string> webviews = {},
                   std::optional<std::uint64_t> scope = std::nullopt, std::optional<std::string> remote = std::nullopt) {
  // Aggregate initialisation is positional, so these arguments must follow CommandGrant's member
  // order.
  return CommandGrant{scope, std::move(windows), std::move(webviews), ExecutionContext{std::move(remote)}};
}

// The second test compares the scope lists that authorize hands over against these constants by
// value, so each must stay a distinct {allow, deny} value.
const UrlScope kSiteScope{{{"https://site.test/*"}}, {}};
const UrlScope kOtherScope{{{"https://other.test/*"}}, {{"https://other.test/private/*"}}};
const UrlScope kOpenerScope{{{"https://*"}}, {}};

// Each allowed key maps to a list of grants, and a caller matching any one of them passes. "w|d"
// pairs a catch-all window grant with a denial for "secret". net|get uses scope ids 1, 2 and 1
// across three grants. "dangling" names id 9, which command_scopes lacks.
ResolvedAccess sample() {
  ResolvedAccess access;
  access.allowed["plugin:w|a"] = {grant({"popover"})};
  access.allowed["plugin:w|b"] = {grant({"pop*"})};
  access.allowed["plugin:w|c"] = {grant({}, {"view-?"})};
  access.allowed["plugin:w|d"] = {grant({"popover"}), grant({"*"})};
  access.denied["plugin:w|d"] = {grant({"secret"})};
  access.allowed["plugin:net|get"] = {grant({"popover"}, {}, 1), grant({"popover"}, {}, 2), grant({"other"}, {}, 1)};
  access.allowed["plugin:net|remote"] = {grant({"popover"}, {}, std::nullopt, "https://site.test/*")};
  access.allowed["plugin:net|dangling"] = {grant({"popover"}, {}, 9)};
  access.allowed["plugin:open|url"] = {grant({"popover"})};
  access.command_scopes[1] = kSiteScope;
  access.command_scopes[2] = kOtherScope;
  // Global scopes are keyed by the component name ("open"), not by the full command key. The
  // second test expects this one to be handed over for plugin:open|url.
  access.global_scopes["open"] = kOpenerScope;
  return access;
}

// A caller's window and web-view labels, a remote URL or nullopt for local content, and the
// expected outcome.
struct Case {
  const char* key;
  const char* window;
  const char* webview;
  std::optional<std::string_view> remote;
  bool allowed;
};

TEST(Authorize, DecidesByKeyLabelsAndContent) {
  const auto access = sample();
  // The last four keys lack a command, a component or the "plugin:" prefix. They are refused in
  // the same way as an unknown key.
  const Case cases[] = {
      {"plugin:w|a", "popover", "popover", std::nullopt, true},
      {"plugin:w|a", "popover", "anything", std::nullopt, true},  // the window pattern suffices
      {"plugin:w|a", "Popover", "popover", std::nullopt, false},  // labels are compared exactly
      {"plugin:w|a", "popover2", "popover", std::nullopt, false},
      {"plugin:w|a", "", "", std::nullopt, false},
      {"plugin:w|a", "popover", "popover", "https://site.test/", false},  // local grant, remote page
      {"plugin:w|b", "popup", "x", std::nullopt, true},
      {"plugin:w|b", "pop", "x", std::nullopt, true},
      {"plugin:w|b", "po", "x", std::nullopt, false},
      {"plugin:w|c", "none", "view-1", std::nullopt, true},  // the web-view pattern suffices
      {"plugin:w|c", "none", "view-12", std::nullopt, false},
      {"plugin:w|d", "anywhere", "x", std::nullopt, true},
      {"plugin:w|d", "secret", "x", std::nullopt, false},  // a matching denial wins
      {"plugin:net|remote", "popover", "x", "https://site.test/page", true},
      {"plugin:net|remote", "popover", "x", "https://evil.test/page", false},
      {"plugin:net|remote", "popover", "x", std::nullopt, false},
      {"plugin:net|dangling", "popover", "x", std::nullopt, false},  // a scope id without its scope
      {"plugin:w|unknown", "popover", "popover", std::nullopt, false},
      {"plugin:w|", "popover", "popover", std::nullopt, false},
      {"plugin:w", "popover", "popover", std::nullopt, false},
      {"w|a", "popover", "popover", std::nullopt, false},
      {"", "popover", "popover", std::nullopt, false},
  };
  // Every refusal, whatever its cause (unknown key, unmatched label, matching denial or missing
  // scope), must carry one text that names the whole key.
  for (const auto& c : cases) {
    const auto result = authorize(access, c.key, Caller{c.window, c.webview, c.remote});
    EXPECT_EQ(result.ok(), c.allowed) << c.key << " from " << c.window << "/" << c.webview;
    if (!result.ok()) {
      EXPECT_EQ(result.error().text, "Command " + std::string(c.key) + " not allowed by ACL");
    }
  }
}

TEST(Authorize, HandsOverTheScopesOfTheMatchingGrantsAndTheGlobalScope) {
  const auto access = sample();
  auto popover = authorize(access, "plugin:net|get", Caller{"popover", "popover", std::nullopt});
  ASSERT_TRUE(popover);
  // For the popover caller, the grants with ids 1 and 2 both match, so the scopes arrive in grant
  // order. The third grant, for window "other", contributes nothing.
  EXPECT_EQ(popover->command, (std::vector<UrlScope>{kSiteScope, kOtherScope}));
  // No global scope is registered for "net", so global stays empty.
  EXPECT_FALSE(popover->global);

  auto other = authorize(access, "plugin:net|get", Caller{"other", "other", std::nullopt});
  ASSERT_TRUE(other);
  // Here only the third grant matches, and its id 1 yields kSiteScope once.
  EXPECT_EQ(other->command, std::vector<UrlScope>{kSiteScope}) << "only the grants that matched";

  auto open = authorize(access, "plugin:open|url", Caller{"popover", "popover", std::nullopt});
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->command.empty());
  EXPECT_EQ(open->global, kOpenerScope);

  auto plain = authorize(access, "plugin:w|a", Caller{"popover", "popover", std::nullopt});
  ASSERT_TRUE(plain);
  // A grant with no scope id, in a component with no global scope, gives an empty CallScopes.
  EXPECT_EQ(*plain, CallScopes{});
}

// '*' matches any run of characters, including an empty one. '?' matches exactly one character.
// Every other character, brackets and dots included, is literal. The pattern must cover the whole
// text.
TEST(GlobMatch, StarsAndQuestionMarks) {
  struct G {
    const char* pattern;
    const char* text;
    bool match;
  };
  const G cases[] = {
      {"popover", "popover", true},   {"popover", "popove", false}, {"popover", "popovers", false},
      {"", "", true},                 {"", "a", false},             {"*", "", true},
      {"*", "anything at all", true}, {"a*", "a", true},            {"a*c", "abbbc", true},
      {"a*c", "abbbd", false},        {"*c", "cc", true},           {"a?c", "abc", true},
      {"a?c", "ac", false},           {"*a*b*", "xxaxxbxx", true},  {"*a*b*", "xxbxxaxx", false},
      {"**", "x", true},              {"?", "", false},             {"a.b", "a-b", false},
      {"[ab]", "a", false},  // brackets are plain characters here
      {"[ab]", "[ab]", true},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

// Thirty stars followed by "b", tried against 5000 'a's, gives a naive backtracker a huge number
// of ways to split the text. The case only requires that glob_match returns.
TEST(GlobMatch, LongStarRunsStayLinearEnough) {
  // A pattern that makes naive backtracking explode; this one must simply
  // answer (no timing is asserted).
  const std::string pattern = std::string(30, '*') + "b";
  const std::string text(5000, 'a');
  EXPECT_FALSE(glob_match(pattern, text));
  EXPECT_TRUE(glob_match(pattern, text + "b"));
}

}  // namespace
}  // namespace platform
