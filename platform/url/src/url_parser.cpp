// The URL parser: the WHATWG state machine, without the setters' state
// overrides and with UTF-8 as the only encoding. It walks UTF-8 bytes; every
// decision depends on ASCII characters only, and non-ASCII bytes are either
// percent-encoded one by one or kept for the host parser.

#include <cstdint>
#include <utility>

#include "host_parser.hpp"
#include "percent_encoding.hpp"
#include "platform/url.hpp"

namespace platform {

using url_detail::EncodeSet;
using url_detail::is_ascii_alpha;
using url_detail::is_ascii_digit;

namespace {

// at() returns this for every position outside the input, and the states treat it as the end of
// input.
constexpr int kEof = -1;

// These are the states of Parser::run. A state makes the next state read the current character
// again by stepping p_ back one before the loop advances it.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Leading and trailing C0 controls and spaces go, and so do tabs and line
// breaks anywhere: a URL split over lines in markup means the same URL.
std::string preprocess(std::string_view input) {
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  // Invalid byte sequences become U+FFFD here, so the states and encoders only ever see
  // well-formed UTF-8.
  return url_detail::to_valid_utf8(out);
}

// "|" is accepted as well as ":", so "C|" counts; the path keeps the normalised form with ":".
bool is_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// The two characters must be followed by the end, a slash, "?" or "#", so "C:x" does not start
// with a drive letter.
bool starts_with_windows_drive_letter(std::string_view s) noexcept {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// A dot may be percent-encoded in either case. The path state has already encoded the segment when
// this check runs, so "%2E" and "." are the same segment.
bool is_single_dot(std::string_view s) {
  return s == "." || url_detail::ascii_lowercase(s) == "%2e";
}

bool is_double_dot(std::string_view s) {
  const std::string lower = url_detail::ascii_lowercase(s);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

class Parser {
 public:
  // input_ is a preprocessed copy. original_ is used only in error messages and must outlive the
  // Parser.
  Parser(std::string_view original, const Url* base) : original_(original), input_(preprocess(original)), base_(base) {}

  Result<Url> run();

 private:
  Error failure(std::string_view reason) const {
    return fail("invalid URL \"" + std::string(original_) + "\": " + std::string(reason));
  }
  // Positions below 0 also give kEof, so p_ at -1 is harmless.
  int at(std::ptrdiff_t i) const noexcept {
    return (i >= 0 && static_cast<std::size_t>(i) < input_.size()) ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)]) : kEof;
  }
  // The text after the current character.
  std::string_view remaining() const noexcept {
    const auto next = static_cast<std::size_t>(p_ + 1);
    return next < input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  // The text from the current character on.
  std::string_view from_pointer() const noexcept {
    const auto here = static_cast<std::size_t>(p_);
    return here < input_.size() ? std::string_view(input_).substr(here) : std::string_view();
  }
  Status set_host(std::string_view text) {
    // Hosts of non-special schemes are parsed as opaque hosts.
    auto host = url_detail::parse_host(text, !url_.is_special());
    if (!host) return failure(host.error().text);
    url_.host = std::move(host->text);
    url_.host_kind = host->kind;
    return {};
  }
  // base_ must not be null; this is only called from states that are reached with a base.
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.host_kind = base_->host_kind;
    url_.port = base_->port;
  }

