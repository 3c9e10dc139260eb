/*
 * Reads the build's permission data from JSON: component manifests from a folder and the
 * application's capability from one file. Shared helpers check text members, text lists and scope
 * lists. Each one fails with a message that starts with the source file and a dotted field path.
 * parse_manifest turns every command into generated allow- and deny- permissions before adding the
 * manifest's own permissions, and rejects clashes and undeclared commands. parse_capability takes
 * grants either as bare identifiers or as objects with allow/deny scopes, and only those scopes
 * may name a list made from the build settings.
 */
#include "permission_files.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace resolve_access {
namespace {

using platform::fail;
using platform::Json;
using platform::Result;
using platform::ScopeEntry;
using platform::Status;

// Joins source and field path for messages, e.g. "a.json" and "commands" give "a.json: commands".
std::string where(std::string_view source, std::string_view path) {
  return std::string(source) + ": " + std::string(path);
}

// Fails at the first non-text element, so a partly valid list is never returned; an empty array
// gives an empty list.
Result<std::vector<std::string>> text_list(const Json& value, std::string_view source, std::string_view path) {
  if (!value.is_array()) return fail(where(source, path) + " must be a list of texts");
  std::vector<std::string> out;
  for (const auto& item : value) {
    if (!item.is_string()) return fail(where(source, path) + " must be a list of texts");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// An absent optional key gives an empty list, the same result as []; a present key of the wrong
// type still fails.
Result<std::vector<std::string>> text_list_member(const Json& object, std::string_view key, std::string_view source,
                                                  bool required) {
  auto it = object.find(key);
  if (it == object.end()) {
    if (required) return fail(where(source, key) + " is missing");
    return std::vector<std::string>{};
  }
  return text_list(*it, source, key);
}

// A missing key, a non-text value and the empty text all fail with the same message.
Result<std::string> text_member(const Json& object, std::string_view key, std::string_view source) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return fail(where(source, key) + " must be a non-empty text");
  }
  return it->get<std::string>();
}

// A list of {"url": "<pattern>"}, or {"from_settings": "<name>"} for a list
// the build settings make.
Result<std::vector<ScopeEntry>> scope_list(const Json& value, std::string_view source, std::string_view path,
                                           const NamedLists* named_lists) {
  // The from_settings form is recognized only when named lists are passed; without them an object
  // falls through to the array check below and fails there.
  if (named_lists != nullptr && value.is_object()) {
    auto name = text_member(value, "from_settings", source);
    if (!name) return fail(where(source, path) + ": " + name.error().text);
    auto list = named_lists->find(*name);
    if (list == named_lists->end()) return fail(where(source, path) + " names an unknown list \"" + *name + "\"");
    return list->second;
  }
  if (!value.is_array()) return fail(where(source, path) + " must be a list of {\"url\": text}");
  std::vector<ScopeEntry> out;
  for (const auto& item : value) {
    // An element must be an object with exactly the one key url, so {"url": "x", "extra": 1} fails
    // because its size is 2; text_member then also rejects an empty url.
    const bool one_url = item.is_object() && item.size() == 1 && item.contains("url");
    // A wrong shape becomes a failing Result, so both kinds of bad element reach the same message
    // below.
    auto url = one_url ? text_member(item, "url", source) : Result<std::string>(fail("not one url"));
    if (!url) return fail(where(source, path) + " must be a list of {\"url\": text}");
    out.push_back({*url});
  }
  return out;
}

// {"allow": [...], "deny": [...]}, both optional.
Status read_scope(const Json& object, std::string_view source, std::string_view path, const NamedLists* named_lists,
                  std::optional<std::vector<ScopeEntry>>& allow, std::optional<std::vector<ScopeEntry>>& deny) {
  // allow is read before deny; an absent key leaves its target untouched, and the first failing
  // list ends the read.
  for (auto [key, target] : {std::pair{"allow", &allow}, std::pair{"deny", &deny}}) {
    auto it = object.find(key);
    if (it == object.end()) continue;
    auto list = scope_list(*it, source, std::string(path) + "." + key, named_lists);
    if (!list) return list.error();
    *target = std::move(list).value();
  }
  return {};
}

// Only lowercase ASCII letters, digits and underscores are allowed; since '-' is excluded, the
// identifiers below cannot map two distinct names to the same text.
bool valid_command_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The parse runs with exceptions off, so malformed text comes back as a discarded value and is
// reported with the file name instead of throwing.
Result<Json> read_json(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  auto json = Json::parse(text.str(), nullptr, false);
  if (json.is_discarded()) return fail(file.string() + ": not valid JSON");
  return json;
}

}  // namespace

