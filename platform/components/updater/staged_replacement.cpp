#include "platform/updater/staged_replacement.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

// mkostemp's template: the six X become letters and digits.
constexpr std::string_view kStagedSuffix = ".update-";
constexpr std::size_t kUniqueLength = 6;

std::string staged_prefix(const std::filesystem::path& real_target) {
  return "." + real_target.filename().string() + std::string(kStagedSuffix);
}

bool is_staged_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + kUniqueLength) return false;
  for (const char c : name.substr(prefix.size())) {
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric) return false;
  }
  return true;
}

// Removes the staged file `name` of the open folder unless it is not ours or
// its owner still holds it. The lock is taken on the file the name leads to,
// and the name is only removed while it still leads there.
bool remove_if_left_behind(int folder, const char* name) {
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
    removed = ::unlinkat(folder, name, 0) == 0;
  }
  ::close(fd);
  return removed;
}

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

struct StagedReplacement::Impl {
  std::filesystem::path target;
  std::filesystem::path staged;
  int fd = -1;
  bool committed = false;

  ~Impl() {
    if (fd >= 0) ::close(fd);
    if (!committed && !staged.empty()) ::unlink(staged.c_str());
  }
};

StagedReplacement::StagedReplacement(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StagedReplacement::StagedReplacement(StagedReplacement&&) noexcept = default;
StagedReplacement& StagedReplacement::operator=(StagedReplacement&&) noexcept = default;
StagedReplacement::~StagedReplacement() = default;

int StagedReplacement::fd() const noexcept { return impl_->fd; }
const std::filesystem::path& StagedReplacement::target() const noexcept { return impl_->target; }
const std::filesystem::path& StagedReplacement::staged_path() const noexcept { return impl_->staged; }

Result<StagedReplacement> StagedReplacement::create(const std::filesystem::path& target) {
  std::error_code error;
  auto real = std::filesystem::canonical(target, error);
  if (error) return fail("the file to replace, " + target.string() + ", cannot be resolved: " + error.message());
  struct stat info {};
  if (::stat(real.c_str(), &info) != 0) return fail("stat " + real.string() + ": " + errno_text(errno));
  if (!S_ISREG(info.st_mode)) return fail("the file to replace, " + real.string() + ", is not a regular file");

  // A hidden name in the same folder: rename only replaces atomically
  // within one file system.
  std::string pattern = (real.parent_path() / (staged_prefix(real) + std::string(kUniqueLength, 'X'))).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return fail("cannot create a file next to " + real.string() + ": " + errno_text(errno));
  // Held until the descriptor closes, and given up by the system when the
  // process dies: an unlocked staged file has nobody left to finish it.
  (void)::flock(fd, LOCK_EX | LOCK_NB);
  auto impl = std::make_unique<Impl>();
  impl->target = std::move(real);
  impl->staged = pattern;
  impl->fd = fd;
  return StagedReplacement(std::move(impl));
}

Result<std::size_t> StagedReplacement::remove_leftovers(const std::filesystem::path& target) {
  std::error_code error;
  const auto real = std::filesystem::canonical(target, error);
  if (error) return fail("the file to replace, " + target.string() + ", cannot be resolved: " + error.message());
  const auto folder_path = real.parent_path();
  DIR* folder = ::opendir(folder_path.c_str());
  if (folder == nullptr) return fail("cannot read the folder " + folder_path.string() + ": " + errno_text(errno));
  const std::string prefix = staged_prefix(real);
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (is_staged_name(entry->d_name, prefix) && remove_if_left_behind(::dirfd(folder), entry->d_name)) ++removed;
  }
  ::closedir(folder);
  return removed;
}

Status StagedReplacement::commit() {
  auto& self = *impl_;
  if (self.committed || self.fd < 0) return fail("the replacement of " + self.target.string() + " was already used");
  struct stat info {};
  if (::stat(self.target.c_str(), &info) != 0) return fail("stat " + self.target.string() + ": " + errno_text(errno));
  // Only a privileged process may give a file away; anyone else keeps the
  // file as their own, which is what they could run before too.
  if (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) (void)::fchown(self.fd, info.st_uid, info.st_gid);
  if (::fchmod(self.fd, info.st_mode & 07777) != 0) {
    return fail("chmod " + self.staged.string() + ": " + errno_text(errno));
  }
  if (::fsync(self.fd) != 0) return fail("fsync " + self.staged.string() + ": " + errno_text(errno));
  const int fd = self.fd;
  self.fd = -1;
  if (::close(fd) != 0) return fail("close " + self.staged.string() + ": " + errno_text(errno));
  if (::rename(self.staged.c_str(), self.target.c_str()) != 0) {
    return fail("rename " + self.staged.string() + " over " + self.target.string() + ": " + errno_text(errno));
  }
  self.committed = true;
  // The new file is in place and the answer must say so: a folder that
  // cannot be flushed only risks the old file coming back after a crash.
  sync_folder(self.target.parent_path());
  return {};
}

}  // namespace platform
