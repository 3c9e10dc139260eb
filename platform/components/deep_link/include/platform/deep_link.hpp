#pragma once
// Deep links: URLs of the application's own schemes that the system hands to
// the program. The component keeps the latest ones as the current URLs,
// which the page asks for with get_current, and sends every later delivery
// to every web view as the event "deep-link://new-url" (a list of URLs).
//
// Where the URLs come from: on Linux the system starts the program with the
// URL as an argument, so the first instance finds them among its own
// arguments and a later start hands its arguments over through the
// single-instance guard (handle_second_instance_args); on macOS they arrive
// as the run event Opened.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.hpp"
#include "platform/process_arguments.hpp"
#include "platform/json.hpp"
#include "platform/result.hpp"

namespace platform {

class App;

inline constexpr std::string_view kDeepLinkNewUrlEvent = "deep-link://new-url";

struct DeepLinkOptions {
  // The URL schemes, without ":". Empty: the configuration's "deep-link"
  // entry, {"desktop": {"schemes": [...]}}.
  std::vector<std::string> schemes;
  // The arguments to look for URLs in at setup, the program first. Unset:
  // this process's own.
  std::optional<std::vector<std::string>> start_args;
};

class DeepLink final : public Component {
 public:
  explicit DeepLink(DeepLinkOptions options = {});
  ~DeepLink() override;
  DeepLink(const DeepLink&) = delete;
  DeepLink& operator=(const DeepLink&) = delete;

  std::string_view name() const noexcept override { return "deep-link"; }

  // Main thread. Settles the schemes (an error without any) and takes the
  // URLs among the start arguments as the current ones.
  Status setup(App& app) override;

  // Main thread. get_current: the current URLs, or null when there are none.
  bool handle_command(App& app, std::string_view command, Invoke& call) override;

  // Main thread. Delivers the URLs of an Opened event.
  void on_run_event(App& app, const RunEvent& event) override;

  // Any thread. For the single-instance callback: delivers the URLs of our
  // schemes among a later start's arguments (the program first, which is
  // never taken for a URL). Nothing happens when there are none.
  void handle_second_instance_args(App& app, const std::vector<std::string>& args);

  // Any thread. Makes `urls` the current ones and sends them to every web
  // view. Nothing happens for an empty list.
  void deliver(App& app, std::vector<std::string> urls);

  // Any thread. The current URLs, or nothing before the first.
  std::optional<std::vector<std::string>> current() const;

  // Any thread, after setup.
  std::vector<std::string> schemes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Any thread. The application's deep-link component, or null.
DeepLink* deep_link(App& app);

// Any thread. The schemes of a "deep-link" configuration entry; fails, naming
// the fault, on any other shape and on a text that is not a URL scheme.
Result<std::vector<std::string>> deep_link_schemes(const Json& entry);

// Any thread. Whether `text` is a URL scheme: a letter, then letters, digits,
// "+", "-" and ".".
bool valid_url_scheme(std::string_view text) noexcept;

// Any thread. The texts among `candidates` that are URLs of one of `schemes`
// (the scheme and ":" at the start, compared without regard to ASCII case),
// in their order and unchanged.
std::vector<std::string> urls_of_schemes(const std::vector<std::string>& candidates,
                                         const std::vector<std::string>& schemes);

}  // namespace platform
