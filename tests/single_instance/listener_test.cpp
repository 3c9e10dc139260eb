/*
 * Exercises the single-instance listener and claim over a Unix-domain socket. A listener bound to
 * a folder's socket path reads one hand-over frame per peer, passes it to its handler and only
 * then acknowledges, while hand_over and claim_instance act as the second start that connects,
 * sends and waits for that answer. Inbox gathers what the handler and the on_fault callback report
 * under one mutex, so the test thread can count, or wait with a bound. The raw socket helpers play
 * stale, slow, idle, malformed or foreign peers. Each test works in its own TempDir, so socket and
 * lock paths never meet across tests.
 */
#include "platform/single_instance/listener.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace platform::single_instance;

// Only guards against hanging: every wait normally ends far sooner.
constexpr std::chrono::milliseconds generous = 30s;

// What a listener passed on, for the test's thread to wait for.
struct Inbox {
  // Guards both vectors, which listener threads fill while the test thread reads them.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Handover> messages;
  // Texts passed to on_fault, one per refused or broken peer.
  std::vector<std::string> faults;

  // The lambda keeps this, so the Inbox must outlive the listener; the tests declare it before the
  // listener, and locals are destroyed in reverse order.
  Listener::Handler handler() {
    return [this](Handover message) {
      std::lock_guard lock(mutex);
      messages.push_back(std::move(message));
      changed.notify_all();
    };
  }
  // Sets the per-peer deadline: 5 s unless a test asks otherwise. 50 ms makes a silent peer time
  // out quickly, and generous keeps a slow one open.
  ListenerOptions options(std::chrono::milliseconds peer_timeout = 5000ms) {
    ListenerOptions options;
    options.peer_timeout = peer_timeout;
    options.on_fault = [this](const std::string& text) {
      std::lock_guard lock(mutex);
      faults.push_back(text);
      changed.notify_all();
    };
    return options;
  }
  // Returns false once generous has passed without count messages, so a lost message fails the
  // test instead of hanging it.
  bool wait_for_messages(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, generous, [&] { return messages.size() >= count; });
  }
  bool wait_for_faults(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, generous, [&] { return faults.size() >= count; });
  }
  // Locked read, since a listener thread may be appending at the same moment.
  std::size_t message_count() {
    std::lock_guard lock(mutex);
    return messages.size();
  }
};

// Fixed names inside the test's folder, bypassing resolve_socket_paths; the last member, the
// warning, stays empty.
SocketPaths paths_in(const fs::path& folder) {
  return {folder, folder / "guard.sock", folder / "guard.lock", ""};
}

// The zeroed address and a copy of at most size minus one bytes keep sun_path terminated.
sockaddr_un address_of(const fs::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  return address;
}

// A client that talks to the socket byte by byte, as a misbehaving peer might.
int raw_connect(const fs::path& socket) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = address_of(socket);
  // A 30-second receive timeout bounds every recv on this socket, so a listener that never answers
  // or closes fails the test rather than blocking it.
  const timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // Returns -1 when nobody accepts; callers assert on that.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What the listener answers before closing: the acknowledgement, or nothing.
std::string read_to_end(int fd) {
  // Reads until recv returns 0 (the listener closed) or -1 (error or the 30-second limit), so an
  // empty result means no byte came back.
  std::string got;
  char buffer[16];
  ssize_t n = 0;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  return got;
}

// A socket file with nobody behind it, as a killed instance leaves it.
void leave_stale_socket(const fs::path& socket) {
  // Binding creates the socket file; closing without listen leaves it where a connect is refused,
  // which hand_over reports as NoInstance.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = address_of(socket);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(fs::is_socket(socket));
}

// The arguments include an empty one, bytes that are not UTF-8 and one of 300000 bytes, and the
// folder holds a non-UTF-8 byte, so equality proves a byte-exact, large transfer.
const Handover sample{{"/usr/bin/app", "", "\xff\xfe", std::string(300000, 'z')}, "/home/someone/\x80 dir"};

