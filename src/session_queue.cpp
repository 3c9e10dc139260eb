#include "session_queue.hpp"

#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/thread_check.hpp"

namespace zolva_fenik_lib {

struct SessionQueue::Impl {
  explicit Impl(platform::Runtime& r) : runtime(r) {}

  platform::Runtime& runtime;
  std::mutex mutex;
  // A file has an entry while a worker runs its calls; guarded by mutex.
  std::unordered_map<std::string, std::deque<std::function<void()>>> waiting;

  // A worker thread: runs the file's calls until none is left.
  void drain(const std::string& file_name) {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(mutex);
        auto entry = waiting.find(file_name);
        if (entry->second.empty()) {
          waiting.erase(entry);
          return;
        }
        work = std::move(entry->second.front());
        entry->second.pop_front();
      }
      work();
    }
  }
};

SessionQueue::SessionQueue(platform::Runtime& runtime) : impl_(std::make_shared<Impl>(runtime)) {}
SessionQueue::~SessionQueue() = default;

void SessionQueue::run_in_order(std::string file_name, std::function<void()> work) {
  {
    std::lock_guard lock(impl_->mutex);
    auto [entry, idle] = impl_->waiting.try_emplace(file_name);
    entry->second.push_back(std::move(work));
    if (!idle) return;  // the worker on this file takes it in turn
  }
  impl_->runtime.spawn([impl = impl_, file_name = std::move(file_name)] { impl->drain(file_name); });
}

SessionQueue& session_queue(platform::App& app) {
  PLATFORM_ASSERT_MAIN_THREAD();
  app.emplace_state<SessionQueue>(app.runtime());  // keeps the one that exists
  return *app.try_state<SessionQueue>();
}

}  // namespace zolva_fenik_lib
