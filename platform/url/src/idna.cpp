// Domain names to ASCII. Plain ASCII names without punycode labels only need
// lower-casing, which is what IDNA would give them; everything else goes
// through libidn2 with non-transitional mapping, so "faß.example" and
// "FASS.example" stay different names, as they are in browsers.
//
// libidn2 applies IDNA2008, which refuses a few labels that browsers'
// UTS #46 processing lets through (symbols such as emoji, "--" in the third
// and fourth place). Such hosts are refused here: a refusal is the safe side
// of a difference for a component that only ever checks hosts against a list.

#include <idn2.h>

#include <cstdlib>
#include <memory>

#include "host_parser.hpp"
#include "percent_encoding.hpp"

namespace platform::url_detail {
namespace {

bool needs_idna(std::string_view domain) noexcept {
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  // Punycode labels are checked for being valid punycode.
  std::size_t start = 0;
  while (start <= domain.size()) {
    const std::size_t dot = domain.find('.', start);
    const std::string_view label = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.size() >= 4 && ascii_lowercase(label.substr(0, 4)) == "xn--") return true;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return false;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  if (!needs_idna(domain)) return ascii_lowercase(domain);
  const std::string input(domain);
  char* output = nullptr;
  const int rc = idn2_to_ascii_8z(input.c_str(), &output, IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK) return fail(std::string("invalid international domain name: ") + idn2_strerror(rc));
  std::unique_ptr<char, decltype(&idn2_free)> owned(output, &idn2_free);
  return ascii_lowercase(owned.get());
}

}  // namespace platform::url_detail
