#pragma once
// HTTP(S) GET requests for the updater, on libcurl: the system's trust store,
// a cap on what is accepted, and one origin per request. Updates are only
// worth their signature if nobody on the way can choose which signed package
// arrives, so a request goes out over HTTPS (plain HTTP only to this machine
// itself) and follows redirects only within the origin it was sent to.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform {

// Where a request goes: scheme, host and port.
struct UrlOrigin {
  std::string scheme;  // "https" or "http"
  std::string host;    // lower case; an IPv6 address keeps its brackets
  long port = 0;       // the scheme's default when the URL names none
  friend bool operator==(const UrlOrigin&, const UrlOrigin&) = default;
  // "scheme://host:port"
  std::string text() const;
};

// Any thread. The origin of `url` when the updater may fetch from it: an
// https URL, or an http URL whose host is this machine (localhost,
// 127.0.0.0/8 or [::1]). Anything else fails, saying why.
Result<UrlOrigin> update_origin(std::string_view url);

struct HttpGet {
  // Must pass update_origin; a redirect is followed only when it stays on
  // the same origin (so never from https to http, nor to another host).
  std::string url;
  std::string user_agent;
  std::string accept = "*/*";
  // More bytes than this end the transfer with an error.
  std::uint64_t max_bytes = 1 << 20;
  std::chrono::seconds connect_timeout{30};
  // A transfer that moves nothing for this long is given up; a large
  // package on a slow line may take as long as it needs otherwise.
  std::chrono::seconds stall_timeout{60};
};

// Any thread, blocking. The body of a 2xx answer.
Result<std::string> http_get_text(const HttpGet& request);

// Any thread, blocking. Writes the body of a 2xx answer to `fd` from its
// current offset; nothing of a redirect's body reaches it.
Status http_get_to_fd(const HttpGet& request, int fd);

}  // namespace platform
