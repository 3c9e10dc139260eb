#include "platform/single_instance/component.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <variant>

#include "platform/app.hpp"
#include "platform/thread_check.hpp"

namespace platform::single_instance {

SingleInstance::SingleInstance(Callback callback, SingleInstanceOptions options)
    : callback_(std::move(callback)), options_(std::move(options)) {
  if (!options_.exit) options_.exit = [](int code) { std::exit(code); };
}

SingleInstance::~SingleInstance() = default;

Status SingleInstance::setup(App& app) {
  PLATFORM_ASSERT_MAIN_THREAD();
  SocketPlace place;
  place.identifier = app.context().config.identifier;
  place.xdg_runtime_dir = app.paths().env.xdg_runtime_dir;
  place.fallback_root = options_.fallback_root;
  place.uid = ::geteuid();
  auto paths = resolve_socket_paths(place);
  if (!paths) return fail("single-instance: " + paths.error().text);
  if (!paths->warning.empty()) std::fprintf(stderr, "single-instance: %s\n", paths->warning.c_str());

  auto message = options_.handover ? Result<Handover>(*options_.handover) : this_process_handover();
  if (!message) return fail("single-instance: " + message.error().text);

  // The listener's thread reaches the runtime through the main thread: the
  // loop outlives the runtime, and work posted to it runs only while the
  // application is alive, so no hand-over can touch a runtime being torn
  // down (the application drops its runtime before its components).
  auto on_handover = [&app, callback = callback_](Handover handover) {
    app.loop().post([&app, callback, handover = std::move(handover)]() mutable {
      app.runtime().spawn([&app, callback, handover = std::move(handover)]() mutable {
        callback(app, std::move(handover.args), std::move(handover.cwd));
      });
    });
  };
  auto claim = claim_instance(*paths, *message, std::move(on_handover), options_.claim);
  if (!claim) return fail("single-instance: " + claim.error().text);

  if (claim->listener) {
    listener_ = std::move(claim->listener);
    return {};
  }
  app.cleanup_before_exit();
  options_.exit(0);
  return {};
}

void SingleInstance::on_run_event(App& app, const RunEvent& event) {
  (void)app;
  PLATFORM_ASSERT_MAIN_THREAD();
  if (std::holds_alternative<Exit>(event)) listener_.reset();
}

}  // namespace platform::single_instance
