// The build settings and what follows from them: the HTTP allow list, the
// plugin configuration, and the record's packaging values.

#include <gtest/gtest.h>

#include <string>

#include "config/component_settings.hpp"
#include "config/context.hpp"
#include "config/http_scope.hpp"
#include "config/permissions.hpp"
#include "config/settings.hpp"

namespace {

using platform::ScopeEntry;
using zolva_fenik_config::BuildSettings;
using zolva_fenik_config::http_allow_list;
using zolva_fenik_config::kLocalSettings;
using zolva_fenik_config::kProductionSettings;
using zolva_fenik_config::kSettings;

// On failure this records the error and returns an empty list. The comparison that follows then
// fails as well, instead of dereferencing an error.
std::vector<ScopeEntry> list_for(const BuildSettings& s) {
  auto list = http_allow_list(s.site_origin, s.auth_domain);
  EXPECT_TRUE(list) << list.error().text;
  return list ? *list : std::vector<ScopeEntry>{};
}

// The expected entries are the site origin, its subdomains, and the subdomains of the auth domain.
// All three are https.
TEST(HttpAllowList, ProductionDefaultsGiveTheThreeEntries) {
  EXPECT_EQ(list_for(kProductionSettings), (std::vector<ScopeEntry>{{"https://zolva.example/*"},
                                                                    {"https://*.zolva.example/*"},
                                                                    {"https://*.authhost.example/*"}}));
}

TEST(HttpAllowList, TheLocalPresetAdmitsExactlyItsOrigin) {
  EXPECT_EQ(list_for(kLocalSettings), std::vector<ScopeEntry>{{"http://127.0.0.1:8787/*"}});
}

TEST(HttpAllowList, OriginsAreReadAsUrlParsersReadThem) {
  struct Case {
    const char* origin;
    const char* auth;
    std::vector<ScopeEntry> expected;
  };
  const Case cases[] = {
      {"HTTPS://Zolva.Example", "AuthHost.Example",
       {{"https://zolva.example/*"}, {"https://*.zolva.example/*"}, {"https://*.authhost.example/*"}}},
      {"https://zolva.example:443", "a.example", {{"https://zolva.example/*"}, {"https://*.zolva.example/*"}, {"https://*.a.example/*"}}},
      {"https://zolva.example:8443", "a.example",
       {{"https://zolva.example:8443/*"}, {"https://*.zolva.example:8443/*"}, {"https://*.a.example/*"}}},
      {"http://localhost:8787", "localhost", {{"http://localhost:8787/*"}, {"https://*.localhost/*"}}},
      {"HTTP://LocalHost:80/", "127.0.0.1", {{"http://localhost/*"}}},
      {"http://127.1.2.3", "127.0.0.1", {{"http://127.1.2.3/*"}}},
      {"http://[::1]:8787", "[::1]", {{"http://[::1]:8787/*"}}},
      {"https://zolva.example//", "a.example", {{"https://zolva.example/*"}, {"https://*.zolva.example/*"}, {"https://*.a.example/*"}}},
  };
  for (const auto& c : cases) {
    auto list = http_allow_list(c.origin, c.auth);
    ASSERT_TRUE(list) << c.origin << ": " << list.error().text;
    EXPECT_EQ(*list, c.expected) << c.origin;
  }
}

TEST(HttpAllowList, MalformedSettingsAreErrorsThatNameThem) {
  struct Case {
    const char* origin;
    const char* auth;
  };
  // Besides syntax, these cases check the scheme rule: plain http is accepted only for loopback
  // origins. Private addresses, other hosts and names that merely begin like a loopback host are
  // refused.
  const Case cases[] = {
      {"zolva.example", "a.example"},                  // no scheme
      {"ftp://zolva.example", "a.example"},            // not http(s)
      {"https://zolva.example/app", "a.example"},      // a path
      {"https://zolva.example?x", "a.example"},        // a query
      {"https://user@zolva.example", "a.example"},     // user information
      {"https://zolva.example:", "a.example"},         // empty port
      {"https://zolva.example:0", "a.example"},
      {"https://zolva.example:65536", "a.example"},
      {"https://zolva.example:+1", "a.example"},
      {"https://zolva.example.", "a.example"},         // a trailing dot is another host
      {"https://zolva..example", "a.example"},
      {"https://-zolva.example", "a.example"},
      {"https://zolva_example", "a.example"},
      {"https://1.2.3", "a.example"},                  // a number-ended host must be a whole IPv4 address
      {"https://1.2.3.256", "a.example"},
      {"https://", "a.example"},
      {"https://[::1", "a.example"},
      {"https://zolva.example", ""},
      {"https://zolva.example", "*.a.example"},
      {"https://zolva.example", "https://a.example"},
      // Plain text only to this machine: the requests carry the user's token.
      {"http://zolva.example", "a.example"},
      {"http://site.test:80/", "127.0.0.1"},
      {"http://10.0.0.1:8787", "a.example"},
      {"http://[::2]", "a.example"},
      {"http://127.0.0.1.nip.io", "a.example"},
      {"http://localhost.example", "a.example"},
  };
  for (const auto& c : cases) {
    auto list = http_allow_list(c.origin, c.auth);
    ASSERT_FALSE(list) << c.origin << " / " << c.auth;
    // The auth domain is searched for wrapped in quotes. A bare empty string would match any text
    // at offset 0 and prove nothing.
    const bool names_input = list.error().text.find(c.origin) != std::string::npos ||
                             list.error().text.find("\"" + std::string(c.auth) + "\"") != std::string::npos;
    EXPECT_TRUE(names_input) << list.error().text;
  }
}

TEST(BuildSettings, PresetsHoldTheAgreedValues) {
  EXPECT_EQ(kProductionSettings.site_origin, "https://zolva.example");
  EXPECT_EQ(kProductionSettings.site_url, "https://zolva.example/");
  EXPECT_EQ(kProductionSettings.auth_service_url, "https://fenik.authhost.example");
  EXPECT_EQ(kProductionSettings.auth_domain, "authhost.example");
  EXPECT_EQ(kProductionSettings.update_host, "updates.zolva.example");
  EXPECT_EQ(kLocalSettings.site_origin, "http://127.0.0.1:8787");
  EXPECT_EQ(kLocalSettings.site_url, "http://127.0.0.1:8787/");
  EXPECT_EQ(kLocalSettings.auth_service_url, "http://127.0.0.1:8787");
  EXPECT_EQ(kLocalSettings.auth_public_key, "local-anon-key");
  EXPECT_EQ(kLocalSettings.update_host, "127.0.0.1:8788");
  // The auth service's project host lies under its domain.
  EXPECT_TRUE(kProductionSettings.auth_service_url.ends_with("." + std::string(kProductionSettings.auth_domain)));
  // kSettings is whichever preset this build selected.
  EXPECT_TRUE(kSettings.preset == "production" || kSettings.preset == "local");
  EXPECT_EQ(std::string(kSettings.site_url), std::string(kSettings.site_origin) + "/");
}

// Base64 to bytes; empty on a character outside the alphabet.
std::string decode_base64(std::string_view text) {
  // The standard alphabet is used, so a character's index is its 6-bit value.
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  // Each character appends 6 bits, and a byte is emitted once 8 are pending. For "TWE=": T(19) and
  // W(22) give 12 bits, and the top 8 form 0x4D 'M'. E(4) brings the count to 10 bits, which gives
  // 0x61 'a'. '=' then stops the loop, leaving "Ma".
  for (char c : text) {
    if (c == '=') break;
    const auto index = kAlphabet.find(c);
    if (index == std::string_view::npos) return {};
    // buffer is never masked and can wrap. That wrap is defined for unsigned, and only the low
    // bits + 8 bits are read back, so it does not change the output.
    buffer = (buffer << 6) | static_cast<unsigned>(index);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  return out;
}

// The 152-character value must decode to a text file. It holds a comment line, then a base64 key
// line that ends in a newline.
TEST(BuildSettings, UpdateKeysAreMinisignPublicKeyFiles) {
  for (const auto* s : {&kProductionSettings, &kLocalSettings, &kSettings}) {
    EXPECT_EQ(s->update_pubkey.size(), 152u) << s->preset;
    const auto file = decode_base64(s->update_pubkey);
    const auto newline = file.find('\n');
    ASSERT_NE(newline, std::string::npos) << s->preset;
    EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key ")) << s->preset;
    EXPECT_TRUE(file.ends_with("\n")) << s->preset;
    // With the first newline at n and length L, the key line runs from n + 1 for L - n - 2
    // characters. This skips the comment's newline and drops the final one.
    const auto key = decode_base64(file.substr(newline + 1, file.size() - newline - 2));
    // 42 bytes break down as a 2-byte algorithm tag, an 8-byte key id and a 32-byte Ed25519 public
    // key.
    ASSERT_EQ(key.size(), 42u) << s->preset << ": algorithm, key id and Ed25519 key";
    EXPECT_EQ(key.substr(0, 2), "Ed") << s->preset;
  }
  // The two presets must not share a signing key.
  EXPECT_NE(kProductionSettings.update_pubkey, kLocalSettings.update_pubkey);
}

TEST(PluginConfig, DeepLinkSchemeAndUpdaterFeedAndKey) {
  // The whole plugin configuration is compared, so no other component key may appear.
  const auto config = zolva_fenik_config::plugin_config(kProductionSettings);
  EXPECT_EQ(config, platform::Json::parse(R"({
    "deep-link": {"desktop": {"schemes": ["zolva-fenik"]}},
    "updater": {"endpoints": ["https://updates.zolva.example/zolva-fenik-releases/{{target}}-{{arch}}.json"],
                "pubkey": ")" + std::string(kProductionSettings.update_pubkey) + R"("}
  })"));
  EXPECT_EQ(zolva_fenik_config::plugin_config(kLocalSettings)["updater"]["endpoints"],
            platform::Json::array({"http://127.0.0.1:8788/zolva-fenik-releases/{{target}}-{{arch}}.json"}));
}

// For the local preset, plain http is used only for loopback hosts, with an optional port. "127.1"
// counts as loopback. Lookalike names, private addresses and out-of-range octets get https.
TEST(PluginConfig, OnlyLoopbackUpdateHostsOfTheLocalPresetAreServedOverPlainHttp) {
  struct Case {
    const char* host;
    const char* local_scheme;
  };
  for (const auto& c : {Case{"updates.zolva.example", "https://"}, Case{"127.0.0.1:8788", "http://"},
                        Case{"localhost:9000", "http://"}, Case{"[::1]:8788", "http://"},
                        Case{"127.example", "https://"}, Case{"localhost.example", "https://"},
                        Case{"10.0.0.1:8788", "https://"}, Case{"127.999.0.1:8788", "https://"},
                        Case{"127.0.0.1.example.com", "https://"}, Case{"127.1:8788", "http://"}}) {
    // Each case alters a copy, so the presets themselves stay as they are.
    BuildSettings local = kLocalSettings;
    local.update_host = c.host;
    EXPECT_TRUE(zolva_fenik_config::update_endpoint(local).starts_with(std::string(c.local_scheme) + c.host + "/"))
        << c.host << " -> " << zolva_fenik_config::update_endpoint(local);
    // A production build fetches over HTTPS whatever its update host.
    BuildSettings production = kProductionSettings;
    production.update_host = c.host;
    EXPECT_TRUE(zolva_fenik_config::update_endpoint(production).starts_with(std::string("https://") + c.host + "/"))
        << c.host << " -> " << zolva_fenik_config::update_endpoint(production);
  }
}

// The generated context must agree with this build's settings and with the table that
// access_table() returns. The build and bundle fields are fixed values.
TEST(GeneratedContext, CarriesThisBuildsSettingsAndThePermissionData) {
  const auto context = zolva_fenik_config::generated_context(std::make_shared<const platform::EmptyAssets>());
  ASSERT_TRUE(context) << context.error().text;
  EXPECT_EQ(context->config.plugins, zolva_fenik_config::plugin_config(kSettings));
  EXPECT_EQ(context->config.plugins.size(), 2u);
  EXPECT_EQ(context->config.build["devUrl"], "http://localhost:1420/");
  EXPECT_EQ(context->config.build["frontendDist"], "../dist");
  EXPECT_EQ(context->config.bundle["icon"][0], "icons/32x32.png");
  EXPECT_EQ(context->config.bundle["macOS"]["minimumSystemVersion"], "10.13");
  EXPECT_EQ(context->access, zolva_fenik_config::access_table());
}

}  // namespace
