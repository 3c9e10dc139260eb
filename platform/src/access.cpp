/*
 * Decides whether a caller may run a command key and which scopes bound that call. authorize looks
 * up the key's allowed and denied grants and refuses on any matching deny grant. It then collects
 * the distinct command scopes of the matching allow grants and adds the component's global scope.
 * A grant matches when its local or remote origin agrees with the caller's and glob_match accepts
 * the URL and a window or web view label.
 */
#include "platform/access.hpp"

#include <algorithm>

namespace platform {
namespace {

bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) { return glob_match(p, text); });
}

bool grant_matches(const CommandGrant& grant, const Caller& caller) {
  // A local grant matches only a caller without a remote URL, and a remote grant only a caller
  // with one; for a local grant and a caller with a URL, true != false refuses it.
  if (grant.context.local() != !caller.remote_url) return false;
  if (caller.remote_url && !glob_match(*grant.context.remote_url, *caller.remote_url)) return false;
  return any_glob_matches(grant.windows, caller.window_label) || any_glob_matches(grant.webviews, caller.webview_label);
}

const std::vector<CommandGrant>* grants_of(const GrantMap& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// "plugin:{component}|{command}" -> component; the key is known to be in the
// table, so it has that shape.
std::string_view component_of(std::string_view key) {
  constexpr std::string_view kPrefix = "plugin:";
  key.remove_prefix(std::min(key.size(), kPrefix.size()));
  return key.substr(0, key.find('|'));
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) noexcept {
  // Iterative match with one backtrack point: the last "*" seen and the text
  // position it was tried at. Linear in practice, never exponential.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (star != std::string_view::npos) {
      // The last star absorbs one more text character and matching resumes after it; for "a*c"
      // against "abc": 'a' matches, the star is recorded at t=1, 'c' fails against 'b', so t
      // becomes 2 and p returns to 2, and 'c' then matches.
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Result<CallScopes> authorize(const ResolvedAccess& access, std::string_view key, const Caller& caller) {
  const auto refused = [&] { return fail("Command " + std::string(key) + " not allowed by ACL"); };
  const auto* allowed = grants_of(access.allowed, key);
  // A key with no allow grants is refused even when nothing denies it.
  if (allowed == nullptr) return refused();
  // Deny grants are checked before any allow grant, so a matching deny wins for that caller.
  if (const auto* denied = grants_of(access.denied, key)) {
    for (const auto& grant : *denied) {
      if (grant_matches(grant, caller)) return refused();
    }
  }

  CallScopes scopes;
  bool matched = false;
  for (const auto& grant : *allowed) {
    if (!grant_matches(grant, caller)) continue;
    matched = true;
    if (!grant.scope_id) continue;
    auto scope = access.command_scopes.find(*grant.scope_id);
    // A grant naming a scope the table lacks is refused rather than let
    // through unbounded.
    if (scope == access.command_scopes.end()) return refused();
    // Equal scope values named by several grants are added once.
    if (std::find(scopes.command.begin(), scopes.command.end(), scope->second) == scopes.command.end()) {
      scopes.command.push_back(scope->second);
    }
  }
  if (!matched) return refused();
  // The global scope is found by component name, "fs" for "plugin:fs|read", and stays empty when
  // the table has none.
  if (auto global = access.global_scopes.find(component_of(key)); global != access.global_scopes.end()) {
    scopes.global = global->second;
  }
  return scopes;
}

}  // namespace platform
