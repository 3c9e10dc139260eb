/*
 * Turns the host text of a URL into a serialised host and its kind. parse_host picks a path by the
 * text's shape. Bracketed text goes through parse_ipv6 and serialise_ipv6. Hosts of non-special
 * schemes are only checked and percent-encoded. All other hosts are percent-decoded, checked as
 * UTF-8, mapped by domain_to_ascii and checked again; when ends_in_a_number says so, parse_ipv4
 * reads them and serialise_ipv4 writes them back. The helpers keep no state between calls and work
 * only on the views they are given.
 */
#include "host_parser.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "percent_encoding.hpp"

namespace platform::url_detail {
namespace {

// These characters can never appear in a host; opaque hosts are checked against this set alone.
bool is_forbidden_host_code_point(unsigned char c) noexcept {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Domains also refuse every C0 control, DEL and "%". The text checked against this set is already
// percent-decoded and mapped, so a "%" left in it cannot be an escape.
bool is_forbidden_domain_code_point(unsigned char c) noexcept {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Empty parts are kept: "a..b." gives {"a", "", "b", ""} and "" gives {""}. The result is never
// empty, which the callers' use of back() relies on.
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// One part of an IPv4 address: decimal, octal with a leading "0", or hex
// with "0x". Values past 2^32 are clamped: they fail the range check anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // "0x" and "0X" select hex; a lone "0" has size 1 and stays decimal zero.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    radix = 16;
    input.remove_prefix(2);
  } else if (input.size() >= 2 && input[0] == '0') {
    radix = 8;
    input.remove_prefix(1);
  }
  // The bare prefix "0x" reads as zero.
  if (input.empty()) return 0;
  // The clamp only has to stay above every limit in parse_ipv4, the largest being 2^32, and low
  // enough that value * 16 + 15 cannot overflow 64 bits.
  constexpr std::uint64_t kClamp = std::uint64_t{1} << 33;
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // A digit too large for the radix fails the part: "08" is octal and fails on "8".
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > kClamp) value = kClamp;
  }
  return value;
}

// Whether the host's last label is a number, which makes the whole host an
// IPv4 address (or an invalid one) rather than a domain.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_on_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  // An all-digit last label counts even when it fails to parse, as "09" does in octal. So "a.09"
  // goes to parse_ipv4 and is refused there instead of being kept as a domain.
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  // Otherwise the label counts when it parses as hex or octal, as "0x7f" does.
  return parse_ipv4_number(last).has_value();
}

Result<std::uint32_t> parse_ipv4(std::string_view input) {
  auto parts = split_on_dots(input);
  // The same trailing-dot rule as in ends_in_a_number. Only one empty part is dropped, so "1.2.."
  // still fails on its remaining empty part.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("invalid IPv4 address: more than four parts");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return fail("invalid IPv4 address: \"" + std::string(part) + "\" is not a number");
    numbers.push_back(*n);
  }
  // Every part but the last holds a single byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail("invalid IPv4 address: a part is above 255");
  }
  // The last part fills the bytes the others leave. With n parts the limit is 2^(8*(5-n)): 2^8 for
  // four parts, up to 2^32 for one, so "2130706433" alone is a whole address.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail("invalid IPv4 address: out of range");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialise_ipv4(std::uint32_t address) {
  std::string out;
  // The most significant byte is written first.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) out += '.';
  }
  return out;
}

using Ipv6 = std::array<std::uint16_t, 8>;

