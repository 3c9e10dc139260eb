/*
 * Percent-encodes bytes against the URL encode sets, decodes escapes, and checks or repairs UTF-8.
 * in_encode_set decides for each byte, and percent_encode_byte and percent_encode build on it.
 * utf8_sequence_length measures one sequence, and is_valid_utf8 and to_valid_utf8 walk their input
 * with it. The functions are free and hold no state.
 */
#include "percent_encoding.hpp"

namespace platform::url_detail {
namespace {

// -1 marks a non-hex character for percent_decode.
int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) noexcept {
  // Each set contains the one before it, in the order of the enum, except
  // that the fragment set is a branch of its own off the C0 control set.
  if (c < 0x20 || c > 0x7E) return true;
  // Only printable ASCII reaches this switch. The "[" to "]" range in the userinfo set covers "[",
  // "\" and "]".
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return in_encode_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return in_encode_set(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_encode_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= ']') || c == '|';
  }
  // Reached only for a value outside the enumerators, which then encodes every byte.
  return true;
}

void percent_encode_byte(std::string& out, unsigned char c, EncodeSet set) {
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  // Upper-case hex: a space becomes "%20" and byte 0xE9 becomes "%E9".
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

std::string percent_encode(std::string_view bytes, EncodeSet set) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) percent_encode_byte(out, static_cast<unsigned char>(c), set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the "%". A decoded byte is not scanned again, so "%2541" becomes
    // "%41".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_sequence_length(std::string_view s) noexcept {
  // Callers pass non-empty text; the first byte is read without a check.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 could only start overlong two-byte forms, and 0x80 to 0xBF are continuation
  // bytes, so none of these may lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed.
  if (s.size() < length) return 0;
  if (b(1) < low || b(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const std::size_t n = utf8_sequence_length(bytes);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t n = utf8_sequence_length(bytes);
    // Only the lead byte is replaced and scanning resumes at the next byte, so a three-byte
    // sequence cut after two bytes gives two U+FFFD.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(1);
    } else {
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    }
  }
  return out;
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  // Only A to Z change; bytes from 0x80 up pass through unchanged, so UTF-8 stays intact.
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace platform::url_detail
