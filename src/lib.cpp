#include "lib.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "automation.hpp"
#include "commands.hpp"
#include "config/context.hpp"
#include "config/settings.hpp"
#include "log.hpp"
#include "packaged_assets.hpp"
#include "platform/autostart.hpp"
#include "platform/deep_link.hpp"
#include "platform/http.hpp"
#include "platform/notification.hpp"
#include "platform/opener.hpp"
#include "platform/positioner.hpp"
#include "platform/process.hpp"
#include "platform/process_arguments.hpp"
#include "platform/single_instance/component.hpp"
#include "platform/updater.hpp"
#include "popover.hpp"
#include "tray.hpp"

namespace zolva_fenik_lib {
namespace {

struct ConfigThreadJob {
  RunInputs* inputs;
  std::optional<platform::Result<platform::Context>> result;
};

void* config_thread_body(void* arg) {
  pthread_setname_np(pthread_self(), "config");
  auto* job = static_cast<ConfigThreadJob*>(arg);
  job->result.emplace(job->inputs->make_context(job->inputs->assets));
  return nullptr;
}

}  // namespace

void abort_with(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

void on_second_instance(platform::App& app, std::vector<std::string> args, std::string) {
  // On Linux a sign-in link opened while the app runs arrives as an argument
  // of a second start.
  if (auto* links = platform::deep_link(app)) links->handle_second_instance_args(app, args);
  show_popover(app);
}

void on_run_event(platform::App& app, const platform::RunEvent& event) {
  if (std::holds_alternative<platform::Reopen>(event)) show_popover(app);
}

// The state document of a large account runs to megabytes, and every piece
// of a response body is a round trip through the page's bridge: pieces of a
// mebibyte read it in a few trips instead of a hundred.
constexpr platform::HttpOptions kHttpOptions{.max_buffered_body = 4 * 1024 * 1024, .max_body_piece = 1024 * 1024};

platform::AppBuilder assemble() {
  platform::AppBuilder builder;
  builder.component(std::make_unique<platform::single_instance::SingleInstance>(on_second_instance));
  builder.component(std::make_unique<platform::Autostart>());
  builder.component(std::make_unique<platform::Updater>());
  builder.component(std::make_unique<platform::Process>());
  builder.component(std::make_unique<platform::Opener>());
  builder.component(std::make_unique<platform::Positioner>());
  builder.component(std::make_unique<platform::DeepLink>());
  builder.component(std::make_unique<platform::Notification>());
  builder.component(std::make_unique<platform::HttpComponent>(kHttpOptions));
  builder.emplace_state<HideGuard>();
  builder.invoke_handler(command_dispatcher);
  builder.setup(setup_app);
  builder.on_window_event(handle_popover_window_event);
  return builder;
}

platform::Context build_context_on_config_thread(RunInputs& inputs, std::size_t stack_size) {
  // std::thread cannot set a stack size; the record is built on a thread of
  // its own so that its size is known whatever the main thread's limit is.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int err = pthread_attr_setstacksize(&attr, stack_size);
  ConfigThreadJob job{&inputs, std::nullopt};
  pthread_t thread{};
  if (err == 0) err = pthread_create(&thread, &attr, config_thread_body, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) abort_with(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    abort_with("thread 'config' failed to build the configuration: " +
               (job.result ? job.result->error().text : std::string("no result")));
  }
  return std::move(*job.result).value();
}

void run_with(RunInputs inputs) {
  auto builder = assemble();
  if (inputs.path_env) builder.path_env(*inputs.path_env);
  auto context = build_context_on_config_thread(inputs);
  auto app = builder.build(std::move(context), std::move(inputs.backend));
  if (!app) abort_with("error while building Zolva Fenik: " + app.error().text);
  if (inputs.automation_log_line) log_line(*app.value(), *inputs.automation_log_line);
  const int code = app.value()->run(on_run_event);
  app.value()->cleanup_before_exit();
  // The tick thread runs until the very end; leaving without unwinding keeps
  // it from meeting half-destroyed objects.
  std::fflush(nullptr);
  std::_Exit(code);
}

void run() {
  if (platform::default_backend_name() == "headless") {
    std::printf("zolva-fenik: running on the headless backend: no window or tray icon is shown\n");
    std::fflush(stdout);
  }
  const auto args = platform::this_process_arguments();
  const auto automation = choose_automation(zolva_fenik_config::kAutomationBuild,
                                            args ? *args : std::vector<std::string>{});
  RunInputs inputs;
  inputs.backend = platform::make_default_backend({.automation = automation.enabled});
  inputs.automation_log_line = automation.log_line;
  inputs.assets = zolva_fenik_assets::packaged_assets();
  inputs.make_context = zolva_fenik_config::context_thread_main;
  run_with(std::move(inputs));
}

}  // namespace zolva_fenik_lib