  std::string_view original_;
  std::string input_;
  const Url* base_;
  Url url_;
  std::ptrdiff_t p_ = 0;
};

Result<Url> Parser::run() {
  State state = State::SchemeStart;
  std::string buffer;
  // These flags last across characters: at_sign_seen for later "@", password_token_seen for the
  // first ":" of the credentials, and inside_brackets so that IPv6 colons are not read as a port
  // separator.
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;

  // Each pass handles the character at p_ and then advances. The end of input goes to states as
  // kEof until one of them does not step back.
  for (p_ = 0;; ++p_) {
    const int c = at(p_);
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer.push_back(url_detail::ascii_lower(static_cast<char>(c)));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          // Stepping back makes NoScheme read the same first character again.
          --p_;
        }
        break;

      case State::Scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(url_detail::ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          url_.scheme = std::move(buffer);
          buffer.clear();
          if (url_.scheme == "file") {
            state = State::File;
          } else if (url_.is_special() && base_ && base_->scheme == url_.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (url_.is_special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining().starts_with('/')) {
            state = State::PathOrAuthority;
            ++p_;
          } else {
            // Otherwise the rest is an opaque path, as in "mailto:x"; path holds a single segment
            // that OpaquePath appends to.
            url_.opaque_path = true;
            url_.path.assign(1, std::string());
            state = State::OpaquePath;
          }
        } else {
          // Not a scheme after all: read the input again as a relative URL.
          buffer.clear();
          state = State::NoScheme;
          // Restarts from the first character, because the loop increment brings -1 to 0.
          // "foo/bar" stops at "/" and "foo" at the end, and both are read again as relative URLs.
          p_ = -1;
        }
        break;

      case State::NoScheme:
        if (!base_) return failure("a relative URL needs a base URL");
        // Against a base with an opaque path only a fragment may be given: "#x" against "mailto:a"
        // keeps the base's path and query and sets the fragment.
        if (base_->opaque_path && c != '#') return failure("a relative URL cannot apply to a base URL with an opaque path");
        if (base_->opaque_path) {
          url_.scheme = base_->scheme;
          url_.path = base_->path;
          url_.opaque_path = true;
          url_.query = base_->query;
          url_.fragment = std::string();
          state = State::Fragment;
        } else if (base_->scheme != "file") {
          state = State::Relative;
          --p_;
        } else {
          state = State::File;
          --p_;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        // "//" after a special scheme that matches the base starts an authority. Anything else, as
        // in "http:foo" against an http base, resolves relative to the base.
        if (c == '/' && remaining().starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state = State::Relative;
          --p_;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p_;
        }
        break;

      case State::Relative:
        url_.scheme = base_->scheme;
        // A backslash acts as a slash for special schemes.
        if (c == '/' || (url_.is_special() && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          copy_authority_from_base();
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query = std::string();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment = std::string();
            state = State::Fragment;
          } else if (c != kEof) {
            url_.query.reset();
            shorten_path(url_);
            state = State::Path;
            --p_;
          }
        }
        break;

      case State::RelativeSlash:
        if (url_.is_special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          // A single slash starts a path from the root but keeps the base's authority.
          copy_authority_from_base();
          state = State::Path;
          --p_;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        // Steps over "//" when it is present. Otherwise the character is read again, so missing
        // slashes are tolerated.
        if (c == '/' && remaining().starts_with('/')) {
          ++p_;
        } else {
          --p_;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        // Any number of slashes and backslashes is skipped.
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p_;
        }
        break;

      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          // Only the first ":" of all the credentials separates username from password; later
          // colons are encoded into the password.
          for (char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            auto& target = password_token_seen ? url_.password : url_.username;
            url_detail::percent_encode_byte(target, static_cast<unsigned char>(b), EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.is_special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return failure("credentials without a host");
          // Rewinds so Host reads the text after the last "@" again. With buffer "h" and the
          // terminator at k, p_ becomes k-2 and the loop moves it to k-1, the "h".
          p_ -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return failure("missing host");
          if (auto st = set_host(buffer); !st) return st.error();
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.is_special() && c == '\\')) {
          // PathStart reads the terminator again.
          --p_;
          if (url_.is_special() && buffer.empty()) return failure("missing host");
          if (auto st = set_host(buffer); !st) return st.error();
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Port:
        // Only digits may appear; any other character before a terminator fails the port.
        if (is_ascii_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.is_special() && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // The check after each digit keeps the value from overflowing: "99999" fails.
              // Leading zeros are fine, so "080" is port 80.
              if (port > 65535) return failure("port out of range");
            }
            const auto value = static_cast<std::uint16_t>(port);
            if (default_port(url_.scheme) == value) {
              url_.port.reset();
            } else {
              url_.port = value;
            }
            buffer.clear();
          }
          state = State::PathStart;
          --p_;
        } else {
          return failure("invalid port");
        }
        break;

      case State::File:
        url_.scheme = "file";
        // File URLs always have a host, which stays empty until a host or the base sets one.
        url_.host = std::string();
        url_.host_kind = HostKind::Empty;
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base_ && base_->scheme == "file") {
          url_.host = base_->host;
          url_.host_kind = base_->host_kind;
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query = std::string();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment = std::string();
            state = State::Fragment;
          } else if (c != kEof) {
            url_.query.reset();
            // A relative path that starts with a drive letter replaces the base path instead of
            // resolving against it.
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path(url_);
            } else {
              url_.path.clear();
            }
            state = State::Path;
            --p_;
          }
        } else {
          state = State::Path;
          --p_;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            url_.host_kind = base_->host_kind;
            if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
                is_normalized_windows_drive_letter(base_->path[0])) {
              url_.path.push_back(base_->path[0]);
            }
          }
          state = State::Path;
          --p_;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p_;
          if (is_windows_drive_letter(buffer)) {
            // "file://C:/x": the drive letter is the first path segment, and
            // the buffer carries it into the path state.
            state = State::Path;
          } else if (buffer.empty()) {
            url_.host = std::string();
            url_.host_kind = HostKind::Empty;
            state = State::PathStart;
          } else {
            if (auto st = set_host(buffer); !st) return st.error();
            // "localhost" in a file URL is stored as the empty host.
            if (url_.host == "localhost") {
              url_.host = std::string();
              url_.host_kind = HostKind::Empty;
            }
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::PathStart:
        if (url_.is_special()) {
          state = State::Path;
          // A special path always starts with a slash. A leading "/" or "\" is consumed, and
          // anything else is read again as the first segment.
          if (c != '/' && c != '\\') --p_;
        } else if (c == '?') {
          url_.query = std::string();
          state = State::Query;
        } else if (c == '#') {
          url_.fragment = std::string();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p_;
        }
        break;

      case State::Path:
        // A segment ends at the end of input, a slash, "?" or "#".
        if (c == kEof || c == '/' || (url_.is_special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (url_.is_special() && c == '\\');
          if (is_double_dot(buffer)) {
            shorten_path(url_);
            // A ".." at the end leaves an empty last segment, so the path ends in "/". For
            // "/a/b/..", [a,b] shortens to [a] and then gains "".
            if (!slash) url_.path.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url_.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            // A first segment "C|" in a file URL is stored as "C:".
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url_.path.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url_.query = std::string();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment = std::string();
            state = State::Fragment;
          }
        } else {
          // Each byte is encoded as it arrives. "%" is not in the path set, so the dot checks see
          // "%2e" as written.
          url_detail::percent_encode_byte(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url_.query = std::string();
          state = State::Query;
        } else if (c == '#') {
          url_.fragment = std::string();
          state = State::Fragment;
        } else if (c == ' ') {
          // A space before "?" or "#" would be lost when the URL is read back.
          const int next = at(p_ + 1);
          url_.path[0] += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != kEof) {
          // In an opaque path only controls and non-ASCII bytes are encoded.
          url_detail::percent_encode_byte(url_.path[0], static_cast<unsigned char>(c), EncodeSet::C0Control);
        }
        break;

      case State::Query:
        if (c == '#' || c == kEof) {
          // The query is encoded as a whole when it ends; special schemes also encode "'". Every
          // transition into this state first sets query to an empty string.
          const auto set = url_.is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
          *url_.query += url_detail::percent_encode(buffer, set);
          buffer.clear();
          if (c == '#') {
            url_.fragment = std::string();
            state = State::Fragment;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Fragment:
        // Every transition into Fragment first sets fragment to an empty string.
        if (c != kEof) url_detail::percent_encode_byte(*url_.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
        break;
    }
    // Stops once a state has handled the end of input without stepping back.
    if (p_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
  }
  return std::move(url_);
}

}  // namespace

// file is special but has no default port.
bool is_special_scheme(std::string_view scheme) noexcept {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::is_special() const noexcept { return is_special_scheme(scheme); }

std::string Url::pathname() const {
  // An opaque path is its single string. Otherwise each segment is preceded by "/", so [] gives ""
  // and [""] gives "/".
  if (opaque_path) return path.empty() ? std::string() : path[0];
  std::string out;
  for (const auto& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::port_text() const { return port ? std::to_string(*port) : std::string(); }

std::string Url::href_without_fragment() const {
  std::string out = scheme + ":";
  // A URL with a host, even an empty one, is written with "//".
  if (host) {
    out += "//";
    if (has_credentials()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += *host;
    // port holds only non-default values, as the Port state stores them.
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    // Without this "/." the path "//x" would read back as a host.
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  return out;
}

std::string Url::href() const {
  std::string out = href_without_fragment();
  if (fragment) out += "#" + *fragment;
  return out;
}

Result<Url> parse_url(std::string_view input) { return Parser(input, nullptr).run(); }

Result<Url> parse_url(std::string_view input, const Url& base) { return Parser(input, &base).run(); }

// Compares the serialised fields. Two URLs with no host and the same scheme and port count as the
// same origin here.
bool same_origin(const Url& a, const Url& b) noexcept {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool is_loopback_host(const Url& url) noexcept {
  // A URL without a host is never loopback.
  if (!url.host) return false;
  switch (url.host_kind) {
    case HostKind::Domain:
      return *url.host == "localhost";
    case HostKind::Ipv4:
      // Serialised in dotted decimal: the first number is the first byte.
      return url.host->starts_with("127.");
    case HostKind::Ipv6:
      // serialise_ipv6 writes the address 0:0:0:0:0:0:0:1 only as "[::1]", so a string comparison
      // is enough.
      return *url.host == "[::1]";
    case HostKind::Opaque:
    case HostKind::Empty:
      break;
  }
  return false;
}

}  // namespace platform
