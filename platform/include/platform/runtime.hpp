#pragma once
// The async runtime: a pool of worker threads for tasks and a pool for
// blocking work (file and socket operations), both on std::jthread.

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/result.hpp"

namespace platform {

// A pool that starts threads on demand up to `max_threads` and lets idle
// ones go after `keep_alive`. Tasks run in submission order when a thread is
// free. The destructor finishes queued tasks and joins every thread.
class ThreadPool {
 public:
  ThreadPool(std::string name, unsigned max_threads, std::chrono::milliseconds keep_alive);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Any thread.
  void submit(std::function<void()> task);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class Runtime {
 public:
  struct Options {
    unsigned workers = 0;  // 0: one per core, at least two
    unsigned max_blocking = 64;
  };

  explicit Runtime(Options options);
  Runtime() : Runtime(Options{}) {}

  // Any thread. Runs `task` on a worker thread.
  void spawn(std::function<void()> task);

  // Any thread. Runs `work` on the blocking pool; the future carries its
  // result, or the exception that ended it abnormally.
  template <class F>
  auto spawn_blocking(F&& work) -> std::future<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
    auto answer = task->get_future();
    blocking_.submit([task] { (*task)(); });
    return answer;
  }

  // Any thread. Waits for a blocking task. A task that did not complete
  // becomes a failure with the runtime's description of what ended it.
  template <class T>
  static Result<T> join(std::future<T>& answer) {
    try {
      if constexpr (std::is_void_v<T>) {
        answer.get();
        return {};
      } else {
        return answer.get();
      }
    } catch (const std::exception& e) {
      return fail(std::string("blocking task ended abnormally: ") + e.what());
    } catch (...) {
      return fail("blocking task ended abnormally");
    }
  }

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
};

}  // namespace platform
