/*
 * Parses semantic version strings into major, minor, patch, pre-release and build parts; errors
 * quote the input and the reason. Build metadata is split off at the first '+', then the
 * pre-release at the first '-' of what remains, and the rest must be three dot-separated numbers.
 */
#include "platform/config.hpp"

#include <charconv>

namespace platform {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated identifiers of letters, digits and hyphens, none empty.
// Pre-release identifiers that are numbers are compared as numbers, so they
// take no leading zeros; build metadata may have them.
bool valid_identifiers(std::string_view text, bool numbers_without_leading_zeros) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const auto dot = text.find('.', start);
    const auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    bool all_digits = true;
    for (char c : part) {
      if (!is_identifier_char(c)) return false;
      all_digits = all_digits && c >= '0' && c <= '9';
    }
    if (numbers_without_leading_zeros && all_digits && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool parse_number(std::string_view text, std::uint64_t& out) {
  // Numbers take no sign or leading zero, and from_chars must consume all the text without
  // exceeding 64 bits: "0" and "42" parse, while "007", "" and "1x" fail.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc{} && ptr == end;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  const auto invalid = [&](std::string_view why) {
    return fail("invalid version \"" + std::string(text) + "\": " + std::string(why));
  };
  SemVer v;
  std::string_view core = text;
  // Because '+' is split first, a '-' inside build metadata is not read as a pre-release:
  // "1.2.3+build-7" has none.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return invalid("malformed build metadata");
    core = core.substr(0, plus);
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return invalid("malformed pre-release");
    core = core.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = core.find('.');
    const bool last = i == 2;
    if (last != (dot == std::string_view::npos)) return invalid("expected major.minor.patch");
    if (!parse_number(core.substr(0, dot), *parts[i])) return invalid("malformed number");
    core = last ? std::string_view{} : core.substr(dot + 1);
  }
  return v;
}

}  // namespace platform
