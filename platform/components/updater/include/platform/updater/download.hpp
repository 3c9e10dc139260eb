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
#include "platform/url.hpp"

namespace platform {

// Any thread. `url` parsed, when the updater may fetch from it: an https
// URL, or an http URL whose host is this machine (is_loopback_host).
// Anything else fails, saying why.
Result<Url> update_url(std::string_view url);

// "scheme://host[:port]": what a feed, its package and every redirect on
// the way must keep.
std::string origin_text(const Url& url);

struct HttpGet {
  // Must pass update_url; a redirect is followed only when it stays on the
  // same origin (so never from https to http, nor to another host or port).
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
