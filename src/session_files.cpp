#include "session_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "platform/private_folder.hpp"
#include "file_io.hpp"
#include "utf8.hpp"

namespace zolva_fenik_lib {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSessionSuffix = ".session";
constexpr std::string_view kTempExtension = "session.tmp";
constexpr mode_t kSecretFileMode = 0600;

// The system's text alone: a path would carry the key into the answer and
// the log.
platform::Error os_failure(int error) { return platform::fail(platform::os_error_text(error)); }

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// Held while a save or a clear changes the folder's files; released when the
// descriptor closes. Other processes of the user take the same lock.
platform::Result<FileDescriptor> lock_folder(const fs::path& folder) {
  const int fd = open_retrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_failure(errno);
  FileDescriptor handle(fd);
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return os_failure(errno);
  return handle;
}

// 0 or the errno of the failed read.
int read_all(int fd, std::string& text) {
  struct stat info{};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    text.reserve(static_cast<std::size_t>(info.st_size));
  }
  std::array<char, 4096> buffer;
  while (true) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace

// --- names -----------------------------------------------------------------------

std::string session_file_name(std::string_view key) {
  std::string name;
  name.reserve(key.size() + kSessionSuffix.size());
  std::size_t at = 0;
  while (at < key.size()) {
    const char c = key[at];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      name += c;
      ++at;
      continue;
    }
    name += '_';
    const std::size_t length = utf8::decode_at(key, at).length;
    at += length == 0 ? 1 : length;
  }
  name += kSessionSuffix;
  return name;
}

fs::path session_temp_path(const fs::path& file) {
  std::string name = file.filename().native();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    name += '.';
  } else {
    name.resize(dot + 1);
  }
  name += kTempExtension;
  return file.parent_path() / name;
}

// --- files -------------------------------------------------------------------------

platform::Result<fs::path> session_path(const SessionFile& file) {
  if (!file.folder) return file.folder.error();
  const fs::path& folder = file.folder.value();
  if (auto made = platform::make_private_folder(folder); !made) return made.error();
  return folder / session_file_name(file.key);
}

platform::Status save_token_blocking(const SessionFile& file, std::string_view value) {
  auto path = session_path(file);
  if (!path) return path.error();
  const fs::path temp = session_temp_path(*path);
  auto lock = lock_folder(path->parent_path());
  if (!lock) return lock.error();

  // Whatever stands at the temporary name (half an earlier save, or a link
  // planted to make the secret land elsewhere) goes first; the new file is
  // then made exclusively, so the open never follows a link nor reuses a
  // file that someone else can read.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return os_failure(errno);
  const int fd = open_retrying(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kSecretFileMode);
  if (fd < 0) return os_failure(errno);
  // Closed on the way out, after the rename whether it worked or not.
  const FileDescriptor handle(fd);

  // The temporary file holds the secret: a save that fails does not leave it
  // lying beside the session file. Still under the folder's lock, so the
  // name is ours.
  const auto failed = [&temp](int error) {
    ::unlink(temp.c_str());
    return os_failure(error);
  };
  // The creation mask may have taken bits from the mode.
  if (::fchmod(fd, kSecretFileMode) != 0) return failed(errno);
  if (const int error = write_all(fd, value); error != 0) return failed(error);
  // On the disk before the rename: a power loss must leave the old file or
  // the new one, never an empty one.
  if (::fsync(fd) != 0) return failed(errno);
  if (::rename(temp.c_str(), path->c_str()) != 0) return failed(errno);
  return {};
}

platform::Result<LoadedToken> load_token_blocking(const SessionFile& file) {
  auto path = session_path(file);
  if (!path) return path.error();

  // Only a regular file is a session: a named pipe would hold the load (and
  // the page's start) until something wrote into it.
  const RegularFileOpen opened = open_regular_file(*path, O_RDONLY);
  if (opened.not_a_file) return LoadedToken{.text = {}, .not_a_file = true};
  if (opened.fd < 0) {
    if (opened.error == ENOENT) return LoadedToken{};
    return os_failure(opened.error);
  }
  const FileDescriptor handle(opened.fd);
  std::string text;
  if (const int error = read_all(opened.fd, text); error != 0) return os_failure(error);
  if (!utf8::is_valid(text)) return platform::fail("the file is not valid UTF-8");
  return LoadedToken{.text = std::move(text), .not_a_file = false};
}

platform::Status clear_token_blocking(const SessionFile& file) {
  auto path = session_path(file);
  if (!path) return path.error();
  auto lock = lock_folder(path->parent_path());
  if (!lock) return lock.error();
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) return os_failure(errno);
  return {};
}

}  // namespace zolva_fenik_lib
