/*
 * Keeps launch at login available to the page. setup() works out the login item from the options
 * and the application: the name falls back to the product name, the program to the running
 * executable, and the folder comes from the environment. It stores either that item or the reason
 * it could not be made. handle_command() answers is_enabled, enable and disable from that stored
 * result, either rejecting with the kept reason or passing the item to the file functions.
 */
#include "platform/app.hpp"
#include "platform/autostart.hpp"
#include "platform/thread_check.hpp"

namespace platform {

// item_ starts as a failure, so a command that arrives before setup() is rejected rather than
// acting on an empty item.
Autostart::Autostart(AutostartOptions options)
    : options_(std::move(options)), item_(fail("launch at login: the component is not set up")) {}

Status Autostart::setup(App& app) {
  PLATFORM_ASSERT_MAIN_THREAD();
  autostart::AutostartDescriptor item;
  item.name = options_.name.empty() ? app.context().config.product_name : options_.name;
  item.args = options_.args;
  auto folder = autostart::autostart_folder(app.paths().env);
  // A program given in the options is taken as it is; only when it is unset is the running
  // executable looked up.
  auto program = options_.program ? Result<std::filesystem::path>(*options_.program) : autostart::this_executable();
  if (!folder) {
    item_ = fail("launch at login: " + folder.error().text);
  } else if (!program) {
    item_ = fail("launch at login: " + program.error().text);
  } else {
    item.folder = std::move(*folder);
    item.program = std::move(*program);
    item_ = std::move(item);
  }
  // A missing folder or program never fails setup: the reason is kept in item_ and later returned
  // as each command's rejection.
  return {};
}

bool Autostart::handle_command(App& app, std::string_view command, Invoke& call) {
  (void)app;
  PLATFORM_ASSERT_MAIN_THREAD();
  // Any other command returns false and is left unanswered here.
  if (command != "is_enabled" && command != "enable" && command != "disable") return false;
  if (!item_) {
    call.reply.reject(item_.error().text);
    return true;
  }
  if (command == "is_enabled") {
    auto enabled = autostart::is_enabled(*item_);
    if (enabled) {
      call.reply.resolve(Json(*enabled));
    } else {
      call.reply.reject(enabled.error().text);
    }
    return true;
  }
  // enable and disable both resolve with null on success; only is_enabled resolves with a value.
  const Status done = command == "enable" ? autostart::enable(*item_) : autostart::disable(*item_);
  if (done) {
    call.reply.resolve(Json(nullptr));
  } else {
    call.reply.reject(done.error().text);
  }
  return true;
}

}  // namespace platform
