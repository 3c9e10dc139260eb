// The build tool's reading and resolving, on faulty and on small data, and
// a check that the compiled-in table is what the data files resolve to now.

#include <gtest/gtest.h>

#include <filesystem>

#include "config/http_scope.hpp"
#include "config/permissions.hpp"
#include "config/settings.hpp"
#include "emit_tables.hpp"
#include "permission_files.hpp"
#include "resolve.hpp"

namespace resolve_access {
namespace {

using platform::Json;

Manifests manifests_of(std::initializer_list<const char*> texts) {
  Manifests manifests;
  for (const char* text : texts) {
    auto parsed = parse_manifest(Json::parse(text), "test.json");
    EXPECT_TRUE(parsed) << parsed.error().text;
    if (parsed) manifests.emplace(parsed->first, parsed->second);
  }
  return manifests;
}

Capability capability_of(const char* text, const NamedLists& lists = {}) {
  auto parsed = parse_capability(Json::parse(text), "cap.json", lists);
  EXPECT_TRUE(parsed) << parsed.error().text;
  return parsed ? *parsed : Capability{};
}

const char* kNet = R"({"component": "net", "commands": ["get", "put_all"],
  "permissions": [{"identifier": "hosts", "scope": {"allow": [{"url": "https://a.test/*"}]}}],
  "default": ["allow-get", "hosts"]})";
const char* kCoreWin = R"({"component": "core:win", "commands": ["show", "hide"], "default": ["allow-show"]})";
const char* kCore = R"({"component": "core", "commands": [], "default": ["core:win:default"]})";

TEST(ParseManifest, EachCommandGetsItsAllowAndDenyPermission) {
  auto manifests = manifests_of({kNet});
  const auto& net = manifests.at("net");
  EXPECT_EQ(net.permissions.size(), 5u);
  EXPECT_EQ(net.permissions.at("allow-put-all").allowed_commands, std::vector<std::string>{"put_all"});
  EXPECT_EQ(net.permissions.at("deny-put-all").denied_commands, std::vector<std::string>{"put_all"});
  EXPECT_TRUE(net.permissions.at("deny-put-all").allowed_commands.empty());
  EXPECT_EQ(net.permissions.at("hosts").scope_allow, (std::vector<platform::ScopeEntry>{{"https://a.test/*"}}));
  EXPECT_FALSE(net.permissions.at("hosts").scope_deny);
  EXPECT_EQ(allow_identifier("fetch_read_body"), "allow-fetch-read-body");
}

