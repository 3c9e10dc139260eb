/*
 * Tests the argument readers on an invoke body, the case-insensitive header lookup and the
 * once-only Reply. The readers need a JSON object body, and each error names the argument key and
 * the command save_token.
 */
#include <gtest/gtest.h>

#include "platform/invoke.hpp"

namespace platform {
namespace {

// Only the command and body matter to the readers; the command name appears in their errors.
Invoke with_body(InvokeBody body) {
  Invoke c;
  c.command = "save_token";
  c.body = std::move(body);
  return c;
}

// A raw body and an array both fail before key is looked up, each with its own wording of what was
// got.
TEST(InvokeArgs, ReadersNameTheCommandAndTheArgumentOnEveryError) {
  struct Case {
    const char* name;
    InvokeBody body;
    const char* expected;  // nullptr: the value "v"
  };
  const Case cases[] = {
      {"present", Json{{"key", "v"}}, nullptr},
      {"missing", Json{{"other", "v"}}, "invalid argument `key` for command `save_token`: missing"},
      {"number", Json{{"key", 5}}, "invalid argument `key` for command `save_token`: expected a string, got number"},
      {"null", Json{{"key", nullptr}}, "invalid argument `key` for command `save_token`: expected a string, got null"},
      {"raw body", RawBody{{1, 2}},
       "invalid argument `key` for command `save_token`: expected named arguments, got a raw body"},
      {"array", Json::array({"v"}),
       "invalid argument `key` for command `save_token`: expected named arguments, got array"},
  };
  for (const auto& c : cases) {
    auto value = string_arg(with_body(c.body), "key");
    if (c.expected == nullptr) {
      ASSERT_TRUE(value.ok()) << c.name;
      EXPECT_EQ(*value, "v");
    } else {
      ASSERT_FALSE(value.ok()) << c.name;
      EXPECT_EQ(value.error().text, c.expected) << c.name;
    }
  }
}

// There is no coercion: the number 1 and the string "true" are both refused.
TEST(InvokeArgs, BooleansMustBeJsonBooleans) {
  EXPECT_EQ(*bool_arg(with_body(Json{{"paused", true}}), "paused"), true);
  EXPECT_FALSE(bool_arg(with_body(Json{{"paused", 1}}), "paused").ok());
  EXPECT_FALSE(bool_arg(with_body(Json{{"paused", "true"}}), "paused").ok());
}

TEST(Headers, FirstValueMatchesTheNameWithoutRegardToCase) {
  // Two names differ only in case, and first returns the earlier entry, 40.
  Headers h({{"X-W", "40"}, {"x-w", "41"}, {"x-h", "36"}});
  EXPECT_EQ(h.first("x-w"), "40");
  EXPECT_EQ(h.first("X-H"), "36");
  EXPECT_EQ(h.first("x-z"), std::nullopt);
}

// Only the first answer is sent and the later resolve is dropped; the rejection text is encoded as
// a JSON string, so its quotes come back escaped.
TEST(Reply, AnswersOnceAndRejectsWithAJsonString) {
  std::vector<std::pair<bool, std::string>> sent;
  Reply reply([&](bool ok, std::string json) { sent.emplace_back(ok, std::move(json)); });
  reply.reject("body is 1 bytes, \"expected\" 2");
  reply.resolve(nullptr);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].first);
  EXPECT_EQ(sent[0].second, R"("body is 1 bytes, \"expected\" 2")");
  EXPECT_TRUE(reply.answered());
}

}  // namespace
}  // namespace platform
