/*
 * Orders semantic versions. Major, minor and patch compare as numbers, then the pre-release tags
 * decide, with a plain release ranked above its own pre-releases. Pre-release tags are split at
 * dots and compared one identifier at a time, numbers below words, until one list runs out.
 */
#include "platform/updater/version_order.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace platform {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes the text up to the first dot and advances rest past it. For "rc.1" this yields "rc", then
// "1", and leaves rest empty.
std::string_view next_identifier(std::string_view& rest) {
  const auto dot = rest.find('.');
  const auto part = rest.substr(0, dot);
  rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  return part;
}

// Numeric identifiers carry no leading zeros (parse_semver refuses them), so
// a longer one is the larger and equal lengths compare as text.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_number = all_digits(a);
  const bool b_number = all_digits(b);
  if (a_number && b_number) {
    // "10" against "9": length 2 beats length 1, so 10 is greater without ever being converted to
    // an integer, which also spares overflow on very long numbers.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A numeric identifier ranks below an alphanumeric one, so "1" is less than "alpha".
  if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_pre_releases(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) {
    // A release ranks above any of its pre-releases.
    if (a.empty() && b.empty()) return std::strong_ordering::equal;
    return a.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  while (!a.empty() && !b.empty()) {
    const auto order = compare_identifiers(next_identifier(a), next_identifier(b));
    if (order != 0) return order;
  }
  // When every compared identifier is equal, the list with identifiers left wins. "alpha" against
  // "alpha.1" gives false <=> true, which is less.
  return !a.empty() <=> !b.empty();
}

}  // namespace

std::strong_ordering compare_versions(const SemVer& a, const SemVer& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  return compare_pre_releases(a.pre, b.pre);
}

}  // namespace platform
