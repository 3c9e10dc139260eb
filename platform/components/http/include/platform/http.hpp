#pragma once
// The HTTP component: requests that pages make through the native side,
// bounded by the URL scope the permission check hands to each call.
//
// Commands ("plugin:http|{command}"):
//   fetch {method, url, headers: [[name, value], ...], body: base64 | null}
//         -> the request's rid. The URL is parsed and checked against the
//            call's scope first; a refused URL fails with
//            "url not allowed on the configured scope: {url}" and nothing is
//            sent. The exchange starts at once.
//   fetch_send {rid}        -> {status, statusText, headers} once the final
//                              response head is there (redirects followed).
//   fetch_read_body {rid}   -> {data: base64, done}; after done the rid is gone.
//   fetch_cancel {rid}      -> null; waiting calls fail, the rid is gone.
//   fetch_cancel_body {rid} -> null; the body is dropped, the rid is gone.
//
// Every redirect target is checked against the same scope before the next
// hop is sent. The response body is held in a bounded queue: when the page
// reads slower than the server sends, the transfer is paused rather than
// buffered. A call that carries no scope at all (an application built
// without permission data) can reach nothing.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/access.hpp"
#include "platform/component.hpp"
#include "platform/url_scope.hpp"

namespace platform {

struct HttpOptions {
  std::chrono::milliseconds connect_timeout{30'000};
  // For each hop as a whole, body included.
  std::chrono::milliseconds timeout{300'000};
  // Response bytes held for the page before the transfer is paused.
  std::size_t max_buffered_body = 256 * 1024;
  // The most one fetch_read_body answers with.
  std::size_t max_body_piece = 64 * 1024;
  unsigned max_redirects = 20;
};

class HttpComponent final : public Component {
 public:
  explicit HttpComponent(HttpOptions options = {});
  ~HttpComponent() override;
  HttpComponent(const HttpComponent&) = delete;
  HttpComponent& operator=(const HttpComponent&) = delete;

  std::string_view name() const noexcept override { return "http"; }

  // Main thread.
  bool handle_command(App& app, std::string_view command, Invoke& call) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Any thread. 301, 302, 303, 307 and 308: the answers whose Location a
// client follows. Others (304 Not Modified, 300 Multiple Choices) are final.
bool is_redirect_status(long status) noexcept;

// Any thread. The one list that bounds a call: the allow and deny entries
// of every command scope the permission check found, then those of the
// component's global scope.
UrlScope merged_scope(const CallScopes& scopes);

}  // namespace platform
