// libFuzzer target for the URL parser and the scope matchers. Beyond "no
// crash", it checks properties that every input must keep:
//   - a serialised URL parses back to the same text, with or without a base;
//   - whatever the HTTP list admits is https on the maker's or the auth
//     service's hosts, on the default port;
//   - whatever the opener list admits starts with one of its four prefixes;
//   - compiling any text as a pattern either fails or gives a pattern that
//     can be matched.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/url.hpp"
#include "platform/url_pattern.hpp"
#include "platform/url_scope_match.hpp"

namespace {

using namespace platform;

const HttpScope& http_scope() {
  static const HttpScope scope =
      HttpScope::compile(UrlScope{{{"https://zolva.example/*"}, {"https://*.zolva.example/*"}, {"https://*.authhost.example/*"}}, {}})
          .value();
  return scope;
}

const OpenerScope& opener_scope() {
  static const OpenerScope scope = OpenerScope::compile(UrlScope{{{"mailto:*"}, {"tel:*"}, {"http://*"}, {"https://*"}}, {}});
  return scope;
}

void require(bool condition) {
  if (!condition) std::abort();
}

void check_round_trip(const Url& url) {
  const std::string href = url.href();
  auto again = parse_url(href);
  require(again.ok());
  require(again->href() == href);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto url = parse_url(input); url.ok()) {
    check_round_trip(*url);
    if (http_scope().allows(*url)) {
      require(url->scheme == "https" && !url->port);
      const std::string& host = *url->host;
      require(host == "zolva.example" || host.ends_with(".zolva.example") || host.ends_with(".authhost.example"));
    }
    if (opener_scope().allows(url->href())) {
      const std::string href = url->href();
      require(href.starts_with("mailto:") || href.starts_with("tel:") || href.starts_with("http://") ||
              href.starts_with("https://"));
    }
  }

  static const Url base = parse_url("https://zolva.example/a/b?c#d").value();
  if (auto relative = parse_url(input, base); relative.ok()) check_round_trip(*relative);

  if (auto pattern = UrlPattern::compile(input); pattern.ok()) {
    (void)pattern->matches(base);
  }
  return 0;
}