// e.g. "read_file" gives "allow-read-file".
std::string allow_identifier(std::string_view command) {
  std::string id = "allow-" + std::string(command);
  std::replace(id.begin(), id.end(), '_', '-');
  return id;
}

std::string deny_identifier(std::string_view command) {
  std::string id = "deny-" + std::string(command);
  std::replace(id.begin(), id.end(), '_', '-');
  return id;
}

// Returns the component name paired with its manifest. Unknown top-level keys are rejected before
// any field is read, so a misspelled field fails instead of being ignored.
Result<std::pair<std::string, platform::PermissionManifest>> parse_manifest(const Json& json, std::string_view source) {
  if (!json.is_object()) return fail(std::string(source) + ": a manifest must be a JSON object");
  for (const auto& [key, value] : json.items()) {
    if (key != "component" && key != "commands" && key != "permissions" && key != "default") {
      return fail(where(source, key) + " is not a manifest field");
    }
  }
  auto component = text_member(json, "component", source);
  if (!component) return component.error();
  auto commands = text_list_member(json, "commands", source, true);
  if (!commands) return commands.error();
  auto default_set = text_list_member(json, "default", source, true);
  if (!default_set) return default_set.error();

  platform::PermissionManifest manifest;
  // The default set takes the identifier "default" with an empty description; its members are not
  // checked against the permissions here.
  manifest.default_set = {"default", "", std::move(default_set).value()};
  // Every permission enters the map through add, so generated and declared permissions share one
  // namespace: a declared "allow-x" fails as defined twice when command x exists.
  const auto add = [&](platform::Permission permission) -> Status {
    const auto id = permission.identifier;
    if (id == "default") return fail(where(source, "permissions") + ": \"default\" is the default set's identifier");
    if (!manifest.permissions.emplace(id, std::move(permission)).second) {
      return fail(where(source, "permissions") + ": \"" + id + "\" is defined twice");
    }
    return {};
  };
  // Generated permissions go in before declared ones, so a clash is reported at the declared
  // permission.
  for (const auto& command : *commands) {
    if (!valid_command_name(command)) return fail(where(source, "commands") + ": malformed command \"" + command + "\"");
    if (auto s = add({allow_identifier(command), {command}, {}, std::nullopt, std::nullopt}); !s) return s.error();
    if (auto s = add({deny_identifier(command), {}, {command}, std::nullopt, std::nullopt}); !s) return s.error();
  }
  if (auto it = json.find("permissions"); it != json.end()) {
    if (!it->is_array()) return fail(where(source, "permissions") + " must be a list");
    for (const auto& item : *it) {
      if (!item.is_object()) return fail(where(source, "permissions") + " must hold objects");
      platform::Permission permission;
      auto id = text_member(item, "identifier", source);
      if (!id) return id.error();
      permission.identifier = *id;
      // The identifier labels later messages, e.g. "permissions[read-all].scope.allow".
      const auto path = "permissions[" + *id + "]";
      for (const auto& [key, value] : item.items()) {
        if (key != "identifier" && key != "commands" && key != "scope") return fail(where(source, path + "." + key) + " is not a permission field");
      }
      if (auto c = item.find("commands"); c != item.end()) {
        if (!c->is_object()) return fail(where(source, path + ".commands") + " must be {\"allow\": [...], \"deny\": [...]}");
        auto allow = text_list_member(*c, "allow", source, false);
        auto deny = text_list_member(*c, "deny", source, false);
        if (!allow) return allow.error();
        if (!deny) return deny.error();
        permission.allowed_commands = std::move(allow).value();
        permission.denied_commands = std::move(deny).value();
      }
      if (auto s = item.find("scope"); s != item.end()) {
        if (!s->is_object()) return fail(where(source, path + ".scope") + " must be {\"allow\": [...], \"deny\": [...]}");
        // Passing nullptr turns off the from_settings form, so manifests may give only literal url
        // lists.
        if (auto r = read_scope(*s, source, path + ".scope", nullptr, permission.scope_allow, permission.scope_deny); !r) {
          return r.error();
        }
      }
      // A declared permission may allow or deny only commands listed in this same manifest.
      for (const auto* list : {&permission.allowed_commands, &permission.denied_commands}) {
        for (const auto& command : *list) {
          if (std::find(commands->begin(), commands->end(), command) == commands->end()) {
            return fail(where(source, path) + " names the command \"" + command + "\", which is not in \"commands\"");
          }
        }
      }
      if (auto s = add(std::move(permission)); !s) return s.error();
    }
  }
  return std::pair{std::move(component).value(), std::move(manifest)};
}

