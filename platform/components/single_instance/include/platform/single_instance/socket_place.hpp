#pragma once
// Where the running instance listens: a local socket named after the bundle
// identifier, in a folder that only this user can reach.

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace platform::single_instance {

struct SocketPlace {
  std::string identifier;
  // Used when it names a folder of `uid` closed to everyone else (mode
  // 0700); unset, empty, relative or not private: the fallback below.
  std::optional<std::string> xdg_runtime_dir;
  // The fallback is "{fallback_root}/{identifier}-{uid}", made 0700.
  std::filesystem::path fallback_root = "/tmp";
  uid_t uid = ::geteuid();
};

struct SocketPaths {
  std::filesystem::path folder;
  std::filesystem::path socket;  // "{folder}/{identifier}.sock"
  std::filesystem::path lock;    // "{folder}/{identifier}.lock": serialises starts
  // Why $XDG_RUNTIME_DIR was set but passed over; empty otherwise.
  std::string warning;
};

// Any thread. Resolves the paths and, for the fallback folder, creates it or
// checks that it is a real folder (not a link) of `uid` with mode 0700.
Result<SocketPaths> resolve_socket_paths(const SocketPlace& place);

}  // namespace platform::single_instance
