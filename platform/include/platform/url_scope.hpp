#pragma once
// The URL lists that bound what a page can reach through a component: which
// URLs the HTTP component may request and which the opener may hand to the
// desktop. Data only; the parsing and matching live with the URL matcher.

#include <string>
#include <vector>

namespace platform {

// One pattern of a list; in the permission data it is the JSON object
// {"url": "<pattern>"}.
struct ScopeEntry {
  std::string url;

  friend bool operator==(const ScopeEntry&, const ScopeEntry&) = default;
};

// A URL is admitted when it matches no deny entry and at least one allow
// entry; an empty allow list admits nothing.
struct UrlScope {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;

  friend bool operator==(const UrlScope&, const UrlScope&) = default;
};

}  // namespace platform
