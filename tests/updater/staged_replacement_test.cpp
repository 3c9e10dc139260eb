/*
 * Tests StagedReplacement, which prepares new content for a target file beside it and puts it in
 * place only on commit. create chooses the staged file and opens a descriptor for it; the test
 * writes through fd(), and commit swaps the file in. Dropping the object without a commit leaves
 * the target and folder as they were. remove_leftovers deletes staged files abandoned by a killed
 * process and counts what it removed.
 */
#include "platform/updater/staged_replacement.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// ASSERT inside a void helper ends only this helper, but a short write still marks the test as
// failed.
void write_all(int fd, std::string_view bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(StagedReplacement, CommitPutsTheNewContentInPlaceWithTheOldMode) {
  upd_test::TempDir dir;
  const auto target = dir.path() / "app";
  upd_test::write_file(target, "old", 0751);
  const auto before = upd_test::state_of(target);

  auto staged = platform::StagedReplacement::create(target);
  ASSERT_TRUE(staged.ok()) << staged.error().text;
  // The staged file sits in the target's own directory, compared in canonical form.
  EXPECT_EQ(staged->staged_path().parent_path(), fs::canonical(dir.path()));
  EXPECT_EQ(upd_test::state_of(staged->staged_path()).mode, 0600u) << "not executable before it is committed";
  write_all(staged->fd(), "new content");
  // Until the commit, the target is the old file.
  EXPECT_EQ(upd_test::state_of(target), before);

  auto status = staged->commit();
  ASSERT_TRUE(status.ok()) << status.error().text;
  const auto after = upd_test::state_of(target);
  EXPECT_EQ(after.bytes, "new content");
  EXPECT_EQ(after.mode, 0751u);
  // A new inode shows the target was replaced by another file rather than rewritten in place.
  EXPECT_NE(after.inode, before.inode);
  // After the commit no staged file remains beside the target.
  EXPECT_EQ(upd_test::names_in(dir.path()), std::vector<std::string>{"app"});
}

TEST(StagedReplacement, DroppedWithoutCommitLeavesNothingBehind) {
  upd_test::TempDir dir;
  const auto target = dir.path() / "app";
  upd_test::write_file(target, "old", 0755);
  const auto before = upd_test::state_of(target);
  {
    auto staged = platform::StagedReplacement::create(target);
    ASSERT_TRUE(staged.ok()) << staged.error().text;
    write_all(staged->fd(), "half a download");
  }
  EXPECT_EQ(upd_test::state_of(target), before);
  EXPECT_EQ(upd_test::names_in(dir.path()), std::vector<std::string>{"app"});
}

TEST(StagedReplacement, ALinkIsFollowedToTheFileItNames) {
  upd_test::TempDir dir;
  fs::create_directory(dir.path() / "bin");
  const auto real = dir.path() / "bin" / "app-1";
  upd_test::write_file(real, "old", 0755);
  fs::create_symlink(real, dir.path() / "app");

  auto staged = platform::StagedReplacement::create(dir.path() / "app");
  ASSERT_TRUE(staged.ok()) << staged.error().text;
  write_all(staged->fd(), "new");
  ASSERT_TRUE(staged->commit().ok());
  // The commit acts through the link: the link stays, and the file it names gets the new bytes.
  EXPECT_TRUE(fs::is_symlink(dir.path() / "app"));
  EXPECT_EQ(upd_test::read_file(real), "new");
}

TEST(StagedReplacement, WhatAKilledProcessLeftIsRemovedAndNothingElse) {
  upd_test::TempDir dir;
  const auto target = dir.path() / "app";
  upd_test::write_file(target, "old", 0755);

  // A process killed while it writes its staged file leaves it behind.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child creates and writes a staged file, then kills itself, so no destructor or exit
  // handler runs to remove it.
  if (child == 0) {
    auto staged = platform::StagedReplacement::create(target);
    if (staged.ok()) (void)!::write(staged->fd(), "half a download", 15);
    ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  const auto left = upd_test::names_in(dir.path());
  ASSERT_EQ(left.size(), 2u) << "the killed process's staged file";
  // One entry is the target; left[0] must be the staged name, ".app.update-" followed by a unique
  // part.
  ASSERT_TRUE(left[0].starts_with(".app.update-")) << left[0];

  // Neither a replacement still being written, nor files that only look
  // alike, nor another file's staged file.
  auto live = platform::StagedReplacement::create(target);
  ASSERT_TRUE(live.ok()) << live.error().text;
  // Near misses: a suffix three or seven characters long, no leading dot, another target's name, a
  // dot inside the suffix, and a folder with the staged prefix.
  const std::vector<std::string> others = {".app.update-abc", ".app.update-abcdefg", "app.update-abcdef",
                                           ".other.update-abcdef", ".app.update-ab.def"};
  for (const auto& name : others) upd_test::write_file(dir.path() / name, "x", 0600);
  fs::create_directory(dir.path() / ".app.update-folder");

  auto removed = platform::StagedReplacement::remove_leftovers(target);
  ASSERT_TRUE(removed.ok()) << removed.error().text;
  // Only the killed process's file counts as a leftover; the live staged file and every near miss
  // stay.
  EXPECT_EQ(*removed, 1u);
  EXPECT_FALSE(fs::exists(dir.path() / left[0]));
  EXPECT_TRUE(fs::exists(live->staged_path()));
  for (const auto& name : others) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
  EXPECT_EQ(upd_test::read_file(target), "old");
}

TEST(StagedReplacement, TargetsThatCannotBeReplacedAreErrors) {
  upd_test::TempDir dir;
  upd_test::write_file(dir.path() / "file", "x");
  fs::create_directory(dir.path() / "folder");
  // A missing file, a directory, and a path below a regular file.
  const fs::path cases[] = {dir.path() / "missing", dir.path() / "folder", dir.path() / "file" / "below-a-file"};
  for (const auto& target : cases) {
    auto staged = platform::StagedReplacement::create(target);
    ASSERT_FALSE(staged.ok()) << target;
    EXPECT_NE(staged.error().text.find(target.filename().string()), std::string::npos) << staged.error().text;
  }
  // A failed create leaves no staged file behind.
  EXPECT_EQ(upd_test::names_in(dir.path()), (std::vector<std::string>{"file", "folder"}));
}

}  // namespace
