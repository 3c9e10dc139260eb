/*
 * Tests that compare_versions ranks parsed versions along a fixed ascending chain, and that
 * versions differing only in build metadata compare equal. Every version text goes through v,
 * which parses it and fails the test on bad input.
 */
#include "platform/updater/version_order.hpp"

#include <gtest/gtest.h>

namespace {

platform::SemVer v(const char* text) {
  auto parsed = platform::parse_semver(text);
  EXPECT_TRUE(parsed.ok()) << text;
  // A parse failure still yields a default SemVer, so the comparison runs after the failure is
  // recorded.
  return parsed.ok() ? *parsed : platform::SemVer{};
}

TEST(VersionOrder, AscendingChainIsStrictlyOrdered) {
  // Each version ranks strictly below every later one.
  const char* chain[] = {"0.9.9",        "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                         "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",   "1.0.0",            "1.0.1",
                         "1.2.0",        "1.10.0",       "2.0.0-0",       "2.0.0",            "10.0.0"};
  const std::size_t n = std::size(chain);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const auto order = platform::compare_versions(v(chain[i]), v(chain[j]));
      // The chain is listed in ascending order, so the index comparison is the expected result:
      // indices 1 and 4 must give less, and i == j must give equal.
      EXPECT_EQ(order, i <=> j) << chain[i] << " vs " << chain[j];
    }
  }
}

TEST(VersionOrder, BuildMetadataDoesNotCount) {
  EXPECT_EQ(platform::compare_versions(v("1.0.1+build.7"), v("1.0.1")), std::strong_ordering::equal);
  EXPECT_EQ(platform::compare_versions(v("1.0.1-rc.1+a"), v("1.0.1-rc.1+b")), std::strong_ordering::equal);
}

}  // namespace
