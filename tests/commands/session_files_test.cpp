#include "session_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace commands_test {
namespace {

using platform::Json;
using zolva_fenik_lib::clear_token_blocking;
using zolva_fenik_lib::load_token_blocking;
using zolva_fenik_lib::LoadedToken;
using zolva_fenik_lib::save_token_blocking;
using zolva_fenik_lib::session_file_name;
using zolva_fenik_lib::session_path;
using zolva_fenik_lib::session_temp_path;
using zolva_fenik_lib::SessionFile;

constexpr const char* kPageKey = "ds-ewohf-hcibw-vcoi-pflmi";

fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions(); }

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A named pipe made for a test. A load that opens it blocking is held until
// a writer comes; going away, the pipe is that writer, so that such a load
// fails its test rather than holding the test program for ever.
class NamedPipe {
 public:
  explicit NamedPipe(fs::path path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  }
  ~NamedPipe() { let_readers_go(); }
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  // A reader held in its open goes on (and reads the end of the file).
  void let_readers_go() const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }

 private:
  fs::path path_;
};

// A listening socket bound at a path, which open() cannot open.
class BoundSocket {
 public:
  explicit BoundSocket(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (fd_ < 0 || text.size() >= sizeof address.sun_path) throw std::runtime_error("no socket");
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 1) != 0) {
      throw std::runtime_error("socket not bound");
    }
  }
  ~BoundSocket() { ::close(fd_); }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;

 private:
  int fd_;
};

// The creation mask fixed for the checks of permission bits.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

// --- names ----------------------------------------------------------------------------

