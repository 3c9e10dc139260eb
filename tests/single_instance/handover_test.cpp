/*
 * Tests the hand-over frame codec. Encoding then decoding keeps every byte, and the size read from
 * the header alone matches the whole frame. Limits on total bytes and on argument count are
 * enforced by both encode and decode. Every truncated prefix and each hand-written malformed frame
 * is refused, with an error naming the fault. fit_handover keeps the folder and drops only
 * trailing arguments, and only as many as needed.
 */
#include "platform/single_instance/handover.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::single_instance::decode_handover;
using platform::single_instance::encode_handover;
using platform::single_instance::fit_handover;
using platform::single_instance::Handover;
using platform::single_instance::handover_frame_size;
using platform::single_instance::handover_header_bytes;
using platform::single_instance::max_handover_args;
using platform::single_instance::max_handover_bytes;

// An argument that makes the frame of {program, it} with folder "/" exactly
// `frame_bytes` long.
std::string filler_for_frame(std::size_t frame_bytes) {
  // The body is a 4-byte count, then a 4-byte length and the bytes of each argument, then a 4-byte
  // length and the folder. For {"program", filler} with "/" that is 4 + (4 + 7) + 4 + 4 + 1 = 24,
  // so the filler is frame_bytes minus the header minus 24.
  const std::size_t fixed = handover_header_bytes + 4 + (4 + 7) + 4 + 4 + 1;
  return std::string(frame_bytes - fixed, 'x');
}

