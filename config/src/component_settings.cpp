/*
 * Builds the JSON values the configuration record carries for the platform components and for
 * packaging. update_endpoint feeds plugin_config, which lists that URL as the updater's only
 * endpoint beside the settings' public key; the build and bundle blocks are fixed literals.
 */
#include "config/component_settings.hpp"

#include "platform/url.hpp"

namespace zolva_fenik_config {

std::string update_endpoint(const BuildSettings& settings) {
  // Read as the updater reads the endpoint, so that both agree on what is
  // this machine.
  const auto local = platform::parse_url("http://" + std::string(settings.update_host) + "/");
  const bool plain = settings.preset == kLocalSettings.preset && local && platform::is_loopback_host(*local);
  const std::string_view scheme = plain ? "http://" : "https://";
  return std::string(scheme) + std::string(settings.update_host) + "/zolva-fenik-releases/{{target}}-{{arch}}.json";
}

platform::Json plugin_config(const BuildSettings& settings) {
  return {
      {"deep-link", {{"desktop", {{"schemes", platform::Json::array({kUrlScheme})}}}}},
      {"updater",
       {{"endpoints", platform::Json::array({update_endpoint(settings)})}, {"pubkey", settings.update_pubkey}}},
  };
}

platform::Json build_values() {
  return {{"devUrl", "http://localhost:1420/"}, {"frontendDist", "../dist"}};
}

platform::Json bundle_values() {
  return {
      {"icon", {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"}},
      {"macOS",
       {{"minimumSystemVersion", "10.13"},
        {"hardenedRuntime", true},
        {"dmg",
         {{"windowSize", {{"width", 660}, {"height", 400}}},
          {"appPosition", {{"x", 180}, {"y", 170}}},
          {"applicationFolderPosition", {{"x", 480}, {"y", 170}}}}}}},
      {"iOS", {{"minimumSystemVersion", "15.0"}}},
      {"linux", {{"rpm", {{"release", "1"}}}}},
      {"android", {{"minSdkVersion", 24}}},
  };
}

}  // namespace zolva_fenik_config
