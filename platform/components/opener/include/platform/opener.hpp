#pragma once
// The URL opener: hands a URL to the user's default browser or mail program.
// Natively (the tray menu) any URL; for the page, the command open_url,
// limited to the URLs the opener's scope admits, and a page script that
// turns clicks on outgoing links into open_url calls.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.hpp"
#include "platform/url_scope.hpp"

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

  // Any thread. The native open: no scope applies.
  Status open_url(std::string_view url) const;

  // Any thread. The page's open, under the opener's global scope (none
  // admits nothing): the URL is parsed and its serialised form matched
  // against the scope; refused with "Not allowed to open url {url}" (the
  // URL as given) unless admitted, and then nothing starts. What starts is
  // the serialised form.
  Status open_url_for_page(const std::optional<UrlScope>& scope, std::string_view url) const;

  // Main thread. open_url with the argument `url`, under the call's global
  // scope; answers null once the opener has started.
  bool handle_command(App& app, std::string_view command, Invoke& call) override;

  // The link-click script.
  std::vector<std::string> page_scripts() const override;

 private:
  Launcher launcher_;
};

// Any thread. Runs `xdg-open url` detached from this process; the URL is one
// argument, never parsed by a shell.
Status launch_with_xdg_open(std::string_view url);

}  // namespace platform
