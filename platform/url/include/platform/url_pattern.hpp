#pragma once
// URL patterns in the constructor-string form of the URL Pattern standard,
// "scheme://host:port/path?query#fragment", with "*" as the one wildcard:
// "https://*.zolva.example/*". "\" makes the next character literal. Groups,
// named parts and modifiers ("(…)", "{…}", ":name", "?", "+") are refused
// when the pattern is compiled rather than half understood.
//
// Matching follows the standard's defaults, widened the way scope lists
// need: a part the pattern leaves out matches anything, except the port,
// which must be the scheme's default when the pattern names a host without
// one; a path that is missing, empty or "/" matches any path, and an empty
// query or fragment any query or fragment. "*" in a host stands for any run
// of characters, dots included. Literal text is canonicalised the way URLs
// are (lower-case scheme and host, punycode, percent-encoding), so pattern
// and URL compare like with like.

#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/url.hpp"
#include "platform/wildcard.hpp"

namespace platform {

class UrlPattern {
 public:
  // Any thread. Fails with a text naming the pattern and what is wrong.
  static Result<UrlPattern> compile(std::string_view pattern);

  bool matches(const Url& url) const;

  const Wildcard& protocol() const noexcept { return protocol_; }
  const Wildcard& username() const noexcept { return username_; }
  const Wildcard& password() const noexcept { return password_; }
  const Wildcard& hostname() const noexcept { return hostname_; }
  const Wildcard& port() const noexcept { return port_; }
  const Wildcard& pathname() const noexcept { return pathname_; }
  const Wildcard& search() const noexcept { return search_; }
  const Wildcard& hash() const noexcept { return hash_; }

 private:
  Wildcard protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

}  // namespace platform
