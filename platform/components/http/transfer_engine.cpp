/*
 * Runs every HTTP exchange on one transport thread through libcurl's multi interface. Callers on
 * any thread queue Start, Abort and Resume commands under a mutex and wake the multi handle. The
 * thread takes the whole queue, applies it, drives the handles, reads finished ones, then polls
 * for up to a second. Each hop of an exchange owns one easy handle in `live`, keyed by its
 * Transfer. Its header and body callbacks feed that Transfer, and a finished handle either ends
 * the Transfer or, after a redirect, becomes a new hop that is checked against the scope first.
 */
#include "transfer_engine.hpp"

#include <curl/curl.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "response_head.hpp"

namespace platform::http_detail {
namespace {

// One hop of one exchange: the easy handle and what its callbacks need.
// Lives on the transport thread only.
struct Hop {
  std::shared_ptr<Transfer> transfer;
  std::shared_ptr<const HttpScope> scope;
  Request request;
  unsigned redirects = 0;
  CURL* easy = nullptr;
  curl_slist* header_lines = nullptr;
  HeadReader reader;
  // Set once the final, non-redirect head has gone to the Transfer; before it, body bytes are
  // dropped, and after it, further header lines are taken as trailers.
  bool head_delivered = false;
  std::optional<std::string> location;  // as the server wrote it
  // Kept beside `location` so that the next request can be built from the redirect's status.
  long redirect_status = 0;
  // libcurl writes its message here; done prefers it over the generic text for the result code.
  char error[CURL_ERROR_SIZE] = {};
};

// Called once per header line; returning n goes on, and returning 0 makes libcurl abort the hop.
// Until the reader reports a whole head, each line is only collected.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const size_t n = size * count;
  if (hop->head_delivered) return n;  // trailers
  if (hop->transfer->cancelled()) return 0;
  if (!hop->reader.feed(std::string_view(data, n))) return n;
  const ResponseHead& head = hop->reader.head();
  // A redirect status without a Location header falls through and is delivered as the final head.
  if (is_redirect_status(head.status)) {
    if (auto location = hop->reader.header("Location")) {
      // The redirect's own body is of no use: end this hop here and decide
      // on the next one when the handle reports back.
      hop->location = std::string(*location);
      hop->redirect_status = head.status;
      // Returning fewer bytes than given ends the hop with a write error; done sees `location` and
      // follows it instead of failing.
      return 0;
    }
  }
  hop->head_delivered = true;
  hop->transfer->head_arrived(head);
  return n;
}

// Body bytes that arrive before a head was delivered are discarded.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const size_t n = size * count;
  if (!hop->head_delivered) return n;
  switch (hop->transfer->offer_body(std::string_view(data, n))) {
    case Transfer::Offer::Taken:
      return n;
    case Transfer::Offer::Full:
      // libcurl pauses the handle and keeps these bytes; it hands them over again once a Resume
      // command unpauses it.
      return CURL_WRITEFUNC_PAUSE;
    case Transfer::Offer::Cancelled:
      break;
  }
  return 0;
}

bool has_method(std::string_view method, std::initializer_list<std::string_view> methods) {
  for (auto m : methods) {
    if (m == method) return true;
  }
  return false;
}

// libcurl's global setup runs once per process, however many engines are made.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

struct TransferEngine::Impl {
  enum class Op { Start, Abort, Resume };
  struct Command {
    Op op;
    std::shared_ptr<Transfer> transfer;
    std::optional<Request> request;
    std::shared_ptr<const HttpScope> scope;
  };

  explicit Impl(const HttpOptions& opts) : options(opts) {
    global_init_once();
    multi = curl_multi_init();
    // The thread starts last, after `multi` exists, because run() uses it at once.
    thread = std::jthread([this] { run(); });
  }

