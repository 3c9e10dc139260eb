// Deep links: which arguments are URLs of the scheme, the configuration
// entry, and what the page sees (get_current and the new-URL event).

#include "platform/deep_link.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app_harness.hpp"

namespace {

using platform::Json;
using Strings = std::vector<std::string>;

// An argument is kept when its text before the first ':' equals a scheme, compared
// case-insensitively, and the kept arguments stay in their given order. A bare "scheme:" counts. A
// name without a colon, "//" without a colon, extra characters before or after the scheme, a
// leading space, and a URL that merely contains the scheme later on are all left out.
TEST(SchemeUrls, KeepsUrlsOfTheSchemeWhateverItsCaseAndInOrder) {
  const Strings args = {
      "zolva-fenik://auth#access_token=a&refresh_token=b",
      "--flag",
      "ZOLVA-FENIK://auth?x=1",
      "https://zolva.example/zolva-fenik://x",
      "Zolva-Fenik:opaque",
      "zolva-fenik",
      "zolva-fenik:",
      "zolva-fenikx://auth",
      "xzolva-fenik://auth",
      "zolva-fenik//auth",
      "",
      " zolva-fenik://auth",
  };
  EXPECT_EQ(platform::urls_of_schemes(args, {"zolva-fenik"}),
            (Strings{"zolva-fenik://auth#access_token=a&refresh_token=b", "ZOLVA-FENIK://auth?x=1", "Zolva-Fenik:opaque",
                     "zolva-fenik:"}));
  // Adding https also keeps the one https URL, giving 4 + 1 = 5.
  EXPECT_EQ(platform::urls_of_schemes(args, {"https", "zolva-fenik"}).size(), 5u);
  // An empty list of schemes keeps no argument at all.
  EXPECT_TRUE(platform::urls_of_schemes(args, {}).empty());
}

TEST(SchemeUrls, ReadsTheSchemesOfTheConfiguration) {
  auto schemes = platform::deep_link_schemes(Json::parse(R"({"desktop": {"schemes": ["zolva-fenik"]}})"));
  ASSERT_TRUE(schemes.ok()) << schemes.error().text;
  EXPECT_EQ(*schemes, Strings{"zolva-fenik"});

  // Refused in turn: a non-object, a missing desktop key, desktop not being an object, schemes not
  // being a list, an empty list, a non-string item, a scheme with a space, a scheme starting with
  // a digit, and a scheme ending in a colon. Every error starts with the same prefix.
  for (const char* bad : {R"([])", R"({})", R"({"desktop": []})", R"({"desktop": {"schemes": "zolva-fenik"}})",
                          R"({"desktop": {"schemes": []}})", R"({"desktop": {"schemes": [1]}})",
                          R"({"desktop": {"schemes": ["zolva fenik"]}})", R"({"desktop": {"schemes": ["1zf"]}})",
                          R"({"desktop": {"schemes": ["zolva-fenik:"]}})"}) {
    auto refused = platform::deep_link_schemes(Json::parse(bad));
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_TRUE(refused.error().text.starts_with("the \"deep-link\" configuration")) << refused.error().text;
  }
}

platform::Context configured_context() {
  auto context = desk_test::popover_context();
  context.config.plugins["deep-link"] = Json::parse(R"({"desktop": {"schemes": ["zolva-fenik"]}})");
  return context;
}

// The first option field lists schemes given in code. The second is the argument list the
// component reads instead of the process's own.
platform::AppBuilder with_deep_link(platform::DeepLinkOptions options) {
  platform::AppBuilder builder;
  builder.component(std::make_unique<platform::DeepLink>(std::move(options)));
  return builder;
}

TEST(DeepLinkComponent, CurrentIsNullWhenStartedWithoutALink) {
  // None of these arguments uses the scheme, so get_current answers null rather than an empty
  // list.
  desk_test::Harness h(with_deep_link({{}, Strings{"/usr/bin/zolva-fenik", "--verbose", "https://zolva.example/"}}),
                       configured_context());
  ASSERT_TRUE(h.built()) << h.build_error();
  auto answer = h.call("plugin:deep-link|get_current");
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(answer->value, nullptr);
  EXPECT_EQ(platform::deep_link(h.app())->schemes(), Strings{"zolva-fenik"});
}

TEST(DeepLinkComponent, TheLinksAStartWasGivenAreCurrentWithoutAnEvent) {
  // The first argument is the program and is skipped even though it looks like a link. The kept
  // links keep their case, and start links send no event.
  desk_test::Harness h(
      with_deep_link({{}, Strings{"zolva-fenik://program-name-is-no-link", "zolva-fenik://auth#a=1", "-x",
                                  "Zolva-Fenik://auth?b=2"}}),
      configured_context());
  ASSERT_TRUE(h.built()) << h.build_error();
  EXPECT_EQ(h.call("plugin:deep-link|get_current")->value,
            Json::array({"zolva-fenik://auth#a=1", "Zolva-Fenik://auth?b=2"}));
  EXPECT_TRUE(h.popover_events().empty());
}

TEST(DeepLinkComponent, ASecondStartsLinksBecomeCurrentAndReachThePage) {
  desk_test::Harness h(with_deep_link({{}, Strings{"/usr/bin/zolva-fenik"}}), configured_context());
  ASSERT_TRUE(h.built()) << h.build_error();
  auto* deep_link = platform::deep_link(h.app());
  ASSERT_NE(deep_link, nullptr);

  // The single-instance callback runs on a worker thread.
  std::thread([&] {
    deep_link->handle_second_instance_args(
        h.app(), {"/usr/bin/zolva-fenik", "zolva-fenik://auth#access_token=t&refresh_token=r", "--hidden"});
  }).join();
  auto events = h.popover_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "deep-link://new-url");
  EXPECT_EQ(events[0].second, Json::array({"zolva-fenik://auth#access_token=t&refresh_token=r"}));
  EXPECT_EQ(h.call("plugin:deep-link|get_current")->value, events[0].second);

