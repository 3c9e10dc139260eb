/*
 * Checks the method and headers a page hands over, and builds each redirect hop's request from the
 * previous one. Every name comparison folds ASCII case through equal_ignoring_case, so "host" or
 * "HOST" is dropped just like "Host".
 */
#include "request.hpp"

#include <algorithm>
#include <array>

#include "platform/http.hpp"

namespace platform::http_detail {
namespace {

bool is_token_char(char c) noexcept {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // The characters other than letters and digits that an HTTP token allows.
  constexpr std::string_view kOthers = "!#$%&'*+-.^_`|~";
  return kOthers.find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) noexcept {
  // An empty text is never a token, so an empty method or header name is refused.
  return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) noexcept {
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return equal_ignoring_case(name, n); });
}

std::string_view trim_blanks(std::string_view text) noexcept {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

Result<std::string> checked_method(std::string_view method) {
  if (!is_token(method)) return fail("invalid HTTP method \"" + std::string(method) + "\"");
  // Refused whatever the case, so "connect" fails too. A method that passes is returned with the
  // page's own case.
  if (is_one_of(method, {"CONNECT", "TRACE", "TRACK"})) return fail("HTTP method " + std::string(method) + " is not allowed");
  return std::string(method);
}

Result<HeaderList> checked_headers(const HeaderList& headers) {
  HeaderList out;
  for (const auto& [name, value] : headers) {
    if (!is_token(name)) return fail("invalid HTTP header name \"" + name + "\"");
    // The length 3 puts the NUL inside the view; a bare literal would end the view at it.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return fail("invalid value for HTTP header " + name);
    }
    // The transport writes these itself from the request it sends, and
    // decodes the response body, so it advertises its own encodings.
    if (is_one_of(name, {"Host", "Content-Length", "Transfer-Encoding", "Connection", "Keep-Alive", "Expect", "TE",
                         "Trailer", "Upgrade", "Accept-Encoding"})) {
      continue;
    }
    // Only spaces and tabs are trimmed, so " a b\t" becomes "a b" and inner blanks stay.
    out.emplace_back(name, std::string(trim_blanks(value)));
  }
  return out;
}

Request redirected(const Request& previous, long status, Url location) {
  Request next = previous;
  // A POST answered by 302 becomes a GET, a PUT answered by 302 keeps its method and body, and a
  // HEAD answered by 303 stays a HEAD.
  const bool to_get = ((status == 301 || status == 302) && previous.method == "POST") ||
                      (status == 303 && previous.method != "HEAD");
  if (to_get) {
    next.method = "GET";
    next.body.reset();
    std::erase_if(next.headers, [](const auto& h) {
      return is_one_of(h.first, {"Content-Type", "Content-Encoding", "Content-Language", "Content-Location"});
    });
  }
  // Each hop starts from the previous request, so credentials removed on a cross-origin hop stay
  // gone even if a later hop returns to the first origin.
  if (!same_origin(previous.url, location)) {
    std::erase_if(next.headers, [](const auto& h) {
      return is_one_of(h.first, {"Authorization", "Cookie", "Proxy-Authorization"});
    });
  }
  next.url = std::move(location);
  return next;
}

}  // namespace platform::http_detail

namespace platform {

bool is_redirect_status(long status) noexcept {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace platform
