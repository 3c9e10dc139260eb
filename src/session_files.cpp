#include "session_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <system_error>
#include <utility>

#include "utf8.hpp"

namespace zolva_fenik_lib {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSessionSuffix = ".session";
constexpr std::string_view kTempExtension = "session.tmp";
constexpr mode_t kSecretFileMode = 0600;
constexpr mode_t kDataFolderMode = 0700;
constexpr mode_t kParentFolderMode = 0777;  // less the creation mask, like any folder

// "{what} {subject}: {system message} (os error {n})". Subjects are paths,
// which name the key's file and never carry its content.
platform::Error os_failure(std::string_view what, std::string_view subject, int error) {
  std::string text(what);
  text += ' ';
  text += subject;
  text += ": ";
  text += std::system_category().message(error);
  text += " (os error ";
  text += std::to_string(error);
  text += ')';
  return platform::fail(std::move(text));
}

bool is_folder(const fs::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir -p, except that the last folder (the data folder, which holds
// secrets) is made for its owner alone.
platform::Status create_data_folder(fs::path folder) {
  if (is_folder(folder)) return {};
  if (!folder.has_filename()) folder = folder.parent_path();  // a trailing "/"
  if (folder.empty()) return os_failure("create folder", "\"\"", ENOENT);
  fs::path prefix;
  const auto last = std::prev(folder.end());
  for (auto part = folder.begin(); part != folder.end(); ++part) {
    prefix /= *part;
    if (part->empty() || *part == prefix.root_path()) continue;
    const mode_t mode = part == last ? kDataFolderMode : kParentFolderMode;
    if (::mkdir(prefix.c_str(), mode) == 0) continue;
    const int error = errno;
    // An existing folder may answer EEXIST or, on a read-only mount, EROFS.
    if (is_folder(prefix)) continue;
    return os_failure("create folder", prefix.native(), error == EEXIST ? ENOTDIR : error);
  }
  return {};
}

int open_retrying(const fs::path& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  ~FileDescriptor() { ::close(fd_); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// 0 or the errno of the failed write.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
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

// --- SessionSaveLocks ----------------------------------------------------------

struct SessionSaveLocks::Impl {
  std::array<std::mutex, 16> stripes;
};

SessionSaveLocks::SessionSaveLocks() : impl_(std::make_unique<Impl>()) {}
SessionSaveLocks::~SessionSaveLocks() = default;
SessionSaveLocks::SessionSaveLocks(SessionSaveLocks&&) noexcept = default;
SessionSaveLocks& SessionSaveLocks::operator=(SessionSaveLocks&&) noexcept = default;

std::mutex& SessionSaveLocks::for_file(std::string_view file_name) noexcept {
  return impl_->stripes[std::hash<std::string_view>{}(file_name) % impl_->stripes.size()];
}

SessionSaveLocks& session_save_locks(platform::App& app) {
  app.emplace_state<SessionSaveLocks>();  // keeps the one that exists
  return *app.try_state<SessionSaveLocks>();
}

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
  if (auto created = create_data_folder(folder); !created) return created.error();
  return folder / session_file_name(file.key);
}

platform::Status save_token_blocking(const SessionFile& file, std::string_view value) {
  auto path = session_path(file);
  if (!path) return path.error();
  const fs::path temp = session_temp_path(*path);

  std::unique_lock<std::mutex> serialised;
  if (file.save_locks != nullptr) serialised = std::unique_lock(file.save_locks->for_file(path->filename().native()));

  const int fd = open_retrying(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kSecretFileMode);
  if (fd < 0) return os_failure("open", temp.native(), errno);
  // Closed on the way out, after the rename whether it worked or not.
  const FileDescriptor handle(fd);

  // A temporary file left by an earlier failed save keeps its own mode on
  // open; the rename would carry that to the session file. It is empty after
  // the truncation, so nothing secret was readable before this.
  if (::fchmod(fd, kSecretFileMode) != 0) return os_failure("set permissions of", temp.native(), errno);
  if (const int error = write_all(fd, value); error != 0) return os_failure("write", temp.native(), error);
  if (::rename(temp.c_str(), path->c_str()) != 0) {
    const int error = errno;
    return os_failure("rename", temp.native() + " to " + path->native(), error);
  }
  return {};
}

platform::Result<std::optional<std::string>> load_token_blocking(const SessionFile& file) {
  auto path = session_path(file);
  if (!path) return path.error();

  const int fd = open_retrying(*path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return std::optional<std::string>();
    return os_failure("open", path->native(), error);
  }
  const FileDescriptor handle(fd);
  std::string text;
  if (const int error = read_all(fd, text); error != 0) return os_failure("read", path->native(), error);
  if (!utf8::is_valid(text)) return platform::fail("read " + path->native() + ": the file is not valid UTF-8");
  return std::optional<std::string>(std::move(text));
}

platform::Status clear_token_blocking(const SessionFile& file) {
  auto path = session_path(file);
  if (!path) return path.error();
  if (::unlink(path->c_str()) != 0) {
    const int error = errno;
    if (error != ENOENT) return os_failure("remove", path->native(), error);
  }
  return {};
}

}  // namespace zolva_fenik_lib
