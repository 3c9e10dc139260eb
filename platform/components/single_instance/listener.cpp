// The running instance's accept loop: one thread polls the listening socket,
// a stop signal and every peer being read, so that peers are served side by
// side and each is bounded in size and time.

#include "platform/single_instance/listener.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <thread>  // std::jthread
#include <vector>

#include "local_socket.hpp"

namespace platform::single_instance {
namespace {

using detail::errno_text;
using detail::UniqueFd;
using Clock = std::chrono::steady_clock;

constexpr std::size_t read_chunk = 64 * 1024;
// How long the stopping listener waits for a start holding the lock before
// it leaves its socket behind for the next start to clear.
constexpr std::chrono::milliseconds stop_lock_timeout{2000};
// A pause after an accept failure that would repeat at once (out of
// descriptors), so the loop does not spin.
constexpr int accept_backoff_ms = 100;

struct Peer {
  UniqueFd fd;
  std::string data;
  std::size_t need = handover_header_bytes;
  bool sized = false;
  Clock::time_point deadline;
  bool done = false;
};

}  // namespace

struct Listener::Impl {
  SocketPaths paths;
  Handler handler;
  ListenerOptions options;
  UniqueFd listen_fd;
  UniqueFd stop_fd;
  dev_t socket_dev = 0;
  ino_t socket_ino = 0;
  std::jthread thread;

  void fault(const std::string& text) const {
    if (options.on_fault) options.on_fault(text);
  }

  void run();
  void accept_peers(std::vector<Peer>& peers, bool& backoff);
  void serve(Peer& peer);
  void deliver(Peer& peer);
  void remove_socket();
};

void Listener::Impl::run() {
  std::vector<Peer> peers;
  std::vector<pollfd> fds;
  bool backoff = false;
  for (;;) {
    fds.clear();
    fds.push_back({stop_fd.get(), POLLIN, 0});
    // Always accepting: peers that hold their connections idle must not keep
    // a genuine start waiting in the backlog (accept_peers makes room).
    fds.push_back({listen_fd.get(), static_cast<short>(backoff ? 0 : POLLIN), 0});
    for (const auto& peer : peers) fds.push_back({peer.fd.get(), POLLIN, 0});

    int timeout_ms = backoff ? accept_backoff_ms : -1;
    if (!peers.empty()) {
      auto first = std::min_element(peers.begin(), peers.end(),
                                    [](const Peer& a, const Peer& b) { return a.deadline < b.deadline; });
      auto left = std::chrono::ceil<std::chrono::milliseconds>(first->deadline - Clock::now()).count();
      left = std::max<decltype(left)>(left, 0);
      timeout_ms = timeout_ms < 0 ? static_cast<int>(left) : std::min(timeout_ms, static_cast<int>(left));
    }

    const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      fault("poll on " + paths.socket.string() + ": " + errno_text(errno) + "; no longer accepting");
      return;
    }
    if (fds[0].revents != 0) return;
    backoff = false;

    for (std::size_t i = 0; i < peers.size(); ++i) {
      if (fds[i + 2].revents != 0) serve(peers[i]);
    }
    const auto now = Clock::now();
    for (auto& peer : peers) {
      if (!peer.done && now >= peer.deadline) {
        fault("closed a peer that sent " + std::to_string(peer.data.size()) + " of " + std::to_string(peer.need) +
              " bytes within " + std::to_string(options.peer_timeout.count()) + " ms");
        peer.done = true;
      }
    }
    std::erase_if(peers, [](const Peer& peer) { return peer.done; });

    if (fds[1].revents != 0) accept_peers(peers, backoff);
  }
}

// A start sends its whole message right after connecting, so a peer is read
// as soon as it is accepted and is usually done at once. When more peers are
// waiting than the listener serves at once, the one waiting longest is
// closed: whoever holds connections open without sending cannot keep the
// next start out.
void Listener::Impl::accept_peers(std::vector<Peer>& peers, bool& backoff) {
  // Bounded, so that a stream of connections cannot keep the loop from the
  // peers it already has.
  for (std::size_t accepted = 0; accepted < options.max_peers; ++accepted) {
    UniqueFd fd(::accept4(listen_fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      fault("accept on " + paths.socket.string() + ": " + errno_text(errno));
      backoff = true;
      return;
    }
    ucred peer_cred{};
    socklen_t size = sizeof peer_cred;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer_cred, &size) != 0) {
      fault("SO_PEERCRED on " + paths.socket.string() + ": " + errno_text(errno) + "; peer closed");
      continue;
    }
    if (peer_cred.uid != options.peer_uid) {
      fault("refused a peer of uid " + std::to_string(peer_cred.uid) + " (pid " + std::to_string(peer_cred.pid) +
            "): only uid " + std::to_string(options.peer_uid) + " may hand over");
      continue;
    }
    Peer peer;
    peer.fd = std::move(fd);
    peer.deadline = Clock::now() + options.peer_timeout;
    serve(peer);
    if (peer.done) continue;
    // Accepted in order, so the first peer is the one waiting longest.
    if (peers.size() >= options.max_peers) {
      fault("closed a peer that sent " + std::to_string(peers.front().data.size()) + " of " +
            std::to_string(peers.front().need) + " bytes to make room for a newer one");
      peers.erase(peers.begin());
    }
    peers.push_back(std::move(peer));
  }
}

