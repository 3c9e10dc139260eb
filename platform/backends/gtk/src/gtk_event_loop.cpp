#include "platform/gtk/gtk_event_loop.hpp"

#include <glib.h>

#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>

namespace platform::gtk {

struct LoopQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  // One idle source drains the whole queue; it is attached when the first
  // item arrives and gone once it has run.
  bool drain_attached = false;
  bool ended = false;
  std::optional<int> exit_code;
};

namespace {

using SharedPtr = std::shared_ptr<LoopQueue>;

// Runs on the main context. noexcept: an exception must not unwind through
// GLib's C frames, so one that escapes posted work ends the process.
gboolean drain(gpointer data) noexcept {
  auto& shared = *static_cast<SharedPtr*>(data);
  std::deque<std::function<void()>> work;
  {
    std::lock_guard lock(shared->mutex);
    shared->drain_attached = false;
    if (!shared->ended) work.swap(shared->queue);
  }
  while (!work.empty()) {
    auto item = std::move(work.front());
    work.pop_front();
    item();
    item = nullptr;
    std::lock_guard lock(shared->mutex);
    if (shared->exit_code && !work.empty()) {
      // Work after an exit request is not run: it goes back to the queue,
      // which the ending loop drops.
      shared->queue.insert(shared->queue.begin(), std::make_move_iterator(work.begin()),
                           std::make_move_iterator(work.end()));
      break;
    }
  }
  return G_SOURCE_REMOVE;
}

void release(gpointer data) noexcept { delete static_cast<SharedPtr*>(data); }

bool post_to(const SharedPtr& shared, std::function<void()> work) {
  bool attach = false;
  {
    std::lock_guard lock(shared->mutex);
    if (shared->ended) return false;
    shared->queue.push_back(std::move(work));
    attach = !std::exchange(shared->drain_attached, true);
  }
  if (attach) {
    // Default priority, above GTK's redraws and WebKit's idle work: the
    // tick thread waits for these answers.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, drain, new SharedPtr(shared), release);
    g_source_attach(source, nullptr);
    g_source_unref(source);
  }
  return true;
}

}  // namespace

GtkEventLoop::GtkEventLoop() : shared_(std::make_shared<LoopQueue>()) { mark_main_thread(); }

GtkEventLoop::~GtkEventLoop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->ended = true;
    dropped.swap(shared_->queue);
  }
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
