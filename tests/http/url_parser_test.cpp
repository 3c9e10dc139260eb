#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/url.hpp"

namespace platform {
namespace {

struct ParseCase {
  const char* input;
  std::optional<std::string> href;  // nothing: the input is refused
  std::optional<std::string> host = std::nullopt;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class ParseUrl : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseUrl, SerialisesAsBrowsersDo) {
  const auto& c = GetParam();
  auto url = parse_url(c.input);
  if (!c.href) {
    ASSERT_FALSE(url.ok()) << "parsed as " << url->href();
    EXPECT_NE(url.error().text.find(c.input), std::string::npos) << "the error names the input: " << url.error().text;
    return;
  }
  ASSERT_TRUE(url.ok()) << url.error().text;
  EXPECT_EQ(url->href(), *c.href);
  if (c.host) {
    EXPECT_EQ(url->host.value_or("<none>"), *c.host);
  }
  // A serialised URL reads back as itself.
  auto again = parse_url(url->href());
  ASSERT_TRUE(again.ok()) << again.error().text;
  EXPECT_EQ(again->href(), url->href());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseUrl,
    testing::Values(
        // Case of scheme and host; the path keeps its case.
        ParseCase{"https://zolva.example/api/fenik/state", "https://zolva.example/api/fenik/state", "zolva.example"},
        ParseCase{"HTTPS://ZOLVA.Example/Api/Fenik", "https://zolva.example/Api/Fenik", "zolva.example"},
        ParseCase{"https://zolva.example", "https://zolva.example/"},
        // Ports: the default is dropped, leading zeros read as decimal.
        ParseCase{"https://zolva.example:443/", "https://zolva.example/"},
        ParseCase{"https://zolva.example:0443/x", "https://zolva.example/x"},
        ParseCase{"http://zolva.example:80/", "http://zolva.example/"},
        ParseCase{"https://zolva.example:80/", "https://zolva.example:80/"},
        ParseCase{"http://zolva.example:443/", "http://zolva.example:443/"},
        ParseCase{"https://zolva.example:/", "https://zolva.example/"},
        ParseCase{"https://zolva.example:65536/", std::nullopt},
        ParseCase{"https://zolva.example:99999999999999999999/", std::nullopt},
        ParseCase{"https://zolva.example:8a/", std::nullopt},
        // Userinfo: what precedes the last "@" is never the host.
        ParseCase{"https://zolva.example@evil.test/", "https://zolva.example@evil.test/", "evil.test"},
        ParseCase{"https://zolva.example:443@evil.test/", "https://zolva.example:443@evil.test/", "evil.test"},
        ParseCase{"https://user:pa ss@zolva.example/", "https://user:pa%20ss@zolva.example/", "zolva.example"},
        ParseCase{"https://a@b@zolva.example/", "https://a%40b@zolva.example/", "zolva.example"},
        ParseCase{"https://@zolva.example/", "https://zolva.example/", "zolva.example"},
        ParseCase{"https://user@/", std::nullopt},
        ParseCase{"https://evil.test#@zolva.example/", "https://evil.test/#@zolva.example/", "evil.test"},
        ParseCase{"https://evil.test?.zolva.example/", "https://evil.test/?.zolva.example/", "evil.test"},
        // Backslashes are slashes in special URLs.
        ParseCase{"https:\\\\zolva.example\\a\\b", "https://zolva.example/a/b", "zolva.example"},
        ParseCase{"https://zolva.example\\@evil.test/", "https://zolva.example/@evil.test/", "zolva.example"},
        ParseCase{"https://evil.test\\.zolva.example/", "https://evil.test/.zolva.example/", "evil.test"},
        ParseCase{"https:zolva.example/x", "https://zolva.example/x", "zolva.example"},
        ParseCase{"https:/zolva.example", "https://zolva.example/", "zolva.example"},
        // A trailing dot stays: "zolva.example." is another name to compare.
        ParseCase{"https://zolva.example./", "https://zolva.example./", "zolva.example."},
        ParseCase{"https://ZOLVA.example.:443/", "https://zolva.example./", "zolva.example."},
        ParseCase{"https://a..b/", "https://a..b/", "a..b"},
        // IPv4 in all its forms.
        ParseCase{"http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1"},
        ParseCase{"http://2130706433/", "http://127.0.0.1/", "127.0.0.1"},
        ParseCase{"http://0177.0.0.1/", "http://127.0.0.1/", "127.0.0.1"},
        ParseCase{"http://127.1:8787/", "http://127.0.0.1:8787/", "127.0.0.1"},
        ParseCase{"http://1.2.3.4./", "http://1.2.3.4/", "1.2.3.4"},
        ParseCase{"http://1.2.3.256/", std::nullopt},
        ParseCase{"http://256.0.0.1/", std::nullopt},
        ParseCase{"http://1.2.3.4.5/", std::nullopt},
        ParseCase{"http://1.2.3.09/", std::nullopt},
        ParseCase{"http://foo.09/", std::nullopt},
        ParseCase{"http://foo.0x/", std::nullopt},
        ParseCase{"http://4294967296/", std::nullopt},
        // IPv6.
        ParseCase{"http://[::1]:8080/", "http://[::1]:8080/", "[::1]"},
        ParseCase{"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/", "[::1]"},
        ParseCase{"http://[2001:DB8::0:1]/", "http://[2001:db8::1]/", "[2001:db8::1]"},
        ParseCase{"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
        ParseCase{"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
        ParseCase{"http://[::]/", "http://[::]/"},
        ParseCase{"http://[::1/", std::nullopt},
        ParseCase{"http://[:1]/", std::nullopt},
        ParseCase{"http://[1::2::3]/", std::nullopt},
        ParseCase{"http://[1:2:3:4:5:6:7:8:9]/", std::nullopt},
        ParseCase{"http://[::1.2.3.256]/", std::nullopt},
        // International names: punycode; invalid punycode refused.
        ParseCase{"https://Bücher.example/", "https://xn--bcher-kva.example/", "xn--bcher-kva.example"},
        ParseCase{"https://XN--BCHER-KVA.example/", "https://xn--bcher-kva.example/"},
        ParseCase{"https://faß.example/", "https://xn--fa-hia.example/"},
        ParseCase{"https://ＺＯＬＶＡ.example/", "https://zolva.example/", "zolva.example"},
        ParseCase{"https://zolva。example/", "https://zolva.example/", "zolva.example"},
        ParseCase{"https://zolvа.example/", "https://xn--zolv-83d.example/"},  // Cyrillic "а"
        ParseCase{"https://xn--zz.example/", std::nullopt},
        // Percent-encoded hosts are decoded before anything else.
        ParseCase{"https://zolva%2Eexample/", "https://zolva.example/", "zolva.example"},
        ParseCase{"https://%7Aolva.example/", "https://zolva.example/", "zolva.example"},
        ParseCase{"https://%5B::1%5D/", std::nullopt},
        ParseCase{"https://zolva.example%00.evil.test/", std::nullopt},
        ParseCase{"https://zolva.example%2F@evil.test/", "https://zolva.example%2F@evil.test/", "evil.test"},
        ParseCase{"https://%FF.example/", std::nullopt},
        ParseCase{"https://ex ample/", std::nullopt},
        ParseCase{"https://exa<mple/", std::nullopt},
        ParseCase{"https://exa%mple/", std::nullopt},
        // Missing hosts.
        ParseCase{"https://", std::nullopt},
        ParseCase{"https:///", std::nullopt},
        ParseCase{"https://:443/", std::nullopt},
        // Paths: dot segments and percent-encoding.
        ParseCase{"https://z.example/a/./b/../c", "https://z.example/a/c"},
        ParseCase{"https://z.example/a/%2e%2E/c", "https://z.example/c"},
        ParseCase{"https://z.example/a/.%2E", "https://z.example/"},
        ParseCase{"https://z.example/../../x", "https://z.example/x"},
        ParseCase{"https://z.example/a/.", "https://z.example/a/"},
        ParseCase{"https://z.example/a%2E%2e/b", "https://z.example/a%2E%2e/b"},
        ParseCase{"https://z.example/a b?c d#e f", "https://z.example/a%20b?c%20d#e%20f"},
        ParseCase{"https://z.example/ü?ü#ü", "https://z.example/%C3%BC?%C3%BC#%C3%BC"},
        ParseCase{"https://z.example/\"<>`{}", "https://z.example/%22%3C%3E%60%7B%7D"},
        ParseCase{"https://z.example/?'\"", "https://z.example/?%27%22"},
        ParseCase{"https://z.example/%7e?%7e#%7e", "https://z.example/%7e?%7e#%7e"},
        ParseCase{"https://z.example/\xFF", "https://z.example/%EF%BF%BD"},
        // Tabs and line breaks vanish; surrounding blanks and controls too.
        ParseCase{"ht\ntps://zo\tlva.example/\r", "https://zolva.example/", "zolva.example"},
        ParseCase{"  \x01https://zolva.example/ \x1F", "https://zolva.example/"},
        // file URLs.
        ParseCase{"file:///etc/passwd", "file:///etc/passwd", ""},
        ParseCase{"file://localhost/etc", "file:///etc", ""},
        ParseCase{"FILE:///C|/x", "file:///C:/x"},
        ParseCase{"file://zolva.example/x", "file://zolva.example/x", "zolva.example"},
        // Opaque URLs keep their text; non-special hosts their case.
        ParseCase{"javascript:alert(1)", "javascript:alert(1)"},
        ParseCase{"JavaScript:alert(document.domain)//https://zolva.example/", "javascript:alert(document.domain)//https://zolva.example/"},
        ParseCase{"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
        ParseCase{"tel:+1 555 0100", "tel:+1 555 0100"},
        ParseCase{"data:text/html,<b>hi</b>", "data:text/html,<b>hi</b>"},
        ParseCase{"zolva-fenik://auth/callback?code=x#y", "zolva-fenik://auth/callback?code=x#y", "auth"},
        ParseCase{"ZOLVA-FENIK://AUTH/x", "zolva-fenik://AUTH/x", "AUTH"},
        ParseCase{"zolva-fenik:///x", "zolva-fenik:///x", ""},
        ParseCase{"web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/"},
        ParseCase{"foo://z/?'", "foo://z/?'"},
        // Relative references and garbage.
        ParseCase{"/api/fenik/state", std::nullopt},
        ParseCase{"zolva.example/api", std::nullopt},
        ParseCase{"", std::nullopt},
        ParseCase{"   ", std::nullopt},
        ParseCase{"://zolva.example/", std::nullopt},
        ParseCase{"1https://zolva.example/", std::nullopt},
        ParseCase{"https//zolva.example", std::nullopt}));

TEST(ParseUrl, ComponentsOfAFullUrl) {
  auto url = parse_url("https://u:p@Zolva.example:8443/a/b?q=1#top");
  ASSERT_TRUE(url.ok()) << url.error().text;
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "u");
  EXPECT_EQ(url->password, "p");
  EXPECT_EQ(url->host, "zolva.example");
  EXPECT_EQ(url->host_kind, HostKind::Domain);
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->pathname(), "/a/b");
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "top");
  EXPECT_EQ(url->href_without_fragment(), "https://u:p@zolva.example:8443/a/b?q=1");
}

TEST(ParseUrl, HostKinds) {
  const std::pair<const char*, HostKind> cases[] = {
      {"https://zolva.example/", HostKind::Domain}, {"http://127.0.0.1/", HostKind::Ipv4},
      {"http://[::1]/", HostKind::Ipv6},            {"zolva-fenik://auth/", HostKind::Opaque},
      {"file:///x", HostKind::Empty},
  };
  for (const auto& [input, kind] : cases) {
    auto url = parse_url(input);
    ASSERT_TRUE(url.ok()) << input;
    EXPECT_EQ(url->host_kind, kind) << input;
  }
  auto opaque = parse_url("mailto:x@y");
  ASSERT_TRUE(opaque.ok());
  EXPECT_FALSE(opaque->host.has_value());
  EXPECT_TRUE(opaque->opaque_path);
}

struct RelativeCase {
  const char* input;
  const char* href;
};

TEST(ParseUrl, ResolvesAgainstABase) {
  auto base = parse_url("https://zolva.example/a/b?c#d");
  ASSERT_TRUE(base.ok());
  const RelativeCase cases[] = {
      {"/x", "https://zolva.example/x"},
      {"x", "https://zolva.example/a/x"},
      {"../x", "https://zolva.example/x"},
      {"?q", "https://zolva.example/a/b?q"},
      {"#f", "https://zolva.example/a/b?c#f"},
      {"", "https://zolva.example/a/b?c"},
      {"//evil.test/x", "https://evil.test/x"},
      {"\\\\evil.test\\x", "https://evil.test/x"},
      {"https:x", "https://zolva.example/a/x"},
      {"http://other.example/", "http://other.example/"},
      {"zolva-fenik://auth", "zolva-fenik://auth"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input, *base);
    ASSERT_TRUE(url.ok()) << c.input << ": " << url.error().text;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(ParseUrl, OpaqueBaseTakesOnlyAFragment) {
  auto base = parse_url("mailto:x@y");
  ASSERT_TRUE(base.ok());
  EXPECT_FALSE(parse_url("/path", *base).ok());
  auto fragment = parse_url("#top", *base);
  ASSERT_TRUE(fragment.ok());
  EXPECT_EQ(fragment->href(), "mailto:x@y#top");
}

TEST(ParseUrl, SameOrigin) {
  const auto url = [](const char* text) { return parse_url(text).value(); };
  EXPECT_TRUE(same_origin(url("https://zolva.example/a"), url("https://ZOLVA.example:443/b")));
  EXPECT_FALSE(same_origin(url("https://zolva.example/"), url("http://zolva.example/")));
  EXPECT_FALSE(same_origin(url("https://zolva.example/"), url("https://www.zolva.example/")));
  EXPECT_FALSE(same_origin(url("https://zolva.example/"), url("https://zolva.example:8443/")));
}

// Plain HTTP is allowed to this machine only, so the judgement must be the
// transport's: a name is a name (resolved wherever DNS or /etc/hosts says),
// however much it looks like an address.
TEST(ParseUrl, LoopbackHosts) {
  const std::pair<const char*, bool> cases[] = {
      {"http://localhost:8788/", true},
      {"http://LocalHost/", true},
      {"http://127.0.0.1:8788/", true},
      {"http://127.255.255.254/", true},
      {"http://127.1/", true},            // 127.0.0.1
      {"http://0x7f.0.0.1/", true},       // 127.0.0.1
      {"http://2130706433/", true},       // 127.0.0.1
      {"http://[::1]:8788/", true},
      {"http://[0:0:0:0:0:0:0:1]/", true},
      {"http://127.0.0.1.example.com/", false},
      {"http://127.0.0.1.nip.io/", false},
      {"http://127.example/", false},
      {"http://localhost.example/", false},
      {"http://sub.localhost/", false},
      {"http://localhost./", false},
      {"http://128.0.0.1/", false},
      {"http://126.255.255.255/", false},
      {"http://10.0.0.1/", false},
      {"http://[::2]/", false},
      {"http://[::ffff:127.0.0.1]/", false},
      {"http://127.0.0.1@zolva.example/", false},
      {"zolva-fenik://localhost/", false},
      {"file:///tmp/x", false},
  };
  for (const auto& [input, loopback] : cases) {
    auto url = parse_url(input);
    ASSERT_TRUE(url.ok()) << input << ": " << url.error().text;
    EXPECT_EQ(is_loopback_host(*url), loopback) << input << " (host " << url->host.value_or("<none>") << ")";
  }
  // A dotted text that is no address does not parse at all.
  for (const char* input : {"http://127.999.0.1/", "http://127.0.0.256/", "http://127.0.0.1.2/"}) {
    EXPECT_FALSE(parse_url(input).ok()) << input;
  }
}

}  // namespace
}  // namespace platform
