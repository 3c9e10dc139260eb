#include "platform/gtk/gtk_event_loop.hpp"

#include <glib.h>

#include <atomic>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>

namespace platform::gtk {

struct LoopQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  // Set while work waits in the queue; the main context's source reads it
  // before each poll without taking the lock.
  std::atomic<bool> pending{false};
  bool ended = false;
  std::optional<int> exit_code;
};

namespace {

using SharedPtr = std::shared_ptr<LoopQueue>;

// One source, attached for the loop's whole life, runs the posted work. A
// poster only signals the context's wake-up: attaching a source per post
// would take the context's lock from the posting thread, and the main
// thread, woken by that very attach, would often wake a second time when it
// found the lock still held.
struct QueueSource {
  GSource source;
  SharedPtr* shared;
};

LoopQueue& queue_of(GSource* source) { return **reinterpret_cast<QueueSource*>(source)->shared; }

gboolean queue_prepare(GSource* source, gint* timeout) {
  *timeout = -1;
  return queue_of(source).pending.load(std::memory_order_acquire);
}

gboolean queue_check(GSource* source) { return queue_of(source).pending.load(std::memory_order_acquire); }

// Runs on the main context. noexcept: an exception must not unwind through
// GLib's C frames, so one that escapes posted work ends the process.
gboolean queue_dispatch(GSource* source, GSourceFunc, gpointer) noexcept {
  auto& shared = queue_of(source);
  std::deque<std::function<void()>> work;
  {
    std::lock_guard lock(shared.mutex);
    shared.pending.store(false, std::memory_order_release);
    if (!shared.ended) work.swap(shared.queue);
  }
  while (!work.empty()) {
    auto item = std::move(work.front());
    work.pop_front();
    item();
    item = nullptr;
    std::lock_guard lock(shared.mutex);
    if (shared.exit_code && !work.empty()) {
      // Work after an exit request is not run: it goes back to the queue,
      // which the ending loop drops.
      shared.queue.insert(shared.queue.begin(), std::make_move_iterator(work.begin()),
                          std::make_move_iterator(work.end()));
      shared.pending.store(true, std::memory_order_release);
      break;
    }
  }
  return G_SOURCE_CONTINUE;
}

void queue_finalize(GSource* source) noexcept { delete reinterpret_cast<QueueSource*>(source)->shared; }

GSourceFuncs kQueueFuncs{queue_prepare, queue_check, queue_dispatch, queue_finalize, nullptr, nullptr};

bool post_to(const SharedPtr& shared, std::function<void()> work) {
  bool wake = false;
  {
    std::lock_guard lock(shared->mutex);
    if (shared->ended) return false;
    shared->queue.push_back(std::move(work));
    wake = !shared->pending.exchange(true, std::memory_order_acq_rel);
  }
  // Already signalled: the main thread runs this with the work before it.
  if (wake) g_main_context_wakeup(nullptr);
  return true;
}

}  // namespace

GtkEventLoop::GtkEventLoop() : shared_(std::make_shared<LoopQueue>()) {
  mark_main_thread();
  source_ = g_source_new(&kQueueFuncs, sizeof(QueueSource));
  reinterpret_cast<QueueSource*>(source_)->shared = new SharedPtr(shared_);
  // Default priority, above GTK's redraws and WebKit's idle work: the tick
  // thread waits for these answers.
  g_source_set_priority(source_, G_PRIORITY_DEFAULT);
  g_source_attach(source_, nullptr);
}

GtkEventLoop::~GtkEventLoop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->ended = true;
    dropped.swap(shared_->queue);
  }
  g_source_destroy(source_);
  g_source_unref(source_);
}

bool GtkEventLoop::post(std::function<void()> work) { return post_to(shared_, std::move(work)); }

std::function<bool(std::function<void()>)> GtkEventLoop::poster() const {
  return [shared = shared_](std::function<void()> work) { return post_to(shared, std::move(work)); };
}

bool GtkEventLoop::request_exit(int code) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->ended) return false;
    if (!shared_->exit_code) shared_->exit_code = code;
  }
  g_main_context_wakeup(nullptr);
  return true;
}

int GtkEventLoop::run(std::function<void()> on_ready) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (on_ready) on_ready();
  // Iterating by hand rather than through a GMainLoop lets an exit request
  // made before the loop started, or from within on_ready, end it as well.
  while (true) {
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->exit_code) break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  std::deque<std::function<void()>> dropped;
  int code = 0;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->ended = true;
    code = *shared_->exit_code;
    dropped.swap(shared_->queue);
  }
  // Destroying the queued work breaks the promises that other threads may be
  // waiting on, which releases them.
  dropped.clear();
  return code;
}

}  // namespace platform::gtk
