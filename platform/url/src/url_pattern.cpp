/*
 * Compiles a URL pattern string into one Wildcard per URL component, and matches parsed URLs
 * against those Wildcards. The pattern is first turned into characters marked escaped or not. It
 * is then cut on unescaped ":", "//", "@", ":", "/", "?" and "#" into scheme, userinfo, host,
 * port, path, query and fragment. Each component is split at unescaped "*" into pieces, and each
 * piece is canonicalised the way a URL's own component is, so literal text compares equal to what
 * a parsed Url carries. Groups, named parts and modifiers are refused with an error quoting the
 * whole pattern.
 */
#include "platform/url_pattern.hpp"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "host_parser.hpp"
#include "percent_encoding.hpp"

namespace platform {
namespace {

using url_detail::EncodeSet;

// One pattern character after backslashes are removed; an escaped character is only ever literal
// text, never syntax.
struct PatternChar {
  char c;
  bool escaped;
};
using PatternText = std::vector<PatternChar>;
using Canonicalise = std::function<Result<std::string>(std::string_view)>;

// Index meaning "not found" when looking for the closing "]".
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// True only for an unescaped `c` at `i`. An index past the end gives false, so callers may probe
// `i + 1` without a bounds check.
bool is(const PatternText& text, std::size_t i, char c) noexcept {
  return i < text.size() && !text[i].escaped && text[i].c == c;
}

// A ":" followed by one of these would start a named part in the standard's syntax, which is
// refused.
bool is_name_start(char c) noexcept { return url_detail::is_ascii_alpha(c) || c == '_' || c == '$'; }

// Holds only a view of the pattern, for error messages, so the pattern must outlive it. Its
// methods work on the tokenized text over half-open ranges [begin, end).
class Compiler {
 public:
  explicit Compiler(std::string_view pattern) : pattern_(pattern) {}

  Error error(std::string_view reason) const {
    return fail("invalid URL pattern \"" + std::string(pattern_) + "\": " + std::string(reason));
  }

  // A backslash makes the next character escaped, so "a\*b" gives "a", an escaped "*", then "b". A
  // trailing lone backslash is refused.
  Result<PatternText> tokenize() const {
    PatternText text;
    for (std::size_t i = 0; i < pattern_.size(); ++i) {
      if (pattern_[i] == '\\') {
        if (i + 1 == pattern_.size()) return error("it ends with a lone \"\\\"");
        text.push_back({pattern_[++i], true});
      } else {
        text.push_back({pattern_[i], false});
      }
    }
    return text;
  }

  // The first unescaped character of `stops` at or after `from`, or the
  // end. A "?" straight after "*" would be a modifier in the standard's
  // syntax, not the start of the query, so it is refused here.
  Result<std::size_t> find_split(const PatternText& text, std::size_t from, std::string_view stops) const {
    for (std::size_t i = from; i < text.size(); ++i) {
      if (text[i].escaped || stops.find(text[i].c) == std::string_view::npos) continue;
      if (text[i].c == '?' && i > 0 && is(text, i - 1, '*')) return error("modifiers are not supported");
      return i;
    }
    return text.size();
  }

  // One component's text: pieces between unescaped "*", each canonicalised.
  Result<Wildcard> component(const PatternText& text, std::size_t begin, std::size_t end, std::string_view name,
                             const Canonicalise& canonicalise) const {
    // Pieces come from the text between unescaped "*"; "a*b*" gives "a", "b" and an empty last
    // piece.
    std::vector<std::string> pieces;
    std::string current;
    const auto finish_piece = [&]() -> Status {
      auto canonical = canonicalise(current);
      if (!canonical) return error("the " + std::string(name) + " \"" + current + "\": " + canonical.error().text);
      pieces.push_back(std::move(canonical).value());
      current.clear();
      return {};
    };
    for (std::size_t i = begin; i < end; ++i) {
      const PatternChar ch = text[i];
      if (!ch.escaped) {
        if (ch.c == '*') {
          // Runs of "*" act as one separator, so "a**b" gives just "a" and "b" with no empty piece
          // between.
          if (i > begin && is(text, i - 1, '*')) continue;
          if (auto st = finish_piece(); !st) return st.error();
          continue;
        }
        // These characters are syntax in the standard's grammar, so they are refused unless
        // escaped.
        if (ch.c == '(' || ch.c == ')' || ch.c == '{' || ch.c == '}' || ch.c == '+' || ch.c == '?') {
          return error(std::string("\"") + ch.c + "\" in the " + std::string(name) + " is not supported");
        }
        // A ":" not followed by a name start stays literal, so "a:8" passes through.
        if (ch.c == ':' && i + 1 < end && !text[i + 1].escaped && is_name_start(text[i + 1].c)) {
          return error("named parts are not supported");
        }
      }
      // Escaped characters, an escaped "*" included, land here as plain text.
      current.push_back(ch.c);
    }
    // The last piece is always finished, even when empty, so a trailing "*" leaves an empty end
    // anchor.
    if (auto st = finish_piece(); !st) return st.error();
    return Wildcard(std::move(pieces));
  }

