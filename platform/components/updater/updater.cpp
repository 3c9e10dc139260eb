/*
 * Answers a page's update commands on the blocking pool. setup configures Impl once, from the
 * options or from the "updater" plugin entry: it fills the endpoint placeholders, parses the key
 * and the current version, then sweeps away leftover staged downloads. A check reads the first
 * usable feed and keeps a newer release under a fresh rid. download_and_install looks that rid up,
 * streams the package into a staged file beside the target, verifies its minisign signature, and
 * only then renames it over the target. Worker lambdas copy the shared_ptr to Impl, so the state
 * outlives the Updater.
 */
#include "platform/updater.hpp"

#include <map>
#include <mutex>

#include "platform/app.hpp"
#include "platform/running_executable.hpp"
#include "platform/thread_check.hpp"
#include "platform/updater/download.hpp"
#include "platform/updater/feed.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/staged_replacement.hpp"
#include "platform/updater/version_order.hpp"

namespace platform {
namespace {

// The page never releases an update it did not install; a few are kept in
// case two checks overlap.
constexpr std::size_t kKeptUpdates = 8;

// The package is the executable file itself.
constexpr const char* kBundleType = "executable";

// Separators go only after something has been appended, so {"a","b"} joined with "; " gives "a;
// b".
std::string join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string joined;
  for (const auto& text : texts) {
    if (!joined.empty()) joined += separator;
    joined += text;
  }
  return joined;
}

}  // namespace

struct Updater::Impl {
  UpdaterOptions options;

  // Fixed at set-up.
  bool ready = false;
  struct Endpoint {
    std::string url;
    // Its origin is where its feed and the package it names are fetched from.
    Url parsed;
  };
  std::vector<Endpoint> endpoints;
  minisign::PublicKey key;
  SemVer current;
  std::string current_text;
  std::string user_agent;

  mutable std::mutex offered_mutex;
  // Releases that check handed out, keyed by rid. Rids grow from 1 and the map is ordered, so
  // begin() is always the oldest entry.
  std::map<std::uint64_t, Release> offered;
  std::uint64_t next_rid = 1;

  // Two installs at once would race to the same rename.
  mutable std::mutex install_mutex;

  // Explicit options.settings take precedence over the plugin entry. ready is set only after every
  // step passes, so a failed configure leaves check and download_and_install refusing to work,
  // even though current_text and endpoints may already have been overwritten.
  Status configure(const AppConfig& config) {
    UpdaterSettings settings;
    if (options.settings) {
      settings = *options.settings;
    } else {
      const auto entry = config.plugins.find("updater");
      if (entry == config.plugins.end()) return fail("updater: the configuration has no \"updater\" plugin entry");
      auto parsed = updater_settings_from_json(*entry);
      if (!parsed) return fail("updater: " + parsed.error().text);
      settings = std::move(*parsed);
    }
    // Settings given through options never pass through the parser's non-empty check, so the check
    // is repeated here.
    if (settings.endpoints.empty()) return fail("updater: no update endpoint is configured");
    auto parsed_key = minisign::parse_public_key(settings.pubkey);
    if (!parsed_key) return fail("updater: the update-signing public key: " + parsed_key.error().text);

    // The override is taken as text and must still parse as a semantic version below.
    current_text = options.current_version ? *options.current_version : config.version;
    auto version = parse_semver(current_text);
    if (!version) return fail("updater: the current version: " + version.error().text);

    const std::map<std::string, std::string, std::less<>> placeholders = {
        {"target", options.target},
        {"arch", options.arch},
        {"current_version", current_text},
        {"bundle_type", kBundleType},
    };
    endpoints.clear();
    for (const auto& endpoint : settings.endpoints) {
      auto url = fill_endpoint(endpoint, placeholders);
      auto parsed = update_url(url);
      if (!parsed) return fail("updater: the update endpoint cannot be used: " + parsed.error().text);
      endpoints.push_back({std::move(url), std::move(*parsed)});
    }
    key = *parsed_key;
    current = std::move(*version);
    // A product "Notes" at version 1.2.0 sends "Notes/1.2.0". An empty product name falls back to
    // "updater".
    user_agent = (config.product_name.empty() ? std::string("updater") : config.product_name) + "/" + current_text;
    ready = true;
    return {};
  }

