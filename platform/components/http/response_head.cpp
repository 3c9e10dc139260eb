/*
 * Builds a ResponseHead one reported line at a time. A status line starts a new head, field lines
 * are appended, and a blank line ends the head unless it closed an interim 1xx head, which is then
 * thrown away. header() looks up names with a linear, case-folded search.
 */
#include "response_head.hpp"

#include <algorithm>
#include <charconv>

namespace platform::http_detail {
namespace {

std::string_view trim(std::string_view text) noexcept {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool HeadReader::feed(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  // Every status line clears what came before, so the head of a 100 Continue or of an earlier hop
  // is replaced by the next one.
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 200 OK"; HTTP/2 sends no reason phrase.
    head_ = ResponseHead{};
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    std::string_view rest = line.substr(space + 1);
    const std::size_t digits_end = std::min(rest.find(' '), rest.size());
    long status = 0;
    // A status that is not all digits leaves status at 0: "HTTP/1.1 2x0 OK" gives 0, and the blank
    // line after it then returns false.
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + digits_end, status);
    if (ec == std::errc() && end == rest.data() + digits_end) head_.status = status;
    if (digits_end < rest.size()) head_.status_text = std::string(trim(rest.substr(digits_end + 1)));
    return false;
  }
  if (line.empty()) {
    if (head_.status >= 100 && head_.status < 200) {
      head_ = ResponseHead{};
      return false;
    }
    // A blank line before any usable status line does not end the head.
    return head_.status != 0;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !head_.headers.empty()) {
    // A folded continuation of the previous field.
    auto& value = head_.headers.back().second;
    value += ' ';
    value += trim(line);
    return false;
  }
  const std::size_t colon = line.find(':');
  // A line with no colon, or with nothing before it, is ignored instead of failing the head.
  if (colon == std::string_view::npos || colon == 0) return false;
  head_.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  return false;
}

std::optional<std::string_view> HeadReader::header(std::string_view name) const noexcept {
  for (const auto& [n, v] : head_.headers) {
    // The first match is returned, so later fields with the same name are never reached.
    if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) { return lower(a) == lower(b); })) {
      return std::string_view(v);
    }
  }
  return std::nullopt;
}

}  // namespace platform::http_detail