  // A start without a link changes nothing: the popover is all it shows.
  deep_link->handle_second_instance_args(h.app(), {"/usr/bin/zolva-fenik", "https://zolva.example/"});
  // An empty argument list is handled like a start without a link: no event, and the current links
  // stay as they were.
  deep_link->handle_second_instance_args(h.app(), {});
  EXPECT_EQ(h.popover_events().size(), 1u);
  EXPECT_EQ(h.call("plugin:deep-link|get_current")->value, events[0].second);
}

TEST(DeepLinkComponent, OpenedRunEventsDeliverTheirLinksOfTheScheme) {
  // No configuration is given, so the schemes come from code. The second Opened event holds only a
  // file URL and sends no event.
  desk_test::Harness h(with_deep_link({{"zolva-fenik"}, Strings{"zf"}}));
  ASSERT_TRUE(h.built()) << h.build_error();
  h.backend().inject_run_event(platform::Opened{{"file:///tmp/x", "zolva-fenik://auth?a=1", "zolva-fenik://b"}});
  h.backend().inject_run_event(platform::Opened{{"file:///tmp/only"}});
  auto events = h.popover_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second, Json::array({"zolva-fenik://auth?a=1", "zolva-fenik://b"}));
  EXPECT_EQ(h.call("plugin:deep-link|get_current")->value, events[0].second);
}

TEST(DeepLinkComponent, SchemesGivenInCodeNeedNoConfiguration) {
  desk_test::Harness h(with_deep_link({{"zolva-fenik"}, Strings{"zf", "zolva-fenik://a"}}));
  ASSERT_TRUE(h.built()) << h.build_error();
  EXPECT_EQ(h.call("plugin:deep-link|get_current")->value, Json::array({"zolva-fenik://a"}));
}

TEST(DeepLinkComponent, WithoutASchemeTheBuildStops) {
  struct Case {
    platform::Context context;
    platform::DeepLinkOptions options;
    const char* error;
  } cases[] = {
      {desk_test::popover_context(), {{}, Strings{"zf"}}, "setting up component \"deep-link\" failed: deep-link: no URL scheme is configured"},
      {desk_test::popover_context(), {{"not a scheme"}, Strings{"zf"}},
       "setting up component \"deep-link\" failed: deep-link: \"not a scheme\" is not a URL scheme"},
  };
  // The assignment comes after the table is built, because the context has to be copied into the
  // case first. It shows that a valid configuration does not rescue an invalid scheme given in
  // code.
  cases[1].context.config.plugins["deep-link"] = Json::parse(R"({"desktop": {"schemes": ["zolva-fenik"]}})");
  for (auto& c : cases) {
    desk_test::Harness h(with_deep_link(c.options), c.context);
    EXPECT_FALSE(h.built());
    EXPECT_EQ(h.build_error(), c.error);
  }
  auto broken = desk_test::popover_context();
  broken.config.plugins["deep-link"] = Json::parse(R"({"desktop": {}})");
  desk_test::Harness h(with_deep_link({{}, Strings{"zf"}}), broken);
  // A desktop object without schemes stops the build, and the error names the missing key path.
  EXPECT_EQ(h.build_error(),
            "setting up component \"deep-link\" failed: deep-link: the \"deep-link\" configuration has no list "
            "\"desktop.schemes\"");
}

TEST(DeepLinkComponent, ReadsThisProcesssArgumentsByDefault) {
  // The arguments are read from the running test binary, whose first argument holds the binary's
  // name.
  auto args = platform::this_process_arguments();
  ASSERT_TRUE(args.ok()) << args.error().text;
  ASSERT_FALSE(args->empty());
  EXPECT_NE(args->front().find("desktop_deep_link_tests"), std::string::npos) << args->front();
  // Default options read those same arguments. They carry no link, so get_current answers null.
  desk_test::Harness h(with_deep_link({}), configured_context());
  ASSERT_TRUE(h.built()) << h.build_error();
  EXPECT_EQ(h.call("plugin:deep-link|get_current")->value, nullptr);
}

TEST(DeepLinkComponent, OtherCommandsAreNotItsOwn) {
  desk_test::Harness h(with_deep_link({{"zolva-fenik"}, Strings{"zf"}}));
  ASSERT_TRUE(h.built());
  auto answer = h.call("plugin:deep-link|register", {{"scheme", "other"}});
  EXPECT_FALSE(answer->ok);
  // Any command the component does not define answers with this not-found text.
  EXPECT_EQ(answer->value, "Command plugin:deep-link|register not found");
}

}  // namespace