TEST(Listener, HandsOverAndAcknowledges) {
  si_test::TempDir dir;
  const auto paths = paths_in(dir.path());
  Inbox inbox;
  auto listener = Listener::start(paths, inbox.handler(), inbox.options());
  ASSERT_TRUE(listener.ok()) << listener.error().text;

  auto delivered = hand_over(paths, sample, generous);
  ASSERT_TRUE(delivered.ok()) << delivered.error().text;
  EXPECT_EQ(*delivered, Delivery::Delivered);
  ASSERT_EQ(inbox.message_count(), 1u);  // the acknowledgement follows the handler
  EXPECT_EQ(inbox.messages[0], sample);

  // Destroying the listener removes its socket file, so a later hand_over finds nobody and reports
  // NoInstance rather than an error.
  listener->reset();
  EXPECT_FALSE(fs::exists(paths.socket));
  auto after = hand_over(paths, sample, generous);
  ASSERT_TRUE(after.ok()) << after.error().text;
  EXPECT_EQ(*after, Delivery::NoInstance);
}

TEST(Listener, StartRefusesATakenPath) {
  si_test::TempDir dir;
  const auto paths = paths_in(dir.path());
  Inbox inbox;
  auto first = Listener::start(paths, inbox.handler(), inbox.options());
  ASSERT_TRUE(first.ok()) << first.error().text;
  // Same paths while the first still listens: bind fails, and the error names the socket path.
  auto second = Listener::start(paths, inbox.handler(), inbox.options());
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().text.find("bind " + paths.socket.string()), std::string::npos) << second.error().text;
  // The failed start left the first one's socket alone.
  EXPECT_EQ(*hand_over(paths, sample, generous), Delivery::Delivered);
}

// A leftover socket with no listener must not block startup: claim_instance takes the place, and a
// second claim with default options hands over to it.
TEST(Listener, StaleSocketIsReplaced) {
  si_test::TempDir dir;
  const auto paths = paths_in(dir.path());
  leave_stale_socket(paths.socket);
  EXPECT_EQ(*hand_over(paths, sample, generous), Delivery::NoInstance);

  Inbox inbox;
  auto claim = claim_instance(paths, sample, inbox.handler(), {inbox.options(), generous, generous});
  ASSERT_TRUE(claim.ok()) << claim.error().text;
  ASSERT_TRUE(claim->listener);

  Inbox unused;
  auto second = claim_instance(paths, sample, unused.handler());
  ASSERT_TRUE(second.ok()) << second.error().text;
  // No listener means this start handed its message over.
  EXPECT_FALSE(second->listener);
  ASSERT_EQ(inbox.message_count(), 1u);
  EXPECT_EQ(inbox.messages[0], sample);
}

// A second listener binds the path after the first one's file is removed; resetting the first must
// leave the newer file alone, so the next hand-over reaches only the new inbox.
TEST(Listener, LeavesASocketThatReplacedItsOwn) {
  si_test::TempDir dir;
  const auto paths = paths_in(dir.path());
  Inbox old_inbox;
  auto old_listener = Listener::start(paths, old_inbox.handler(), old_inbox.options());
  ASSERT_TRUE(old_listener.ok());
  // Frees the path while the old listener keeps its bound socket open.
  fs::remove(paths.socket);
  Inbox new_inbox;
  auto new_listener = Listener::start(paths, new_inbox.handler(), new_inbox.options());
  ASSERT_TRUE(new_listener.ok()) << new_listener.error().text;

  old_listener->reset();
  EXPECT_EQ(*hand_over(paths, sample, generous), Delivery::Delivered);
  EXPECT_EQ(new_inbox.message_count(), 1u);
  EXPECT_EQ(old_inbox.message_count(), 0u);
}

// Eight claims released together over a stale socket must elect exactly one listener, and each of
// the other seven hand-overs must arrive once.
TEST(Listener, SimultaneousStartsElectOneInstance) {
  // Races are rare per round; rounds are cheap.
  constexpr int rounds = 25;
  constexpr int starts = 8;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    si_test::TempDir dir;
    const auto paths = paths_in(dir.path());
    leave_stale_socket(paths.socket);
    Inbox inbox;
    std::vector<platform::Result<Claim>> claims;
    std::mutex claims_mutex;
    {
      // Each thread blocks until all eight have arrived, so their claims begin as nearly together
      // as the scheduler allows.
      std::latch go(starts);
      // The jthreads join at the end of the inner block, so every claim has finished before the
      // checks below.
      std::vector<std::jthread> threads;
      for (int i = 0; i < starts; ++i) {
        threads.emplace_back([&, i] {
          Handover mine{{"start", std::to_string(i)}, "/"};
          go.arrive_and_wait();
          auto claim = claim_instance(paths, mine, inbox.handler(), {inbox.options(), generous, generous});
          std::lock_guard lock(claims_mutex);
          claims.push_back(std::move(claim));
        });
      }
    }
    int running = 0;
    for (auto& claim : claims) {
      ASSERT_TRUE(claim.ok()) << claim.error().text;
      running += claim->listener ? 1 : 0;
    }
    ASSERT_EQ(running, 1);
    // Counted without waiting: a claim that hands over returns only after the acknowledgement,
    // which follows the handler.
    ASSERT_EQ(inbox.message_count(), static_cast<std::size_t>(starts - 1));
    std::set<std::string> senders;
    for (const auto& message : inbox.messages) senders.insert(message.args.at(1));
    // Seven distinct senders rule out one message arriving twice while another is lost.
    EXPECT_EQ(senders.size(), static_cast<std::size_t>(starts - 1));
  }
}

