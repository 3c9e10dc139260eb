/*
 * Creates a uniquely named directory under the system temporary directory on construction and
 * deletes it with everything inside on destruction. Copying is deleted, so exactly one object
 * owns, and later removes, each directory.
 */
#pragma once
// A private folder per test (mode 0700, from mkdtemp), removed afterwards.

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace test_support {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zf-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place inside the string's buffer, so afterwards
    // pattern holds the real directory name.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    // Errors go into this code instead of being thrown, so a failed removal cannot make the
    // destructor throw.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
