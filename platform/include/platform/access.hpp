#pragma once
// What pages may call: the components' permission manifests and the table
// resolved from the application's capability when the executable is made.
// The application holds every component command a page invokes against the
// table before the component sees it; the application's own commands are not
// in it.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/url_scope.hpp"

namespace platform {

// One permission of a component: the commands it allows or denies, and the
// URL lists it carries (absent when it has none).
struct Permission {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<ScopeEntry>> scope_allow;
  std::optional<std::vector<ScopeEntry>> scope_deny;

  friend bool operator==(const Permission&, const Permission&) = default;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // Permission identifiers, in order; "component:identifier" names another
  // component's permission or set.
  std::vector<std::string> permissions;

  friend bool operator==(const PermissionSet&, const PermissionSet&) = default;
};

// The permissions one component offers.
struct PermissionManifest {
  PermissionSet default_set;
  std::map<std::string, Permission, std::less<>> permissions;
};

// Where the calling content must come from: the application's packaged pages
// (no URL), or a remote page whose URL matches `remote_url` (a glob).
struct ExecutionContext {
  std::optional<std::string> remote_url;

  bool local() const noexcept { return !remote_url; }
  friend bool operator==(const ExecutionContext&, const ExecutionContext&) = default;
};

// Who may call one command: window or web-view labels (globs: "*" any run of
// characters, "?" one character), from which content, and under which
// command scope.
struct CommandGrant {
  std::optional<std::uint64_t> scope_id;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  ExecutionContext context;

  friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

// Command keys are "plugin:{component}|{command}".
using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct ResolvedAccess {
  GrantMap allowed;
  GrantMap denied;
  std::map<std::uint64_t, UrlScope> command_scopes;
  // By component name ("opener"); applies to every command of the component.
  std::map<std::string, UrlScope, std::less<>> global_scopes;
};

// The permission data an application carries: the manifests by key ("core:window",
// "http", ...) and the resolved table.
struct AccessTable {
  std::map<std::string, PermissionManifest, std::less<>> manifests;
  ResolvedAccess resolved;
};

// The page that made a call, as the native side knows it.
struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  // Absent for the application's packaged pages.
  std::optional<std::string_view> remote_url;
};

// The URL scopes that apply to an allowed call: the command scopes of the
// grants that matched it (none for most commands) and its component's
// global scope, if it has one.
struct CallScopes {
  std::vector<UrlScope> command;
  std::optional<UrlScope> global;

  friend bool operator==(const CallScopes&, const CallScopes&) = default;
};

// Any thread. Whether `caller` may invoke `key` (the whole command as the
// page sent it): some allowed grant matches and no denied grant does. An
// allowed call yields its scopes; a refused one the error
// "Command {key} not allowed by ACL".
Result<CallScopes> authorize(const ResolvedAccess& access, std::string_view key, const Caller& caller);

// Any thread. Glob match over a whole label: "*" stands for any run of
// characters, "?" for one; every other character stands for itself.
bool glob_match(std::string_view pattern, std::string_view text) noexcept;

}  // namespace platform
