/*
 * Turns a bundle identifier and a user into the folder, socket and lock paths. $XDG_RUNTIME_DIR is
 * used when it names a folder of that user closed to everyone else; otherwise a per-user folder
 * under the fallback root is created or checked. Folders are checked through a descriptor, and
 * failures come back as errors that name what stands at the path. A runtime folder that was passed
 * over becomes a warning rather than an error. A last length check keeps the socket path within a
 * local socket address.
 */
#include "platform/single_instance/socket_place.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdio>

#include "unique_fd.hpp"

namespace platform::single_instance {
namespace {

namespace fs = std::filesystem;
using detail::errno_text;
using detail::UniqueFd;

// Masks to the permission and special bits, so a folder mode of 040755 prints as "0755". The
// largest value, 07777, prints as "07777", which with its terminator fits the 8 bytes.
std::string octal_mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "0%03o", static_cast<unsigned>(mode & 07777));
  return text;
}

Status check_identifier(const std::string& identifier) {
  // A slash would name a path below the folder, "." or ".." would name the folder itself or its
  // parent, and a NUL would cut the C path short. The two-byte string_view is needed because a
  // plain "/\0" literal would stop at the NUL.
  if (identifier.empty() || identifier == "." || identifier == ".." ||
      identifier.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    return fail("the bundle identifier \"" + identifier + "\" cannot name a socket file");
  }
  return {};
}

Status check_owner_and_mode(const fs::path& folder, const struct stat& st, uid_t uid) {
  if (!S_ISDIR(st.st_mode)) return fail(folder.string() + " is not a folder");
  if (st.st_uid != uid) {
    return fail(folder.string() + " belongs to uid " + std::to_string(st.st_uid) + ", not to uid " +
                std::to_string(uid));
  }
  // Only the 0777 bits are compared, so setuid or sticky bits do not matter, while 0750 or 0600
  // fail.
  if ((st.st_mode & 0777) != 0700) {
    return fail(folder.string() + " has mode " + octal_mode(st.st_mode) + "; it must be 0700");
  }
  return {};
}

// Names what stands at `folder` when it cannot be opened as a folder.
Error not_a_folder(const fs::path& folder, int open_error) {
  struct stat st {};
  // lstat reports a link as a link rather than describing its target; when lstat fails too, the
  // error from open is reported.
  if (::lstat(folder.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return fail(folder.string() + " is a symbolic link, not a folder");
    if (!S_ISDIR(st.st_mode)) return fail(folder.string() + " is not a folder");
  }
  return fail("open folder " + folder.string() + ": " + errno_text(open_error));
}

// $XDG_RUNTIME_DIR is the user's own setting, so a link there is followed;
// what it leads to must still be private.
Status check_runtime_dir(const fs::path& folder, uid_t uid) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return not_a_folder(folder, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail("stat " + folder.string() + ": " + errno_text(errno));
  return check_owner_and_mode(folder, st, uid);
}

// The fallback sits in a folder everyone can write to, where another user
// may have put something first: it is checked through a descriptor opened
// without following links, so what is checked is what is used.
Status ensure_fallback_folder(const fs::path& folder, uid_t uid) {
  // EEXIST carries on to the checks, so a folder that was already there must pass them like a
  // fresh one.
  bool created = ::mkdir(folder.c_str(), 0700) == 0;
  if (!created && errno != EEXIST) return fail("create folder " + folder.string() + ": " + errno_text(errno));
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return not_a_folder(folder, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail("stat " + folder.string() + ": " + errno_text(errno));
  // A narrow umask can leave a fresh folder without the owner's bits.
  if (created && st.st_uid == uid && (st.st_mode & 0777) != 0700) {
    if (::fchmod(fd.get(), 0700) != 0) return fail("chmod 0700 " + folder.string() + ": " + errno_text(errno));
    if (::fstat(fd.get(), &st) != 0) return fail("stat " + folder.string() + ": " + errno_text(errno));
  }
  return check_owner_and_mode(folder, st, uid);
}

}  // namespace

Result<SocketPaths> resolve_socket_paths(const SocketPlace& place) {
  if (auto valid = check_identifier(place.identifier); !valid) return valid.error();

  SocketPaths paths;
  // An empty value is treated like an unset one and leaves no warning.
  if (place.xdg_runtime_dir && !place.xdg_runtime_dir->empty()) {
    const fs::path runtime_dir(*place.xdg_runtime_dir);
    if (!runtime_dir.is_absolute()) {
      paths.warning = "XDG_RUNTIME_DIR \"" + *place.xdg_runtime_dir + "\" is not an absolute path";
    } else if (auto usable = check_runtime_dir(runtime_dir, place.uid); !usable) {
      paths.warning = "XDG_RUNTIME_DIR unusable: " + usable.error().text;
    } else {
      paths.folder = runtime_dir;
    }
  }
  if (paths.folder.empty()) {
    paths.folder = place.fallback_root / (place.identifier + "-" + std::to_string(place.uid));
    if (auto ready = ensure_fallback_folder(paths.folder, place.uid); !ready) {
      // When the runtime folder was passed over, the error carries both reasons.
      if (paths.warning.empty()) return ready.error();
      return fail(ready.error().text + " (" + paths.warning + ")");
    }
    if (!paths.warning.empty()) paths.warning += "; using " + paths.folder.string();
  }
  paths.socket = paths.folder / (place.identifier + ".sock");
  paths.lock = paths.folder / (place.identifier + ".lock");

  constexpr std::size_t address_room = sizeof(sockaddr_un::sun_path);
  // sun_path also needs room for the terminating NUL, hence >= rather than >.
  if (paths.socket.native().size() >= address_room) {
    return fail("socket path " + paths.socket.string() + " is longer than the " + std::to_string(address_room - 1) +
                " bytes a local socket address holds");
  }
  return paths;
}

}  // namespace platform::single_instance
