/*
 * Checks where resolve_socket_paths puts the socket and lock for a SocketPlace. An absolute,
 * private runtime folder is used as it is; otherwise a folder named identifier-uid under the
 * fallback root is made or reused with mode 0700, and the reason the runtime folder was passed
 * over goes into the warning. A fallback that is a link, not a folder, open to group or others, or
 * owned by another uid is refused with an error naming it. So is an identifier that cannot name a
 * file in that folder.
 */
#include "platform/single_instance/socket_place.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using platform::single_instance::resolve_socket_paths;
using platform::single_instance::SocketPlace;

constexpr const char* id = "com.example.guard";

// lstat does not follow links; masking with 07777 keeps the permission and special bits and drops
// the file type.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// chmod after creation, so the umask cannot narrow the mode asked for.
fs::path make_dir(const fs::path& path, mode_t mode) {
  fs::create_directory(path);
  EXPECT_EQ(::chmod(path.c_str(), mode), 0);
  return path;
}

// The uid keeps SocketPlace's default.
SocketPlace place_in(const si_test::TempDir& root, std::optional<std::string> xdg) {
  SocketPlace place;
  place.identifier = id;
  place.xdg_runtime_dir = std::move(xdg);
  place.fallback_root = root.path();
  return place;
}

// Expected fallback folder: for uid 1000 it is com.example.guard-1000 under the root.
fs::path fallback_of(const SocketPlace& place) {
  return place.fallback_root / (std::string(id) + "-" + std::to_string(place.uid));
}

TEST(SocketPlace, PrivateRuntimeDirHoldsTheSocket) {
  si_test::TempDir runtime;  // mkdtemp: 0700, ours
  si_test::TempDir root;
  auto paths = resolve_socket_paths(place_in(root, runtime.path().string()));
  ASSERT_TRUE(paths.ok()) << paths.error().text;
  EXPECT_EQ(paths->folder, runtime.path());
  EXPECT_EQ(paths->socket, runtime.path() / "com.example.guard.sock");
  EXPECT_EQ(paths->lock, runtime.path() / "com.example.guard.lock");
  EXPECT_EQ(paths->warning, "");
  // Nothing is created under the fallback root when the runtime folder is usable.
  EXPECT_TRUE(fs::is_empty(root.path()));
}