TEST(SessionFileName, ReplacesEveryOtherCharacterByOneUnderscore) {
  struct Case {
    const char* name;
    std::string key;
    std::string file;
  };
  const Case cases[] = {
      {"the page's key", kPageKey, "ds-ewohf-hcibw-vcoi-pflmi.session"},
      {"letters, digits, dash", "AZaz09-", "AZaz09-.session"},
      {"empty key", "", ".session"},
      {"slash", "a/b", "a_b.session"},
      {"dot", "a.b", "a_b.session"},
      {"underscore itself", "a_b", "a_b.session"},
      {"parent folder", "..", "__.session"},
      {"climbing out", "../../etc/passwd", "______etc_passwd.session"},
      {"absolute", "/tmp/x", "_tmp_x.session"},
      {"blank and tab", "a b\tc", "a_b_c.session"},
      {"NUL", std::string("a\0b", 3), "a_b.session"},
      {"two-byte letter", "caf\xc3\xa9", "caf_.session"},
      {"three-byte star", "\xe2\x98\x85", "_.session"},
      {"four-byte emoji", "x\xf0\x9f\x90\xbey", "x_y.session"},
      {"combining accent is a character of its own", "e\xcc\x81", "e_.session"},
      {"broken: a lone continuation byte", "a\x80" "b", "a_b.session"},
      {"broken: two invalid bytes", "\xff\xfe", "__.session"},
      {"broken: a cut sequence", "\xe2\x98", "__.session"},
      {"broken: overlong slash", "\xc0\xaf", "__.session"},
      {"broken: a surrogate", "\xed\xa0\x80", "___.session"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(session_file_name(c.key), c.file);
  }
}

TEST(SessionTempPath, ReplacesTheExtension) {
  struct Case {
    fs::path file;
    fs::path temp;
  };
  const Case cases[] = {
      {"/d/ds-ewohf-hcibw-vcoi-pflmi.session", "/d/ds-ewohf-hcibw-vcoi-pflmi.session.tmp"},
      {"/d/.session", "/d/.session.session.tmp"},
      {"/d/a_b.session", "/d/a_b.session.tmp"},
      {"/d/x.y.session", "/d/x.y.session.tmp"},
      {"/d/plain", "/d/plain.session.tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(session_temp_path(c.file), c.temp);
  }
}

// --- the blocking functions -------------------------------------------------------------

class SessionStore : public testing::Test {
 protected:
  fs::path folder() const { return dir_.path() / "data" / kIdentifier; }
  SessionFile file(std::string key) { return SessionFile{folder(), std::move(key)}; }

  TempDir dir_;
};

TEST_F(SessionStore, RoundTripsTheExactBytes) {
  const std::string values[] = {
      R"({"access_token":"abc","refresh_token":"def"})",
      "",
      "line one\nline two\r\n\n",
      "Zolva \xe2\x98\x85 caf\xc3\xa9 \xf0\x9f\x90\xbe",
      std::string("nul\0inside", 10),
      std::string(200'000, 'x'),
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(value.substr(0, 40));
    ASSERT_TRUE(save_token_blocking(file(kPageKey), value));
    const fs::path path = folder() / "ds-ewohf-hcibw-vcoi-pflmi.session";
    EXPECT_EQ(read_file(path), value);
    EXPECT_EQ(mode_of(path), fs::perms(0600));
    auto loaded = load_token_blocking(file(kPageKey));
    ASSERT_TRUE(loaded) << loaded.error().text;
    ASSERT_TRUE(loaded->text.has_value()) << "an empty file is the empty text, not nothing";
    EXPECT_EQ(*loaded->text, value);
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"ds-ewohf-hcibw-vcoi-pflmi.session"});
  }
}

TEST_F(SessionStore, AShorterValueReplacesTheWholeContent) {
  ASSERT_TRUE(save_token_blocking(file("k"), std::string(5000, 'L')));
  ASSERT_TRUE(save_token_blocking(file("k"), "short"));
  EXPECT_EQ(read_file(folder() / "k.session"), "short");
  EXPECT_EQ(load_token_blocking(file("k")).value().text, "short");
}

TEST_F(SessionStore, MissingFilesLoadAsNothingAndClearWithoutError) {
  auto loaded = load_token_blocking(file(kPageKey));
  ASSERT_TRUE(loaded) << loaded.error().text;
  EXPECT_FALSE(loaded->text.has_value());
  EXPECT_TRUE(clear_token_blocking(file(kPageKey)));

  ASSERT_TRUE(save_token_blocking(file(kPageKey), "v"));
  EXPECT_TRUE(clear_token_blocking(file(kPageKey)));
  EXPECT_TRUE(fs::is_empty(folder()));
  EXPECT_FALSE(load_token_blocking(file(kPageKey)).value().text.has_value());
}

TEST_F(SessionStore, EveryKeyStaysInsideTheFolder) {
  struct Case {
    std::string key;
    std::string file;
  };
  const Case cases[] = {
      {"a/b", "a_b.session"},
      {"..", "__.session"},
      {"../escape", "___escape.session"},
      {"/abs", "_abs.session"},
      {"\xc3\xa9t\xc3\xa9", "_t_.session"},
      {"", ".session"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(save_token_blocking(file(c.key), "v:" + c.key));
    EXPECT_EQ(read_file(folder() / c.file), "v:" + c.key);
    EXPECT_EQ(load_token_blocking(file(c.key)).value().text, "v:" + c.key);
    auto path = session_path(file(c.key));
    ASSERT_TRUE(path);
    EXPECT_EQ(path->parent_path(), folder());
  }
  EXPECT_EQ(names_in(folder()), (std::vector<std::string>{".session", "__.session", "___escape.session",
                                                          "_abs.session", "_t_.session", "a_b.session"}));
  // Nothing beside the folder, nor above it.
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"data"});
  EXPECT_EQ(names_in(dir_.path() / "data"), std::vector<std::string>{kIdentifier});
}

TEST_F(SessionStore, KeysThatDifferOnlyInReplacedCharactersShareAFile) {
  ASSERT_TRUE(save_token_blocking(file("a.b"), "first"));
  EXPECT_EQ(load_token_blocking(file("a_b")).value().text, "first");
  EXPECT_EQ(load_token_blocking(file("a/b")).value().text, "first");
}

