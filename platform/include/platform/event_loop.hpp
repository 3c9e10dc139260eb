#pragma once
// The event loop of the main thread. Backends implement it; everything that
// touches windows, trays or menus runs on it.

#include <functional>
#include <future>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/result.hpp"
#include "platform/thread_check.hpp"

namespace platform {

class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // Any thread. Queues `work` for the main thread. Returns false when the
  // loop has ended and the work was dropped.
  virtual bool post(std::function<void()> work) = 0;

  // Any thread. Asks the loop to end with `code`. Returns false when the
  // request cannot be delivered because the loop has already ended.
  virtual bool request_exit(int code) = 0;

  // Main thread. Calls `on_ready` once when the loop is up, then runs queued
  // work and the backend's events until an exit request; returns its code.
  virtual int run(std::function<void()> on_ready) = 0;
};

// Any thread. Runs `work` on the main thread and returns what it returned:
// at once on the main thread, else through the queue, waiting for the answer.
// Empty when the loop ended before the work could run.
template <class F>
auto run_on_main(EventLoop& loop, F&& work) -> std::optional<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  if (on_main_thread()) return std::optional<R>(work());
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
  auto answer = task->get_future();
  // The queued work holds the only reference: when the loop drops it unrun,
  // the promise breaks and the wait below ends.
  if (!loop.post([task = std::move(task)] { (*task)(); })) return std::nullopt;
  try {
    return std::optional<R>(answer.get());
  } catch (const std::future_error&) {
    // The loop ended and destroyed the queued work without running it.
    return std::nullopt;
  }
}

// Like run_on_main for work that answers a Result: a loop that has ended
// becomes a failure of the call.
template <class F>
auto call_on_main(EventLoop& loop, F&& work) -> std::invoke_result_t<F&> {
  auto answer = run_on_main(loop, std::forward<F>(work));
  if (!answer) return fail("the event loop is not running");
  return std::move(*answer);
}

}  // namespace platform