// Each unusable runtime setting falls back; unset or empty does so silently, and the others say
// why in the warning.
TEST(SocketPlace, FallbackFolderIsMadePrivate) {
  si_test::TempDir root;
  si_test::TempDir open_runtime;
  ASSERT_EQ(::chmod(open_runtime.path().c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::optional<std::string> xdg;
    const char* warning_part;  // nullptr: no warning
  } cases[] = {
      {"unset", std::nullopt, nullptr},
      {"empty", std::string(), nullptr},
      {"relative", std::string("run/user"), "not an absolute path"},
      {"missing", (root.path() / "no-such-dir").string(), "no-such-dir"},
      {"open to others", open_runtime.path().string(), "has mode 0755"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto place = place_in(root, c.xdg);
    // All cases share one fallback path, so it is removed first and each case creates it anew.
    fs::remove_all(fallback_of(place));
    auto paths = resolve_socket_paths(place);
    ASSERT_TRUE(paths.ok()) << paths.error().text;
    EXPECT_EQ(paths->folder, fallback_of(place));
    EXPECT_EQ(paths->socket, fallback_of(place) / "com.example.guard.sock");
    EXPECT_EQ(mode_of(paths->folder), 0700u);
    if (c.warning_part == nullptr) {
      EXPECT_EQ(paths->warning, "");
    } else {
      EXPECT_NE(paths->warning.find(c.warning_part), std::string::npos) << paths->warning;
    }
    // Found again as it was left.
    auto again = resolve_socket_paths(place);
    ASSERT_TRUE(again.ok()) << again.error().text;
    EXPECT_EQ(again->folder, paths->folder);
  }
}

TEST(SocketPlace, FallbackFolderGetsItsModeUnderANarrowUmask) {
  si_test::TempDir root;
  // Umask 0277 would strip the owner's write and search bits from a plain mkdir, yet the folder
  // must end up 0700; the old mask is restored before any assertion can return early.
  const mode_t previous = ::umask(0277);
  auto paths = resolve_socket_paths(place_in(root, std::nullopt));
  ::umask(previous);
  ASSERT_TRUE(paths.ok()) << paths.error().text;
  EXPECT_EQ(mode_of(paths->folder), 0700u);
}

TEST(SocketPlace, UnsafeFallbackFolderIsRefused) {
  struct Case {
    const char* name;
    // Puts something at `folder`.
    std::function<void(const fs::path& root, const fs::path& folder)> prepare;
    const char* error_part;
    // Resolve for a uid other than this process's, to whom what this
    // process made belongs to someone else, as a folder planted by another
    // user would.
    bool for_other_uid = false;
  } cases[] = {
      {"a symbolic link to a private folder",
       [](const fs::path& root, const fs::path& folder) {
         fs::create_symlink(make_dir(root / "target", 0700), folder);
       },
       "symbolic link"},
      {"a dangling symbolic link",
       [](const fs::path& root, const fs::path& folder) {
         fs::create_symlink(root / "nowhere", folder);
       },
       "symbolic link"},
      {"open to others",
       [](const fs::path&, const fs::path& folder) {
         make_dir(folder, 0755);
       },
       "has mode 0755"},
      {"open to the group",
       [](const fs::path&, const fs::path& folder) {
         make_dir(folder, 0770);
       },
       "has mode 0770"},
      {"a regular file",
       [](const fs::path&, const fs::path& folder) {
         std::ofstream(folder) << "x";
       },
       "is not a folder"},
      {"another user's",
       [](const fs::path&, const fs::path& folder) {
         make_dir(folder, 0700);
       },
       "belongs to uid", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    si_test::TempDir root;
    auto place = place_in(root, std::nullopt);
    // A uid of no process here, so the folder this process makes belongs to someone else from the
    // resolver's view; the fallback name changes with the uid too.
    if (c.for_other_uid) place.uid = ::geteuid() + 4242;
    const fs::path folder = fallback_of(place);
    c.prepare(root.path(), folder);
    auto paths = resolve_socket_paths(place);
    // The streamed text is built only when the assertion fails, that is when paths holds a value.
    ASSERT_FALSE(paths.ok()) << "resolved to " << paths->socket;
    EXPECT_NE(paths.error().text.find(folder.string()), std::string::npos) << paths.error().text;
    EXPECT_NE(paths.error().text.find(c.error_part), std::string::npos) << paths.error().text;
  }
}

TEST(SocketPlace, FallbackUnderAFileIsRefused) {
  si_test::TempDir dir;
  // A regular file as fallback root, so no folder can be made beneath it.
  std::ofstream(dir.path() / "file") << "x";
  SocketPlace place;
  place.identifier = id;
  place.fallback_root = dir.path() / "file";
  auto paths = resolve_socket_paths(place);
  ASSERT_FALSE(paths.ok());
  EXPECT_NE(paths.error().text.find("create folder " + (dir.path() / "file").string()), std::string::npos)
      << paths.error().text;
}

TEST(SocketPlace, IdentifierMustNameAFileThatFits) {
  si_test::TempDir runtime;
  // Empty, dot names, a slash, an embedded NUL, and 200 bytes, too long for a socket address.
  for (std::string bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                          std::string("../escape"), std::string("a\0b", 3), std::string(200, 'x')}) {
    SCOPED_TRACE(bad);
    SocketPlace place;
    place.identifier = bad;
    place.xdg_runtime_dir = runtime.path().string();
    auto paths = resolve_socket_paths(place);
    EXPECT_FALSE(paths.ok());
  }
  // Every refusal comes before anything is created in the runtime folder.
  EXPECT_TRUE(fs::is_empty(runtime.path()));
}

}  // namespace