TEST_F(SessionStore, AnAbsentFolderIsCreatedForOwnerOnlyWithItsParents) {
  const Umask mask(022);
  auto loaded = load_token_blocking(file(kPageKey));
  ASSERT_TRUE(loaded) << loaded.error().text;
  EXPECT_FALSE(loaded->text.has_value());
  EXPECT_EQ(mode_of(folder()), fs::perms(0700));
  EXPECT_EQ(mode_of(dir_.path() / "data"), fs::perms(0755));
  EXPECT_TRUE(fs::is_empty(folder()));

  // Clear and save create it as well.
  fs::remove_all(dir_.path() / "data");
  ASSERT_TRUE(clear_token_blocking(file(kPageKey)));
  EXPECT_EQ(mode_of(folder()), fs::perms(0700));
  fs::remove_all(dir_.path() / "data");
  ASSERT_TRUE(save_token_blocking(file(kPageKey), "v"));
  EXPECT_EQ(mode_of(folder()), fs::perms(0700));
}

// Another program (the web engine) may have made the folder first, with its
// own mode; the session files still only go into a folder closed to others.
TEST_F(SessionStore, AnExistingFolderOfTheUserIsNarrowedToOwnerOnly) {
  const Umask mask(0);
  for (const auto mode : {fs::perms(0777), fs::perms(0755), fs::perms(0500)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    fs::create_directories(folder());
    fs::permissions(folder(), mode);
    auto loaded = load_token_blocking(file(kPageKey));
    ASSERT_TRUE(loaded) << loaded.error().text;
    EXPECT_EQ(mode_of(folder()), fs::perms(0700));
    fs::remove_all(dir_.path() / "data");
  }
}

TEST_F(SessionStore, ALeftoverTemporaryFileCannotWidenTheSavedFile) {
  const Umask mask(0);
  fs::create_directories(folder());
  const fs::path temp = folder() / "ds-ewohf-hcibw-vcoi-pflmi.session.tmp";
  write_file(temp, "half of an earlier save that failed, longer than the new one");
  fs::permissions(temp, fs::perms(0666));

  ASSERT_TRUE(save_token_blocking(file(kPageKey), "new"));
  const fs::path path = folder() / "ds-ewohf-hcibw-vcoi-pflmi.session";
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(mode_of(path), fs::perms(0600));
  EXPECT_FALSE(fs::exists(temp));
}

// Only a regular file is a session. Whatever else stands at the file's place
// reads as no session, at once, and is left as it was: a named pipe (with or
// without a writer, or behind a link) would otherwise hold the load, and the
// page's start, until something wrote into it.
TEST_F(SessionStore, WhatIsNotARegularFileReadsAsNoSessionAtOnce) {
  fs::create_directories(folder());
  const fs::path pipes = dir_.path() / "pipes";
  fs::create_directories(pipes);
  const NamedPipe plain(folder() / "pipe.session");
  const NamedPipe linked(pipes / "target");
  fs::create_symlink(pipes / "target", folder() / "link-to-pipe.session");
  const NamedPipe written(folder() / "written.session");
  // A writer that holds the pipe open without writing.
  int writer = ::open((folder() / "written.session").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  fs::create_directories(folder() / "folder.session");
  fs::create_symlink("/dev/null", folder() / "device.session");
  const BoundSocket socket(folder() / "socket.session");
  const NamedPipe* pipes_to_release[] = {&plain, &linked, &written};

  for (const char* key : {"pipe", "link-to-pipe", "written", "folder", "device", "socket"}) {
    SCOPED_TRACE(key);
    const SessionFile target = file(key);
    std::packaged_task<platform::Result<LoadedToken>()> load([target] { return load_token_blocking(target); });
    auto answer = load.get_future();
    std::thread loading(std::move(load));
    const bool answered = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!answered) {
      ::close(std::exchange(writer, -1));
      for (const NamedPipe* pipe : pipes_to_release) pipe->let_readers_go();
    }
    loading.join();
    ASSERT_TRUE(answered) << "the load was held by what stands at the file's place";
    auto loaded = answer.get();
    ASSERT_TRUE(loaded) << loaded.error().text;
    EXPECT_FALSE(loaded->text.has_value()) << *loaded->text;
    EXPECT_TRUE(loaded->not_a_file);
  }
  if (writer >= 0) ::close(writer);

  // All are left where they were.
  EXPECT_EQ(fs::status(folder() / "pipe.session").type(), fs::file_type::fifo);
  EXPECT_EQ(fs::status(pipes / "target").type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::is_directory(folder() / "folder.session"));
  EXPECT_EQ(fs::status(folder() / "socket.session").type(), fs::file_type::socket);

  // A link to a regular file is still followed.
  write_file(dir_.path() / "elsewhere", "linked");
  fs::create_symlink(dir_.path() / "elsewhere", folder() / "link.session");
  auto loaded = load_token_blocking(file("link"));
  ASSERT_TRUE(loaded) << loaded.error().text;
  EXPECT_EQ(loaded->text, "linked");
  EXPECT_FALSE(loaded->not_a_file);
}

TEST_F(SessionStore, AFileThatIsNotUtf8FailsTheLoad) {
  const std::string broken[] = {"\xff", "ok then \xc3", "\xed\xa0\x80", "\xc0\xaf"};
  for (const std::string& bytes : broken) {
    fs::create_directories(folder());
    write_file(folder() / "k.session", bytes);
    auto loaded = load_token_blocking(file("k"));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().text, "the file is not valid UTF-8");
  }
}

