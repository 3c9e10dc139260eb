/*
 * Turns a capability and the component manifests into the access table. An Expander flattens each
 * granted identifier into permissions of specific manifests. resolve first expands every
 * manifest's default set, so a broken one fails even when nothing grants it. It then walks the
 * capability's permissions in order: each permission's URL lists become a component-wide scope, or
 * its commands become grants. Finally it lists every offered command that no grant allows.
 */
#include "resolve.hpp"

#include <set>

namespace resolve_access {
namespace {

using platform::fail;
using platform::Result;
using platform::Status;

// A permission reached by expansion, with the key of the manifest that holds it; the pointer
// refers into the Manifests map, which must outlive it.
struct Expanded {
  std::string manifest_key;
  const platform::Permission* permission;
};

// One Expander is reused for all expansions; open_sets_ holds the sets currently being expanded,
// so a set reached again inside itself is caught.
class Expander {
 public:
  explicit Expander(const Manifests& manifests) : manifests_(manifests) {}

  // `identifier` as written inside the manifest `context` (or, with an empty
  // context, in the capability, where it must name its component).
  Status expand(std::string_view context, std::string_view identifier, std::vector<Expanded>& out) {
    // The last colon splits: "core:window:default" gives manifest "core:window" and name
    // "default"; without a colon the context is the manifest.
    const auto colon = identifier.rfind(':');
    if (colon == std::string_view::npos && context.empty()) {
      return fail("the capability grants \"" + std::string(identifier) + "\", which names no component");
    }
    const auto manifest_key = colon == std::string_view::npos ? context : identifier.substr(0, colon);
    const auto name = colon == std::string_view::npos ? identifier : identifier.substr(colon + 1);
    const auto full = std::string(manifest_key) + ":" + std::string(name);
    auto manifest = manifests_.find(manifest_key);
    if (manifest == manifests_.end()) {
      return fail("\"" + std::string(identifier) + "\" names the unknown component \"" + std::string(manifest_key) + "\"");
    }
    // A plain permission wins over a set of the same name; only the manifest's default set can be
    // expanded as a set.
    if (auto permission = manifest->second.permissions.find(name); permission != manifest->second.permissions.end()) {
      out.push_back({manifest->first, &permission->second});
      return {};
    }
    if (name != manifest->second.default_set.identifier) return fail("unknown permission \"" + full + "\"");
    if (open_sets_.contains(full)) return fail("the permission set \"" + full + "\" contains itself");
    open_sets_.insert(full);
    for (const auto& member : manifest->second.default_set.permissions) {
      // Members are expanded with the set's own manifest as context, so bare member names resolve
      // there.
      if (auto s = expand(manifest->first, member, out); !s) {
        return fail("in \"" + full + "\": " + s.error().text);
      }
    }
    // Removed after success, so the same set may appear again through a sibling path without
    // counting as a cycle.
    open_sets_.erase(full);
    return {};
  }

 private:
  const Manifests& manifests_;
  std::set<std::string, std::less<>> open_sets_;
};

void append(std::vector<platform::ScopeEntry>& to, const std::optional<std::vector<platform::ScopeEntry>>& from) {
  if (from) to.insert(to.end(), from->begin(), from->end());
}

// Drops one leading "core:" only: "core:window" gives "window", while "fs" stays "fs".
std::string component_of(std::string_view manifest_key) {
  constexpr std::string_view kCore = "core:";
  if (manifest_key.starts_with(kCore)) manifest_key.remove_prefix(kCore.size());
  return std::string(manifest_key);
}

}  // namespace

// For example, "core:window" and "close" give "plugin:window|close".
std::string command_key(std::string_view manifest_key, std::string_view command) {
  return "plugin:" + component_of(manifest_key) + "|" + std::string(command);
}

Result<Resolution> resolve(const Manifests& manifests, const Capability& capability) {
  Expander expander(manifests);
  // Every default set must hold up, granted or not.
  for (const auto& [key, manifest] : manifests) {
    std::vector<Expanded> ignored;
    if (auto s = expander.expand(key, manifest.default_set.identifier, ignored); !s) return s.error();
  }

  std::vector<platform::ExecutionContext> contexts;
  // An empty context stands for local content and each remote URL adds one more, so every command
  // grant is repeated once per context.
  if (capability.local) contexts.push_back({});
  for (const auto& url : capability.remote_urls) contexts.push_back({url});
  if (contexts.empty()) return fail("the capability \"" + capability.identifier + "\" admits neither local nor remote content");

  Resolution resolution;
  auto& access = resolution.access;
  std::uint64_t next_scope_id = 1;
  for (const auto& granted : capability.permissions) {
    std::vector<Expanded> permissions;
    if (auto s = expander.expand("", granted.identifier, permissions); !s) return s.error();
    for (const auto& [manifest_key, permission] : permissions) {
      // Presence counts, not contents: an empty but present list still marks the permission as
      // scoped.
      const bool has_scope = permission->scope_allow || permission->scope_deny || granted.scope_allow || granted.scope_deny;
      platform::UrlScope scope;
      append(scope.allow, permission->scope_allow);
      append(scope.allow, granted.scope_allow);
      append(scope.deny, permission->scope_deny);
      append(scope.deny, granted.scope_deny);

      // A permission with no commands only contributes URL lists, merged into its component's
      // global scope; with no lists it adds nothing.
      if (permission->allowed_commands.empty() && permission->denied_commands.empty()) {
        if (has_scope) {
          auto& global = access.global_scopes[component_of(manifest_key)];
          global.allow.insert(global.allow.end(), scope.allow.begin(), scope.allow.end());
          global.deny.insert(global.deny.end(), scope.deny.begin(), scope.deny.end());
        }
        continue;
      }
      std::optional<std::uint64_t> scope_id;
      if (has_scope) {
        // Ids start at 1 and rise per scoped permission with commands, in grant order; scoped
        // second and fourth permissions get ids 1 and 2.
        scope_id = next_scope_id++;
        access.command_scopes.emplace(*scope_id, std::move(scope));
      }
      const auto add_grants = [&](platform::GrantMap& map, const std::vector<std::string>& commands) {
        for (const auto& command : commands) {
          auto& grants = map[command_key(manifest_key, command)];
          for (const auto& context : contexts) {
            grants.push_back({scope_id, capability.windows, capability.webviews, context});
          }
        }
      };
      add_grants(access.allowed, permission->allowed_commands);
      add_grants(access.denied, permission->denied_commands);
    }
  }

  // The set drops duplicates from a command named by several permissions and keeps keys sorted;
  // commands that appear only in denied lists count as offered too.
  std::set<std::string> refused;
  for (const auto& [key, manifest] : manifests) {
    for (const auto& [id, permission] : manifest.permissions) {
      for (const auto* commands : {&permission.allowed_commands, &permission.denied_commands}) {
        for (const auto& command : *commands) {
          auto command_id = command_key(key, command);
          if (!access.allowed.contains(command_id)) refused.insert(std::move(command_id));
        }
      }
    }
  }
  resolution.refused.assign(refused.begin(), refused.end());
  return resolution;
}

}  // namespace resolve_access