  // Setting `stopping` and waking the poll makes run() return at its next check. Joining comes
  // before any handle is released so that no thread touches `live` concurrently. Commands still
  // queued are dropped unapplied.
  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    if (multi) curl_multi_wakeup(multi);
    if (thread.joinable()) thread.join();
    for (auto& [transfer, hop] : live) release(*hop);
    live.clear();
    if (multi) curl_multi_cleanup(multi);
  }

  // Any thread.
  void queue(Command command) {
    {
      std::lock_guard lock(mutex);
      commands.push_back(std::move(command));
    }
    // The wakeup cuts curl_multi_poll short, so the command is applied now rather than after up to
    // 1000 ms.
    if (multi) curl_multi_wakeup(multi);
  }

  // --- transport thread --------------------------------------------------------

  void run() {
    while (true) {
      std::vector<Command> batch;
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        // The batch is applied outside the lock, so callers of queue are not held up while libcurl
        // works.
        batch.swap(commands);
      }
      // Commands are applied before perform, so an Abort or Resume takes effect in this same
      // round.
      for (auto& command : batch) apply(command);
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        // done may attach a new hop for a redirect; that hop is driven from the next round.
        if (message->msg == CURLMSG_DONE) done(message->easy_handle, message->data.result);
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }

  void apply(Command& command) {
    switch (command.op) {
      case Op::Start: {
        auto hop = std::make_unique<Hop>();
        hop->transfer = command.transfer;
        hop->scope = std::move(command.scope);
        hop->request = std::move(*command.request);
        attach(std::move(hop));
        break;
      }
      case Op::Abort:
        // An unknown transfer, already done or never attached, is ignored. Removing the handle
        // here bypasses done, so this path sends the Transfer no answer.
        if (auto it = live.find(command.transfer.get()); it != live.end()) {
          release(*it->second);
          live.erase(it);
        }
        break;
      case Op::Resume:
        if (auto it = live.find(command.transfer.get()); it != live.end()) {
          // Unpausing may deliver the held bytes to on_body at once, and they may pause the handle
          // again.
          curl_easy_pause(it->second->easy, CURLPAUSE_CONT);
        }
        break;
    }
  }

  void attach(std::unique_ptr<Hop> hop) {
    // On failure the Transfer is answered and the hop is destroyed on return.
    if (multi == nullptr || (hop->easy = curl_easy_init()) == nullptr) {
      hop->transfer->finished("could not set up the HTTP transport");
      return;
    }
    CURL* easy = hop->easy;
    const Request& request = hop->request;
    const std::string url = request.url.href_without_fragment();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // Lets done map a finished handle back to its hop.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, hop.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, hop->error);
    // Keeps libcurl from using signals for timeouts, which would not work on a thread other than
    // the main one.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, hop by hop, so that each target is
    // checked against the scope before anything is sent to it.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // The URL is already in its canonical form; the transport must request
    // exactly the path that was checked.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    // An empty string offers every encoding libcurl supports and decodes the body, so on_body
    // receives plain bytes.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // Headers of a proxy's CONNECT answer are kept from on_header, so the reader sees only the
    // server's head.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, hop.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, hop.get());

    for (const auto& [name, value] : request.headers) {
      // "Name;" is how the transport sends a header with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      hop->header_lines = curl_slist_append(hop->header_lines, line.c_str());
    }
    // No "Expect: 100-continue" round trip before a body.
    hop->header_lines = curl_slist_append(hop->header_lines, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, hop->header_lines);

    // For example, DELETE without a body sets no fields and goes out as CUSTOMREQUEST "DELETE",
    // while PUT without a body sends an empty body with CUSTOMREQUEST "PUT".
    if (request.method == "GET" && !request.body) {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
      if (request.body) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        // libcurl does not copy this buffer; it lives in hop->request, and release removes the
        // handle before the hop is destroyed.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
      } else if (has_method(request.method, {"POST", "PUT", "PATCH"})) {
        // A bodiless POST still says "Content-Length: 0", as browsers do.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
      }
      if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
      hop->transfer->finished("could not start the HTTP request to " + url);
      // Frees the easy handle and header list; the hop itself dies on return.
      release(*hop);
      return;
    }
    Transfer* key = hop->transfer.get();
    // A transfer has at most one hop here at a time, because done erases the old hop before follow
    // attaches the next.
    live[key] = std::move(hop);
  }

  void release(Hop& hop) {
    if (hop.easy) {
      curl_multi_remove_handle(multi, hop.easy);
      curl_easy_cleanup(hop.easy);
      hop.easy = nullptr;
    }
    curl_slist_free_all(hop.header_lines);
    hop.header_lines = nullptr;
  }

  // The hop leaves `live` and its handle is released before anything is decided, so a redirect can
  // attach a fresh hop under the same key. Success needs CURLE_OK and a delivered head.
  void done(CURL* easy, CURLcode result) {
    Hop* raw = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
    if (raw == nullptr) return;
    auto it = live.find(raw->transfer.get());
    if (it == live.end()) return;
    std::unique_ptr<Hop> hop = std::move(it->second);
    live.erase(it);
    release(*hop);

    if (hop->location) {
      follow(std::move(hop));
    } else if (result == CURLE_OK && hop->head_delivered) {
      hop->transfer->finished(std::nullopt);
    } else {
      const std::string detail = hop->error[0] != '\0' ? std::string(hop->error) : curl_easy_strerror(result);
      hop->transfer->finished("HTTP request to " + hop->request.url.href_without_fragment() + " failed: " + detail);
    }
  }

  void follow(std::unique_ptr<Hop> hop) {
    // Location is resolved against the current request's URL. It is checked for validity, then
    // against the redirect limit, then against the scope.
    auto target = parse_url(*hop->location, hop->request.url);
    if (!target) {
      hop->transfer->finished("redirect to an invalid URL: " + *hop->location);
      return;
    }
    // With max_redirects 5, hops numbered 0 to 4 each pass a redirect on, and a redirect met by
    // hop 5 fails.
    if (hop->redirects >= options.max_redirects) {
      hop->transfer->finished("too many redirects, the last to " + target->href());
      return;
    }
    if (!hop->scope->allows(*target)) {
      hop->transfer->finished(http_scope_refusal(target->href()));
      return;
    }
    auto next = std::make_unique<Hop>();
    next->transfer = hop->transfer;
    next->scope = hop->scope;
    next->redirects = hop->redirects + 1;
    next->request = redirected(hop->request, hop->redirect_status, std::move(target).value());
    attach(std::move(next));
  }

  const HttpOptions options;
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::vector<Command> commands;
  bool stopping = false;
  // Touched only on the transport thread, so it is not under `mutex`.
  std::unordered_map<Transfer*, std::unique_ptr<Hop>> live;  // transport thread
  std::jthread thread;
};

TransferEngine::TransferEngine(const HttpOptions& options) : impl_(std::make_unique<Impl>(options)) {}

TransferEngine::~TransferEngine() = default;

void TransferEngine::start(std::shared_ptr<Transfer> transfer, Request request, std::shared_ptr<const HttpScope> scope) {
  // The command takes the transfer's shared ownership across to the transport thread, where attach
  // makes the hop.
  impl_->queue({Impl::Op::Start, std::move(transfer), std::move(request), std::move(scope)});
}

void TransferEngine::abort(std::shared_ptr<Transfer> transfer) {
  impl_->queue({Impl::Op::Abort, std::move(transfer), std::nullopt, nullptr});
}

void TransferEngine::resume(std::shared_ptr<Transfer> transfer) {
  impl_->queue({Impl::Op::Resume, std::move(transfer), std::nullopt, nullptr});
}

}  // namespace platform::http_detail