// A running instance that stops just after accepting a start's connection
// (it drops the connection unanswered, then removes its socket under the
// lock, as a stopping listener does): the start tries again and takes over.
TEST(Listener, StartTakesOverFromAnInstanceStoppingMidway) {
  si_test::TempDir dir;
  const auto paths = paths_in(dir.path());
  // Plays that instance by hand: bound and listening, but served only by the stopper thread.
  const int stopping = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = address_of(paths.socket);
  ASSERT_EQ(::bind(stopping, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(stopping, 4), 0);
  // Accepts one connection, takes the lock exclusively, then drops the peer and unlinks the socket
  // before releasing the lock.
  std::jthread stopper([&] {
    const int peer = ::accept(stopping, nullptr, nullptr);
    // O_CREAT makes the lock file even if the start has not made it yet.
    const int lock = ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ::flock(lock, LOCK_EX);
    ::close(peer);
    ::unlink(paths.socket.c_str());
    ::close(stopping);
    ::close(lock);
  });

  Inbox inbox;
  auto claim = claim_instance(paths, sample, inbox.handler(), {inbox.options(), generous, generous});
  ASSERT_TRUE(claim.ok()) << claim.error().text;
  // The start that lost its connection ends up as the listener, not as a failed hand-over.
  EXPECT_TRUE(claim->listener);
  // Joined first so the old socket is surely gone before the new listener is checked.
  stopper.join();
  EXPECT_EQ(*hand_over(paths, sample, generous), Delivery::Delivered);
}

// A peer that sends part of a frame and stalls must not hold up another hand-over; with the
// deadline at generous, only its own closing ends it.
TEST(Listener, SlowPeerDelaysNoOther) {
  si_test::TempDir dir;
  const auto paths = paths_in(dir.path());
  Inbox inbox;
  auto listener = Listener::start(paths, inbox.handler(), inbox.options(generous));
  ASSERT_TRUE(listener.ok());

  const int slow = raw_connect(paths.socket);
  ASSERT_GE(slow, 0);
  ASSERT_EQ(::send(slow, "PSI", 3, MSG_NOSIGNAL), 3);
  EXPECT_EQ(*hand_over(paths, sample, generous), Delivery::Delivered);
  EXPECT_EQ(inbox.message_count(), 1u);

  ::shutdown(slow, SHUT_WR);
  EXPECT_EQ(read_to_end(slow), "");
  ::close(slow);
  ASSERT_TRUE(inbox.wait_for_faults(1));
  EXPECT_NE(inbox.faults[0].find("closed after 3 of 8 bytes"), std::string::npos) << inbox.faults[0];
}

// Connections held open without a word (by a stuck or hostile program of the
// same user) must not keep a genuine start in the backlog until it gives up.
TEST(Listener, IdlePeersCannotKeepAStartWaiting) {
  // A hundred connected peers that never send, each allowed the generous deadline, must not keep a
  // real start from being served within the default hand-over timeout.
  si_test::TempDir dir;
  const auto paths = paths_in(dir.path());
  Inbox inbox;
  auto listener = Listener::start(paths, inbox.handler(), inbox.options(generous));
  ASSERT_TRUE(listener.ok());
  std::vector<int> idle;
  for (int i = 0; i < 100; ++i) {
    const int fd = raw_connect(paths.socket);
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  // As long as a second start waits before it gives up.
  auto delivered = hand_over(paths, sample, ClaimOptions{}.handover_timeout);
  ASSERT_TRUE(delivered.ok()) << delivered.error().text;
  EXPECT_EQ(*delivered, Delivery::Delivered);
  EXPECT_EQ(inbox.message_count(), 1u);
  for (const int fd : idle) ::close(fd);
}

TEST(Listener, StuckPeerIsClosedAtItsDeadline) {
  // With a 50 ms deadline a silent peer is closed by the listener long before the 30-second
  // receive limit, the fault names the deadline, and the listener goes on serving others.
  si_test::TempDir dir;
  const auto paths = paths_in(dir.path());
  Inbox inbox;
  auto listener = Listener::start(paths, inbox.handler(), inbox.options(50ms));
  ASSERT_TRUE(listener.ok());
  const int stuck = raw_connect(paths.socket);
  ASSERT_GE(stuck, 0);
  EXPECT_EQ(read_to_end(stuck), "");  // closed by the listener, not by the read's own limit
  ::close(stuck);
  ASSERT_TRUE(inbox.wait_for_faults(1));
  EXPECT_NE(inbox.faults[0].find("within 50 ms"), std::string::npos) << inbox.faults[0];
  EXPECT_EQ(*hand_over(paths, sample, generous), Delivery::Delivered);
}

TEST(Listener, MalformedMessagesAreClosedUnanswered) {
  // Every malformed frame is derived from a valid encoding: a changed first byte, a valid
  // four-byte start followed by four bytes the case expects to break the limit, four bytes
  // overwritten at offset 8, and the first 100 bytes alone.
  std::string valid = *encode_handover(sample);
  std::string foreign = valid;
  foreign[0] = 'G';
  std::string oversized = valid.substr(0, 4) + std::string("\xff\xff\xff\x7f", 4);
  std::string bad_body = valid;
  bad_body.replace(8, 4, std::string("\xff\xff\xff\xff", 4));  // argument count
  struct Case {
    const char* name;
    std::string bytes;
    const char* fault_part;
  } cases[] = {
      {"foreign", foreign, "magic"},
      {"oversized", oversized, "limit"},
      {"inconsistent body", bad_body, "arguments"},
      {"cut short", valid.substr(0, 100), "closed after 100"},
  };
  // A fresh listener per case, so faults[0] belongs to this case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    si_test::TempDir dir;
    const auto paths = paths_in(dir.path());
    Inbox inbox;
    auto listener = Listener::start(paths, inbox.handler(), inbox.options());
    ASSERT_TRUE(listener.ok());
    const int peer = raw_connect(paths.socket);
    ASSERT_GE(peer, 0);
    ::send(peer, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
    ::shutdown(peer, SHUT_WR);
    // The listener acknowledges nothing it refused.
    EXPECT_EQ(read_to_end(peer), "");
    ::close(peer);
    ASSERT_TRUE(inbox.wait_for_faults(1));
    EXPECT_NE(inbox.faults[0].find(c.fault_part), std::string::npos) << inbox.faults[0];
    EXPECT_EQ(inbox.message_count(), 0u);
    // The listener carries on.
    EXPECT_EQ(*hand_over(paths, sample, generous), Delivery::Delivered);
  }
}

TEST(Listener, PeerOfAnotherUserIsRefused) {
  // Switching to another uid needs root; otherwise the test is skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  constexpr uid_t nobody = 65534;
  si_test::TempDir dir;
  // The folder and socket are opened up so that the other user's peer gets
  // as far as the listener's own check.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const auto paths = paths_in(dir.path());
  Inbox inbox;
  auto listener = Listener::start(paths, inbox.handler(), inbox.options());
  ASSERT_TRUE(listener.ok());
  // Open to all, so the listener's own uid check is the only thing that can refuse this peer.
  ASSERT_EQ(::chmod(paths.socket.c_str(), 0777), 0);

  // Encoded before fork, so the child uses only ready data and system calls.
  const std::string frame = *encode_handover(sample);
  const sockaddr_un address = address_of(paths.socket);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The group is dropped before the user, as after setuid the child could no longer change it;
  // each failure exits with its own code.
  if (child == 0) {
    // Only system calls from here: the parent has other threads.
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
    (void)::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    char answer = 0;
    const ssize_t got = ::recv(fd, &answer, 1, 0);
    ::_exit(got == 1 ? 12 : 0);  // 0: closed without an answer
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not switch user, 11: could not connect, 12: was answered";
  // The listener refuses by the peer's uid and names it; no message reaches the handler.
  ASSERT_TRUE(inbox.wait_for_faults(1));
  EXPECT_NE(inbox.faults[0].find("refused a peer of uid 65534"), std::string::npos) << inbox.faults[0];
  EXPECT_EQ(inbox.message_count(), 0u);
}

}  // namespace
