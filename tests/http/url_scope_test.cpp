#include <gtest/gtest.h>

#include <string>

#include "platform/url_pattern.hpp"
#include "platform/url_scope_match.hpp"

namespace platform {
namespace {

// The HTTP list the production settings give: the maker's domain and the
// auth service's domain.
UrlScope production_http_scope() {
  return UrlScope{{{"https://zolva.example/*"}, {"https://*.zolva.example/*"}, {"https://*.authhost.example/*"}}, {}};
}

UrlScope opener_scope() { return UrlScope{{{"mailto:*"}, {"tel:*"}, {"http://*"}, {"https://*"}}, {}}; }

struct ScopeCase {
  const char* url;
  bool allowed;
};

void PrintTo(const ScopeCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }

class ProductionHttpScope : public testing::TestWithParam<ScopeCase> {};

TEST_P(ProductionHttpScope, AdmitsExactlyTheMakersAndAuthHosts) {
  const auto& c = GetParam();
  auto scope = HttpScope::compile(production_http_scope());
  ASSERT_TRUE(scope.ok()) << scope.error().text;
  auto checked = scope->check(c.url);
  if (c.allowed) {
    EXPECT_TRUE(checked.ok()) << checked.error().text;
  } else {
    ASSERT_FALSE(checked.ok()) << "allowed as " << checked->href();
    EXPECT_EQ(checked.error().text, std::string("url not allowed on the configured scope: ") + c.url);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProductionHttpScope,
    testing::Values(
        // Entry 1: the maker's domain, any path, query and fragment.
        ScopeCase{"https://zolva.example/api/fenik/state", true},
        ScopeCase{"https://zolva.example", true},
        ScopeCase{"https://zolva.example/", true},
        ScopeCase{"https://zolva.example/api/fenik/events/a%2Fb/decision?x=1#top", true},
        ScopeCase{"https://ZOLVA.EXAMPLE/api/fenik/state", true},
        ScopeCase{"HTTPS://Zolva.Example/api", true},
        ScopeCase{"https://zolva.example:443/api", true},
        ScopeCase{"https://zolva.example/a/../api/fenik/state", true},
        ScopeCase{"https://zolva%2Eexample/api", true},
        ScopeCase{"  https://zolva.example/api\n", true},
        ScopeCase{"https:zolva.example/api", true},
        ScopeCase{"https:\\\\zolva.example\\api", true},
        ScopeCase{"https://zolva.example\\@evil.test/", true},  // the host is zolva.example
        ScopeCase{"https://user:secret@zolva.example/", true},
        // Entry 2: subdomains at any depth.
        ScopeCase{"https://www.zolva.example/", true},
        ScopeCase{"https://a.b.c.zolva.example/deep/path?q#f", true},
        ScopeCase{"https://API.Zolva.Example/x", true},
        // Entry 3: project hosts of the auth service, never its bare domain.
        ScopeCase{"https://fenik.authhost.example/auth/v1/token?grant_type=refresh_token", true},
        ScopeCase{"https://x.y.authhost.example/", true},
        ScopeCase{"https://authhost.example/", false},
        ScopeCase{"https://evilauthhost.example/", false},
        ScopeCase{"http://fenik.authhost.example/", false},
        // Only https.
        ScopeCase{"http://zolva.example/", false},
        ScopeCase{"http://www.zolva.example/", false},
        ScopeCase{"wss://zolva.example/", false},
        ScopeCase{"ftp://zolva.example/", false},
        // Look-alike hosts.
        ScopeCase{"https://zolva.example@evil.test/", false},
        ScopeCase{"https://zolva.example:443@evil.test/", false},
        ScopeCase{"https://zolva.example%2F@evil.test/", false},
        ScopeCase{"https://evilzolva.example/", false},
        ScopeCase{"https://zolva.example.evil.test/", false},
        ScopeCase{"https://ZOLVA.EXAMPLE.evil.test/", false},
        ScopeCase{"https://evil.test#@zolva.example/", false},
        ScopeCase{"https://evil.test?.zolva.example/", false},
        ScopeCase{"https://evil.test\\.zolva.example/", false},
        ScopeCase{"https://zolva.example%00.evil.test/", false},
        ScopeCase{"https://zolvа.example/", false},  // Cyrillic "а"
        ScopeCase{"https://zolva.example./", false},
        ScopeCase{"https://www.zolva.example./", false},
        ScopeCase{"https://zolva.examplf/", false},
        // Ports: a pattern without one admits only the default.
        ScopeCase{"https://zolva.example:8443/", false},
        ScopeCase{"https://zolva.example:80/", false},
        ScopeCase{"https://www.zolva.example:444/", false},
        // Other schemes, addresses and the application's own URLs.
        ScopeCase{"file:///etc/passwd", false},
        ScopeCase{"file://zolva.example/etc/passwd", false},
        ScopeCase{"javascript:alert(1)", false},
        ScopeCase{"javascript://zolva.example/%0Aalert(1)", false},
        ScopeCase{"data:text/html,hi", false},
        ScopeCase{"zolva-fenik://zolva.example/", false},
        ScopeCase{"zolva-fenik://auth/callback", false},
        ScopeCase{"https://127.0.0.1/", false},
        ScopeCase{"https://[::1]/", false},
        // What is no absolute URL at all.
        ScopeCase{"/api/fenik/state", false},
        ScopeCase{"zolva.example/api", false},
        ScopeCase{"", false},
        ScopeCase{"garbage", false},
        ScopeCase{"https://", false},
        ScopeCase{"https://zolva.example:99999/", false}));

TEST(LocalHttpScope, AdmitsExactlyTheStandInsOrigin) {
  auto scope = HttpScope::compile(UrlScope{{{"http://127.0.0.1:8787/*"}}, {}});
  ASSERT_TRUE(scope.ok()) << scope.error().text;
  const ScopeCase cases[] = {
      {"http://127.0.0.1:8787/api/fenik/state", true},
      {"http://127.1:8787/x", true},  // the same address, written short
      {"http://0x7f000001:8787/", true},
      {"http://127.0.0.1:8788/", false},
      {"http://127.0.0.1/", false},
      {"http://localhost:8787/", false},
      {"https://127.0.0.1:8787/", false},
      {"http://127.0.0.2:8787/", false},
      {"http://[::1]:8787/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope->check(c.url).ok(), c.allowed) << c.url;
}

TEST(HttpScope, DenyEntriesWin) {
  auto scope = HttpScope::compile(UrlScope{{{"https://*.zolva.example/*"}}, {{"https://admin.zolva.example/*"}}});
  ASSERT_TRUE(scope.ok()) << scope.error().text;
  EXPECT_TRUE(scope->check("https://www.zolva.example/").ok());
  EXPECT_FALSE(scope->check("https://admin.zolva.example/").ok());
  EXPECT_FALSE(scope->check("https://ADMIN.zolva.example/x").ok());
}

TEST(HttpScope, AnEmptyListAdmitsNothing) {
  auto scope = HttpScope::compile(UrlScope{});
  ASSERT_TRUE(scope.ok());
  EXPECT_FALSE(scope->check("https://zolva.example/").ok());
}

TEST(HttpScope, ABadEntryFailsToCompileWithItsText) {
  auto scope = HttpScope::compile(UrlScope{{{"https://zolva.example/*"}, {"https://(a|b).example/*"}}, {}});
  ASSERT_FALSE(scope.ok());
  EXPECT_NE(scope.error().text.find("https://(a|b).example/*"), std::string::npos) << scope.error().text;
}

struct PatternCase {
  const char* pattern;
  const char* url;
  bool matches;
};

TEST(UrlPattern, Matching) {
  const PatternCase cases[] = {
      // A missing, empty or "/" path admits every path.
      {"https://zolva.example", "https://zolva.example/any/path", true},
      {"https://zolva.example/", "https://zolva.example/any/path?q#f", true},
      {"https://zolva.example/api/*", "https://zolva.example/api/fenik", true},
      {"https://zolva.example/api/*", "https://zolva.example/apix", false},
      {"https://zolva.example/api/*", "https://zolva.example/other", false},
      {"https://zolva.example/exact", "https://zolva.example/exact", true},
      {"https://zolva.example/exact", "https://zolva.example/exact/more", false},
      {"https://zolva.example/exact", "https://zolva.example/exact?q=1#f", true},
      {"https://zolva.example/a b", "https://zolva.example/a%20b", true},
      {"https://zolva.example/a\\*b", "https://zolva.example/a*b", true},
      {"https://zolva.example/a\\*b", "https://zolva.example/axb", false},
      // A query or fragment named in the pattern must be there.
      {"https://zolva.example/*?a=1", "https://zolva.example/x?a=1", false},  // "*?" is refused below
      {"https://zolva.example/x?a=1", "https://zolva.example/x?a=1", true},
      {"https://zolva.example/x?a=1", "https://zolva.example/x?a=2", false},
      {"https://zolva.example/x#top", "https://zolva.example/x#top", true},
      {"https://zolva.example/x#top", "https://zolva.example/x", false},
      // Hosts: canonicalised like URLs; "*" spans dots.
      {"https://ZOLVA.Example/*", "https://zolva.example/", true},
      {"https://bücher.example/*", "https://BÜCHER.example/x", true},
      {"https://bücher.example/*", "https://xn--bcher-kva.example/", true},
      {"https://*.zolva.example/*", "https://zolva.example/", false},
      {"https://*.zolva.example/*", "https://a.b.zolva.example/", true},
      {"https://*zolva.example/*", "https://evilzolva.example/", true},
      {"https://*/*", "https://anything.test/", true},
      {"http://127.1:8787/*", "http://127.0.0.1:8787/", true},
      {"http://[0::1]:8787/*", "http://[::1]:8787/", true},
      // Ports.
      {"https://zolva.example:443/*", "https://zolva.example/", true},
      {"https://zolva.example:8443/*", "https://zolva.example:8443/", true},
      {"https://zolva.example:8443/*", "https://zolva.example/", false},
      {"https://zolva.example:*/*", "https://zolva.example:1/", true},
      {"https://zolva.example:*/*", "https://zolva.example/", true},
      // Schemes.
      {"*://zolva.example/*", "http://zolva.example/", true},
      {"HTTPS://zolva.example/*", "https://zolva.example/", true},
      {"https://zolva.example/*", "http://zolva.example/", false},
      // Credentials are not restricted unless the pattern names them.
      {"https://zolva.example/*", "https://u:p@zolva.example/", true},
      {"https://u@zolva.example/*", "https://u:p@zolva.example/", true},
      {"https://u@zolva.example/*", "https://v@zolva.example/", false},
      {"https://u:p@zolva.example/*", "https://u:q@zolva.example/", false},
      // Opaque URLs.
      {"mailto:*", "mailto:someone@zolva.example", true},
      {"mailto:*", "tel:123", false},
  };
  for (const auto& c : cases) {
    auto pattern = UrlPattern::compile(c.pattern);
    if (!pattern.ok()) {
      EXPECT_FALSE(c.matches) << c.pattern << ": " << pattern.error().text;
      continue;
    }
    auto url = parse_url(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    EXPECT_EQ(pattern->matches(*url), c.matches) << c.pattern << " against " << c.url;
  }
}

TEST(UrlPattern, RefusesWhatItDoesNotSupport) {
  const char* patterns[] = {
      "zolva.example/*",          // no scheme
      ":foo",                     // empty scheme
      "https://zolva.example/\\", // lone escape
      "https://(a|b).example/*",  // regular expressions
      "https://zolva.example/:id",
      "https://zolva.example/{a}",
      "https://zolva.example/a+",
      "https://zolva.example/*?q",
      "https://zolva.example:99999/*",
      "https://zolva.example:8a/*",
      "https://[::1/*",
      "https://[::1]x/*",
      "https://ex ample/*",
      "https://xn--zz.example/*",
      "ht tps://zolva.example/*",
  };
  for (const char* p : patterns) {
    auto pattern = UrlPattern::compile(p);
    EXPECT_FALSE(pattern.ok()) << p;
    if (!pattern.ok()) {
      EXPECT_NE(pattern.error().text.find(p), std::string::npos) << pattern.error().text;
    }
  }
}

class OpenerList : public testing::TestWithParam<ScopeCase> {};

TEST_P(OpenerList, AdmitsMailTelAndWebUrlsOnly) {
  const auto& c = GetParam();
  const auto scope = OpenerScope::compile(opener_scope());
  auto checked = scope.check(c.url);
  if (c.allowed) {
    EXPECT_TRUE(checked.ok()) << checked.error().text;
  } else {
    ASSERT_FALSE(checked.ok()) << "allowed as " << checked->href();
    EXPECT_EQ(checked.error().text, std::string("Not allowed to open url ") + c.url);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenerList,
                         testing::Values(ScopeCase{"mailto:someone@zolva.example", true},
                                         ScopeCase{"MAILTO:someone@zolva.example?subject=hi", true},
                                         ScopeCase{"tel:+15550100", true},
                                         ScopeCase{"https://zolva.example/finds/1", true},
                                         ScopeCase{"HTTPS://Zolva.Example", true},
                                         ScopeCase{"http://anything.test/x?y#z", true},
                                         ScopeCase{"https://zolva.example@evil.test/", true},
                                         ScopeCase{"file:///etc/passwd", false},
                                         ScopeCase{"FILE:///etc/passwd", false},
                                         ScopeCase{"zolva-fenik://auth/callback?code=1", false},
                                         ScopeCase{"javascript:alert(1)", false},
                                         ScopeCase{"data:text/html,<script>alert(1)</script>", false},
                                         ScopeCase{"ftp://zolva.example/", false},
                                         ScopeCase{"sms:+15550100", false},
                                         ScopeCase{"blob:https://zolva.example/uuid", false},
                                         ScopeCase{"/relative/path", false},
                                         ScopeCase{"mailto", false},
                                         ScopeCase{"", false},
                                         ScopeCase{"https://", false}));

TEST(OpenerScope, OpensTheSerialisedUrl) {
  const auto scope = OpenerScope::compile(opener_scope());
  auto checked = scope.check(" HTTPS://Zolva.Example/a/../b ");
  ASSERT_TRUE(checked.ok());
  EXPECT_EQ(checked->href(), "https://zolva.example/b");
}

TEST(OpenerScope, DenyEntriesWin) {
  const auto scope = OpenerScope::compile(UrlScope{{{"https://*"}}, {{"https://evil.test/*"}}});
  EXPECT_TRUE(scope.check("https://zolva.example/").ok());
  EXPECT_FALSE(scope.check("https://evil.test/x").ok());
}

TEST(Wildcard, WholeTextMatching) {
  struct Case {
    const char* glob;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"", "", true},        {"", "a", false},          {"*", "", true},           {"*", "anything/at.all", true},
      {"a*", "a", true},     {"a*", "ba", false},       {"*a", "ba", true},        {"*a", "ab", false},
      {"a*b*c", "abc", true}, {"a*b*c", "aXbYc", true}, {"a*b*c", "acb", false},   {"ab*ba", "aba", false},
      {"a**b", "ab", true},  {"*.x.y", ".x.y", true},   {"*.x.y", "x.y", false},   {"a*a*a", "aaaa", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Wildcard::from_glob(c.glob).matches(c.text), c.matches) << c.glob << " / " << c.text;
}

}  // namespace
}  // namespace platform
