#pragma once
// The order of the session commands: the work of the calls on one file runs
// one call at a time, in the order the calls arrived, so that a save followed
// by a clear can never land the other way round (a token surviving sign-out).
// Calls on different files run side by side.

#include <functional>
#include <memory>
#include <string>

#include "platform/app.hpp"
#include "platform/runtime.hpp"

namespace zolva_fenik_lib {

class SessionQueue {
 public:
  explicit SessionQueue(platform::Runtime& runtime);
  ~SessionQueue();
  SessionQueue(const SessionQueue&) = delete;
  SessionQueue& operator=(const SessionQueue&) = delete;

  // Any thread. Runs `work` on a worker thread of the runtime once every work
  // queued before it for `file_name` has finished.
  void run_in_order(std::string file_name, std::function<void()> work);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// Main thread. The application's queue, registered on first use.
SessionQueue& session_queue(platform::App& app);

}  // namespace zolva_fenik_lib
