#pragma once
// Hosts of URLs: domains (through IDNA), IPv4 addresses in all the forms
// browsers accept ("0x7f.1", "2130706433"), IPv6 addresses, and the opaque
// hosts of non-special schemes.

#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/url.hpp"

namespace platform::url_detail {

struct ParsedHost {
  HostKind kind = HostKind::Empty;
  std::string text;  // serialised
};

// Any thread. `input` is the host as written in the URL, percent-encoding
// and all; `is_opaque` for schemes that are not special.
Result<ParsedHost> parse_host(std::string_view input, bool is_opaque);

// Any thread. A domain (UTF-8, already percent-decoded) in its ASCII form:
// lower case, international labels as punycode. Fails on what IDNA refuses.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace platform::url_detail
