#pragma once
// The path service: the application's data and log folders, named by its
// identifier. Linux follows the XDG base-directory rules (logs are state
// data); macOS uses the Library folders.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace platform {

struct PathEnv {
  std::optional<std::string> home;
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> xdg_state_home;
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> xdg_runtime_dir;

  // Any thread. Reads the process environment; the home folder falls back to
  // the password database when HOME is unset or empty.
  static PathEnv from_process();
};

struct PathsDescriptor {
  std::string identifier;
  PathEnv env;
};

// Application data folder: $XDG_DATA_HOME/{id}, default ~/.local/share/{id}.
Result<std::filesystem::path> app_data_dir(const PathsDescriptor& paths);
// Application log folder: $XDG_STATE_HOME/{id}, default ~/.local/state/{id}.
Result<std::filesystem::path> app_log_dir(const PathsDescriptor& paths);
// User configuration folder: $XDG_CONFIG_HOME, default ~/.config.
Result<std::filesystem::path> user_config_dir(const PathsDescriptor& paths);

}  // namespace platform
