#pragma once
// The running instance's side of the socket, and the start-up step that
// decides which side a process is on.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/result.hpp"
#include "platform/single_instance/handover.hpp"
#include "platform/single_instance/socket_place.hpp"

namespace platform::single_instance {

struct ListenerOptions {
  // Only peers running as this user may hand over; others are closed unread.
  uid_t peer_uid = ::geteuid();
  // A peer that has not sent its whole message by then is closed.
  std::chrono::milliseconds peer_timeout{5000};
  // Peers served at once; a newer one takes the place of the one that has
  // waited longest.
  std::size_t max_peers = 64;
  // The listener's thread. What went wrong with a peer (refused, timed out,
  // malformed), for a log; the listener carries on.
  std::function<void(const std::string& text)> on_fault;
};

// Accepts hand-overs on a thread of its own. Peers are served together and
// without blocking, so one slow or idle peer delays no other, however many
// there are. Each whole message is passed to the handler and then
// acknowledged.
class Listener {
 public:
  // The listener's thread. Should return quickly: the next peer waits.
  using Handler = std::function<void(Handover message)>;

  // Any thread. Binds and listens at `paths.socket`, which must not exist.
  static Result<std::unique_ptr<Listener>> start(const SocketPaths& paths, Handler handler,
                                                 ListenerOptions options = {});

  // Any thread but the listener's. Stops accepting, waits for the thread and
  // removes the socket unless another instance has replaced it meanwhile.
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Any thread.
  const SocketPaths& paths() const noexcept;

 private:
  struct Impl;
  explicit Listener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

enum class Delivery {
  Delivered,   // the running instance acknowledged the message
  NoInstance,  // nothing listens at the socket (absent, or left by a crash)
};

// Any thread. Hands `message` to the instance listening at `paths.socket`
// and waits for its acknowledgement, at most `timeout` per step.
Result<Delivery> hand_over(const SocketPaths& paths, const Handover& message,
                           std::chrono::milliseconds timeout);

struct ClaimOptions {
  ListenerOptions listener;
  std::chrono::milliseconds handover_timeout{10000};
  // How long to wait for another start holding the lock beside the socket.
  std::chrono::milliseconds lock_timeout{10000};
};

struct Claim {
  // Set when this process became the running instance; empty when its
  // message reached the running one.
  std::unique_ptr<Listener> listener;
};

// Any thread. The start-up step, under an exclusive lock on `paths.lock` so
// that simultaneous starts see one another: hands `message` (cut to the
// bounds) to a running instance, or, when none listens, removes a socket
// left by a crash and starts listening with `handler`.
Result<Claim> claim_instance(const SocketPaths& paths, const Handover& message,
                             Listener::Handler handler, ClaimOptions options = {});

}  // namespace platform::single_instance
