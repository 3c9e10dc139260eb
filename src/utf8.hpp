#pragma once
// Small UTF-8 helpers for texts that come from the page or from files: strict
// decoding (no overlong forms, no surrogates, nothing above U+10FFFF), so
// that every byte of a broken sequence can be treated as a character of its
// own.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zolva_fenik_lib::utf8 {

struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;  // 0: no valid sequence starts here
};

// Any thread. The code point that starts at `at`, or a length of 0.
constexpr Decoded decode_at(std::string_view text, std::size_t at) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::size_t left = text.size() - at;
  const std::uint8_t b0 = byte(at);
  if (b0 < 0x80) return {b0, 1};

  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  char32_t value = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    value = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    value = b0 & 0x0Fu;
    if (b0 == 0xE0) low = 0xA0;   // overlong
    if (b0 == 0xED) high = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    value = b0 & 0x07u;
    if (b0 == 0xF0) low = 0x90;   // overlong
    if (b0 == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {};
  }
  if (left < length) return {};
  const std::uint8_t b1 = byte(at + 1);
  if (b1 < low || b1 > high) return {};
  value = (value << 6) | (b1 & 0x3Fu);
  for (std::size_t i = 2; i < length; ++i) {
    const std::uint8_t b = byte(at + i);
    if ((b & 0xC0u) != 0x80u) return {};
    value = (value << 6) | (b & 0x3Fu);
  }
  return {value, length};
}

// Any thread.
constexpr bool is_valid(std::string_view text) noexcept {
  std::size_t at = 0;
  while (at < text.size()) {
    if (static_cast<std::uint8_t>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const Decoded d = decode_at(text, at);
    if (d.length == 0) return false;
    at += d.length;
  }
  return true;
}

// Any thread. The code points with the Unicode property White_Space.
constexpr bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Any thread. `text` without White_Space code points at either end. Broken
// sequences are not white space, so trimming stops at them.
constexpr std::string_view trim_white_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode_at(text, begin);
    if (d.length == 0 || !is_white_space(d.code_point)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // The last code point starts at the nearest byte before `end` that is not
    // a continuation byte, at most four bytes back.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0u) == 0x80u) --start;
    const Decoded d = decode_at(text, start);
    if (d.length != end - start || !is_white_space(d.code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace zolva_fenik_lib::utf8
