#pragma once
// Drives tray_host.py, a stand-in panel on the test's private session bus.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/json.hpp"

namespace zf_test {

class TrayHost {
 public:
  // With `notifications`, it also stands in for the notification service,
  // answering each of its calls `answer_delay` late.
  explicit TrayHost(bool notifications = false,
                    std::chrono::milliseconds answer_delay = std::chrono::milliseconds(0));
  ~TrayHost();
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  // The first message not yet taken that `match` accepts, taken now; null
  // when none came (a test failure is recorded).
  platform::Json wait_for(const std::function<bool(const platform::Json&)>& match);
  platform::Json wait_for_event(const std::string& event);
  platform::Json wait_for_signal(const std::string& member);
  // Sends a command and waits for its reply.
  platform::Json command(platform::Json request);

  // Forgets the messages not taken yet.
  void drop_pending() { taken_ = messages_.size(); }

 private:
  void read_next();

  GSubprocess* process_ = nullptr;
  GDataInputStream* out_ = nullptr;
  GCancellable* cancel_ = nullptr;
  std::vector<platform::Json> messages_;
  std::vector<bool> used_;
  std::size_t taken_ = 0;
};

}  // namespace zf_test