TEST(Handover, RoundTripKeepsEveryByte) {
  const std::string non_utf8 = "\xff\xfe\xc3\x28 \x80";
  // The explicit length 3 keeps the NUL; from a plain literal, construction would stop at it.
  const std::string with_nul("a\0b", 3);
  struct Case {
    const char* name;
    Handover message;
  } cases[] = {
      {"nothing at all", {{}, ""}},
      {"empty arguments", {{"", "", ""}, "/"}},
      {"odd bytes", {{"/usr/bin/app", non_utf8, with_nul, "\n", "with space", "--x=é"}, "/tmp/\xff dir"}},
      {"one long argument", {{"/usr/bin/app", std::string(200000, 'a')}, std::string(4096, 'd')}},
      {"exactly the size limit", {{"program", filler_for_frame(max_handover_bytes)}, "/"}},
      {"many empty arguments", {std::vector<std::string>(max_handover_args), "/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = encode_handover(c.message);
    ASSERT_TRUE(frame.ok()) << frame.error().text;
    // The header alone gives the full frame size, as a reader needs before it has the body.
    auto size = handover_frame_size(std::string_view(*frame).substr(0, handover_header_bytes));
    ASSERT_TRUE(size.ok()) << size.error().text;
    EXPECT_EQ(*size, frame->size());
    auto decoded = decode_handover(*frame);
    ASSERT_TRUE(decoded.ok()) << decoded.error().text;
    EXPECT_EQ(*decoded, c.message);
  }
}

TEST(Handover, EncodeRefusesWhatPassesTheLimits) {
  // One byte over the limit.
  auto too_big = encode_handover({{"program", filler_for_frame(max_handover_bytes + 1)}, "/"});
  ASSERT_FALSE(too_big.ok());
  EXPECT_NE(too_big.error().text.find("limit of " + std::to_string(max_handover_bytes)), std::string::npos)
      << too_big.error().text;

  // One empty argument over the count limit.
  auto too_many = encode_handover({std::vector<std::string>(max_handover_args + 1), "/"});
  ASSERT_FALSE(too_many.ok());
  EXPECT_NE(too_many.error().text.find("arguments"), std::string::npos) << too_many.error().text;
}

TEST(Handover, EveryTruncationIsRefused) {
  auto frame = encode_handover({{"/usr/bin/app", "", "x\xff"}, "/home/u"});
  ASSERT_TRUE(frame.ok());
  // Every prefix from 0 bytes to one short of the frame must fail.
  for (std::size_t size = 0; size < frame->size(); ++size) {
    EXPECT_FALSE(decode_handover(std::string_view(*frame).substr(0, size)).ok()) << "prefix of " << size;
  }
}

// A frame written by hand: header, then the body's bytes as given.
std::string raw_frame(std::string magic, std::uint32_t body_size, std::string body) {
  std::string out = std::move(magic);
  // The size goes lowest byte first, so 12 becomes 0c 00 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((body_size >> shift) & 0xff));
  return out + body;
}

// With empty magic and body, only the four size bytes remain.
std::string u32(std::uint32_t value) { return raw_frame("", value, ""); }

TEST(Handover, MalformedFramesAreRefused) {
  const std::string magic("PSI\x01", 4);
  // One argument "a" and folder "/": 4 + 4 + 1 + 4 + 1 = 14 bytes.
  const std::string valid_body = u32(1) + u32(1) + "a" + u32(1) + "/";
  struct Case {
    const char* name;
    std::string frame;
    const char* error_part;
  } cases[] = {
      {"foreign magic", raw_frame("HTTP", static_cast<std::uint32_t>(valid_body.size()), valid_body), "magic"},
      {"another version", raw_frame(std::string("PSI\x02", 4), static_cast<std::uint32_t>(valid_body.size()), valid_body),
       "magic"},
      {"announces more than the limit", raw_frame(magic, static_cast<std::uint32_t>(max_handover_bytes), ""),
       "limit"},
      {"announces the largest size", raw_frame(magic, 0xffffffffu, ""), "limit"},
      {"body shorter than announced", raw_frame(magic, static_cast<std::uint32_t>(valid_body.size() + 1), valid_body),
       "announces"},
      {"bytes after the folder",
       raw_frame(magic, static_cast<std::uint32_t>(valid_body.size() + 1), valid_body + "z"), "after"},
      {"more arguments than the limit", raw_frame(magic, 4, u32(max_handover_args + 1)), "limit"},
      {"more arguments than bytes", raw_frame(magic, 8, u32(1000) + u32(0)), "arguments in"},
      {"argument longer than the frame", raw_frame(magic, 12, u32(1) + u32(100) + u32(0)), "argument 0"},
      {"no folder", raw_frame(magic, 9, u32(1) + u32(1) + "a"), "working folder"},
  };
  // Each frame must fail and its error must hold the given part.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_handover(c.frame);
    ASSERT_FALSE(decoded.ok());
    EXPECT_NE(decoded.error().text.find(c.error_part), std::string::npos) << decoded.error().text;
  }
}

// small passes through unchanged. big has twelve arguments of 128 KiB − 1 bytes that do not all
// fit. The result must encode, keep the folder, be a prefix of the original, and stop at the first
// argument that no longer fits.
TEST(Handover, FitDropsTrailingArgumentsOnly) {
  Handover small{{"program", "", "\xff"}, "/x"};
  EXPECT_EQ(fit_handover(small), small);

  Handover big{{"program"}, "/here"};
  for (int i = 0; i < 12; ++i) big.args.push_back(std::string(128 * 1024 - 1, static_cast<char>('a' + i)));
  Handover fitted = fit_handover(big);
  ASSERT_TRUE(encode_handover(fitted).ok());
  ASSERT_LT(fitted.args.size(), big.args.size());
  EXPECT_EQ(fitted.cwd, big.cwd);
  EXPECT_TRUE(std::equal(fitted.args.begin(), fitted.args.end(), big.args.begin()));
  // Nothing that would still fit was dropped.
  Handover one_more = fitted;
  // Adding the first dropped argument back must overflow, which shows that nothing was cut that
  // would still fit.
  one_more.args.push_back(big.args[fitted.args.size()]);
  EXPECT_FALSE(encode_handover(one_more).ok());

  // Ten arguments too many are trimmed to exactly max_handover_args.
  Handover many{std::vector<std::string>(max_handover_args + 10, "a"), "/"};
  EXPECT_EQ(fit_handover(many).args.size(), max_handover_args);
}

}  // namespace
