/*
 * Runs one GET through a libcurl easy handle and follows redirects by hand, so that each hop is
 * parsed and compared with the origin of the first URL before curl connects to it. perform sets up
 * the handle once and then loops, with one curl_easy_perform per hop. on_body sees each body chunk
 * through a Transfer, passes only 2xx bodies to the caller's sink and counts bytes against the
 * cap. http_get_text and http_get_to_fd differ only in their sink, and update_url decides which
 * URLs may be fetched at all.
 */
#include "platform/updater/download.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/http.hpp"

namespace platform {
namespace {

// As many as a browser would follow; each must stay on the first origin.
constexpr unsigned kMaxRedirects = 10;

// Takes one chunk of the body; returns the reason to stop, or nothing.
using BodySink = std::function<std::optional<std::string>(const char* data, std::size_t size)>;

// State shared by perform and on_body for one request. perform keeps it on its stack and gives
// curl its address as WRITEDATA, so it must outlive every curl_easy_perform on the handle.
// received adds up over all hops, but only 2xx bodies add to it.
struct Transfer {
  CURL* handle = nullptr;
  const BodySink* sink = nullptr;
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  // The answer is no 2xx (a redirect among them): its body was not taken.
  bool body_refused = false;
  // Set when the cap or the sink stops the transfer. perform checks it before curl's result,
  // because curl then reports only a write error.
  std::optional<std::string> stopped_because;
};

bool is_success(long status) { return status >= 200 && status <= 299; }

// curl's write callback. Answering fewer bytes than were handed in makes curl abort the transfer
// with a write error, and each refusal below ends the transfer that way.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // Only the body of the answer asked for reaches the caller: a redirect's
  // is decided on its headers, any other is a failure.
  long status = 0;
  // The status is read again for each chunk because this callback has no other way to tell which
  // answer the bytes belong to.
  curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  if (!is_success(status)) {
    transfer.body_refused = true;
    return 0;
  }
  transfer.received += bytes;
  // The count is checked before the sink sees the chunk, so no byte past the cap is handed on.
  // With max_bytes 100 and two chunks of 60, the second brings received to 120 and is dropped
  // whole.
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

// libcurl's global set-up runs once per process. Its result is kept, so every later call reports
// the same failure.
Status ensure_curl() {
  static std::once_flag once;
  static CURLcode result = CURLE_FAILED_INIT;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) return fail(std::string("libcurl could not be initialised: ") + curl_easy_strerror(result));
  return {};
}

Status perform(const HttpGet& request, const BodySink& sink) {
  if (auto status = ensure_curl(); !status) return status;
  const auto first = update_url(request.url);
  if (!first) return fail("GET refused: " + first.error().text);
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("GET " + request.url + ": libcurl could not start a transfer");
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()), curl_slist_free_all);

  Transfer transfer{curl.get(), &sink, request.max_bytes, 0, false, std::nullopt};
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  // Only the first URL's scheme is allowed, so curl itself also refuses any other protocol on a
  // redirect.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, first->scheme.c_str());
  // Redirects are followed here, each checked against the first origin.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  // Worker threads must not get SIGALRM from the resolver's timeouts.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // Answers of 400 and above end as CURLE_HTTP_RETURNED_ERROR. 3xx answers are not errors under
  // this option.
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count()));
  // A limit of 1 byte per second over stall_timeout cuts off only a transfer that moves nothing
  // for that long.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  if (!request.user_agent.empty()) curl_easy_setopt(handle, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);

  Url url = *first;
  // Each pass is one hop, and redirects counts the hops already followed. With kMaxRedirects at
  // 10, a Location on the hop after the tenth redirect fails below.
  for (unsigned redirects = 0;; ++redirects) {
    // Sent as parsed, so that curl connects to the host that was judged.
    const std::string href = url.href_without_fragment();
    const std::string what = redirects == 0 ? "GET " + request.url : "GET " + request.url + " (redirected to " + href + ")";
    curl_easy_setopt(handle, CURLOPT_URL, href.c_str());
    // Both are reset for each hop, so a message or refusal left from an earlier hop is not taken
    // for this one.
    error_text[0] = '\0';
    transfer.body_refused = false;
    const CURLcode result = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (transfer.stopped_because) return fail(what + ": " + *transfer.stopped_because);
    // on_body refuses a redirect's body, so curl reports a write error for it. body_refused marks
    // that case as a complete answer, not a failed transfer.
    const bool answered = result == CURLE_OK || transfer.body_refused;
    if (answered && is_redirect_status(status)) {
      curl_header* location = nullptr;
      // Takes the first Location header of the most recent request (request -1).
      if (curl_easy_header(handle, "Location", 0, CURLH_HEADER, -1, &location) != CURLHE_OK || location == nullptr) {
        return fail(what + " answered HTTP " + std::to_string(status) + " without a Location");
      }
      const std::string written = location->value;
      if (redirects == kMaxRedirects) return fail(what + ": more than " + std::to_string(kMaxRedirects) + " redirects");
      // The Location is parsed with the current hop's URL as its base.
      auto next = parse_url(written, url);
      if (!next) return fail(what + " was redirected to " + written + ", which is not followed: " + next.error().text);
      // Each hop is compared with the first URL, not with the previous hop, so a chain of
      // redirects cannot drift step by step to another origin.
      if (!same_origin(*next, *first)) {
        return fail(what + " was redirected to " + next->href() + ", which is not followed: it leaves " +
                    origin_text(*first));
      }
      url = std::move(*next);
      continue;
    }
    // A non-2xx answer ends here, whether curl stopped it or on_body refused its body.
    if (result == CURLE_HTTP_RETURNED_ERROR || (answered && !is_success(status))) {
      return fail(what + " answered HTTP " + std::to_string(status));
    }
    if (result != CURLE_OK) {
      // curl's own detailed message is preferred when it wrote one.
      return fail(what + " failed: " + (error_text[0] != '\0' ? error_text : curl_easy_strerror(result)));
    }
    return {};
  }
}

}  // namespace

Result<Url> update_url(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return parsed.error();
  // Parse errors pass through with their own text. Only then is the scheme judged.
  if (parsed->scheme != "https" && parsed->scheme != "http") {
    return fail("\"" + std::string(url) + "\" is not an https URL");
  }
  if (parsed->scheme == "http" && !is_loopback_host(*parsed)) {
    return fail("\"" + std::string(url) +
                "\" is plain http to another machine: only https is fetched, http only from this machine");
  }
  return parsed;
}

std::string origin_text(const Url& url) {
  return url.scheme + "://" + url.host.value_or("") + (url.port ? ":" + url.port_text() : "");
}

Result<std::string> http_get_text(const HttpGet& request) {
  std::string body;
  // The body grows by each chunk, and request.max_bytes bounds its final size.
  auto status = perform(request, [&body](const char* data, std::size_t size) -> std::optional<std::string> {
    body.append(data, size);
    return std::nullopt;
  });
  if (!status) return status.error();
  return body;
}

Status http_get_to_fd(const HttpGet& request, int fd) {
  // A short write continues from where it stopped, and a write interrupted by a signal is retried.
  // Any other error stops the transfer with its reason.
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
