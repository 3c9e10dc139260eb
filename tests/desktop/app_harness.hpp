#pragma once
// An application on the headless backend with the components under test,
// and page calls whose answers may come from another thread.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/app.hpp"
#include "platform/headless/headless_backend.hpp"

namespace desk_test {

using namespace std::chrono_literals;

inline platform::Context popover_context() {
  platform::Context context;
  context.config.product_name = "Zolva Fenik";
  context.config.identifier = "com.example.desktop-test";
  context.package_info.package_name = "zolva-fenik";
  platform::WindowConfig popover;
  popover.label = "popover";
  popover.visible = false;
  context.config.app.windows.push_back(popover);
  return context;
}

struct Answer {
  bool ok = false;
  platform::Json value;
};

class Harness {
 public:
  explicit Harness(platform::AppBuilder builder, platform::Context context = popover_context()) {
    auto backend = std::make_unique<platform::headless::HeadlessBackend>();
    backend_ = backend.get();
    auto app = builder.build(std::move(context), std::move(backend));
    if (!app) {
      error_ = app.error().text;
      return;
    }
    app_ = std::move(app).value();
  }

  bool built() const { return app_ != nullptr; }
  const std::string& build_error() const { return error_; }
  platform::App& app() { return *app_; }
  platform::headless::HeadlessBackend& backend() { return *backend_; }

  // Calls a command as the popover's page does and waits for its answer,
  // which may come from a worker thread. Nothing when none came.
  std::optional<Answer> call(std::string command, platform::Json args = platform::Json::object()) {
    struct Slot {
      std::mutex mutex;
      std::condition_variable answered;
      std::optional<Answer> answer;
    };
    auto slot = std::make_shared<Slot>();
    platform::Invoke invoke;
    invoke.command = std::move(command);
    invoke.body = std::move(args);
    invoke.window_label = "popover";
    invoke.webview_label = "popover";
    invoke.reply = platform::Reply([slot](bool ok, std::string json) {
      std::lock_guard lock(slot->mutex);
      slot->answer = Answer{ok, platform::Json::parse(json)};
      slot->answered.notify_all();
    });
    backend_->invoke(std::move(invoke));
    std::unique_lock lock(slot->mutex);
    slot->answered.wait_for(lock, 30s, [&] { return slot->answer.has_value(); });
    return slot->answer;
  }

  // The events the popover's web view received: name and payload (JSON).
  std::vector<std::pair<std::string, platform::Json>> popover_events() {
    backend_->run_pending();
    std::vector<std::pair<std::string, platform::Json>> events;
    for (const auto& [name, payload] : backend_->window("popover")->events) {
      events.emplace_back(name, platform::Json::parse(payload));
    }
    return events;
  }

 private:
  platform::headless::HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<platform::App> app_;
  std::string error_;
};

}  // namespace desk_test
