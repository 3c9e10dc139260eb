#pragma once
// URLs read and written the way browsers read and write them (the WHATWG URL
// rules): schemes and domains in lower case, IPv4 and IPv6 hosts in their
// canonical form, international domains as punycode, the scheme's default
// port dropped, "." and ".." resolved, and everything outside the allowed
// characters percent-encoded. Two URLs that a browser treats as the same
// serialise to the same text, so checks on a parsed URL cannot be dodged by
// spelling it differently.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform {

enum class HostKind { Domain, Ipv4, Ipv6, Opaque, Empty };

struct Url {
  std::string scheme;    // lower case, without the ":"
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  // Serialised: an ASCII domain in lower case (a trailing dot kept), a dotted
  // IPv4 address, a bracketed IPv6 address, an opaque host of a non-special
  // scheme, or "" (an empty host). Absent for URLs without an authority.
  std::optional<std::string> host;
  HostKind host_kind = HostKind::Empty;
  std::optional<std::uint16_t> port;  // absent for the scheme's default port
  // The path segments, or, when `opaque_path` is set, the one opaque text of
  // a URL such as "mailto:someone@example.com".
  std::vector<std::string> path;
  bool opaque_path = false;
  std::optional<std::string> query;     // without the "?"
  std::optional<std::string> fragment;  // without the "#"

  // http, https, ws, wss, ftp and file.
  bool is_special() const noexcept;
  bool has_credentials() const noexcept { return !username.empty() || !password.empty(); }

  std::string pathname() const;
  // The port as text, "" when absent.
  std::string port_text() const;
  // The whole URL serialised.
  std::string href() const;
  // The URL as sent in a request: without its fragment.
  std::string href_without_fragment() const;

  friend bool operator==(const Url&, const Url&) = default;
};

// Any thread. Parses an absolute URL. A relative reference, or text that is
// no URL, fails with a text naming the input.
Result<Url> parse_url(std::string_view input);
// Any thread. Parses `input` relative to `base` (a redirect's Location).
Result<Url> parse_url(std::string_view input, const Url& base);

bool is_special_scheme(std::string_view scheme) noexcept;
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept;

// Same scheme, host and port: what decides whether credentials travel on.
bool same_origin(const Url& a, const Url& b) noexcept;

// Any thread. The URL's host is this machine itself: the domain "localhost",
// an IPv4 address of 127.0.0.0/8 or the IPv6 address ::1. Judged on the
// parsed host, as the transport reads it: "127.0.0.1.example" is a domain
// like any other, to be resolved wherever it points, while "0x7f.1" is
// 127.0.0.1 written another way.
bool is_loopback_host(const Url& url) noexcept;

}  // namespace platform
