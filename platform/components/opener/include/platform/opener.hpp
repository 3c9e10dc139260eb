#pragma once
// The URL opener: hands a URL to the user's default browser or mail program.

#include <functional>
#include <string>
#include <string_view>

#include "platform/component.hpp"

namespace platform {

class Opener final : public Component {
 public:
  // Any thread. Starts the program that opens `url`; answers once it has
  // started, not when the URL is shown.
  using Launcher = std::function<Status(std::string_view url)>;

  // The default launcher runs xdg-open with the URL as its one argument,
  // without a shell.
  Opener();
  explicit Opener(Launcher launcher);

  std::string_view name() const noexcept override { return "opener"; }

  // Any thread.
  Status open_url(std::string_view url) const;

 private:
  Launcher launcher_;
};

// Any thread. Runs `xdg-open url` detached from this process; the URL is one
// argument, never parsed by a shell.
Status launch_with_xdg_open(std::string_view url);

}  // namespace platform
