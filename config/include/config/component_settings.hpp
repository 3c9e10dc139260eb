#pragma once
// What the configuration record carries for the platform components and for
// packaging: the plugin configuration (read by the deep-link component and
// the updater when they are set up), and the build and bundle values, which
// nothing reads at run time.

#include <string>
#include <string_view>

#include "config/settings.hpp"
#include "platform/json.hpp"

namespace zolva_fenik_config {

// The URL scheme the system hands to the application.
inline constexpr std::string_view kUrlScheme = "zolva-fenik";

// Any thread. The update feed's URL on the settings' update host, with the
// updater's placeholders "{{target}}" and "{{arch}}" left in. HTTPS, except
// for a loopback host in the local preset (the local stand-in), which serves
// plain HTTP.
std::string update_endpoint(const BuildSettings& settings);

// Any thread. {"deep-link": {"desktop": {"schemes": ["zolva-fenik"]}},
//              "updater": {"endpoints": [update_endpoint], "pubkey": key}}
platform::Json plugin_config(const BuildSettings& settings);

// Any thread. Where a development build loads its page from, and where
// packaging takes the built front end from.
platform::Json build_values();

// Any thread. The icon files and the per-system packaging values.
platform::Json bundle_values();

}  // namespace zolva_fenik_config