TEST(ParseManifest, FaultyManifestsAreRefusedWithTheirFault) {
  struct Case {
    const char* json;
    const char* fault;
  };
  const Case cases[] = {
      {R"([])", "must be a JSON object"},
      {R"({"commands": [], "default": []})", "component"},
      {R"({"component": "x", "default": []})", "commands"},
      {R"({"component": "x", "commands": []})", "default"},
      {R"({"component": "x", "commands": ["Bad-Name"], "default": []})", "malformed command"},
      {R"({"component": "x", "commands": ["a", "a"], "default": []})", "defined twice"},
      {R"({"component": "x", "commands": ["a"], "permissions": [{"identifier": "allow-a"}], "default": []})",
       "defined twice"},
      {R"({"component": "x", "commands": [], "permissions": [{"identifier": "default"}], "default": []})",
       "default set"},
      {R"({"component": "x", "commands": ["a"], "permissions": [{"identifier": "p", "commands": {"allow": ["b"]}}], "default": []})",
       "not in \"commands\""},
      {R"({"component": "x", "commands": [], "permissions": [{"identifier": "p", "scope": {"allow": ["https://*"]}}], "default": []})",
       "{\"url\": text}"},
      {R"({"component": "x", "commands": [], "extra": 1, "default": []})", "not a manifest field"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_manifest(Json::parse(c.json), "bad.json");
    ASSERT_FALSE(parsed) << c.json;
    EXPECT_NE(parsed.error().text.find(c.fault), std::string::npos) << parsed.error().text;
    EXPECT_TRUE(parsed.error().text.starts_with("bad.json")) << parsed.error().text;
  }
}

TEST(Resolve, SetsExpandInOrderAndScopedPermissionsTakeIdsInTurn) {
  auto manifests = manifests_of({kNet, kCoreWin, kCore});
  const NamedLists lists{{"extra", {{"https://b.test/*"}}}};
  auto capability = capability_of(R"({"identifier": "c", "windows": ["main"],
      "permissions": ["core:default", "core:win:allow-show",
                      {"identifier": "net:default", "allow": {"from_settings": "extra"}},
                      "net:allow-put-all", "net:deny-get"]})",
                                  lists);
  auto resolved = resolve(manifests, capability);
  ASSERT_TRUE(resolved) << resolved.error().text;
  const auto& access = resolved->access;

  std::vector<std::string> keys;
  for (const auto& [key, grants] : access.allowed) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"plugin:net|get", "plugin:net|put_all", "plugin:win|show"}));
  EXPECT_EQ(access.allowed.at("plugin:win|show").size(), 2u) << "granted by core:default and again by name";
  // "net:default" is allow-get (scoped by the capability's addition: id 1)
  // and "hosts" (no commands: its list and the addition, which extends every
  // member of the set, go to the global scope); put_all stays unscoped.
  ASSERT_EQ(access.allowed.at("plugin:net|get").size(), 1u);
  EXPECT_EQ(access.allowed.at("plugin:net|get")[0].scope_id, 1u);
  EXPECT_FALSE(access.allowed.at("plugin:net|put_all")[0].scope_id);
  ASSERT_EQ(access.command_scopes.size(), 1u);
  EXPECT_EQ(access.command_scopes.at(1).allow, (std::vector<platform::ScopeEntry>{{"https://b.test/*"}}));
  ASSERT_EQ(access.global_scopes.size(), 1u);
  EXPECT_EQ(access.global_scopes.at("net").allow,
            (std::vector<platform::ScopeEntry>{{"https://a.test/*"}, {"https://b.test/*"}}));
  ASSERT_EQ(access.denied.size(), 1u);
  EXPECT_EQ(access.denied.at("plugin:net|get")[0].windows, std::vector<std::string>{"main"});
  EXPECT_EQ(resolved->refused, std::vector<std::string>{"plugin:win|hide"});

  // The denial wins over the grant when the table is consulted.
  EXPECT_FALSE(platform::authorize(access, "plugin:net|get", {"main", "main", std::nullopt}));
  EXPECT_TRUE(platform::authorize(access, "plugin:net|put_all", {"main", "main", std::nullopt}));
}

TEST(Resolve, FaultsInTheDataStopTheResolution) {
  struct Case {
    std::vector<const char*> manifests;
    const char* capability;
    const char* fault;
  };
  const Case cases[] = {
      {{kNet}, R"({"identifier": "c", "windows": ["w"], "permissions": ["net:allow-fly"]})",
       "unknown permission \"net:allow-fly\""},
      {{kNet}, R"({"identifier": "c", "windows": ["w"], "permissions": ["nowhere:default"]})",
       "unknown component \"nowhere\""},
      {{kNet}, R"({"identifier": "c", "windows": ["w"], "permissions": ["allow-get"]})", "names no component"},
      {{kNet, R"({"component": "loop", "commands": [], "default": ["loop:default"]})"},
       R"({"identifier": "c", "windows": ["w"], "permissions": []})", "contains itself"},
      {{R"({"component": "x", "commands": ["a"], "default": ["allow-b"]})"},
       R"({"identifier": "c", "windows": ["w"], "permissions": []})", "unknown permission \"x:allow-b\""},
      {{kNet}, R"({"identifier": "c", "windows": ["w"], "local": false, "permissions": []})",
       "neither local nor remote"},
  };
  for (const auto& c : cases) {
    Manifests manifests;
    for (const char* m : c.manifests) {
      auto parsed = parse_manifest(Json::parse(m), "m.json");
      ASSERT_TRUE(parsed) << parsed.error().text;
      manifests.emplace(parsed->first, parsed->second);
    }
    auto capability = parse_capability(Json::parse(c.capability), "cap.json", {});
    ASSERT_TRUE(capability) << capability.error().text;
    auto resolved = resolve(manifests, *capability);
    ASSERT_FALSE(resolved) << c.capability;
    EXPECT_NE(resolved.error().text.find(c.fault), std::string::npos) << resolved.error().text;
  }
}