  // The feed and the package requests share the user agent and both timeouts. Only the URL, the
  // Accept value and the byte cap differ.
  HttpGet request(std::string url, std::string accept, std::uint64_t max_bytes) const {
    HttpGet get;
    get.url = std::move(url);
    get.user_agent = user_agent;
    get.accept = std::move(accept);
    get.max_bytes = max_bytes;
    get.connect_timeout = options.connect_timeout;
    get.stall_timeout = options.stall_timeout;
    return get;
  }

  // Tries the endpoints in configured order. It returns the first feed that downloads, has an
  // entry for the target-arch key (for example "linux-x86_64"), and names a package on that
  // endpoint's origin. Later endpoints are not contacted once one succeeds.
  Result<Release> read_feed() const {
    const std::string platform_key = options.target + "-" + options.arch;
    std::vector<std::string> failures;
    for (const auto& endpoint : endpoints) {
      auto text = http_get_text(request(endpoint.url, "application/json", options.max_feed_bytes));
      if (!text) {
        failures.push_back(text.error().text);
        continue;
      }
      auto release = parse_feed(*text, platform_key);
      if (!release) {
        failures.push_back("update feed " + endpoint.url + ": " + release.error().text);
        continue;
      }
      // A package from anywhere else could be any signed package, an older
      // one among them: it comes from where the feed came from, or not at all.
      // The same origin as an endpoint that was judged fit at set-up is fit too.
      auto package = parse_url(release->url);
      if (!package || !same_origin(*package, endpoint.parsed)) {
        failures.push_back("update feed " + endpoint.url + " names the package " + release->url +
                           ", which is not fetched: packages come only from " + origin_text(endpoint.parsed));
        continue;
      }
      return release;
    }
    // A single failure is passed on as it is. Several are joined, as in "no update feed could be
    // read: A; B".
    if (failures.size() == 1) return fail(failures.front());
    return fail("no update feed could be read: " + join(failures, "; "));
  }

  Result<std::optional<AvailableUpdate>> check() {
    if (!ready) return fail("the updater is not set up");
    auto release = read_feed();
    if (!release) return release.error();
    // An equal or older release yields an empty optional, which to_json sends as null.
    if (compare_versions(release->version, current) <= 0) return std::optional<AvailableUpdate>{};

    AvailableUpdate update;
    update.version = release->version_text;
    update.current_version = current_text;
    update.date = release->pub_date;
    update.body = release->notes;
    std::lock_guard lock(offered_mutex);
    update.rid = next_rid++;
    // Past kKeptUpdates the lowest rids are erased. After nine checks that each offer an update,
    // rid 1 can no longer be installed.
    offered.emplace(update.rid, std::move(*release));
    while (offered.size() > kKeptUpdates) offered.erase(offered.begin());
    return std::optional<AvailableUpdate>(std::move(update));
  }

  // Returns a copy, so the release stays usable after the lock is released even if the entry is
  // erased meanwhile.
  std::optional<Release> offered_update(std::uint64_t rid) const {
    std::lock_guard lock(offered_mutex);
    const auto it = offered.find(rid);
    if (it == offered.end()) return std::nullopt;
    return it->second;
  }

  // An explicit install_path is used as it is. Otherwise the running executable's own path is the
  // file to replace.
  Result<std::filesystem::path> install_target() const {
    return options.install_path ? Result<std::filesystem::path>(*options.install_path) : running_executable();
  }

  // What an earlier download left when its process was killed would stay
  // next to the executable for good: it goes at the next start and before
  // every download.
  void remove_leftover_downloads() const {
    auto target = install_target();
    if (!target) return;
    // Uses the same mutex as download_and_install, so this sweep never runs while an install is
    // staging its file.
    std::lock_guard lock(install_mutex);
    (void)StagedReplacement::remove_leftovers(*target);
  }

