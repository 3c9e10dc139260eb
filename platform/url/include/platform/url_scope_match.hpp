#pragma once
// Checking URLs against the scope lists of the HTTP component and of the URL
// opener. Both read the URL with the URL parser first, so a URL is judged by
// what it really names (its host, not the text before an "@"), and both
// refuse what does not parse.

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/url.hpp"
#include "platform/url_pattern.hpp"
#include "platform/url_scope.hpp"
#include "platform/wildcard.hpp"

namespace platform {

// The HTTP component's list: entries are URL patterns.
class HttpScope {
 public:
  // Any thread. Fails on the first entry that is not a valid pattern.
  static Result<HttpScope> compile(const UrlScope& scope);

  // Any thread. No deny entry matches and some allow entry does.
  bool allows(const Url& url) const;

  // Any thread. The parsed URL when it is allowed; otherwise the refusal
  // "url not allowed on the configured scope: {url}" with `url` as given.
  Result<Url> check(std::string_view url) const;

 private:
  std::vector<UrlPattern> allow_;
  std::vector<UrlPattern> deny_;
};

// The opener's list: entries are globs over the whole serialised URL, "*"
// standing for any run of characters ("mailto:*", "https://*").
class OpenerScope {
 public:
  // Any thread.
  static OpenerScope compile(const UrlScope& scope);

  // Any thread. `href` is a serialised URL.
  bool allows(std::string_view href) const noexcept;

  // Any thread. The parsed URL (open its href) when it is allowed; otherwise
  // the refusal "Not allowed to open url {url}" with `url` as given.
  Result<Url> check(std::string_view url) const;

 private:
  std::vector<Wildcard> allow_;
  std::vector<Wildcard> deny_;
};

std::string http_scope_refusal(std::string_view url);
std::string opener_scope_refusal(std::string_view url);

}  // namespace platform
