// Writing, reading and removing the login item's file; what goes into it and
// where it lives is the platform's part.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/autostart.hpp"

namespace platform::autostart {
namespace {

// Turns an errno value into its text through the generic category.
std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// A write may take fewer bytes than asked, so this loops until every byte is out. It retries a
// write that a signal interrupted (EINTR). Any other error fails, naming `path`.
Status write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("could not write " + path.string() + ": " + errno_text(errno));
    }
    // Here n is zero or more. A short write drops only the bytes already written, and the loop
    // sends the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The desktop reads the folder at any time: it must see the old file or the
// new one, never a part of it. The temporary name starts with a dot and does
// not end like an item, so nobody takes it for one.
Status write_file_whole(const std::filesystem::path& path, std::string_view bytes) {
  // For ".../app.desktop" the temporary file is ".../.app.desktop.partial". Because it sits in the
  // same folder, the rename below stays on one file system and swaps the whole file in at once.
  const std::filesystem::path partial = path.parent_path() / ("." + path.filename().string() + ".partial");
  // O_TRUNC empties a partial file left over from an earlier failed attempt.
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("could not write " + partial.string() + ": " + errno_text(errno));
  Status written = write_all(fd, bytes, partial);
  // fsync runs before the rename, so the new bytes reach the disk before the item's name points at
  // them.
  if (written && ::fsync(fd) != 0) written = fail("could not write " + partial.string() + ": " + errno_text(errno));
  // The file is always closed. A close error only replaces a success, so the first error is the
  // one reported.
  if (::close(fd) != 0 && written) written = fail("could not write " + partial.string() + ": " + errno_text(errno));
  if (written && ::rename(partial.c_str(), path.c_str()) != 0) {
    written = fail("could not put " + path.string() + " in place: " + errno_text(errno));
  }
  // After any failure the temporary file is removed, and the existing item file is left as it was.
  if (!written) ::unlink(partial.c_str());
  return written;
}

}  // namespace

Result<std::filesystem::path> autostart_file(const AutostartDescriptor& item) {
  // A slash would put the file outside the folder. A leading dot would make a hidden file like the
  // temporary ones, and an empty name would leave only the extension.
  if (item.name.empty() || item.name.find('/') != std::string::npos || item.name.find('\0') != std::string::npos ||
      item.name.front() == '.') {
    return fail("\"" + item.name + "\" cannot name a login item's file");
  }
  if (item.folder.empty()) return fail("the folder of login items is unknown");
  return item.folder / autostart_file_name(item.name);
}

Result<bool> is_enabled(const AutostartDescriptor& item) {
  auto path = autostart_file(item);
  if (!path) return path.error();
  std::error_code error;
  const auto status = std::filesystem::status(*path, error);
  // Checked before `error`, so a missing file answers false however the lookup reported it.
  if (status.type() == std::filesystem::file_type::not_found) return false;
  if (error) return fail("could not read " + path->string() + ": " + error.message());
  // A folder or other non-regular entry at the item's path is an error, not an answer.
  if (status.type() != std::filesystem::file_type::regular) return fail("could not read " + path->string() + ": not a file");
  std::ifstream in(*path, std::ios::binary);
  if (!in) return fail("could not read " + path->string() + ": " + errno_text(errno));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail("could not read " + path->string() + ": " + errno_text(errno));
  // The platform reads the text. On macOS any present file counts as enabled. On Linux a file
  // switched off in its [Desktop Entry] group does not.
  return autostart_file_starts(text);
}

Status enable(const AutostartDescriptor& item) {
  auto path = autostart_file(item);
  if (!path) return path.error();
  auto text = autostart_file_text(item);
  if (!text) return text.error();
  std::error_code error;
  // The folder is created first. A folder that already exists is not an error.
  std::filesystem::create_directories(item.folder, error);
  if (error) return fail("could not create the folder " + item.folder.string() + ": " + error.message());
  return write_file_whole(*path, *text);
}

Status disable(const AutostartDescriptor& item) {
  auto path = autostart_file(item);
  if (!path) return path.error();
  // ENOENT is tolerated, so disabling an item that is already off succeeds.
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
    return fail("could not remove " + path->string() + ": " + errno_text(errno));
  }
  return {};
}

}  // namespace platform::autostart
