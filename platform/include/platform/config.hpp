#pragma once
// The configuration record an application is built from. Every member's
// default initialiser is the framework's default; an application states only
// what differs.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/access.hpp"
#include "platform/assets.hpp"
#include "platform/image.hpp"
#include "platform/json.hpp"
#include "platform/result.hpp"

namespace platform {

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };

struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<bool> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Untitled";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<std::pair<double, double>> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<std::string> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<std::uint32_t> background_color;  // 0xRRGGBBAA
  std::optional<bool> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  std::optional<std::string> data_directory;
  std::optional<std::string> data_store_identifier;
  // Options of other systems, kept for completeness of the record.
  std::optional<std::string> window_classname;

  friend bool operator==(const WindowConfig&, const WindowConfig&) = default;
};

struct AssetProtocolConfig {
  bool enabled = false;
  std::vector<std::string> scope;
  friend bool operator==(const AssetProtocolConfig&, const AssetProtocolConfig&) = default;
};

enum class Pattern { Plain, Isolation };

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  std::map<std::string, std::string> headers;
  bool freeze_prototype = false;
  bool disable_csp_rewriting = false;
  AssetProtocolConfig asset_protocol;
  Pattern pattern = Pattern::Plain;
  std::vector<std::string> inline_capabilities;
  friend bool operator==(const SecurityConfig&, const SecurityConfig&) = default;
};

struct AppSettings {
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  bool with_global_api = false;
  bool macos_private_api = false;
  bool tray_icon = false;
};

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;
  std::string build;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Parses a semantic version ("1.0.0", "2.1.3-rc.1+build.5").
Result<SemVer> parse_semver(std::string_view text);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  AppSettings app;
  // Component settings by component name.
  Json plugins = Json::object();
  // Values that only a development build or packaging reads; carried, never
  // acted on at run time.
  Json build = Json::object();
  Json bundle = Json::object();
};

// What an application is built from; made once, read-only afterwards.
struct Context {
  AppConfig config;
  std::shared_ptr<const Assets> assets;
  std::optional<Image> default_window_icon;
  PackageInfo package_info;
  // The permission data. Without it (a bare context, as in tests of the
  // framework itself) component commands reach their components unchecked
  // and with no URL scopes.
  std::shared_ptr<const AccessTable> access;
};

}  // namespace platform
