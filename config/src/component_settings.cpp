#include "config/component_settings.hpp"

namespace zolva_fenik_config {
namespace {

// The host without its port; "[::1]:8788" keeps its brackets.
std::string_view host_of(std::string_view host_and_port) {
  if (host_and_port.starts_with('[')) return host_and_port.substr(0, host_and_port.find(']') + 1);
  return host_and_port.substr(0, host_and_port.find(':'));
}

// 127.0.0.0/8 written as a dotted address, "localhost" or [::1]; a name
// that merely starts with "127." is an ordinary host.
bool is_loopback(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

}  // namespace

std::string update_endpoint(const BuildSettings& settings) {
  const bool plain = settings.preset == kLocalSettings.preset && is_loopback(host_of(settings.update_host));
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
