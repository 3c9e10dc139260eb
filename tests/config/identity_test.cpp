/*
 * Pins the product's name, version and identifier, and the package information built from them.
 * package_info is also given a version text that does not parse. parse_semver is driven through
 * tables of valid texts, with their expected parts, and of invalid texts, each of which must fail
 * with a reason.
 */
#include "config/identity.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::SemVer;

TEST(Identity, Texts) {
  EXPECT_EQ(zolva_fenik_config::kProductName, "Zolva Fenik");
  EXPECT_EQ(zolva_fenik_config::kVersion, "1.0.0");
  EXPECT_EQ(zolva_fenik_config::kIdentifier, "com.zolva.fenik");
}

TEST(PackageInfo, DescribesTheApplication) {
  const auto info = zolva_fenik_config::package_info();
  ASSERT_TRUE(info) << info.error().text;
  EXPECT_EQ(info->name, "Zolva Fenik");
  EXPECT_EQ(info->version, (SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(info->authors, "Zolva");
  EXPECT_EQ(info->description, "Zolva Fenik: a menu bar pet that watches public tenders for you");
  EXPECT_EQ(info->package_name, "zolva-fenik");
}

TEST(PackageInfo, AVersionThatDoesNotParseIsAnErrorNamingIt) {
  // package_info takes the version text to use. "1.0" has only two numeric parts, so it cannot
  // parse.
  const auto info = zolva_fenik_config::package_info("1.0");
  ASSERT_FALSE(info);
  // Only the prefix is fixed. The parser's own reason follows it and may say anything.
  EXPECT_TRUE(info.error().text.starts_with("the version \"1.0\" of Zolva Fenik is not a semantic version: "))
      << info.error().text;
}

TEST(ParseSemver, ValidTexts) {
  struct Case {
    const char* text;
    SemVer expected;
  };
  // Pre-release text follows '-' and build text follows '+', each into its own field.
  // 18446744073709551615 is 2^64 − 1, the largest value a 64-bit unsigned part can hold.
  const Case cases[] = {
      {"1.0.0", {1, 0, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"2.1.3-rc.1+build.5", {2, 1, 3, "rc.1", "build.5"}},
      {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
      {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
      {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
      {"1.0.0+20130313144700", {1, 0, 0, "", "20130313144700"}},
      {"1.0.0+001", {1, 0, 0, "", "001"}},  // build metadata may have leading zeros
      {"18446744073709551615.0.0", {18446744073709551615u, 0, 0, "", ""}},
  };
  for (const Case& c : cases) {
    // Labels any failure inside this iteration with the text being parsed.
    SCOPED_TRACE(c.text);
    const auto parsed = platform::parse_semver(c.text);
    ASSERT_TRUE(parsed) << parsed.error().text;
    EXPECT_EQ(*parsed, c.expected);
  }
}

TEST(ParseSemver, InvalidTextsFailWithAText) {
  // Rejected here: missing or extra parts, surrounding spaces or a prefix, empty parts or
  // identifiers, leading zeros in numbers, letters where numbers belong, characters outside the
  // allowed set, a second '+', and a number too large for 64 bits.
  const char* const cases[] = {
      "",
      "1",
      "1.0",
      "1.0.0.0",
      "v1.0.0",
      " 1.0.0",
      "1.0.0 ",
      "1..0",
      "-1.0.0",
      "01.0.0",
      "1.00.0",
      "1.0.0-",
      "1.0.0+",
      "1.0.0-01",  // numeric pre-release identifiers take no leading zeros
      "1.0.0-a..b",
      "1.0.0-a_b",
      "1.0.0+a+b",
      "a.b.c",
      "18446744073709551616.0.0",  // one past the largest 64-bit number
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const auto parsed = platform::parse_semver(text);
    ASSERT_FALSE(parsed);
    EXPECT_FALSE(parsed.error().text.empty());
  }
}

}  // namespace
