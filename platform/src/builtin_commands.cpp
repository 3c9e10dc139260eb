#include "builtin_commands.hpp"

#include "platform/app.hpp"

namespace platform {
namespace {

// Events reach every web view whatever it listens to; the page keeps its own
// handlers. listen and unlisten exist so that the permission check decides
// whether a page may listen, and so they only check their argument.
bool event_command(std::string_view command, Invoke& call) {
  if (command != "listen" && command != "unlisten") return false;
  auto event = string_arg(call, "event");
  if (!event) {
    call.reply.reject(event.error().text);
  } else {
    call.reply.resolve(nullptr);
  }
  return true;
}

bool app_command(App& app, std::string_view command, Invoke& call) {
  const auto& config = app.context().config;
  if (command == "version") {
    call.reply.resolve(config.version);
  } else if (command == "name") {
    call.reply.resolve(config.product_name);
  } else if (command == "identifier") {
    call.reply.resolve(config.identifier);
  } else if (command == "platform_version") {
    call.reply.resolve(kPlatformVersion);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool handle_builtin_command(App& app, std::string_view component, std::string_view command, Invoke& call) {
  if (component == "event") return event_command(command, call);
  if (component == "app") return app_command(app, command, call);
  return false;
}

}  // namespace platform
