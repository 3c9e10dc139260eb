#pragma once
// HTTP(S) GET requests for the updater, on libcurl: redirects followed,
// the system's trust store, and a cap on what is accepted.

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/result.hpp"

namespace platform {

struct HttpGet {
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
// current offset.
Status http_get_to_fd(const HttpGet& request, int fd);

}  // namespace platform
