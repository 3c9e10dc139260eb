/*
 * A thread pool that grows on demand up to a cap and lets idle workers leave after keep_alive, and
 * a Runtime that owns two such pools. All pool state sits in Impl under one mutex. A worker marks
 * itself retired when it leaves, and the next submit or the destructor joins it. spawn feeds the
 * workers_ pool.
 */
#include "platform/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

struct ThreadPool::Impl {
  std::string name;
  unsigned max_threads;
  std::chrono::milliseconds keep_alive;

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  unsigned threads = 0;
  unsigned idle = 0;
  bool stopping = false;
  std::uint64_t next_id = 0;
  std::map<std::uint64_t, std::jthread> started;
  // Threads that left after idling; joined by the next submit or the destructor.
  std::vector<std::uint64_t> retired;

  void worker(std::uint64_t id) {
    // Linux thread names hold at most 15 characters plus the NUL.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    std::unique_lock lock(mutex);
    while (true) {
      ++idle;
      // wait_for returns false only on a timeout with the predicate still false.
      const bool woke = wake.wait_for(lock, keep_alive, [&] { return stopping || !queue.empty(); });
      --idle;
      // A wake with stopping set still drains the queue: a worker leaves only when nothing is
      // queued.
      if (!woke || queue.empty()) {
        // Idle too long, or stopping with nothing left to do.
        --threads;
        retired.push_back(id);
        return;
      }
      auto task = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      task();
      // The task is destroyed before relocking, so destructors of its captures may call submit
      // without deadlocking.
      task = nullptr;  // destroy captures outside the lock
      lock.lock();
    }
  }
};

ThreadPool::ThreadPool(std::string name, unsigned max_threads, std::chrono::milliseconds keep_alive)
    : impl_(std::make_unique<Impl>()) {
  impl_->name = std::move(name);
  // A cap of 0 becomes 1, so a submitted task always has a thread that can run it.
  impl_->max_threads = std::max(1u, max_threads);
  impl_->keep_alive = keep_alive;
}

ThreadPool::~ThreadPool() {
  std::map<std::uint64_t, std::jthread> threads;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    // Moved out so the joins happen without the mutex, which workers need in order to leave.
    threads = std::move(impl_->started);
  }
  impl_->wake.notify_all();
  // Workers finish the queue before they leave; submit() adds no thread
  // once stopping is set.
  threads.clear();  // joins
}

void ThreadPool::submit(std::function<void()> task) {
  // Declared before the lock guard, so it is destroyed after it: retired threads are joined only
  // once the mutex is released.
  std::vector<std::jthread> finished;  // joined after the lock is released
  std::lock_guard lock(impl_->mutex);
  for (auto id : impl_->retired) {
    auto node = impl_->started.extract(id);
    if (!node.empty()) finished.push_back(std::move(node.mapped()));
  }
  impl_->retired.clear();
  impl_->queue.push_back(std::move(task));
  // No new thread when idle workers already cover the queue, the cap is reached, or the pool is
  // stopping; with 2 idle and 2 queued, one notify suffices.
  if (impl_->idle >= impl_->queue.size() || impl_->threads >= impl_->max_threads || impl_->stopping) {
    impl_->wake.notify_one();
    return;
  }
  ++impl_->threads;
  const auto id = impl_->next_id++;
  impl_->started.emplace(id, std::jthread([impl = impl_.get(), id] { impl->worker(id); }));
}

namespace {
// hardware_concurrency may return 0; the floor is 2 workers.
unsigned default_workers() { return std::max(2u, std::thread::hardware_concurrency()); }
}  // namespace

Runtime::Runtime(Options options)
    : workers_("zf-worker", options.workers ? options.workers : default_workers(), std::chrono::seconds(60)),
      blocking_("zf-blocking", std::max(1u, options.max_blocking), std::chrono::seconds(10)) {}

void Runtime::spawn(std::function<void()> task) { workers_.submit(std::move(task)); }

}  // namespace platform
