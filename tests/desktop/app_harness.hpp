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

  // A call on its way: its answer, once it has come.
  class Pending {
   public:
    // Waits up to `limit`; nothing when no answer came.
    std::optional<Answer> wait(std::chrono::milliseconds limit = 30s) {
      std::unique_lock lock(mutex_);
      answered_.wait_for(lock, limit, [&] { return answer_.has_value(); });
      return answer_;
    }

   private:
    friend class Harness;
    std::mutex mutex_;
    std::condition_variable answered_;
    std::optional<Answer> answer_;
  };

  // Calls a command as the popover's page does, without waiting for the
  // answer, which may come from a worker thread.
  std::shared_ptr<Pending> start(std::string command, platform::Json args = platform::Json::object()) {
    auto pending = std::make_shared<Pending>();
    platform::Invoke invoke;
    invoke.command = std::move(command);
    invoke.body = std::move(args);
    invoke.window_label = "popover";
    invoke.webview_label = "popover";
    invoke.reply = platform::Reply([pending](bool ok, std::string json) {
      std::lock_guard lock(pending->mutex_);
      pending->answer_ = Answer{ok, platform::Json::parse(json)};
      pending->answered_.notify_all();
    });
    backend_->invoke(std::move(invoke));
    return pending;
  }

  // Calls a command and waits for its answer. Nothing when none came.
  std::optional<Answer> call(std::string command, platform::Json args = platform::Json::object()) {
    return start(std::move(command), std::move(args))->wait();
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