Result<Ipv6> parse_ipv6(std::string_view input) {
  const auto invalid = [&] { return fail("invalid IPv6 address \"" + std::string(input) + "\""); };
  Ipv6 address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Positions past the end read as -1, so the scanning below needs no separate bounds checks.
  const auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };

  // A leading colon must be part of "::". compress records the piece where the zero run starts.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return invalid();
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    // Any text left after eight pieces is too much.
    if (piece == 8) return invalid();
    // This is the second colon of a "::" inside the address. A second "::" is refused.
    if (at(p) == ':') {
      if (compress) return invalid();
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // A piece has at most four hex digits. A fifth digit then fails below as an unexpected
    // character.
    while (length < 4 && is_ascii_hex(at(p))) {
      const int c = at(p);
      value = value * 16 + static_cast<unsigned>(is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return invalid();
      // Steps back over the digits just read as hex, so they are read again as the first decimal
      // number.
      p -= length;
      // The four numbers need two pieces, so at most six pieces may come before them.
      if (piece > 6) return invalid();
      int numbers_seen = 0;
      while (at(p) != -1) {
        std::optional<unsigned> part;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return invalid();
          }
        }
        if (!is_ascii_digit(at(p))) return invalid();
        while (is_ascii_digit(at(p))) {
          const auto digit = static_cast<unsigned>(at(p) - '0');
          // A part that starts with 0 may not have more digits, so "01" is refused. Each part
          // stays at or below 255.
          if (!part) {
            part = digit;
          } else if (*part == 0) {
            return invalid();
          } else {
            part = *part * 10 + digit;
          }
          if (*part > 255) return invalid();
          ++p;
        }
        // Two numbers fill one 16-bit piece, the first as its high byte.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return invalid();
      break;
    }
    // A colon must be followed by more text, so a trailing single ":" is refused.
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return invalid();
    } else if (at(p) != -1) {
      return invalid();
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces read after "::" to the end, last first. Example "1::2" reads [1,0,2,0,...]
  // with compress 2 and piece 3, so one swap moves the 2 to index 7: 1:0:0:0:0:0:0:2.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::" all eight pieces must be written.
    return invalid();
  }
  return address;
}

std::string serialise_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces becomes "::".
  std::optional<std::size_t> compress;
  // Starting best at 1 means a run needs at least two zeros to win, and the strict ">" keeps the
  // first of equal runs.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  // Set after "::" so that the zero pieces of the run are skipped.
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress && *compress == i) {
      // At index 0 no colon precedes, so both colons are written here; later, the colon after the
      // previous piece supplies the first one. [1,0,0,0,0,0,0,2] becomes "[1::2]".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    unsigned v = address[i];
    // Lower-case hex without leading zeros; a zero piece outside the run is written as "0".
    do {
      piece.insert(piece.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

}  // namespace

Result<ParsedHost> parse_host(std::string_view input, bool is_opaque) {
  // Bracketed text takes the IPv6 path whether or not the scheme is special.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return fail("invalid IPv6 address \"" + std::string(input) + "\"");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return address.error();
    return ParsedHost{HostKind::Ipv6, serialise_ipv6(*address)};
  }
  // Opaque hosts keep their percent escapes: "%" is not forbidden here, and C0Control encodes only
  // controls and non-ASCII bytes.
  if (is_opaque) {
    for (char c : input) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
        return fail("forbidden character in host \"" + std::string(input) + "\"");
      }
    }
    // An empty opaque host is allowed, unlike an empty domain.
    if (input.empty()) return ParsedHost{HostKind::Empty, ""};
    return ParsedHost{HostKind::Opaque, percent_encode(input, EncodeSet::C0Control)};
  }
  if (input.empty()) return fail("empty host");
  // Escapes are decoded first, so "%41.com" is checked and mapped as "A.com". Any byte that
  // decodes to a forbidden character fails the check below.
  const std::string domain = percent_decode(input);
  if (!is_valid_utf8(domain)) return fail("host \"" + std::string(input) + "\" is not UTF-8 once decoded");
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii.error();
  // Mapping can remove characters, so a non-empty input can end up empty.
  if (ascii->empty()) return fail("host \"" + std::string(input) + "\" is empty once mapped");
  for (char c : *ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return fail("forbidden character in host \"" + std::string(input) + "\"");
    }
  }
  // A numeric last label makes the host an IPv4 address. A parse failure refuses the host instead
  // of falling back to a domain.
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return fail(address.error().text + " in host \"" + std::string(input) + "\"");
    return ParsedHost{HostKind::Ipv4, serialise_ipv4(*address)};
  }
  return ParsedHost{HostKind::Domain, std::move(ascii).value()};
}

}  // namespace platform::url_detail
