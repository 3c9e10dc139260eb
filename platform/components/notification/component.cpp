/*
 * Gives pages desktop notifications through a page script that starts with the current permission,
 * plus three commands. The permission check answers on the main thread, and the permission request
 * runs as blocking work. notify is validated on the main thread, then queued on `sends_`, whose
 * single thread sends and replies in arrival order. setup fills in the system sender only when
 * none was given.
 */
#include "platform/notification.hpp"

#include <chrono>

#include "page_script.hpp"
#include "platform/app.hpp"
#include "platform/thread_check.hpp"

namespace platform {
namespace {

// Expects {"options": {"title": string, "body"?: string or null}}. For example,
// {"options":{"title":"Hi"}} yields title "Hi" with an empty body, and a body of 3 is rejected as
// "`body` must be a string".
Result<NotificationMessage> message_arg(const Invoke& call) {
  auto problem = [&](std::string_view what) {
    return fail("invalid argument `options` for command `" + call.command + "`: " + std::string(what));
  };
  const auto* args = std::get_if<Json>(&call.body);
  if (args == nullptr || !args->is_object()) return problem("expected named arguments");
  const auto options = args->find("options");
  if (options == args->end()) return problem("missing");
  if (!options->is_object()) return problem("expected an object, got " + std::string(options->type_name()));
  const auto title = options->find("title");
  if (title == options->end() || !title->is_string()) return problem("`title` must be a string");
  NotificationMessage message;
  message.title = title->get<std::string>();
  const auto body = options->find("body");
  if (body != options->end() && !body->is_null()) {
    if (!body->is_string()) return problem("`body` must be a string");
    message.body = body->get<std::string>();
  }
  return message;
}

}  // namespace

std::string_view permission_text(NotificationPermission permission) noexcept {
  switch (permission) {
    case NotificationPermission::Granted: return "granted";
    case NotificationPermission::Denied: return "denied";
    case NotificationPermission::Default: return "default";
  }
  // Reached only for a value outside the three named states.
  return "default";
}

namespace {
// How long the sending thread waits for more before it ends.
constexpr std::chrono::seconds kSenderKeepAlive{30};
}  // namespace

Notification::Notification(NotificationOptions options)
    : sender_(std::move(options.sender)), sends_("notify", 1, kSenderKeepAlive) {}

Status Notification::setup(App& app) {
  PLATFORM_ASSERT_MAIN_THREAD();
  // A sender given in the options is kept as it is.
  if (!sender_) {
    SystemNotificationSettings settings;
    settings.app_name = app.context().config.product_name;
    settings.desktop_entry = app.package_info().package_name;
    sender_ = make_system_notification_sender(std::move(settings));
  }
  return {};
}

bool Notification::handle_command(App& app, std::string_view command, Invoke& call) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (command == "is_permission_granted") {
    call.reply.resolve(Json(sender_->permission() == NotificationPermission::Granted));
    return true;
  }
  if (command == "request_permission") {
    // Asking may wait for the user.
    (void)app.runtime().spawn_blocking([sender = sender_, reply = std::move(call.reply)]() mutable {
      reply.resolve(Json(permission_text(sender->request_permission())));
    });
    return true;
  }
  if (command == "notify") {
    auto message = message_arg(call);
    // Bad arguments are rejected at once on the main thread and never take a place in the send
    // queue.
    if (!message) {
      call.reply.reject(message.error().text);
      return true;
    }
    sends_.submit([sender = sender_, message = std::move(*message), reply = std::move(call.reply)]() mutable {
      if (auto sent = sender->send(message); sent) {
        reply.resolve(Json(nullptr));
      } else {
        reply.reject(sent.error().text);
      }
    });
    return true;
  }
  return false;
}

std::vector<std::string> Notification::page_scripts() const {
  // Before setup there is no sender, so pages are told "granted".
  const auto state = sender_ ? sender_->permission() : NotificationPermission::Granted;
  const Json settings = {{"permission", permission_text(state)}};
  // The script is a function expression called with the settings; with Denied it ends in
  // ({"permission":"denied"});.
  return {"(" + std::string(detail::notification_page_script()) + ")(" + settings.dump() + ");\n"};
}

}  // namespace platform
