#pragma once
// A command call from a page: its name, a JSON object of arguments or a raw
// body, the request headers, the labels of the calling window and web view
// (taken by the native side from the web view that made the request, never
// from the request itself), the URL scopes the permission check found for
// it, and a reply used exactly once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/access.hpp"
#include "platform/json.hpp"
#include "platform/result.hpp"

namespace platform {

struct RawBody {
  std::vector<std::uint8_t> bytes;
};

using InvokeBody = std::variant<Json, RawBody>;

class Headers {
 public:
  Headers() = default;
  explicit Headers(std::vector<std::pair<std::string, std::string>> entries) : entries_(std::move(entries)) {}

  void add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }

  // The first value of the header `name`, compared without regard to ASCII case.
  std::optional<std::string_view> first(std::string_view name) const noexcept;

  const std::vector<std::pair<std::string, std::string>>& entries() const noexcept { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// Any thread. Answers a call once: resolve with a JSON value, or reject with
// an error value (the page's promise rejects with it). Later answers are
// dropped.
class Reply {
 public:
  // `send(ok, json_text)`.
  using Sender = std::function<void(bool ok, std::string json_text)>;

  Reply() = default;
  explicit Reply(Sender sender) : sender_(std::move(sender)) {}

  void resolve(const Json& value);
  void resolve_raw_json(std::string json_text);
  // Rejects with `text` as a JSON string.
  void reject(std::string_view text);

  bool answered() const noexcept { return !sender_; }

 private:
  Sender sender_;
};

struct Invoke {
  std::string command;
  InvokeBody body = Json::object();
  Headers headers;
  std::string window_label;
  std::string webview_label;
  // Set by the backend when the calling page is not one of the application's
  // packaged pages: that page's URL.
  std::optional<std::string> remote_url{};
  // Set by the application before a component sees the call, from the
  // permission table; whatever the backend put here is discarded.
  CallScopes scopes{};
  Reply reply;
};

// Argument readers: a missing key, a value of another type or a raw body
// where named arguments are expected is an error that names the command and
// the argument.
Result<std::string> string_arg(const Invoke& call, std::string_view key);
Result<bool> bool_arg(const Invoke& call, std::string_view key);

// An argument error in the readers' words, for readers of other types.
Error argument_error(const Invoke& call, std::string_view key, std::string_view problem);
// A named argument; null when it is absent or null.
Result<const Json*> optional_arg(const Invoke& call, std::string_view key);
// The id of an object the native side handed out (a non-negative integer);
// `what` names it in the error ("resource id", "request id").
Result<std::uint64_t> rid_arg(const Invoke& call, std::string_view what = "resource id");

}  // namespace platform
