#include "platform/updater.hpp"

namespace platform {

Result<UpdaterSettings> updater_settings_from_json(const Json& entry) {
  if (!entry.is_object()) return fail(std::string("the updater's settings are ") + entry.type_name() + ", not an object");
  UpdaterSettings settings;
  const auto endpoints = entry.find("endpoints");
  // An empty list fails the same way a missing one does, so a parsed result always has at least
  // one endpoint.
  if (endpoints == entry.end() || !endpoints->is_array() || endpoints->empty()) {
    return fail("the updater's settings have no \"endpoints\" list");
  }
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string()) return fail("an update endpoint is " + std::string(endpoint.type_name()) + ", not a URL text");
    const auto& url = endpoint.get_ref<const std::string&>();
    if (!url.starts_with("https://") && !url.starts_with("http://")) {
      return fail("the update endpoint \"" + url + "\" is not an http(s) URL");
    }
    settings.endpoints.push_back(url);
  }
  const auto pubkey = entry.find("pubkey");
  if (pubkey == entry.end() || !pubkey->is_string() || pubkey->get_ref<const std::string&>().empty()) {
    return fail("the updater's settings have no \"pubkey\" text");
  }
  settings.pubkey = pubkey->get<std::string>();
  return settings;
}

}  // namespace platform
