/*
 * Helpers for the updater's tests: they read and write whole files byte for byte, snapshot a file
 * as bytes, inode and permission bits so a test can compare it before and after, list a folder's
 * entry names in sorted order, and base64-encode bytes. Each failure they detect is thrown as
 * std::runtime_error, with the path named in the message.
 */
#pragma once
// Small file helpers for the updater's tests.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace upd_test {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Failing to open throws rather than returning an empty string, so a missing file is never
  // mistaken for an empty one.
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  // chmod sets the mode exactly, since a newly created file gets the umask applied and an existing
  // one keeps its old mode.
  if (::chmod(path.c_str(), mode) != 0) throw std::runtime_error("cannot chmod " + path.string());
}

// What identifies a file's state: replacing it changes the inode, editing it
// the bytes, a chmod the mode.
struct FileState {
  std::string bytes;
  ino_t inode = 0;
  mode_t mode = 0;
  friend bool operator==(const FileState&, const FileState&) = default;
};

inline FileState state_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits, so a regular file written with 0644 compares as 0644.
  return FileState{read_file(path), info.st_ino, info.st_mode & 07777};
}

inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Sorting is needed because directory_iterator yields entries in no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  std::size_t i = 0;
  // Each full group of 3 bytes becomes 24 bits and then 4 characters of 6 bits each.
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    text += alphabet[(v >> 18) & 63];
    text += alphabet[(v >> 12) & 63];
    text += alphabet[(v >> 6) & 63];
    text += alphabet[v & 63];
  }
  // One leftover byte gives two characters plus "==", two give three plus "=". For example, "M"
  // (0x4D) gives v = 0x4D0000, indexes 19 and 16, and so "TQ==".
  if (const auto left = bytes.size() - i; left > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (left == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    text += alphabet[(v >> 18) & 63];
    text += alphabet[(v >> 12) & 63];
    text += left == 2 ? alphabet[(v >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

}  // namespace upd_test
