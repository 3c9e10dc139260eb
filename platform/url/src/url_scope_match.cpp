/*
 * Checks URLs against a UrlScope's allow and deny lists in two ways. HttpScope compiles each entry
 * as a URL pattern and matches parsed URLs component by component. OpenerScope treats each entry
 * as a plain "*" glob over the URL's href. A URL passes only when no deny entry matches and at
 * least one allow entry does, so an empty allow list refuses everything. An unparsable URL gets
 * the same refusal text as a disallowed one.
 */
#include "platform/url_scope_match.hpp"

#include <algorithm>
#include <utility>

namespace platform {

std::string http_scope_refusal(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

std::string opener_scope_refusal(std::string_view url) { return "Not allowed to open url " + std::string(url); }

// Allow entries compile before deny entries, and the first bad entry in either list fails the
// whole scope.
Result<HttpScope> HttpScope::compile(const UrlScope& scope) {
  HttpScope result;
  for (const auto* list : {&scope.allow, &scope.deny}) {
    auto& target = list == &scope.allow ? result.allow_ : result.deny_;
    for (const auto& entry : *list) {
      auto pattern = UrlPattern::compile(entry.url);
      if (!pattern) return pattern.error();
      target.push_back(std::move(pattern).value());
    }
  }
  return result;
}

bool HttpScope::allows(const Url& url) const {
  const auto matches = [&](const UrlPattern& p) { return p.matches(url); };
  return std::none_of(deny_.begin(), deny_.end(), matches) && std::any_of(allow_.begin(), allow_.end(), matches);
}

Result<Url> HttpScope::check(std::string_view url) const {
  auto parsed = parse_url(url);
  if (!parsed || !allows(*parsed)) return fail(http_scope_refusal(url));
  return parsed;
}

OpenerScope OpenerScope::compile(const UrlScope& scope) {
  OpenerScope result;
  // `from_glob` only splits on "*" and cannot fail, so backslashes and pattern syntax mean nothing
  // here.
  for (const auto& entry : scope.allow) result.allow_.push_back(Wildcard::from_glob(entry.url));
  for (const auto& entry : scope.deny) result.deny_.push_back(Wildcard::from_glob(entry.url));
  return result;
}

bool OpenerScope::allows(std::string_view href) const noexcept {
  const auto matches = [&](const Wildcard& w) { return w.matches(href); };
  return std::none_of(deny_.begin(), deny_.end(), matches) && std::any_of(allow_.begin(), allow_.end(), matches);
}

Result<Url> OpenerScope::check(std::string_view url) const {
  auto parsed = parse_url(url);
  if (!parsed || !allows(parsed->href())) return fail(opener_scope_refusal(url));
  return parsed;
}

}  // namespace platform
