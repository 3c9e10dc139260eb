// The start-up step: hand over to the running instance, or become it.

#include <sys/socket.h>

#include <cerrno>

#include "local_socket.hpp"
#include "platform/single_instance/listener.hpp"

namespace platform::single_instance {
namespace {

using detail::errno_text;
using detail::UniqueFd;

// A running instance that stops just as a start connects drops the
// connection unanswered; the next attempt finds its socket gone.
constexpr int claim_attempts = 3;

// What connect_to returns: an empty fd means the socket was missing or refused the connection, and
// callers take that as no running instance.
struct Connection {
  UniqueFd fd;  // empty: nothing listens
};

// Opens a Unix stream socket to `socket` with send and receive timeouts of `timeout`, so later
// blocking calls fail with EAGAIN or EWOULDBLOCK instead of waiting forever. A missing socket
// (ENOENT) or a dead listener (ECONNREFUSED) is not an error here but an empty Connection.
Result<Connection> connect_to(const std::filesystem::path& socket, std::chrono::milliseconds timeout) {
  auto address = detail::socket_address(socket);
  if (!address) return address.error();
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail("socket to connect to " + socket.string() + ": " + errno_text(errno));
  // Bounds connect (a full backlog), every send and the wait for the answer.
  const timeval limit{static_cast<time_t>(timeout.count() / 1000),
                      static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
  // The timeval splits the milliseconds into seconds and microseconds: 1500 ms gives 1 s and
  // 500000 µs.
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
      ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
    return fail("set timeouts on the socket to " + socket.string() + ": " + errno_text(errno));
  }
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    if (errno == EINTR) continue;
    // No socket, or one whose listener has died.
    if (errno == ENOENT || errno == ECONNREFUSED) return Connection{};
    if (errno == EAGAIN) {
      return fail("connect to " + socket.string() + ": no room in its backlog within " +
                  std::to_string(timeout.count()) + " ms");
    }
    return fail("connect to " + socket.string() + ": " + errno_text(errno));
  }
  return Connection{std::move(fd)};
}

bool timed_out(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

struct Exchange {
  // The running instance closed the connection without answering.
  bool dropped = false;
};

// Sends the whole frame, looping over partial sends, then waits for one byte and requires it to be
// the acknowledgement. MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE signal.
// EPIPE, ECONNRESET and end of stream come back as dropped rather than as an error, so the caller
// can tell an instance that went away from an exchange that failed.
Result<Exchange> exchange(int fd, const std::filesystem::path& socket, std::string_view frame,
                          std::chrono::milliseconds timeout) {
  const std::string limit = " (limit " + std::to_string(timeout.count()) + " ms)";
  while (!frame.empty()) {
    const ssize_t sent = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE || errno == ECONNRESET) return Exchange{true};
      return fail("send to " + socket.string() + ": " +
                  (timed_out(errno) ? "timed out" + limit : errno_text(errno)));
    }
    frame.remove_prefix(static_cast<std::size_t>(sent));
  }
  char answer = 0;
  for (;;) {
    const ssize_t got = ::recv(fd, &answer, 1, 0);
    if (got == 1) break;
    if (got == 0) return Exchange{true};
    if (errno == EINTR) continue;
    if (errno == ECONNRESET) return Exchange{true};
    return fail("wait for the acknowledgement on " + socket.string() + ": " +
                (timed_out(errno) ? "timed out" + limit : errno_text(errno)));
  }
  if (answer != detail::acknowledgement) {
    return fail("the instance at " + socket.string() + " answered an unexpected byte");
  }
  return Exchange{};
}

Error unanswered(const std::filesystem::path& socket) {
  return fail("the instance at " + socket.string() + " closed the connection without acknowledging the hand-over");
}

}  // namespace

// Makes one attempt, without the lock: NoInstance when nothing listens, Delivered once
// acknowledged, and an error when the instance drops the connection.
Result<Delivery> hand_over(const SocketPaths& paths, const Handover& message, std::chrono::milliseconds timeout) {
  auto frame = encode_handover(message);
  if (!frame) return frame.error();
  auto connection = connect_to(paths.socket, timeout);
  if (!connection) return connection.error();
  if (!connection->fd) return Delivery::NoInstance;
  auto done = exchange(connection->fd.get(), paths.socket, *frame, timeout);
  if (!done) return done.error();
  if (done->dropped) return unanswered(paths.socket);
  return Delivery::Delivered;
}

// Each attempt takes the lock and then connects. With nothing listening, it removes any stale
// socket file and starts the listener while still holding the lock, so a start that arrives later
// connects to that listener. Otherwise it releases the lock, sends the frame and returns an empty
// Claim once acknowledged; it tries again only when the connection was dropped.
Result<Claim> claim_instance(const SocketPaths& paths, const Handover& message, Listener::Handler handler,
                             ClaimOptions options) {
  // The message is trimmed to the limits before encoding, so an oversized command line still hands
  // over, with arguments dropped from the end.
  auto frame = encode_handover(fit_handover(message));
  if (!frame) return frame.error();
  for (int attempt = 1;; ++attempt) {
    auto lock = detail::take_lock(paths.lock, options.lock_timeout);
    if (!lock) return lock.error();
    auto connection = connect_to(paths.socket, options.handover_timeout);
    if (!connection) return connection.error();

    if (!connection->fd) {
      // ENOENT only means there was no socket file to remove, which is the state wanted here.
      if (::unlink(paths.socket.c_str()) != 0 && errno != ENOENT) {
        return fail("remove the stale socket " + paths.socket.string() + ": " + errno_text(errno));
      }
      auto listener = Listener::start(paths, std::move(handler), std::move(options.listener));
      if (!listener) return listener.error();
      return Claim{std::move(*listener)};
    }

    // The connection is made; the running instance needs no lock to answer,
    // and other starts need not wait for this exchange.
    lock->reset();
    auto done = exchange(connection->fd.get(), paths.socket, *frame, options.handover_timeout);
    if (!done) return done.error();
    if (!done->dropped) return Claim{};
    // With claim_attempts at 3, the third dropped exchange ends the claim with an error instead of
    // starting a listener.
    if (attempt == claim_attempts) return unanswered(paths.socket);
  }
}

}  // namespace platform::single_instance