  // install_mutex is held from the sweep through the rename, so a second install waits for the
  // whole download of the first.
  Status download_and_install(std::uint64_t rid) {
    if (!ready) return fail("the updater is not set up");
    auto release = offered_update(rid);
    if (!release) return fail("no update with rid " + std::to_string(rid) + " was offered by a check");
    const std::string what = "the update " + release->version_text + " from " + release->url;

    // The signature text is parsed before anything is fetched, so an unreadable one costs no
    // download.
    auto signature = minisign::parse_signature(release->signature);
    if (!signature) return fail("refused " + what + ": its signature cannot be read: " + signature.error().text);
    auto target = install_target();
    if (!target) return fail("cannot install " + what + ": " + target.error().text);

    std::lock_guard lock(install_mutex);
    (void)StagedReplacement::remove_leftovers(*target);
    auto staged = StagedReplacement::create(*target);
    if (!staged) return fail("cannot install " + what + ": " + staged.error().text);
    // Streams the package into the staged descriptor, capped at max_package_bytes. On any early
    // return, `staged` is destroyed, and its Impl closes and unlinks the partial file.
    if (auto status = http_get_to_fd(request(release->url, "*/*", options.max_package_bytes), staged->fd()); !status) {
      return fail("cannot download " + what + ": " + status.error().text);
    }
    // The staged file is neither executable nor in place until this passes;
    // on failure it is removed with `staged`.
    if (auto status = minisign::verify_file(key, *signature, staged->fd()); !status) {
      return fail("refused " + what + ": " + status.error().text + "; nothing was installed");
    }
    // commit copies the target's mode and, where possible, its owner, then fsyncs, closes and
    // renames the file over the target.
    if (auto status = staged->commit(); !status) {
      return fail("cannot install " + what + ": " + status.error().text);
    }
    // The rid is dropped only after a successful install, so a failed attempt can be retried with
    // the same rid.
    std::lock_guard offered_lock(offered_mutex);
    offered.erase(rid);
    return {};
  }
};

// An absent update becomes JSON null. Otherwise the keys are camelCase, and a missing date or body
// is sent as null rather than left out.
Json to_json(const std::optional<AvailableUpdate>& update) {
  if (!update) return nullptr;
  Json answer = Json::object();
  answer["rid"] = update->rid;
  answer["version"] = update->version;
  answer["currentVersion"] = update->current_version;
  answer["date"] = update->date ? Json(*update->date) : Json(nullptr);
  answer["body"] = update->body ? Json(*update->body) : Json(nullptr);
  return answer;
}

Updater::Updater() : Updater(UpdaterOptions{}) {}

Updater::Updater(UpdaterOptions options) : impl_(std::make_shared<Impl>()) { impl_->options = std::move(options); }

Updater::~Updater() = default;

// A configuration error is returned before any work is spawned. The sweep is not awaited, so setup
// returns while it may still be running.
Status Updater::setup(App& app) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (auto status = impl_->configure(app.context().config); !status) return status;
  // Reading the executable's folder is no work for the main thread.
  (void)app.runtime().spawn_blocking([impl = impl_] { impl->remove_leftover_downloads(); });
  return {};
}

// Returns false for any command other than these two, meaning the call was not taken. Each reply
// moves into its worker, and true is returned at once because the answer comes later.
bool Updater::handle_command(App& app, std::string_view command, Invoke& call) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (command == "check") {
    // The work holds the state itself: the application drops its
    // components before the blocking pool has finished.
    (void)app.runtime().spawn_blocking([impl = impl_, reply = std::move(call.reply)]() mutable {
      auto update = impl->check();
      if (update) {
        reply.resolve(to_json(*update));
      } else {
        reply.reject(update.error().text);
      }
    });
    return true;
  }
  if (command == "download_and_install") {
    // A bad rid is rejected on the main thread without spawning work. The result is still true
    // because the call has been answered.
    auto rid = rid_arg(call);
    if (!rid) {
      call.reply.reject(rid.error().text);
      return true;
    }
    (void)app.runtime().spawn_blocking([impl = impl_, rid = *rid, reply = std::move(call.reply)]() mutable {
      auto status = impl->download_and_install(rid);
      if (status) {
        reply.resolve(nullptr);
      } else {
        reply.reject(status.error().text);
      }
    });
    return true;
  }
  return false;
}

// Both of these run on the calling thread, blocking it for the network and disk work.
Result<std::optional<AvailableUpdate>> Updater::check() const { return impl_->check(); }

Status Updater::download_and_install(std::uint64_t rid) const { return impl_->download_and_install(rid); }

}  // namespace platform
