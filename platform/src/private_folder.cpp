#include "platform/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {
namespace {

constexpr mode_t kPrivateMode = 0700;
constexpr mode_t kParentMode = 0777;  // less the creation mask, like any folder

Error os_error(int error) { return fail(os_error_text(error)); }

// 0, or the errno of why `path` is not a folder that can be used.
int make_folder(const std::filesystem::path& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0) return 0;
  const int error = errno;
  // An existing folder may answer EEXIST or, on a read-only mount, EROFS.
  struct stat info{};
  if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  return error;
}

}  // namespace

std::string os_error_text(int error) {
  return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

Status make_private_folder(const std::filesystem::path& given) {
  std::filesystem::path folder = given;
  if (!folder.has_filename()) folder = folder.parent_path();  // a trailing "/"
  if (folder.empty()) return os_error(ENOENT);

  struct stat info{};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    std::filesystem::path prefix;
    for (auto part = folder.begin(); part != folder.end(); ++part) {
      prefix /= *part;
      if (part->empty() || *part == prefix.root_path()) continue;
      const bool last = std::next(part) == folder.end();
      if (const int error = make_folder(prefix, last ? kPrivateMode : kParentMode); error != 0) return os_error(error);
    }
    if (::stat(folder.c_str(), &info) != 0) return os_error(errno);
  }
  // Whether made just now (the creation mask may have taken bits) or found,
  // the folder ends up exactly 0700 when it is ours.
  if (info.st_uid == ::geteuid() && (info.st_mode & 07777) != kPrivateMode && ::chmod(folder.c_str(), kPrivateMode) != 0) {
    return os_error(errno);
  }
  return {};
}

}  // namespace platform