  bool has_wildcard(const PatternText& text, std::size_t begin, std::size_t end) const noexcept {
    for (std::size_t i = begin; i < end; ++i) {
      if (is(text, i, '*')) return true;
    }
    return false;
  }

  // Drops the escape marks. Callers use it only where no wildcard is wanted or present.
  std::string literal(const PatternText& text, std::size_t begin, std::size_t end) const {
    std::string out;
    for (std::size_t i = begin; i < end; ++i) out.push_back(text[i].c);
    return out;
  }

 private:
  std::string_view pattern_;
};

// Refuses anything outside the scheme alphabet, then lowercases. An empty piece, as on either side
// of a lone "*", passes.
Result<std::string> canonical_scheme(std::string_view text) {
  for (char c : text) {
    if (!(url_detail::is_ascii_alpha(c) || url_detail::is_ascii_digit(c) || c == '+' || c == '-' || c == '.')) {
      return fail("not a scheme");
    }
  }
  return url_detail::ascii_lowercase(text);
}

// Wraps percent encoding with the given set as a per-piece canonicaliser.
Canonicalise encoder(EncodeSet set) {
  return [set](std::string_view text) -> Result<std::string> { return url_detail::percent_encode(text, set); };
}

// A piece of a host pattern next to a wildcard: part of a domain, so only
// its case and any non-ASCII labels change.
Result<std::string> canonical_host_piece(std::string_view text) {
  for (char c : text) {
    // Any byte of 0x80 or above sends the whole piece through domain_to_ascii; otherwise it is
    // only lowercased.
    if (static_cast<unsigned char>(c) >= 0x80) return url_detail::domain_to_ascii(text);
  }
  return url_detail::ascii_lowercase(text);
}

}  // namespace

Result<UrlPattern> UrlPattern::compile(std::string_view pattern) {
  const Compiler compiler(pattern);
  auto tokens = compiler.tokenize();
  if (!tokens) return tokens.error();
  const PatternText& text = *tokens;

  // The scheme ends at the first unescaped ":". A pattern with no ":", or one that starts with
  // ":", is refused.
  auto colon = compiler.find_split(text, 0, ":");
  if (!colon) return colon.error();
  if (*colon == 0 || *colon == text.size()) return compiler.error("it has no scheme");

  UrlPattern result;
  auto protocol = compiler.component(text, 0, *colon, "scheme", canonical_scheme);
  if (!protocol) return protocol.error();
  result.protocol_ = std::move(protocol).value();
  // The literal scheme, when there is one, decides the default port and the
  // host and query rules.
  const bool literal_protocol = result.protocol_.pieces().size() == 1;
  const std::string scheme = literal_protocol ? result.protocol_.pieces().front() : std::string();
  // A wildcarded scheme counts as special. When the scheme is not literal, `scheme` stays empty.
  const bool special = !literal_protocol || is_special_scheme(scheme);

  // Without "//" these stay any, so "mailto:x" matches any host and port.
  result.username_ = result.password_ = result.hostname_ = result.port_ = Wildcard::any();
  std::size_t i = *colon + 1;
  // The authority exists only when "//" follows the colon straight away.
  if (is(text, i, '/') && is(text, i + 1, '/')) {
    i += 2;
    // The authority ends at the first unescaped "/", "?" or "#"; a "?" right after "*" is refused
    // there.
    auto authority_end = compiler.find_split(text, i, "/?#");
    if (!authority_end) return authority_end.error();

    // Credentials end at the last "@"; the host may itself be a bracketed
    // IPv6 address full of colons.
    std::size_t host_begin = i;
    for (std::size_t k = *authority_end; k > i; --k) {
      if (is(text, k - 1, '@')) {
        host_begin = k;
        break;
      }
    }
    // `host_begin` moves only when an "@" was found. The user name ends at the first ":", so
    // "u:p:q@h" gives user "u" and password "p:q". "u@h" leaves the password as any.
    if (host_begin != i) {
      const std::size_t userinfo_end = host_begin - 1;
      std::size_t user_end = userinfo_end;
      for (std::size_t k = i; k < userinfo_end; ++k) {
        if (is(text, k, ':')) {
          user_end = k;
          break;
        }
      }
      auto username = compiler.component(text, i, user_end, "username", encoder(EncodeSet::Userinfo));
      if (!username) return username.error();
      result.username_ = std::move(username).value();
      if (user_end != userinfo_end) {
        auto password = compiler.component(text, user_end + 1, userinfo_end, "password", encoder(EncodeSet::Userinfo));
        if (!password) return password.error();
        result.password_ = std::move(password).value();
      }
    }

    std::size_t host_end = *authority_end;
    std::optional<std::size_t> port_begin;
    // A bracketed host ends after the first "]", and only ":" and a port may follow; "[::1]:8080"
    // gives host "[::1]" and port "8080".
    if (is(text, host_begin, '[')) {
      std::size_t close = kNone;
      for (std::size_t k = host_begin; k < *authority_end; ++k) {
        if (is(text, k, ']')) {
          close = k;
          break;
        }
      }
      if (close == kNone) return compiler.error("an IPv6 host without \"]\"");
      host_end = close + 1;
      if (host_end < *authority_end) {
        if (!is(text, host_end, ':')) return compiler.error("text after the IPv6 host");
        port_begin = host_end + 1;
      }
    } else {
      // An unbracketed host ends at its first ":".
      for (std::size_t k = host_begin; k < *authority_end; ++k) {
        if (is(text, k, ':')) {
          host_end = k;
          port_begin = k + 1;
          break;
        }
      }
    }

    // With a wildcard, each piece is canonicalised alone; without one, the whole host is parsed as
    // a URL host.
    if (compiler.has_wildcard(text, host_begin, host_end)) {
      auto hostname = compiler.component(text, host_begin, host_end, "host", canonical_host_piece);
      if (!hostname) return hostname.error();
      result.hostname_ = std::move(hostname).value();
    } else {
      // A whole host is canonicalised exactly as a URL's host is:
      // "127.1", "[0::1]" and "ZOLVA.example" become what URLs carry.
      const std::string host = compiler.literal(text, host_begin, host_end);
      if (host.empty()) {
        result.hostname_ = Wildcard::exactly("");
      } else {
        // The second argument is true for a non-special literal scheme.
        auto parsed = url_detail::parse_host(host, !special);
        if (!parsed) return compiler.error("the host \"" + host + "\": " + parsed.error().text);
        result.hostname_ = Wildcard::exactly(parsed->text);
      }
    }

    // An authority with no port matches only URLs whose port text is empty.
    if (!port_begin) {
      result.port_ = Wildcard::exactly("");
    } else if (compiler.literal(text, *port_begin, *authority_end) == "*" && is(text, *port_begin, '*')) {
      result.port_ = Wildcard::any();
    } else {
      const std::string port = compiler.literal(text, *port_begin, *authority_end);
      // The range is checked after each digit, so "65536" is refused at its last digit. "h:" gives
      // an empty port.
      std::uint32_t value = 0;
      for (char c : port) {
        if (!url_detail::is_ascii_digit(c)) return compiler.error("the port \"" + port + "\" is not a number");
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return compiler.error("the port \"" + port + "\" is out of range");
      }
      // A port equal to the scheme's default is stored as empty, as URLs omit it. If the default
      // is 443, ":443" and ":0443" both become empty. Other ports lose leading zeros: "08080"
      // becomes "8080".
      const bool is_default = !port.empty() && default_port(scheme) == value;
      result.port_ = Wildcard::exactly(port.empty() || is_default ? std::string() : std::to_string(value));
    }
    i = *authority_end;
  }

  auto path_end = compiler.find_split(text, i, "?#");
  if (!path_end) return path_end.error();
  if (*path_end == i || (*path_end == i + 1 && is(text, i, '/'))) {
    result.pathname_ = Wildcard::any();
  } else {
    auto pathname = compiler.component(text, i, *path_end, "path", encoder(EncodeSet::Path));
    if (!pathname) return pathname.error();
    result.pathname_ = std::move(pathname).value();
  }
  i = *path_end;

  result.search_ = result.hash_ = Wildcard::any();
  // A "?" with nothing before "#" or the end leaves the query as any.
  if (is(text, i, '?')) {
    auto search_end = compiler.find_split(text, i + 1, "#");
    if (!search_end) return search_end.error();
    if (*search_end > i + 1) {
      // Special schemes use the special-query encode set.
      const auto set = special ? EncodeSet::SpecialQuery : EncodeSet::Query;
      auto search = compiler.component(text, i + 1, *search_end, "query", encoder(set));
      if (!search) return search.error();
      result.search_ = std::move(search).value();
    }
    i = *search_end;
  }
  // A bare trailing "#" leaves the fragment as any.
  if (is(text, i, '#') && i + 1 < text.size()) {
    auto hash = compiler.component(text, i + 1, text.size(), "fragment", encoder(EncodeSet::Fragment));
    if (!hash) return hash.error();
    result.hash_ = std::move(hash).value();
  }
  return result;
}

// Every component must match. An absent host, query or fragment is compared as the empty string.
bool UrlPattern::matches(const Url& url) const {
  return protocol_.matches(url.scheme) && username_.matches(url.username) && password_.matches(url.password) &&
         hostname_.matches(url.host.value_or(std::string())) && port_.matches(url.port_text()) &&
         pathname_.matches(url.pathname()) && search_.matches(url.query.value_or(std::string())) &&
         hash_.matches(url.fragment.value_or(std::string()));
}

}  // namespace platform
