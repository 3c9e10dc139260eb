#pragma once
// Percent-encoding and UTF-8 checks shared by the URL parser, the host
// parser and the pattern compiler. Everything works on UTF-8 bytes: every
// encode set holds all non-ASCII code points, so encoding byte by byte gives
// the same text as encoding code point by code point.

#include <string>
#include <string_view>

namespace platform::url_detail {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(unsigned char c, EncodeSet set) noexcept;
void percent_encode_byte(std::string& out, unsigned char c, EncodeSet set);
std::string percent_encode(std::string_view bytes, EncodeSet set);
// "%" followed by two hex digits becomes that byte; any other "%" stays.
std::string percent_decode(std::string_view text);

bool is_valid_utf8(std::string_view bytes) noexcept;
// Each byte that is not part of a well-formed sequence becomes U+FFFD, as a
// browser does when it turns bytes into a string.
std::string to_valid_utf8(std::string_view bytes);

inline bool is_ascii_alpha(int c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(int c) noexcept { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex(int c) noexcept {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lowercase(std::string_view text);

}  // namespace platform::url_detail
