#include "platform/updater/download.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
namespace {

// As many as a browser would follow; each must stay on the first origin.
constexpr long kMaxRedirects = 10;

// Takes one chunk of the body; returns the reason to stop, or nothing.
using BodySink = std::function<std::optional<std::string>(const char* data, std::size_t size)>;

struct Transfer {
  CURL* handle = nullptr;
  const BodySink* sink = nullptr;
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  // The answer is a redirect: its body was not read.
  bool redirected = false;
  std::optional<std::string> stopped_because;
};

bool is_redirect(long status) { return status >= 300 && status <= 399; }

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // Whether a redirect is followed is decided on its headers; its body is
  // nothing the caller asked for.
  long status = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  if (is_redirect(status)) {
    transfer.redirected = true;
    return 0;
  }
  transfer.received += bytes;
  if (transfer.received > transfer.max_bytes) {
    transfer.stopped_because = "the answer is larger than " + std::to_string(transfer.max_bytes) + " bytes";
    return 0;
  }
  if (auto reason = (*transfer.sink)(data, bytes)) {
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

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// This machine itself: "localhost", [::1], or 127.0.0.0/8 as a dotted
// address (a name that merely starts with "127." is an ordinary host).
bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  char previous = '.';
  for (const char c : host) {
    if (c == '.') {
      if (previous == '.') return false;
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
    previous = c;
  }
  return dots == 3 && previous != '.';
}

Status perform(const HttpGet& request, const BodySink& sink) {
  if (auto status = ensure_curl(); !status) return status;
  const auto origin = update_origin(request.url);
  if (!origin) return fail("GET " + request.url + " refused: " + origin.error().text);
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("GET " + request.url + ": libcurl could not start a transfer");
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()), curl_slist_free_all);

  Transfer transfer{curl.get(), &sink, request.max_bytes, 0, false, std::nullopt};
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, origin->scheme.c_str());
  // Redirects are followed here, each checked against the first origin.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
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

  std::string url = request.url;
  for (long redirects = 0;; ++redirects) {
    const std::string what = url == request.url ? "GET " + url : "GET " + request.url + " (redirected to " + url + ")";
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    error_text[0] = '\0';
    transfer.redirected = false;
    const CURLcode result = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (transfer.stopped_because) return fail(what + ": " + *transfer.stopped_because);
    if (transfer.redirected || (result == CURLE_OK && is_redirect(status))) {
      const char* location = nullptr;
      curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
      if (location == nullptr) return fail(what + " answered HTTP " + std::to_string(status) + " without a Location");
      const std::string next = location;
      if (redirects == kMaxRedirects) return fail(what + ": more than " + std::to_string(kMaxRedirects) + " redirects");
      auto next_origin = update_origin(next);
      if (!next_origin) return fail(what + " was redirected to " + next + ", which is not followed: " + next_origin.error().text);
      if (*next_origin != *origin) {
        return fail(what + " was redirected to " + next + ", which is not followed: it leaves " + origin->text());
      }
      url = next;
      continue;
    }
    if (result == CURLE_HTTP_RETURNED_ERROR || (result == CURLE_OK && (status < 200 || status > 299))) {
      return fail(what + " answered HTTP " + std::to_string(status));
    }
    if (result != CURLE_OK) {
      return fail(what + " failed: " + (error_text[0] != '\0' ? error_text : curl_easy_strerror(result)));
    }
    return {};
  }
}

}  // namespace

std::string UrlOrigin::text() const { return scheme + "://" + host + ":" + std::to_string(port); }

Result<UrlOrigin> update_origin(std::string_view url) {
  const std::string text(url);
  if (auto status = ensure_curl(); !status) return status.error();
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return fail("\"" + text + "\" is not a URL");
  }
  const auto part = [&parsed](CURLUPart which, unsigned int flags) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(parsed.get(), which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string copy(value);
    curl_free(value);
    return copy;
  };
  UrlOrigin origin;
  origin.scheme = lower(part(CURLUPART_SCHEME, 0).value_or(""));
  if (origin.scheme != "https" && origin.scheme != "http") return fail("\"" + text + "\" is not an https URL");
  origin.host = lower(part(CURLUPART_HOST, 0).value_or(""));
  const auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), origin.port);
  if (origin.host.empty() || error != std::errc{} || end != port.data() + port.size()) {
    return fail("\"" + text + "\" names no host and port");
  }
  if (origin.scheme == "http" && !is_loopback_host(origin.host)) {
    return fail("\"" + text + "\" is plain http to another machine: only https is fetched, http only from this machine");
  }
  return origin;
}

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
