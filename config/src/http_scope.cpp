/*
 * Turns the site origin and the auth service domain into URL scope entries. parse_origin
 * lower-cases the text, strips the scheme and trailing slashes, splits host from port and
 * classifies the host. http_allow_list then refuses plain HTTP off this machine, classifies the
 * auth domain the same way, and adds wildcard entries only for domain-name hosts. Every failure
 * comes back as an error result.
 */
#include "config/http_scope.hpp"

#include <charconv>
#include <string>

#include "platform/url.hpp"

namespace zolva_fenik_config {
namespace {

// Only ASCII A to Z are folded; any other byte passes unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Lower-case letters, digits and inner hyphens, 1 to 63 of them.
bool valid_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    if (!((c >= 'a' && c <= 'z') || is_digit(c) || c == '-')) return false;
  }
  return true;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

enum class HostKind { Domain, Address, Invalid };

HostKind classify_host(std::string_view host) {
  // A bracketed host counts as an address after only a character check: digits, a to f, colons and
  // dots, as in "[::1]". Upper-case hex is already lowered by both callers.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    for (char c : host.substr(1, host.size() - 2)) {
      const bool ok = is_digit(c) || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
      if (!ok) return HostKind::Invalid;
    }
    return HostKind::Address;
  }
  // 253 is the longest a DNS name may be, so longer input is refused before splitting.
  if (host.empty() || host.size() > 253) return HostKind::Invalid;
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  // Splits on every dot and keeps empty labels, so "a..b" or a trailing dot yields an empty label
  // that valid_label refuses.
  while (true) {
    const auto dot = host.find('.', start);
    labels.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // A host whose last label is a number is read as an IPv4 address by URL
  // parsers, so it must be one.
  if (all_digits(labels.back())) {
    if (labels.size() != 4) return HostKind::Invalid;
    for (auto label : labels) {
      unsigned value = 0;
      const auto [end, ec] = std::from_chars(label.data(), label.data() + label.size(), value);
      if (!all_digits(label) || label.size() > 3 || ec != std::errc{} || end != label.data() + label.size() || value > 255) {
        return HostKind::Invalid;
      }
    }
    return HostKind::Address;
  }
  for (auto label : labels) {
    if (!valid_label(label)) return HostKind::Invalid;
  }
  return HostKind::Domain;
}

struct Origin {
  std::string scheme;  // "http" or "https"
  std::string host;
  std::string port;    // "" or ":{port}", never the scheme's default
  HostKind kind = HostKind::Invalid;
};

platform::Result<Origin> parse_origin(std::string_view text) {
  const auto invalid = [&](std::string_view why) {
    return platform::fail("invalid site origin \"" + std::string(text) + "\": " + std::string(why));
  };
  std::string rest = lower(text);
  Origin origin;
  for (std::string_view scheme : {"https", "http"}) {
    if (rest.starts_with(std::string(scheme) + "://")) {
      origin.scheme = scheme;
      rest.erase(0, scheme.size() + 3);
      break;
    }
  }
  if (origin.scheme.empty()) return invalid("expected http:// or https://");
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.find_first_of("/?#@\\ \t") != std::string::npos) return invalid("expected only a host and a port");

  std::string port_text;
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string::npos) return invalid("unclosed IPv6 address");
    origin.host = rest.substr(0, close + 1);
    const auto after = rest.substr(close + 1);
    if (!after.empty() && after.front() != ':') return invalid("unexpected text after the address");
    if (!after.empty()) port_text = after.substr(1);
    if (!after.empty() && port_text.empty()) return invalid("empty port");
  } else {
    // Without brackets the first colon splits host from port. An unbracketed IPv6 address
    // therefore fails: "::1" as a malformed host, "fe80::1" as a malformed port.
    const auto colon = rest.find(':');
    origin.host = rest.substr(0, colon);
    if (colon != std::string::npos) {
      port_text = rest.substr(colon + 1);
      if (port_text.empty()) return invalid("empty port");
    }
  }
  origin.kind = classify_host(origin.host);
  if (origin.kind == HostKind::Invalid) return invalid("malformed host");
  if (!port_text.empty()) {
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (!all_digits(port_text) || ec != std::errc{} || end != port_text.data() + port_text.size() || port == 0 ||
        port > 65535) {
      return invalid("malformed port");
    }
    const unsigned default_port = origin.scheme == "https" ? 443 : 80;
    if (port != default_port) origin.port = ":" + std::to_string(port);
  }
  return origin;
}

// This machine itself, judged as everywhere else in the application: only
// it may be reached in plain text.
bool is_loopback(const Origin& origin) {
  // The origin is rebuilt as a URL and read by the same parser and loopback test that
  // update_endpoint uses, so both agree on which hosts are local.
  const auto url = platform::parse_url(origin.scheme + "://" + origin.host + origin.port + "/");
  return url && platform::is_loopback_host(*url);
}

}  // namespace

platform::Result<std::vector<platform::ScopeEntry>> http_allow_list(std::string_view site_origin,
                                                                    std::string_view auth_domain) {
  auto origin = parse_origin(site_origin);
  if (!origin) return origin.error();
  // The page's requests carry the user's bearer token.
  const bool plain_text = origin->scheme == "http";
  if (plain_text && !is_loopback(*origin)) {
    return platform::fail("site origin \"" + std::string(site_origin) +
                          "\" uses http:// for a host that is not this machine: only https:// is admitted, "
                          "http:// only for localhost, 127.0.0.0/8 or [::1]");
  }
  const auto auth = lower(auth_domain);
  const auto auth_kind = classify_host(auth);
  if (auth_kind == HostKind::Invalid) {
    return platform::fail("invalid auth service domain \"" + std::string(auth_domain) + "\": malformed host");
  }

  const auto prefix = origin->scheme + "://";
  std::vector<platform::ScopeEntry> entries;
  entries.push_back({prefix + origin->host + origin->port + "/*"});
  // Subdomains in plain text could be anywhere ("*.localhost" is not
  // loopback for every resolver).
  if (origin->kind == HostKind::Domain && !plain_text) {
    entries.push_back({prefix + "*." + origin->host + origin->port + "/*"});
  }
  if (auth_kind == HostKind::Domain) entries.push_back({"https://*." + auth + "/*"});
  return entries;
}

}  // namespace zolva_fenik_config
