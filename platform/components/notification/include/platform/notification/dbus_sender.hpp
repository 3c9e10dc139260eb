#pragma once
// Notifications through the desktop's service org.freedesktop.Notifications
// on the session bus (GDBus, a private connection of its own, so that a bus
// going away never ends the process).

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/notification.hpp"

namespace platform {

class DbusNotificationSender final : public NotificationSender {
 public:
  // How long a call waits for the service's answer: a bound for a service
  // that hangs, where a working one answers at once.
  static constexpr std::chrono::milliseconds kCallTimeout{10'000};

  // `bus_address`: a D-Bus address; unset, the user's session bus.
  explicit DbusNotificationSender(SystemNotificationSettings settings,
                                  std::optional<std::string> bus_address = std::nullopt,
                                  std::chrono::milliseconds call_timeout = kCallTimeout);
  ~DbusNotificationSender() override;
  DbusNotificationSender(const DbusNotificationSender&) = delete;
  DbusNotificationSender& operator=(const DbusNotificationSender&) = delete;

  // Any thread. Connects on first use (and again after the bus went away),
  // learns once per service (again only when another process takes the
  // service's name) whether it reads markup in bodies (and then escapes it),
  // and calls Notify. A service that says so only after the call's bound
  // gets plain bodies until its answer comes, and escaped ones from then on.
  // A missing bus or service is an error of this call, and so is a service
  // that did not answer in time, said as such: it may still show the
  // notification.
  Status send(const NotificationMessage& message) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
