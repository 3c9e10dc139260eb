#pragma once
// Desktop notifications. The component gives every page the standard
// `Notification` object (a page script), backed by the commands
// is_permission_granted, request_permission and notify, and hands each
// notification to a sender: on Linux the desktop's notification service
// over D-Bus.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.hpp"
#include "platform/result.hpp"
#include "platform/runtime.hpp"

namespace platform {

struct NotificationMessage {
  std::string title;
  std::string body;
};

enum class NotificationPermission { Granted, Denied, Default };

// "granted", "denied" or "default", as pages name the states.
std::string_view permission_text(NotificationPermission permission) noexcept;

// What shows notifications on the desktop.
class NotificationSender {
 public:
  virtual ~NotificationSender() = default;

  // Any thread; blocks until the desktop has taken the notification or
  // refused it.
  virtual Status send(const NotificationMessage& message) = 0;

  // Any thread. Desktops without a permission of their own grant it.
  virtual NotificationPermission permission() const { return NotificationPermission::Granted; }
  // Any thread; may block while the desktop asks the user.
  virtual NotificationPermission request_permission() { return permission(); }
};

// How the application introduces itself to the desktop's notification service.
struct SystemNotificationSettings {
  std::string app_name;       // shown with every notification
  std::string desktop_entry;  // the desktop file's name without ".desktop"; empty for none
  std::string icon;           // an icon name or absolute path; empty for none
};

// The platform's sender (chosen by CMake).
std::shared_ptr<NotificationSender> make_system_notification_sender(SystemNotificationSettings settings);

struct NotificationOptions {
  // Unset: the platform's sender, named after the application (its product
  // name, and its package name for the desktop file).
  std::shared_ptr<NotificationSender> sender;
};

class Notification final : public Component {
 public:
  explicit Notification(NotificationOptions options = {});

  std::string_view name() const noexcept override { return "notification"; }

  // Main thread.
  Status setup(App& app) override;

  // Main thread. notify answers once the sender is done, from a thread of
  // the component's own, so that a slow desktop never holds up the main
  // thread. Notifications go to the sender one at a time, in the order the
  // notify calls came: a page's notifications reach the desktop in the order
  // it showed them.
  bool handle_command(App& app, std::string_view command, Invoke& call) override;

  // The script that puts `Notification` into every page.
  std::vector<std::string> page_scripts() const override;

 private:
  std::shared_ptr<NotificationSender> sender_;
  // One thread at most: a queue. Its destructor sends what is queued.
  ThreadPool sends_;
};

}  // namespace platform
