#include "platform/updater/staged_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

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
  std::string pattern = (real.parent_path() / ("." + real.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return fail("cannot create a file next to " + real.string() + ": " + errno_text(errno));
  auto impl = std::make_unique<Impl>();
  impl->target = std::move(real);
  impl->staged = pattern;
  impl->fd = fd;
  return StagedReplacement(std::move(impl));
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
