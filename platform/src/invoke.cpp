/*
 * Helpers for commands from pages: reading named arguments out of an Invoke's JSON body with
 * uniform error texts, a case-insensitive header lookup, and a Reply that answers its call at most
 * once. argument requires the key to be present, while optional_arg treats an absent or null key
 * as nullptr; string_arg and bool_arg build on the first, rid_arg on the second.
 */
#include "platform/invoke.hpp"

#include <utility>

namespace platform {
namespace {

// ASCII-only folding: bytes outside A–Z, including those of UTF-8 multibyte characters, must match
// exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

Result<const Json*> argument(const Invoke& call, std::string_view key) {
  const auto* args = std::get_if<Json>(&call.body);
  // The body holds either parsed JSON or raw bytes; a raw body has no named arguments.
  if (args == nullptr) return argument_error(call, key, "expected named arguments, got a raw body");
  if (!args->is_object()) return argument_error(call, key, "expected named arguments, got " + std::string(args->type_name()));
  auto it = args->find(key);
  if (it == args->end()) return argument_error(call, key, "missing");
  return &*it;
}

}  // namespace

Error argument_error(const Invoke& call, std::string_view key, std::string_view problem) {
  return fail("invalid argument `" + std::string(key) + "` for command `" + call.command + "`: " + std::string(problem));
}

Result<const Json*> optional_arg(const Invoke& call, std::string_view key) {
  const auto* args = std::get_if<Json>(&call.body);
  if (args == nullptr || !args->is_object()) return argument_error(call, key, "expected named arguments");
  auto it = args->find(key);
  // A null value counts as absent, so "x": null and no x at all read the same.
  if (it == args->end() || it->is_null()) return static_cast<const Json*>(nullptr);
  return &*it;
}

Result<std::uint64_t> rid_arg(const Invoke& call, std::string_view what) {
  auto value = optional_arg(call, "rid");
  if (!value) return value.error();
  const Json* rid = *value;
  if (rid == nullptr) return argument_error(call, "rid", "missing");
  if (rid->is_number_unsigned()) return rid->get<std::uint64_t>();
  // A non-negative JSON integer may be held as signed, so it is accepted here too; a negative one
  // such as -1 falls through to the error.
  if (rid->is_number_integer() && rid->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(rid->get<std::int64_t>());
  return argument_error(call, "rid", "expected a " + std::string(what) + ", got " + rid->dump());
}

std::optional<std::string_view> Headers::first(std::string_view name) const noexcept {
  for (const auto& [n, v] : entries_) {
    // When a header repeats, the first entry wins.
    if (equal_ignoring_ascii_case(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

void Reply::resolve(const Json& value) {
  // error_handler_t::replace swaps invalid UTF-8 for U+FFFD instead of throwing during dump.
  resolve_raw_json(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Reply::resolve_raw_json(std::string json_text) {
  if (!sender_) return;
  // sender_ is emptied before the call, so a resolve or reject made from inside send finds it
  // empty and does nothing.
  auto send = std::move(sender_);
  sender_ = nullptr;
  send(true, std::move(json_text));
}

void Reply::reject(std::string_view text) {
  if (!sender_) return;
  auto send = std::move(sender_);
  sender_ = nullptr;
  // The rejection text is sent as a JSON string literal, quoted and escaped.
  send(false, Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace));
}

Result<std::string> string_arg(const Invoke& call, std::string_view key) {
  auto value = argument(call, key);
  if (!value) return value.error();
  if (!(*value)->is_string()) return argument_error(call, key, "expected a string, got " + std::string((*value)->type_name()));
  return (*value)->get<std::string>();
}

Result<bool> bool_arg(const Invoke& call, std::string_view key) {
  auto value = argument(call, key);
  if (!value) return value.error();
  if (!(*value)->is_boolean()) return argument_error(call, key, "expected a boolean, got " + std::string((*value)->type_name()));
  return (*value)->get<bool>();
}

}  // namespace platform