// Root reads whatever the permission bits say, so a folder stands where the
// file should be: replacing and removing it fail. The texts are the system's
// alone: the file's name would carry the key.
TEST_F(SessionStore, SystemFailuresAreAnsweredWithTheSystemsTextAlone) {
  fs::create_directories(folder() / "k.session");

  auto cleared = clear_token_blocking(file("k"));
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().text, "Is a directory (os error 21)");

  // A failed rename takes the temporary file, and the secret in it, away.
  auto saved = save_token_blocking(file("k"), "value");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text, "Is a directory (os error 21)");
  EXPECT_FALSE(fs::exists(folder() / "k.session.tmp"));
  EXPECT_TRUE(fs::is_directory(folder() / "k.session"));

  // The next save of the key starts a new temporary file.
  fs::remove(folder() / "k.session");
  ASSERT_TRUE(save_token_blocking(file("k"), "v2"));
  EXPECT_EQ(read_file(folder() / "k.session"), "v2");
  EXPECT_FALSE(fs::exists(folder() / "k.session.tmp"));
}

// A save whose write fails (a full disk) must not leave the half-written
// secret beside the session file; a failed rename is above. The full disk is
// a limit on the size of the files that a child of this process may write,
// forked while this process has no other thread.
TEST_F(SessionStore, ASaveThatCannotWriteLeavesNoTemporaryFile) {
  const fs::path temp = folder() / "k.session.tmp";
  const std::string value(64 * 1024, 's');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{.rlim_cur = 4096, .rlim_max = 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    auto saved_in_child = save_token_blocking(file("k"), value);
    if (saved_in_child) ::_exit(1);
    if (saved_in_child.error().text != "File too large (os error 27)") ::_exit(4);
    ::_exit(fs::exists(temp) ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save worked; 2: the temporary file stayed; 3: no limit; 4: another failure";
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_FALSE(fs::exists(folder() / "k.session"));

  // The next save of the key works as ever.
  ASSERT_TRUE(save_token_blocking(file("k"), "v2"));
  EXPECT_EQ(read_file(folder() / "k.session"), "v2");
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"k.session"});
}

// A link planted at the temporary name must neither receive the secret nor
// turn the session file into a link to the planted target.
TEST_F(SessionStore, ALinkPlantedAtTheTemporaryNameIsNeverFollowed) {
  fs::create_directories(folder());
  const fs::path elsewhere = dir_.path() / "elsewhere.txt";
  write_file(elsewhere, "someone else's file");
  fs::create_symlink(elsewhere, folder() / "k.session.tmp");
  // A dangling link too: O_CREAT alone would create its target.
  const fs::path missing = dir_.path() / "created-through-the-link";
  fs::create_symlink(missing, folder() / "d.session.tmp");

  ASSERT_TRUE(save_token_blocking(file("k"), "secret"));
  ASSERT_TRUE(save_token_blocking(file("d"), "secret"));

  EXPECT_EQ(read_file(elsewhere), "someone else's file");
  EXPECT_FALSE(fs::exists(missing));
  for (const char* name : {"k.session", "d.session"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(fs::is_symlink(folder() / name));
    EXPECT_TRUE(fs::is_regular_file(folder() / name));
    EXPECT_EQ(read_file(folder() / name), "secret");
    EXPECT_EQ(mode_of(folder() / name), fs::perms(0600));
  }
  EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"d.session", "k.session"}));
}

