#pragma once
// The event loop on the GLib main context of the process: GTK, WebKit and
// GDBus all dispatch there, and work posted from other threads joins them
// through a source of its own.

#include <glib.h>

#include <functional>
#include <memory>

#include "platform/event_loop.hpp"

namespace platform::gtk {

struct LoopQueue;

class GtkEventLoop final : public EventLoop {
 public:
  // Main thread: the thread that creates the loop becomes the main thread.
  GtkEventLoop();
  ~GtkEventLoop() override;
  GtkEventLoop(const GtkEventLoop&) = delete;
  GtkEventLoop& operator=(const GtkEventLoop&) = delete;

  // Any thread. Work runs on the main thread in the order it was posted.
  bool post(std::function<void()> work) override;
  // Any thread. The first request's code wins.
  bool request_exit(int code) override;
  // Main thread.
  int run(std::function<void()> on_ready) override;

  // Any thread. A function that posts to this loop and stays safe to call
  // after the loop object is gone (it then answers false).
  std::function<bool(std::function<void()>)> poster() const;

 private:
  std::shared_ptr<LoopQueue> shared_;
  GSource* source_ = nullptr;
};

}  // namespace platform::gtk
