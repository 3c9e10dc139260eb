#pragma once
// Notifications through the desktop's service org.freedesktop.Notifications
// on the session bus (GDBus, a private connection of its own, so that a bus
// going away never ends the process).

#include <memory>
#include <optional>
#include <string>

#include "platform/notification.hpp"

namespace platform {

class DbusNotificationSender final : public NotificationSender {
 public:
  // `bus_address`: a D-Bus address; unset, the user's session bus.
  explicit DbusNotificationSender(SystemNotificationSettings settings,
                                  std::optional<std::string> bus_address = std::nullopt);
  ~DbusNotificationSender() override;
  DbusNotificationSender(const DbusNotificationSender&) = delete;
  DbusNotificationSender& operator=(const DbusNotificationSender&) = delete;

  // Any thread. Connects on first use (and again after the bus went away),
  // learns once whether the service reads markup in bodies (and then
  // escapes it), and calls Notify. A missing bus or service is an error of
  // this call.
  Status send(const NotificationMessage& message) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