TEST_F(SessionStore, AFolderThatCannotBeHadFailsAllThree) {
  struct Case {
    const char* name;
    platform::Result<fs::path> folder;
    std::string text;
  };
  write_file(dir_.path() / "blocker", "x");
  const Case cases[] = {
      {"no folder from the path service", platform::fail("no home folder"), "no home folder"},
      {"a file in the way", dir_.path() / "blocker" / "data", "Not a directory (os error 20)"},
      {"the folder itself is a file", dir_.path() / "blocker", "Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SessionFile target{c.folder, "k"};
    auto saved = save_token_blocking(target, "v");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text, c.text);
    auto loaded = load_token_blocking(target);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().text, c.text);
    auto cleared = clear_token_blocking(target);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error().text, c.text);
  }
  EXPECT_EQ(read_file(dir_.path() / "blocker"), "x");
}

// Every save of a key goes through one temporary file: unserialised, two
// saves truncate and overwrite each other's bytes and the rename can carry a
// mix. Readers beside them must only ever see whole values.
TEST_F(SessionStore, OverlappingSavesOfOneKeyNeverMix) {
  constexpr int kWriters = 6;
  constexpr int kSaves = 150;
  auto value_of = [](int writer) {
    return std::string(static_cast<std::size_t>(3000 + writer * 1111), static_cast<char>('a' + writer));
  };
  auto whole = [&](const std::string& text) {
    for (int w = 0; w < kWriters; ++w) {
      if (text == value_of(w)) return true;
    }
    return false;
  };
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::atomic<int> mixed{0};
  {
    std::vector<std::jthread> threads;
    for (int w = 0; w < kWriters; ++w) {
      threads.emplace_back([&, w] {
        for (int i = 0; i < kSaves; ++i) {
          if (!save_token_blocking(file("k"), value_of(w))) ++failures;
        }
      });
    }
    threads.emplace_back([&] {
      while (!done) {
        auto loaded = load_token_blocking(file("k"));
        if (loaded && loaded->text.has_value() && !whole(*loaded->text)) ++mixed;
      }
    });
    for (int w = 0; w < kWriters; ++w) threads[static_cast<std::size_t>(w)].join();
    done = true;
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(mixed, 0);
  EXPECT_TRUE(whole(load_token_blocking(file("k")).value().text.value()));
}

// Two instances of the application (each in its own runtime folder) may save
// the one key at the same time: each save must still land whole.
TEST_F(SessionStore, SavesOfOneKeyFromTwoProcessesNeverMix) {
  constexpr int kSaves = 300;
  const std::string ours(40'000, 'p');
  const std::string theirs(25'000, 'c');
  ASSERT_TRUE(save_token_blocking(file("k"), ours));

  // Forked while this process has no other thread.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int failures = 0;
    for (int i = 0; i < kSaves; ++i) failures += save_token_blocking(file("k"), theirs) ? 0 : 1;
    ::_exit(failures == 0 ? 0 : 1);
  }
  int failures = 0;
  int mixed = 0;
  for (int i = 0; i < kSaves; ++i) {
    if (!save_token_blocking(file("k"), ours)) ++failures;
    auto loaded = load_token_blocking(file("k"));
    if (!loaded || !loaded->text.has_value() || (*loaded->text != ours && *loaded->text != theirs)) ++mixed;
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process's saves failed";
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(mixed, 0);
  const auto last = load_token_blocking(file("k")).value().text.value();
  EXPECT_TRUE(last == ours || last == theirs);
}

// --- the commands --------------------------------------------------------------------------

TEST(TokenCommands, SaveLoadClearAnswerAndLog) {
  Harness harness;
  const std::string value = "{\"token\":\"s3cr3t-\xe2\x98\x85\"}\nsecond line";
  const fs::path path = harness.data_dir() / "ds-ewohf-hcibw-vcoi-pflmi.session";

  EXPECT_EQ(harness.call("load_token", Json{{"key", kPageKey}}), resolved("null"));
  EXPECT_EQ(harness.call("save_token", Json{{"key", kPageKey}, {"value", value}, {"extra", 1}}), resolved("null"));
  EXPECT_EQ(read_file(path), value);
  EXPECT_EQ(harness.call("load_token", Json{{"key", kPageKey}}), resolved(Json(value).dump()));
  EXPECT_EQ(harness.call("save_token", Json{{"key", kPageKey}, {"value", ""}}), resolved("null"));
  EXPECT_EQ(harness.call("load_token", Json{{"key", kPageKey}}), resolved("\"\""));
  EXPECT_EQ(harness.call("clear_token", Json{{"key", kPageKey}}), resolved("null"));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(harness.call("clear_token", Json{{"key", kPageKey}}), resolved("null"));
  EXPECT_EQ(harness.call("load_token", Json{{"key", kPageKey}}), resolved("null"));

  EXPECT_EQ(harness.shell_log(), (std::vector<std::string>{
                                     "session load (file): empty",
                                     "session save (file): ok",
                                     "session load (file): found",
                                     "session save (file): ok",
                                     "session load (file): found",
                                     "session load (file): empty",
                                 }));
  const std::string log = read_file(harness.log_file());
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
  EXPECT_EQ(log.find(kPageKey), std::string::npos) << log;
}

// Neither the key nor the value reaches the answer or the log: the failure
// texts are the system's alone, without the file's name.
TEST(TokenCommands, FailuresAreAnsweredAndLoggedWithTheSystemsTextAlone) {
  Harness harness;
  fs::create_directories(harness.data_dir() / "ds-ewohf-hcibw-vcoi-pflmi.session");
  const std::string secret = "s3cr3t-value";

  const std::string failure = "Is a directory (os error 21)";
  EXPECT_EQ(harness.call("save_token", Json{{"key", kPageKey}, {"value", secret}}), rejected(failure));
  EXPECT_EQ(harness.call("clear_token", Json{{"key", kPageKey}}), rejected(failure));

  write_file(harness.data_dir() / "latin1.session", "caf\xe9");
  const std::string utf8_failure = "the file is not valid UTF-8";
  EXPECT_EQ(harness.call("load_token", Json{{"key", "latin1"}}), rejected(utf8_failure));

  EXPECT_EQ(harness.shell_log(), (std::vector<std::string>{
                                     "session save (file): error " + failure,
                                     "session load (file): error " + utf8_failure,
                                 }));
  const std::string log = read_file(harness.log_file());
  EXPECT_EQ(log.find(secret), std::string::npos) << log;
  EXPECT_EQ(log.find("pflmi"), std::string::npos) << log;
  EXPECT_EQ(log.find("latin1"), std::string::npos) << log;
}

// A named pipe (or a folder) at the session file's place is no session: the
// page is answered at once, as signed out, and the log says why.
TEST(TokenCommands, WhatIsNotARegularFileLoadsAsNullAndIsLogged) {
  Harness harness;
  fs::create_directories(harness.data_dir());
  const NamedPipe pipe(harness.data_dir() / "ds-ewohf-hcibw-vcoi-pflmi.session");
  fs::create_directories(harness.data_dir() / "folder.session");

  Answer from_pipe = harness.call("load_token", Json{{"key", kPageKey}});
  // A load held in the pipe's open goes on, so that the harness can end.
  pipe.let_readers_go();
  EXPECT_EQ(from_pipe, resolved("null"));
  EXPECT_EQ(harness.call("load_token", Json{{"key", "folder"}}), resolved("null"));

  EXPECT_EQ(harness.shell_log(), (std::vector<std::string>{
                                     "session load (file): empty (not a regular file)",
                                     "session load (file): empty (not a regular file)",
                                 }));
  EXPECT_EQ(fs::status(harness.data_dir() / "ds-ewohf-hcibw-vcoi-pflmi.session").type(), fs::file_type::fifo);
}

TEST(TokenCommands, AFolderThatCannotBeMadeFailsEveryCommand) {
  Harness harness;
  // The data folder's parent is a file.
  fs::create_directories(harness.root());
  write_file(harness.root() / "data", "not a folder");
  const std::string text = "Not a directory (os error 20)";
  EXPECT_EQ(harness.call("save_token", Json{{"key", "k"}, {"value", "v"}}), rejected(text));
  EXPECT_EQ(harness.call("load_token", Json{{"key", "k"}}), rejected(text));
  EXPECT_EQ(harness.call("clear_token", Json{{"key", "k"}}), rejected(text));
  EXPECT_EQ(harness.shell_log(), (std::vector<std::string>{"session save (file): error " + text,
                                                           "session load (file): error " + text}));
}

TEST(TokenCommands, ArgumentErrorsReadNothingAndLogNothing) {
  Harness harness;
  const Answer answer = harness.call("load_token", Json::object());
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.json.find("key"), std::string::npos) << answer.json;
  EXPECT_FALSE(fs::exists(harness.data_dir()));
  EXPECT_FALSE(fs::exists(harness.log_file()));
}

// The page sends its session changes back to back without waiting for the
// answers; they must land in the order sent. A clear overtaken by the save
// before it would leave the token on disk after sign-out.
TEST(TokenCommands, CallsOnOneKeyTakeEffectInTheOrderTheyArrived) {
  Harness harness;
  const fs::path path = harness.data_dir() / "ds-ewohf-hcibw-vcoi-pflmi.session";
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    const std::string older = "older " + std::to_string(round);
    const std::string newer = "newer " + std::to_string(round);
    std::vector<std::future<Answer>> answers;
    answers.push_back(harness.send("save_token", Json{{"key", kPageKey}, {"value", older}}));
    answers.push_back(harness.send("save_token", Json{{"key", kPageKey}, {"value", newer}}));
    answers.push_back(harness.send("load_token", Json{{"key", kPageKey}}));
    answers.push_back(harness.send("clear_token", Json{{"key", kPageKey}}));
    answers.push_back(harness.send("load_token", Json{{"key", kPageKey}}));
    answers.push_back(harness.send("save_token", Json{{"key", kPageKey}, {"value", older}}));
    answers.push_back(harness.send("save_token", Json{{"key", kPageKey}, {"value", newer}}));
    std::vector<Answer> got;
    for (auto& answer : answers) {
      ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
      got.push_back(answer.get());
    }
    EXPECT_EQ(got, (std::vector<Answer>{resolved("null"), resolved("null"), resolved(Json(newer).dump()),
                                        resolved("null"), resolved("null"), resolved("null"), resolved("null")}));
    EXPECT_EQ(read_file(path), newer);

    answers.clear();
    answers.push_back(harness.send("save_token", Json{{"key", kPageKey}, {"value", older}}));
    answers.push_back(harness.send("clear_token", Json{{"key", kPageKey}}));
    for (auto& answer : answers) {
      ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
      EXPECT_EQ(answer.get(), resolved("null"));
    }
    ASSERT_FALSE(fs::exists(path)) << "the token survived its clear";
  }
}

TEST(TokenCommands, CallsRunBesideEachOtherAndAllAreAnswered) {
  Harness harness;
  std::vector<std::future<Answer>> answers;
  for (int i = 0; i < 40; ++i) {
    const std::string key = "key-" + std::to_string(i % 4);
    answers.push_back(harness.send("save_token", Json{{"key", key}, {"value", "value " + std::to_string(i)}}));
    answers.push_back(harness.send("load_token", Json{{"key", key}}));
  }
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(answer.get().ok);
  }
  EXPECT_EQ(names_in(harness.data_dir()),
            (std::vector<std::string>{"key-0.session", "key-1.session", "key-2.session", "key-3.session"}));
}

}  // namespace
}  // namespace commands_test
