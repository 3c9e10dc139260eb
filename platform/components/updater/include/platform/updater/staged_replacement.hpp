#pragma once
// A new content for a file, written next to it and put in its place in one
// rename: a reader (or the system starting the program) sees either the old
// file or the whole new one, never a mix. Until it is committed the staged
// file is private to its owner and not executable, and locked (flock) for
// as long as its owner has it open, so that a staged file whose owner was
// killed can be told from one still being written.
//
// Any thread; one thread at a time per object.

#include <cstddef>
#include <filesystem>
#include <memory>

#include "platform/result.hpp"

namespace platform {

class StagedReplacement {
 public:
  // Any thread. `target` must be a regular file (a symbolic link is followed
  // to it); the staged file is created in its folder, mode 0600.
  static Result<StagedReplacement> create(const std::filesystem::path& target);

  // Any thread. Removes what replacements of `target` left behind when their
  // process ended before it could (a download killed half-way): the files in
  // the target's folder named as its staged files are, owned by this user and
  // not locked by a live replacement. Answers how many went; only a folder
  // that cannot be read is an error.
  static Result<std::size_t> remove_leftovers(const std::filesystem::path& target);

  StagedReplacement(StagedReplacement&&) noexcept;
  StagedReplacement& operator=(StagedReplacement&&) noexcept;
  // Removes the staged file unless it was committed.
  ~StagedReplacement();

  // Read and write descriptor of the staged file.
  int fd() const noexcept;
  const std::filesystem::path& target() const noexcept;
  const std::filesystem::path& staged_path() const noexcept;

  // Gives the staged file the target's permission bits (and owner, where
  // allowed), flushes it to disk, renames it over the target and flushes the
  // folder. On failure the target is as it was.
  Status commit();

 private:
  struct Impl;
  explicit StagedReplacement(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
