/*
 * Carries out the HTTP component's commands. fetch checks the URL against the call's merged scope,
 * then checks the method, the headers and the base64 body. It then registers a Transfer under a
 * new rid and starts it on a TransferEngine that is made on the first fetch. The other commands
 * look the rid up in a locked table and hand their reply to that Transfer, which answers once the
 * head or body is there. A Transfer drops its own rid from the table through a callback that holds
 * only a weak pointer to the table.
 */
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base64.hpp"
#include "platform/http.hpp"
#include "platform/thread_check.hpp"
#include "platform/url_scope_match.hpp"
#include "request.hpp"
#include "transfer.hpp"
#include "transfer_engine.hpp"

namespace platform {

using http_detail::HeaderList;
using http_detail::Transfer;
using http_detail::TransferEngine;

namespace {

// The rids the page holds. The transport forgets a rid from its own thread
// when it gives the page its last answer, hence the lock.
class TransferTable {
 public:
  void add(std::shared_ptr<Transfer> transfer) {
    std::lock_guard lock(mutex_);
    const auto rid = transfer->rid();
    transfers_.emplace(rid, std::move(transfer));
  }
  std::shared_ptr<Transfer> find(std::uint64_t rid) const {
    std::lock_guard lock(mutex_);
    auto it = transfers_.find(rid);
    return it == transfers_.end() ? nullptr : it->second;
  }
  void forget(std::uint64_t rid) {
    // Declared before the guard, so it is destroyed after the guard. If it held the last
    // reference, the Transfer's destructor runs with the mutex already free.
    std::shared_ptr<Transfer> dropped;  // released outside the lock
    std::lock_guard lock(mutex_);
    if (auto it = transfers_.find(rid); it != transfers_.end()) {
      dropped = std::move(it->second);
      transfers_.erase(it);
    }
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, std::shared_ptr<Transfer>> transfers_;
};

Result<HeaderList> headers_arg(const Invoke& call) {
  auto value = optional_arg(call, "headers");
  if (!value) return value.error();
  HeaderList headers;
  // When optional_arg gives no value, the request is sent with no headers of its own.
  if (*value == nullptr) return headers;
  const Json& list = **value;
  if (!list.is_array()) return argument_error(call, "headers", "expected a list of [name, value] pairs");
  for (const auto& pair : list) {
    // Each pair must be exactly two strings. One bad pair refuses the whole list and is quoted in
    // the message.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return argument_error(call, "headers", "expected a list of [name, value] pairs, got " + pair.dump());
    }
    headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return headers;
}

Result<std::optional<std::string>> body_arg(const Invoke& call) {
  auto value = optional_arg(call, "body");
  if (!value) return value.error();
  // An absent body is kept apart from an empty one: null gives an empty optional, while "" decodes
  // to an empty string that still counts as a body in the GET/HEAD test.
  if (*value == nullptr) return std::optional<std::string>();
  if (!(*value)->is_string()) return argument_error(call, "body", "expected base64 text or null");
  auto bytes = http_detail::base64_decode((*value)->get_ref<const std::string&>());
  if (!bytes) return argument_error(call, "body", "not valid base64");
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace

UrlScope merged_scope(const CallScopes& scopes) {
  UrlScope merged;
  // Entries are only appended, never merged or deduplicated: command scopes come first, the global
  // scope last.
  const auto add = [&](const UrlScope& scope) {
    merged.allow.insert(merged.allow.end(), scope.allow.begin(), scope.allow.end());
    merged.deny.insert(merged.deny.end(), scope.deny.begin(), scope.deny.end());
  };
  for (const auto& scope : scopes.command) add(scope);
  if (scopes.global) add(*scopes.global);
  return merged;
}

struct HttpComponent::Impl {
  explicit Impl(HttpOptions opts) : options(opts) {}

  // Main thread. Every fetch of a page carries the same scope, so the last
  // one compiled is kept.
  Result<std::shared_ptr<const HttpScope>> scope_for(const Invoke& call) {
    UrlScope scope = merged_scope(call.scopes);
    // Only one compiled scope is cached. An equal merged scope reuses it, and a different one
    // replaces it.
    if (compiled && scope == compiled_from) return compiled;
    auto fresh = HttpScope::compile(scope);
    // A scope that fails to compile leaves the previous cache as it was.
    if (!fresh) return fresh.error();
    compiled_from = std::move(scope);
    compiled = std::make_shared<const HttpScope>(std::move(fresh).value());
    return compiled;
  }

  Result<std::uint64_t> fetch(const Invoke& call) {
    auto url = string_arg(call, "url");
    if (!url) return url.error();
    auto scope = scope_for(call);
    if (!scope) return scope.error();
    // The URL is checked before the method, headers or body are looked at, so a refused URL is the
    // error reported even when other arguments are bad too.
    auto checked = (*scope)->check(*url);
    if (!checked) return checked.error();

    auto method = string_arg(call, "method");
    if (!method) return method.error();
    auto valid_method = http_detail::checked_method(*method);
    if (!valid_method) return valid_method.error();
    auto raw_headers = headers_arg(call);
    if (!raw_headers) return raw_headers.error();
    auto headers = http_detail::checked_headers(*raw_headers);
    if (!headers) return headers.error();
    auto body = body_arg(call);
    if (!body) return body.error();
    // A GET or HEAD with any body, even an empty one, is refused before a rid is used up.
    if (body->has_value() && (*valid_method == "GET" || *valid_method == "HEAD")) {
      return fail("a " + *valid_method + " request cannot have a body");
    }

    // rids start at 1 and go up by one for each accepted fetch. A refused fetch uses none.
    const std::uint64_t rid = next_rid++;
    // The weak pointer keeps a Transfer from holding the table alive, and the forget call does
    // nothing once the table is gone.
    std::weak_ptr<TransferTable> weak_table = table;
    auto transfer = std::make_shared<Transfer>(rid, options.max_buffered_body, options.max_body_piece,
                                               [weak_table](std::uint64_t done) {
                                                 if (auto t = weak_table.lock()) t->forget(done);
                                               });
    table->add(transfer);
    if (!engine) engine = std::make_unique<TransferEngine>(options);
    engine->start(std::move(transfer),
                  {std::move(valid_method).value(), std::move(checked).value(), std::move(headers).value(),
                   std::move(body).value()},
                  *scope);
    return rid;
  }

  Result<std::shared_ptr<Transfer>> transfer_for(const Invoke& call) {
    auto rid = rid_arg(call, "request id");
    if (!rid) return rid.error();
    auto transfer = table->find(*rid);
    if (!transfer) return fail("no HTTP request with id " + std::to_string(*rid));
    return transfer;
  }

  void cancel(Transfer& transfer, std::shared_ptr<Transfer> owner) {
    // Marking the Transfer first fails its waiting replies and drops its rid. The engine, if one
    // was ever made, is then told to abort.
    transfer.cancel();
    if (engine) engine->abort(std::move(owner));
  }

  const HttpOptions options;
  std::shared_ptr<TransferTable> table = std::make_shared<TransferTable>();
  UrlScope compiled_from;
  std::shared_ptr<const HttpScope> compiled;
  std::uint64_t next_rid = 1;
  // Declared last: it goes first, so no report arrives while the rest is
  // torn down.
  std::unique_ptr<TransferEngine> engine;
};

HttpComponent::HttpComponent(HttpOptions options) : impl_(std::make_unique<Impl>(options)) {}

HttpComponent::~HttpComponent() = default;

bool HttpComponent::handle_command(App& app, std::string_view command, Invoke& call) {
  PLATFORM_ASSERT_MAIN_THREAD();
  (void)app;
  if (command == "fetch") {
    auto rid = impl_->fetch(call);
    if (rid) {
      call.reply.resolve(Json(*rid));
    } else {
      call.reply.reject(rid.error().text);
    }
    return true;
  }
  // Returning false for other commands leaves them to whatever else handles commands.
  if (command != "fetch_send" && command != "fetch_read_body" && command != "fetch_cancel" &&
      command != "fetch_cancel_body") {
    return false;
  }
  auto transfer = impl_->transfer_for(call);
  if (!transfer) {
    call.reply.reject(transfer.error().text);
    return true;
  }
  if (command == "fetch_send") {
    (*transfer)->await_head(std::move(call.reply));
  } else if (command == "fetch_read_body") {
    // read_body returns true only when taking a piece freed enough room for a paused transfer, and
    // only then is the engine told to resume.
    if ((*transfer)->read_body(std::move(call.reply)) && impl_->engine) impl_->engine->resume(*transfer);
  } else {
    // fetch_cancel and fetch_cancel_body both end up here and act alike, answering null at once.
    impl_->cancel(**transfer, *transfer);
    call.reply.resolve(Json());
  }
  return true;
}

}  // namespace platform
