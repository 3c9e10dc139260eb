#pragma once
// Reads the permission data files: one manifest per component
// (config/permissions/*.json) and the capability (config/capability.json).
// The file format is described in config/permissions/README.md.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/access.hpp"
#include "platform/json.hpp"
#include "platform/result.hpp"

namespace resolve_access {

using Manifests = std::map<std::string, platform::PermissionManifest, std::less<>>;

// One entry of the capability's permission list, with the URL lists it adds
// to every permission it stands for.
struct GrantedPermission {
  std::string identifier;
  std::optional<std::vector<platform::ScopeEntry>> scope_allow;
  std::optional<std::vector<platform::ScopeEntry>> scope_deny;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = true;
  std::vector<std::string> remote_urls;
  std::vector<GrantedPermission> permissions;
};

// Lists that the capability names instead of spelling them out, because they
// follow from the build settings ({"from_settings": "<name>"}).
using NamedLists = std::map<std::string, std::vector<platform::ScopeEntry>, std::less<>>;

// "allow-" / "deny-" followed by the command with "_" turned into "-".
std::string allow_identifier(std::string_view command);
std::string deny_identifier(std::string_view command);

// One manifest file: {"component", "commands", "permissions"?, "default"}.
// Every command gets its allow- and deny- permission; "permissions" adds the
// others. Errors name the file and what is wrong.
platform::Result<std::pair<std::string, platform::PermissionManifest>> parse_manifest(const platform::Json& json,
                                                                                      std::string_view source);

// Every *.json file of `folder`, keyed by component; two files for one
// component are an error.
platform::Result<Manifests> load_manifests(const std::filesystem::path& folder);

platform::Result<Capability> parse_capability(const platform::Json& json, std::string_view source,
                                              const NamedLists& named_lists);
platform::Result<Capability> load_capability(const std::filesystem::path& file, const NamedLists& named_lists);

}  // namespace resolve_access
