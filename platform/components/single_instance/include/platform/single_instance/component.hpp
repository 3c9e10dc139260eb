#pragma once
// The single-instance guard. While the application is built, a second start
// of the same bundle identifier for the same user hands its arguments and
// working folder to the running instance and ends with exit code 0; the
// running instance passes them to its callback on a worker thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.hpp"
#include "platform/result.hpp"
#include "platform/single_instance/handover.hpp"
#include "platform/single_instance/listener.hpp"

namespace platform {
class App;
}

namespace platform::single_instance {

struct SingleInstanceOptions {
  // What a second start hands over; unset: this process's own arguments
  // (from /proc/self/cmdline) and working folder.
  std::optional<Handover> handover;
  // Ends a second start once its message is acknowledged. Tests replace it;
  // should it return, setup returns success and the build carries on.
  std::function<void(int code)> exit;
  // Parent of the private socket folder when $XDG_RUNTIME_DIR is unusable.
  std::filesystem::path fallback_root = "/tmp";
  ClaimOptions claim;
};

class SingleInstance final : public Component {
 public:
  // A worker thread of the application's runtime.
  using Callback = std::function<void(App& app, std::vector<std::string> args, std::string cwd)>;

  explicit SingleInstance(Callback callback, SingleInstanceOptions options = {});
  ~SingleInstance() override;

  std::string_view name() const noexcept override { return "single-instance"; }

  // Main thread. Hands over and exits, or starts listening; an error when
  // neither can be done.
  Status setup(App& app) override;

  // Main thread. Stops listening when the application exits, before the
  // runtime that carries the callbacks goes away.
  void on_run_event(App& app, const RunEvent& event) override;

  // Main thread. Whether this process is the running instance.
  bool listening() const noexcept { return listener_ != nullptr; }

 private:
  Callback callback_;
  SingleInstanceOptions options_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace platform::single_instance
