/*
 * Checks, from the outside, how platform::parse_feed turns a JSON release feed into the entry for
 * one platform key, and how platform::fill_endpoint fills {{name}} placeholders from a map. The
 * tests use only ok(), error().text and -> access on the parse result, so either a filled release
 * or an error carrying readable text comes back. The error tests match a phrase inside the message
 * rather than the whole message.
 */
#include "platform/updater/feed.hpp"

#include <gtest/gtest.h>

namespace {

// Every feed below is looked up under this key, so a feed that lists only other platforms must
// fail with an error naming it.
constexpr const char* kPlatform = "linux-x86_64";

TEST(UpdateFeed, ReadsTheEntryOfThisPlatform) {
  // The feed lists two platforms and ours second, so the test shows the parser picks by key rather
  // than taking the first entry.
  auto release = platform::parse_feed(R"({
    "version": "1.0.1-rc.2",
    "notes": "Faster pet.",
    "pub_date": "2025-03-01T12:00:00Z",
    "platforms": {
      "darwin-aarch64": {"url": "https://u.example/mac", "signature": "c2ln"},
      "linux-x86_64": {"url": "https://u.example/linux", "signature": "U0lH"}
    }
  })",
                                      kPlatform);
  ASSERT_TRUE(release.ok()) << release.error().text;
  EXPECT_EQ(release->version_text, "1.0.1-rc.2");
  // version_text keeps the raw string while version holds its parts: "1.0.1-rc.2" gives patch 1
  // and pre "rc.2".
  EXPECT_EQ(release->version.patch, 1u);
  EXPECT_EQ(release->version.pre, "rc.2");
  EXPECT_EQ(release->notes, "Faster pet.");
  EXPECT_EQ(release->pub_date, "2025-03-01T12:00:00Z");
  EXPECT_EQ(release->url, "https://u.example/linux");
  EXPECT_EQ(release->signature, "U0lH");
}

TEST(UpdateFeed, NotesAndDateMayBeLeftOut) {
  // An absent key and an explicit null must both leave notes and pub_date empty rather than
  // failing.
  for (const char* text : {R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
                           R"({"version":"2.0.0","notes":null,"pub_date":null,
                               "platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})"}) {
    auto release = platform::parse_feed(text, kPlatform);
    ASSERT_TRUE(release.ok()) << release.error().text;
    EXPECT_FALSE(release->notes.has_value());
    EXPECT_FALSE(release->pub_date.has_value());
  }
}

TEST(UpdateFeed, MalformedFeedsAreErrorsThatSayWhy) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Each input is paired with a phrase its error must contain, covering non-JSON text, a wrong
  // top-level type, missing or wrongly typed fields, a two-part version, platforms as an array, an
  // entry that is not an object, and a missing or empty signature.
  const Case cases[] = {
      {"", "not JSON"},
      {"{\"version\": ", "not JSON"},
      {"<html>502</html>", "not JSON"},
      {"[]", "not an object"},
      {R"({"platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})", "no \"version\""},
      {R"({"version":101,"platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})", "\"version\""},
      {R"({"version":"1.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})", "version"},
      {R"({"version":"1.0.1","notes":5,"platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})", "\"notes\""},
      {R"({"version":"1.0.1"})", "no \"platforms\""},
      {R"({"version":"1.0.1","platforms":[]})", "no \"platforms\""},
      {R"({"version":"1.0.1","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})", "linux-x86_64"},
      {R"({"version":"1.0.1","platforms":{"linux-x86_64":"u"}})", "not an object"},
      {R"({"version":"1.0.1","platforms":{"linux-x86_64":{"signature":"s"}}})", "\"url\""},
      {R"({"version":"1.0.1","platforms":{"linux-x86_64":{"url":"u"}}})", "\"signature\""},
      {R"({"version":"1.0.1","platforms":{"linux-x86_64":{"url":"u","signature":""}}})", "\"signature\""},
  };
  for (const auto& c : cases) {
    auto release = platform::parse_feed(c.text, kPlatform);
    ASSERT_FALSE(release.ok()) << "accepted: " << c.text;
    // find keeps the check to the phrase, so the rest of the message may change wording.
    EXPECT_NE(release.error().text.find(c.expected), std::string::npos) << c.text << " → " << release.error().text;
  }
}

TEST(UpdateFeed, EndpointPlaceholdersAreFilled) {
  // std::less<> is a transparent comparator, so the map can be searched with string_view keys as
  // well as strings.
  const std::map<std::string, std::string, std::less<>> values = {
      {"target", "linux"}, {"arch", "x86_64"}, {"current_version", "1.0.0"}};
  struct Case {
    const char* url;
    const char* filled;
  };
  // Repeated placeholders are each filled, an unknown name stays verbatim while later known ones
  // are still filled, an unclosed "{{arch" stays as is, and a URL without placeholders is
  // unchanged.
  const Case cases[] = {
      {"https://h.example/zolva-fenik-releases/{{target}}-{{arch}}.json",
       "https://h.example/zolva-fenik-releases/linux-x86_64.json"},
      {"https://h.example/{{target}}/{{target}}?v={{current_version}}", "https://h.example/linux/linux?v=1.0.0"},
      {"https://h.example/{{unknown}}/{{arch}}", "https://h.example/{{unknown}}/x86_64"},
      {"https://h.example/{{arch", "https://h.example/{{arch"},
      {"https://h.example/plain.json", "https://h.example/plain.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::fill_endpoint(c.url, values), c.filled) << c.url;
}

}  // namespace
