#include "platform/updater/download.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace platform {
namespace {

// Takes one chunk of the body; returns the reason to stop, or nothing.
using BodySink = std::function<std::optional<std::string>(const char* data, std::size_t size)>;

struct Transfer {
  BodySink sink;
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  std::optional<std::string> stopped_because;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  transfer.received += bytes;
  if (transfer.received > transfer.max_bytes) {
    transfer.stopped_because = "the answer is larger than " + std::to_string(transfer.max_bytes) + " bytes";
    return 0;
  }
  if (auto reason = transfer.sink(data, bytes)) {
    transfer.stopped_because = std::move(reason);
    return 0;
  }
  return bytes;
}

Status ensure_curl() {
  static std::once_flag once;
  static CURLcode result = CURLE_FAILED_INIT;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) return fail(std::string("libcurl could not be initialised: ") + curl_easy_strerror(result));
  return {};
}

Status perform(const HttpGet& request, BodySink sink) {
  if (auto status = ensure_curl(); !status) return status;
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("GET " + request.url + ": libcurl could not start a transfer");
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()), curl_slist_free_all);

  Transfer transfer{std::move(sink), request.max_bytes, 0, std::nullopt};
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  // Worker threads must not get SIGALRM from the resolver's timeouts.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  if (!request.user_agent.empty()) curl_easy_setopt(handle, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);

  const CURLcode result = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (transfer.stopped_because) return fail("GET " + request.url + ": " + *transfer.stopped_because);
  if (result == CURLE_HTTP_RETURNED_ERROR || (result == CURLE_OK && (status < 200 || status > 299))) {
    return fail("GET " + request.url + " answered HTTP " + std::to_string(status));
  }
  if (result != CURLE_OK) {
    return fail("GET " + request.url + " failed: " + (error_text[0] != '\0' ? error_text : curl_easy_strerror(result)));
  }
  return {};
}

}  // namespace

Result<std::string> http_get_text(const HttpGet& request) {
  std::string body;
  auto status = perform(request, [&body](const char* data, std::size_t size) -> std::optional<std::string> {
    body.append(data, size);
    return std::nullopt;
  });
  if (!status) return status.error();
  return body;
}

Status http_get_to_fd(const HttpGet& request, int fd) {
  return perform(request, [fd](const char* data, std::size_t size) -> std::optional<std::string> {
    while (size > 0) {
      const ssize_t n = ::write(fd, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::string("writing the download failed: ") + std::strerror(errno);
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return std::nullopt;
  });
}

}  // namespace platform
