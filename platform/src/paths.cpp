/*
 * Works out per-user folders by the XDG base-directory rules: an absolute XDG variable wins,
 * otherwise a fixed folder below the home folder, which from_process takes from HOME or else from
 * the password database. App folders append the application identifier, which must be one path
 * component.
 */
#include "platform/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {
namespace {

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  // An empty value is treated like an unset one.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> home_from_password_database() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may report no limit; a fixed buffer size is used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A failed lookup and a missing entry both give no home, so base_dir fails later if no XDG value
  // applies.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
  if (found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  return std::string(found->pw_dir);
}

// The XDG rules ignore a relative value, as if it were unset.
std::optional<std::filesystem::path> absolute_or_none(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::filesystem::path p(*value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

Result<std::filesystem::path> base_dir(const PathEnv& env, const std::optional<std::string>& xdg_value,
                                       const char* default_below_home) {
  if (auto dir = absolute_or_none(xdg_value)) return *dir;
  // A relative HOME is ignored too, so HOME=home/me leads to the error below.
  auto home = absolute_or_none(env.home);
  if (!home) return fail("could not determine the home folder (HOME is unset and the user has no home entry)");
  return *home / default_below_home;
}

Result<std::filesystem::path> app_dir(const PathsDescriptor& paths, const std::optional<std::string>& xdg_value,
                                      const char* default_below_home) {
  // A "/" would nest folders and "." or ".." would leave the base: ".." would resolve to the
  // parent of ~/.local/share.
  if (paths.identifier.empty() || paths.identifier.find('/') != std::string::npos || paths.identifier == "." ||
      paths.identifier == "..") {
    return fail("invalid application identifier \"" + paths.identifier + "\"");
  }
  auto base = base_dir(paths.env, xdg_value, default_below_home);
  if (!base) return base.error();
  return *base / paths.identifier;
}

}  // namespace

PathEnv PathEnv::from_process() {
  PathEnv env;
  env.home = env_var("HOME");
  if (!env.home) env.home = home_from_password_database();
  env.xdg_data_home = env_var("XDG_DATA_HOME");
  env.xdg_state_home = env_var("XDG_STATE_HOME");
  env.xdg_config_home = env_var("XDG_CONFIG_HOME");
  env.xdg_runtime_dir = env_var("XDG_RUNTIME_DIR");
  return env;
}

Result<std::filesystem::path> app_data_dir(const PathsDescriptor& paths) {
  return app_dir(paths, paths.env.xdg_data_home, ".local/share");
}

Result<std::filesystem::path> app_log_dir(const PathsDescriptor& paths) {
  return app_dir(paths, paths.env.xdg_state_home, ".local/state");
}

Result<std::filesystem::path> user_config_dir(const PathsDescriptor& paths) {
  // The config folder is not per application, so no identifier is appended or checked.
  return base_dir(paths.env, paths.env.xdg_config_home, ".config");
}

}  // namespace platform
