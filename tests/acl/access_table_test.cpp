// The permission data as compiled into the executable: the manifests, the
// resolved table and the refused commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "config/http_scope.hpp"
#include "config/permissions.hpp"
#include "config/settings.hpp"

namespace {

using platform::CommandGrant;

// Every test reads the same table through this accessor. OneTableForEveryCaller checks that
// repeated calls return one pointer.
const platform::AccessTable& table() { return *zolva_fenik_config::access_table(); }

// Takes the text between the seven-character "plugin:" prefix and the first '|', so
// "plugin:window|show" gives "window". Without a '|', find returns npos and the rest of the key is
// taken.
std::string component_of(const std::string& key) {
  return key.substr(7, key.find('|') - 7);  // after "plugin:"
}

// The expected keys are in sorted order and are compared against the table's iteration order. 413
// is the sum of the permission counts of all eighteen manifests.
TEST(Manifests, EighteenKeysInOrderHolding413Permissions) {
  const std::vector<std::string> expected = {
      "autostart", "core", "core:app", "core:event", "core:image", "core:menu", "core:path", "core:resources",
      "core:tray", "core:webview", "core:window", "deep-link", "http", "notification", "opener", "positioner",
      "process", "updater"};
  std::vector<std::string> keys;
  std::size_t permissions = 0;
  for (const auto& [key, manifest] : table().manifests) {
    keys.push_back(key);
    permissions += manifest.permissions.size();
    EXPECT_EQ(manifest.default_set.identifier, "default");
    EXPECT_EQ(manifest.default_set.description, "");
  }
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(permissions, 413u);
}

// 206 allow- ids with their checked deny- twins make 412 permissions, and opener's
// allow-default-urls makes the 413 of the previous test.
TEST(Manifests, EveryPermissionButOneAllowsOrDeniesExactlyItsCommand) {
  std::size_t commands = 0;
  for (const auto& [key, manifest] : table().manifests) {
    for (const auto& [id, p] : manifest.permissions) {
      EXPECT_EQ(id, p.identifier);
      if (id == "allow-default-urls") {
        EXPECT_EQ(key, "opener");
        EXPECT_TRUE(p.allowed_commands.empty() && p.denied_commands.empty());
        continue;
      }
      EXPECT_FALSE(p.scope_allow || p.scope_deny) << key << " " << id;
      const bool allow = id.starts_with("allow-");
      const auto& named = allow ? p.allowed_commands : p.denied_commands;
      const auto& other = allow ? p.denied_commands : p.allowed_commands;
      ASSERT_EQ(named.size(), 1u) << key << " " << id;
      EXPECT_TRUE(other.empty()) << key << " " << id;
      // The id is rebuilt from its single command with underscores turned into hyphens, so
      // "open_url" must give "allow-open-url".
      std::string expected_id = (allow ? "allow-" : "deny-") + named[0];
      std::replace(expected_id.begin(), expected_id.end(), '_', '-');
      EXPECT_EQ(id, expected_id);
      if (allow) ++commands;
      // Every allow- has its deny- and the other way round.
      const auto twin = allow ? "deny-" + id.substr(6) : "allow-" + id.substr(5);
      EXPECT_TRUE(manifest.permissions.contains(twin)) << key << " " << id;
    }
  }
  EXPECT_EQ(commands, 206u);
}

// Core's default set names only the default sets of the core: manifests, and core has no
// permissions of its own. The window default set has 28 entries, leaves out show, hide and
// set_focus, and lists is_visible once.
TEST(Manifests, DefaultSetsAreThoseTheCapabilityReliesOn) {
  const auto& m = table().manifests;
  EXPECT_EQ(m.at("core").default_set.permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_TRUE(m.at("core").permissions.empty());
  EXPECT_EQ(m.at("http").default_set.permissions,
            (std::vector<std::string>{"allow-fetch", "allow-fetch-cancel", "allow-fetch-send", "allow-fetch-read-body",
                                      "allow-fetch-cancel-body"}));
  EXPECT_EQ(m.at("opener").default_set.permissions,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
  const auto& window = m.at("core:window").default_set.permissions;
  EXPECT_EQ(window.size(), 28u);
  for (const char* absent : {"allow-show", "allow-hide", "allow-set-focus"}) {
    EXPECT_EQ(std::count(window.begin(), window.end(), absent), 0) << absent;
  }
  EXPECT_EQ(std::count(window.begin(), window.end(), "allow-is-visible"), 1);
  // Every other default set allows its granted commands and nothing else.
  for (const auto& [key, manifest] : m) {
    for (const auto& id : manifest.default_set.permissions) {
      // Core is skipped because its entries are qualified names of other sets, not allow- ids of
      // its own.
      if (key == "core") continue;
      EXPECT_TRUE(id.starts_with("allow-")) << key << " " << id;
      EXPECT_TRUE(manifest.permissions.contains(id)) << key << " " << id;
    }
  }
}

// The core count covers the components that have a "core:" manifest: app 8, event 4, image 5, menu
// 22, path 8, resources 1, tray 12, webview 4 and window 31 make 95. The other eight components
// give 3+1+5+17+2+3+2+4 = 37, and together they give 132.
TEST(ResolvedAccess, Holds132KeysWithTheCountsOfEachComponent) {
  const auto& allowed = table().resolved.allowed;
  EXPECT_EQ(allowed.size(), 132u);
  const std::map<std::string, std::size_t> expected = {
      {"app", 8},       {"autostart", 3}, {"deep-link", 1}, {"event", 4},       {"http", 5},   {"image", 5},
      {"menu", 22},     {"notification", 17}, {"opener", 2}, {"path", 8},       {"positioner", 3},
      {"process", 2},   {"resources", 1}, {"tray", 12},      {"updater", 4},     {"webview", 4}, {"window", 31}};
  std::map<std::string, std::size_t> counts;
  std::size_t core = 0;
  for (const auto& [key, grants] : allowed) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    ++counts[component_of(key)];
    if (table().manifests.contains("core:" + component_of(key))) ++core;
  }
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(core, 95u);
  EXPECT_EQ(allowed.size() - core, 37u);
}

TEST(ResolvedAccess, SampleOfAllowedKeys) {
  for (const char* key : {"plugin:window|show", "plugin:window|hide", "plugin:window|set_focus",
                          "plugin:window|is_visible", "plugin:window|scale_factor", "plugin:http|fetch",
                          "plugin:http|fetch_cancel_body", "plugin:app|version", "plugin:app|platform_version",
                          "plugin:event|listen", "plugin:event|unlisten", "plugin:menu|popup",
                          "plugin:resources|close", "plugin:deep-link|get_current", "plugin:opener|open_url",
                          "plugin:opener|reveal_item_in_dir", "plugin:process|exit", "plugin:process|restart",
                          "plugin:autostart|is_enabled", "plugin:notification|notify",
                          "plugin:notification|request_permission", "plugin:updater|download_and_install",
                          "plugin:positioner|set_tray_icon_state", "plugin:tray|set_title",
                          "plugin:path|resolve_directory", "plugin:image|rgba", "plugin:webview|webview_size"}) {
    EXPECT_TRUE(table().resolved.allowed.contains(key)) << key;
  }
}

// Every grant is limited to the window "popover", with no webview restriction and a local context,
// and nothing is denied.
TEST(ResolvedAccess, EveryGrantIsForThePackagedPageInThePopover) {
  for (const auto& [key, grants] : table().resolved.allowed) {
    ASSERT_FALSE(grants.empty()) << key;
    for (const auto& g : grants) {
      EXPECT_EQ(g.windows, std::vector<std::string>{"popover"}) << key;
      EXPECT_TRUE(g.webviews.empty()) << key;
      EXPECT_TRUE(g.context.local()) << key;
    }
  }
  EXPECT_TRUE(table().resolved.denied.empty());
}

// is_visible is the only key with two grants, and the two compare equal. Every other key has
// exactly one grant.
TEST(ResolvedAccess, IsVisibleAloneCarriesTwoEqualGrants) {
  for (const auto& [key, grants] : table().resolved.allowed) {
    if (key == "plugin:window|is_visible") {
      ASSERT_EQ(grants.size(), 2u);
      EXPECT_EQ(grants[0], grants[1]);
    } else {
      EXPECT_EQ(grants.size(), 1u) << key;
    }
  }
}

// Scope ids appear only on the five http commands, numbered 1 to 5 in the order listed. Each
// command scope's allow list must equal the list built from this build's site origin and auth
// domain, so changing those settings changes what is expected without editing the test.
TEST(ResolvedAccess, ScopeIdsOneToFiveOnTheHttpCommandsOnly) {
  const std::map<std::string, std::uint64_t> expected = {{"plugin:http|fetch", 1},
                                                         {"plugin:http|fetch_cancel", 2},
                                                         {"plugin:http|fetch_send", 3},
                                                         {"plugin:http|fetch_read_body", 4},
                                                         {"plugin:http|fetch_cancel_body", 5}};
  std::map<std::string, std::uint64_t> found;
  for (const auto& [key, grants] : table().resolved.allowed) {
    for (const auto& g : grants) {
      if (g.scope_id) found[key] = *g.scope_id;
    }
  }
  EXPECT_EQ(found, expected);

  const auto http = zolva_fenik_config::http_allow_list(zolva_fenik_config::kSettings.site_origin,
                                                        zolva_fenik_config::kSettings.auth_domain);
  ASSERT_TRUE(http) << http.error().text;
  const auto& scopes = table().resolved.command_scopes;
  ASSERT_EQ(scopes.size(), 5u);
  std::uint64_t id = 1;
  for (const auto& [scope_id, scope] : scopes) {
    EXPECT_EQ(scope_id, id++);
    EXPECT_EQ(scope.allow, *http) << "the scopes follow this build's settings";
    EXPECT_TRUE(scope.deny.empty());
  }
}

// Opener's URL patterns for mailto, tel, http and https form the only global scope.
TEST(ResolvedAccess, TheOpenersListIsTheOneGlobalScope) {
  const auto& globals = table().resolved.global_scopes;
  ASSERT_EQ(globals.size(), 1u);
  ASSERT_TRUE(globals.contains("opener"));
  const auto& opener = globals.find("opener")->second;
  EXPECT_EQ(opener.allow, (std::vector<platform::ScopeEntry>{{"mailto:*"}, {"tel:*"}, {"http://*"}, {"https://*"}}));
  EXPECT_TRUE(opener.deny.empty());
}

// 74 is 8+3+1+14+48 over app, deep-link, opener, webview and window, and none of these keys may
// appear among the allowed ones.
TEST(RefusedCommands, SeventyFourKnownCommandsTheCapabilityDoesNotGrant) {
  const auto refused = zolva_fenik_config::refused_commands();
  EXPECT_EQ(refused.size(), 74u);
  std::map<std::string, std::size_t> counts;
  for (auto key : refused) {
    EXPECT_FALSE(table().resolved.allowed.contains(key)) << key;
    ++counts[component_of(std::string(key))];
  }
  EXPECT_EQ(counts, (std::map<std::string, std::size_t>{
                        {"app", 8}, {"deep-link", 3}, {"opener", 1}, {"webview", 14}, {"window", 48}}));
  for (const char* key : {"plugin:app|exit", "plugin:app|app_hide", "plugin:app|set_dock_visibility",
                          "plugin:deep-link|register", "plugin:deep-link|unregister", "plugin:deep-link|is_registered",
                          "plugin:opener|open_path", "plugin:webview|create_webview_window", "plugin:webview|print",
                          "plugin:window|set_position", "plugin:window|close", "plugin:window|start_dragging",
                          "plugin:window|unminimize"}) {
    EXPECT_TRUE(std::find(refused.begin(), refused.end(), key) != refused.end()) << key;
  }

  // The list is exactly what the manifests know less what is allowed.
  std::set<std::string> derived;
  // Each allowed command of every manifest permission becomes a key with "core:" stripped from the
  // manifest name, so "core:window" with "set_position" gives "plugin:window|set_position". Keys
  // that are not allowed make up the derived refused set.
  for (const auto& [manifest_key, manifest] : table().manifests) {
    for (const auto& [id, p] : manifest.permissions) {
      for (const auto& command : p.allowed_commands) {
        auto component = manifest_key.starts_with("core:") ? manifest_key.substr(5) : manifest_key;
        auto key = "plugin:" + component + "|" + command;
        if (!table().resolved.allowed.contains(key)) derived.insert(key);
      }
    }
  }
  // The comparison is between sets, so the order of the refused list does not matter, while the
  // size check above fixes its length.
  EXPECT_EQ(derived, (std::set<std::string>(refused.begin(), refused.end())));
}

// Equal raw pointers from two calls show that every caller gets one shared table.
TEST(AccessTable, OneTableForEveryCaller) {
  EXPECT_EQ(zolva_fenik_config::access_table().get(), zolva_fenik_config::access_table().get());
}

}  // namespace
