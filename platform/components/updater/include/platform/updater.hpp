#pragma once
// The self-updater: asks the update feed whether a newer version exists, and
// downloads, verifies (minisign, against the configured public key) and
// installs it in place of the running executable. The running program stays
// the old version until it restarts.
//
// Commands for the page:
//   "check"                 → null, or { rid, version, currentVersion, date, body }
//   "download_and_install"  `rid` → null once installed
// The feed format is described in platform/updater/feed.hpp.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.hpp"
#include "platform/json.hpp"

namespace platform {

// Where updates come from and which key signs them: the "updater" entry of
// the configuration's plugin settings,
//   { "endpoints": ["https://host/path/{{target}}-{{arch}}.json"], "pubkey": "..." }
// where "pubkey" is a minisign public key (the key line, or the base64 of
// the whole public-key file).
struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

// Any thread.
Result<UpdaterSettings> updater_settings_from_json(const Json& entry);

struct UpdaterOptions {
  // Read from the configuration's plugin entry "updater" at set-up when
  // absent.
  std::optional<UpdaterSettings> settings;
  // The endpoint placeholders {{target}} and {{arch}}; the feed's platform
  // entry is "{target}-{arch}".
  std::string target = "linux";
  std::string arch = "x86_64";
  // The file an install replaces; the running executable when absent.
  std::optional<std::filesystem::path> install_path;
  // The version the feed is compared with; the configuration's when absent.
  std::optional<std::string> current_version;
  std::uint64_t max_feed_bytes = 1 << 20;
  std::uint64_t max_package_bytes = std::uint64_t{1} << 30;
  std::chrono::seconds connect_timeout{30};
  std::chrono::seconds stall_timeout{60};
};

// An update the feed offers, kept under `rid` until it is installed.
struct AvailableUpdate {
  std::uint64_t rid = 0;
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> body;
};

// The answer to the page's "check".
Json to_json(const std::optional<AvailableUpdate>& update);

class Updater final : public Component {
 public:
  // Reads its settings from the configuration.
  Updater();
  explicit Updater(UpdaterOptions options);
  ~Updater() override;

  std::string_view name() const noexcept override { return "updater"; }

  // Main thread. Fails on missing or malformed settings (no endpoint, a
  // public key that does not parse, a current version that is not semantic).
  Status setup(App& app) override;

  // Main thread. The work runs on the runtime's blocking pool; the call is
  // answered from there.
  bool handle_command(App& app, std::string_view command, Invoke& call) override;

  // Any thread, blocking; after set-up. Tries the endpoints in order and
  // answers the first feed read: an update when its version is newer than
  // the current one, else nothing.
  Result<std::optional<AvailableUpdate>> check() const;

  // Any thread, blocking; after set-up. Downloads the package of the update
  // `rid` next to the file it replaces, verifies its signature and only then
  // puts it in place. On any failure nothing is replaced.
  Status download_and_install(std::uint64_t rid) const;

  struct Impl;  // private

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