// Only direct .json entries are read, sorted by path so errors come out in the same order on every
// build; if the folder cannot be opened, ec is set and the loop sees no entries.
Result<Manifests> load_manifests(const std::filesystem::path& folder) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  if (ec) return fail("cannot list " + folder.string() + ": " + ec.message());
  std::sort(files.begin(), files.end());
  Manifests manifests;
  for (const auto& file : files) {
    auto json = read_json(file);
    if (!json) return json.error();
    auto manifest = parse_manifest(*json, file.string());
    if (!manifest) return manifest.error();
    // The key is copied before the move so the duplicate message can still name the component.
    auto key = manifest->first;
    if (!manifests.emplace(std::move(manifest->first), std::move(manifest->second)).second) {
      return fail(file.string() + ": a second manifest for \"" + key + "\"");
    }
  }
  // A folder without manifests is an error rather than an empty set.
  if (manifests.empty()) return fail(folder.string() + ": no manifest files");
  return manifests;
}

Result<Capability> parse_capability(const Json& json, std::string_view source, const NamedLists& named_lists) {
  if (!json.is_object()) return fail(std::string(source) + ": the capability must be a JSON object");
  for (const auto& [key, value] : json.items()) {
    if (key != "identifier" && key != "description" && key != "windows" && key != "webviews" && key != "local" &&
        key != "remote" && key != "permissions") {
      return fail(where(source, key) + " is not a capability field");
    }
  }
  Capability capability;
  auto identifier = text_member(json, "identifier", source);
  if (!identifier) return identifier.error();
  capability.identifier = std::move(identifier).value();
  // Each of these lists is optional and stays empty when absent; local keeps the Capability
  // default unless given as a boolean.
  auto windows = text_list_member(json, "windows", source, false);
  if (!windows) return windows.error();
  auto webviews = text_list_member(json, "webviews", source, false);
  if (!webviews) return webviews.error();
  auto remote = text_list_member(json, "remote", source, false);
  if (!remote) return remote.error();
  capability.windows = std::move(windows).value();
  capability.webviews = std::move(webviews).value();
  capability.remote_urls = std::move(remote).value();
  if (auto local = json.find("local"); local != json.end()) {
    if (!local->is_boolean()) return fail(where(source, "local") + " must be true or false");
    capability.local = local->get<bool>();
  }
  // At least one window or one web view must be named.
  if (capability.windows.empty() && capability.webviews.empty()) {
    return fail(std::string(source) + ": the capability names no window and no web view");
  }

  auto permissions = json.find("permissions");
  // permissions is required, unlike the other lists, though an empty array passes.
  if (permissions == json.end() || !permissions->is_array()) return fail(where(source, "permissions") + " must be a list");
  for (const auto& item : *permissions) {
    GrantedPermission granted;
    // A bare identifier grants the permission with no scope of its own; it is not matched against
    // any manifest here.
    if (item.is_string()) {
      granted.identifier = item.get<std::string>();
    } else if (item.is_object()) {
      auto id = text_member(item, "identifier", source);
      if (!id) return id.error();
      granted.identifier = std::move(id).value();
      for (const auto& [key, value] : item.items()) {
        if (key != "identifier" && key != "allow" && key != "deny") {
          return fail(where(source, "permissions[" + granted.identifier + "]." + key) + " is not a field of a granted permission");
        }
      }
      // Grant scopes may use the from_settings form resolved through named_lists, e.g. {"allow":
      // {"from_settings": "http_allow_list"}}.
      if (auto s = read_scope(item, source, "permissions[" + granted.identifier + "]", &named_lists, granted.scope_allow,
                              granted.scope_deny);
          !s) {
        return s.error();
      }
    } else {
      return fail(where(source, "permissions") + " must hold identifiers or {\"identifier\", \"allow\", \"deny\"}");
    }
    capability.permissions.push_back(std::move(granted));
  }
  return capability;
}

// The file path becomes the source named in every message.
Result<Capability> load_capability(const std::filesystem::path& file, const NamedLists& named_lists) {
  auto json = read_json(file);
  if (!json) return json.error();
  return parse_capability(*json, file.string(), named_lists);
}

}  // namespace resolve_access
