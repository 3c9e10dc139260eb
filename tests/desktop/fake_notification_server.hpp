#pragma once
// A private session bus (its own dbus-daemon, with no services to start) and,
// on request, a stand-in for the desktop's org.freedesktop.Notifications on
// it that records every Notify call.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace desk_test {

struct NotifyCall {
  std::string app_name;
  unsigned replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::map<std::string, std::string> hints;  // each value printed as GVariant text
  int expire_timeout = 0;
};

class PrivateBus {
 public:
  // Nothing when dbus-daemon cannot be started (the reason in `why`).
  static std::unique_ptr<PrivateBus> start(std::string& why);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const noexcept { return address_; }

 private:
  PrivateBus() = default;
  pid_t pid_ = -1;
  std::string config_dir_;
  std::string address_;
};

class FakeNotificationServer {
 public:
  // Serves the interface on the bus at `address` with these capabilities,
  // answering every call `answer_delay` after it came (a busy desktop).
  // Nothing when the name could not be taken (the reason in `why`).
  static std::unique_ptr<FakeNotificationServer> start(const std::string& address,
                                                       std::vector<std::string> capabilities, std::string& why,
                                                       std::chrono::milliseconds answer_delay = {});
  ~FakeNotificationServer();
  FakeNotificationServer(const FakeNotificationServer&) = delete;
  FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

  // Every Notify and GetCapabilities as it came, answered or not yet.
  std::vector<NotifyCall> calls() const;
  unsigned capability_queries() const;

  // From now on GetCapabilities is not answered until the test lets the
  // calls go, as a desktop still starting up takes its time; Notify is
  // answered as usual.
  void hold_capabilities();
  // Answers the held GetCapabilities calls, and those that follow at once;
  // returns once the answers are on their way to the callers.
  void answer_held_capabilities();

  struct State;

 private:
  FakeNotificationServer() = default;
  std::shared_ptr<State> state_;
  std::thread loop_thread_;
};

}  // namespace desk_test