TEST(ParseCapability, FaultyCapabilitiesAreRefused) {
  const NamedLists lists{{"known", {}}};
  for (const char* text : {
           R"({"windows": ["w"], "permissions": []})",
           R"({"identifier": "c", "permissions": []})",
           R"({"identifier": "c", "windows": ["w"]})",
           R"({"identifier": "c", "windows": ["w"], "local": "yes", "permissions": []})",
           R"({"identifier": "c", "windows": ["w"], "permissions": [3]})",
           R"({"identifier": "c", "windows": ["w"], "permissions": [{"identifier": "a:b", "allow": {"from_settings": "unknown"}}]})",
           R"({"identifier": "c", "windows": ["w"], "permissions": [{"identifier": "a:b", "scope": []}]})",
           R"({"identifier": "c", "windows": ["w"], "permissions": [], "platforms": ["x"]})",
       }) {
    EXPECT_FALSE(parse_capability(Json::parse(text), "cap.json", lists)) << text;
  }
}

TEST(EmitTables, WritesEveryTextAsAPlainLiteral) {
  auto manifests = manifests_of({R"({"component": "q", "commands": [],
      "permissions": [{"identifier": "p", "scope": {"allow": [{"url": "a\"b\\c\n??=é"}]}}], "default": ["p"]})"});
  auto capability = capability_of(R"({"identifier": "c", "windows": ["w"], "permissions": ["q:default"]})");
  auto resolved = resolve(manifests, capability);
  ASSERT_TRUE(resolved);
  const auto text = emit_tables(manifests, *resolved);
  EXPECT_NE(text.find(R"("a\"b\\c\012\077\077=\303\251")"), std::string::npos) << text;
  EXPECT_NE(text.find("std::array<GrantRow, 0> kAllowed"), std::string::npos);
}

// The compiled-in table is what the data files resolve to with this build's
// settings: the generated header is not stale.
TEST(Resolve, TheCompiledTableMatchesTheDataFiles) {
  const std::filesystem::path config = std::filesystem::path(ZF_SOURCE_DIR) / "config";
  auto http = zolva_fenik_config::http_allow_list(zolva_fenik_config::kSettings.site_origin,
                                                  zolva_fenik_config::kSettings.auth_domain);
  ASSERT_TRUE(http);
  auto manifests = load_manifests(config / "permissions");
  ASSERT_TRUE(manifests) << manifests.error().text;
  auto capability = load_capability(config / "capability.json", {{"http_allow_list", *http}});
  ASSERT_TRUE(capability) << capability.error().text;
  auto resolved = resolve(*manifests, *capability);
  ASSERT_TRUE(resolved) << resolved.error().text;

  const auto table = zolva_fenik_config::access_table();
  EXPECT_EQ(resolved->access.allowed, table->resolved.allowed);
  EXPECT_EQ(resolved->access.denied, table->resolved.denied);
  EXPECT_EQ(resolved->access.command_scopes, table->resolved.command_scopes);
  EXPECT_EQ(resolved->access.global_scopes, table->resolved.global_scopes);
  const auto refused = zolva_fenik_config::refused_commands();
  EXPECT_EQ(resolved->refused, std::vector<std::string>(refused.begin(), refused.end()));
  ASSERT_EQ(manifests->size(), table->manifests.size());
  for (const auto& [key, manifest] : *manifests) {
    const auto& compiled = table->manifests.at(key);
    EXPECT_EQ(manifest.default_set, compiled.default_set) << key;
    EXPECT_EQ(manifest.permissions, compiled.permissions) << key;
  }
}

}  // namespace
}  // namespace resolve_access