void Listener::Impl::serve(Peer& peer) {
  while (peer.data.size() < peer.need) {
    const std::size_t have = peer.data.size();
    const std::size_t want = std::min(peer.need - have, read_chunk);
    peer.data.resize(have + want);
    const ssize_t got = ::recv(peer.fd.get(), peer.data.data() + have, want, 0);
    peer.data.resize(have + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got == 0) {
      fault("a peer closed after " + std::to_string(have) + " of " + std::to_string(peer.need) + " bytes");
      peer.done = true;
      return;
    }
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      fault("recv from a peer: " + errno_text(errno));
      peer.done = true;
      return;
    }
    if (!peer.sized && peer.data.size() == handover_header_bytes) {
      auto size = handover_frame_size(peer.data);
      if (!size) {
        fault(size.error().text + "; peer closed");
        peer.done = true;
        return;
      }
      peer.need = *size;
      peer.sized = true;
    }
  }
  deliver(peer);
}

void Listener::Impl::deliver(Peer& peer) {
  peer.done = true;
  auto message = decode_handover(peer.data);
  if (!message) {
    fault(message.error().text + "; peer closed");
    return;
  }
  try {
    handler(std::move(*message));
  } catch (const std::exception& e) {
    fault(std::string("the hand-over handler failed: ") + e.what());
    return;
  } catch (...) {
    fault("the hand-over handler failed with an exception of unknown type");
    return;
  }
  // One byte into a fresh socket's empty buffer does not block; a peer that
  // has gone meanwhile has nothing left to learn.
  (void)::send(peer.fd.get(), &detail::acknowledgement, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Under the lock, so that a start replacing a dead socket cannot have its
// fresh one removed between the check and the unlink.
void Listener::Impl::remove_socket() {
  auto lock = detail::take_lock(paths.lock, stop_lock_timeout);
  struct stat st {};
  if (lock && ::lstat(paths.socket.c_str(), &st) == 0 && st.st_dev == socket_dev && st.st_ino == socket_ino) {
    ::unlink(paths.socket.c_str());
  }
  // Closing under the lock too: a start that takes it next finds the socket
  // gone, not one that still accepts but will never answer.
  listen_fd.reset();
}

Result<std::unique_ptr<Listener>> Listener::start(const SocketPaths& paths, Handler handler, ListenerOptions options) {
  auto address = detail::socket_address(paths.socket);
  if (!address) return address.error();
  auto impl = std::make_unique<Impl>();
  impl->paths = paths;
  impl->handler = std::move(handler);
  impl->options = std::move(options);
  if (impl->options.max_peers == 0) impl->options.max_peers = 1;

  const std::string& where = paths.socket.native();
  impl->listen_fd = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!impl->listen_fd) return fail("socket for " + where + ": " + errno_text(errno));
  if (::bind(impl->listen_fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return fail("bind " + where + ": " + errno_text(errno));
  }
  struct stat st {};
  if (::lstat(where.c_str(), &st) != 0) {
    const int error = errno;
    ::unlink(where.c_str());
    return fail("stat " + where + " after bind: " + errno_text(error));
  }
  impl->socket_dev = st.st_dev;
  impl->socket_ino = st.st_ino;
  if (::listen(impl->listen_fd.get(), SOMAXCONN) != 0) {
    const int error = errno;
    ::unlink(where.c_str());
    return fail("listen on " + where + ": " + errno_text(error));
  }
  impl->stop_fd = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!impl->stop_fd) {
    const int error = errno;
    ::unlink(where.c_str());
    return fail("eventfd for the listener on " + where + ": " + errno_text(error));
  }
  try {
    impl->thread = std::jthread([raw = impl.get()] { raw->run(); });
  } catch (const std::system_error& e) {
    ::unlink(where.c_str());
    return fail("start the listener thread for " + where + ": " + e.what());
  }
  return std::unique_ptr<Listener>(new Listener(std::move(impl)));
}

Listener::Listener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Listener::~Listener() {
  const std::uint64_t one = 1;
  while (::write(impl_->stop_fd.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
  impl_->thread.join();
  impl_->remove_socket();
}

const SocketPaths& Listener::paths() const noexcept { return impl_->paths; }

}  // namespace platform::single_instance
