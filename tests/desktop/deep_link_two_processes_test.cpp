// A link opened while the program runs: the system starts a second process
// with the link as its argument, and the link reaches the first one's page.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "platform/json.hpp"
#include "temp_dir.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Json;

const fs::path helper = DL_TEST_HELPER;

struct Folders {
  si_test::TempDir runtime_dir;
  si_test::TempDir work;
  fs::path out = work.path() / "received";

  std::vector<std::pair<std::string, std::string>> env(unsigned expect) const {
    return {{"XDG_RUNTIME_DIR", runtime_dir.path().string()},
            {"DL_TEST_ID", "com.example.deep-link-processes"},
            {"DL_TEST_OUT", out.string()},
            {"DL_TEST_EXPECT", std::to_string(expect)}};
  }
};

TEST(DeepLinkProcesses, ALinkGivenToASecondStartReachesTheRunningInstancesPage) {
  Folders run;
  si_test::ChildProcess first(helper, {helper.string(), "zolva-fenik://auth#access_token=first&refresh_token=1"},
                              run.work.path(), run.env(2));
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(si_test::wait_for_file(run.out.string() + ".ready")) << "the first instance never listened";
  // The link the first instance was started with is current from the start.
  EXPECT_EQ(Json::parse(desk_test::read_file(run.out.string() + ".ready")),
            Json::array({"zolva-fenik://auth#access_token=first&refresh_token=1"}));

  const std::string link = "ZOLVA-FENIK://auth?access_token=a b&refresh_token=\"r\"";
  si_test::ChildProcess second(helper, {helper.string(), "--flag", link, "https://zolva.example/"}, run.work.path(),
                               run.env(2));
  EXPECT_EQ(second.wait(), 0);
  // A start without a link still reaches the running instance, and sends the
  // page nothing.
  si_test::ChildProcess third(helper, {helper.string()}, run.work.path(), run.env(2));
  EXPECT_EQ(third.wait(), 0);
  ASSERT_EQ(first.wait(), 0);

  const auto received = Json::parse(desk_test::read_file(run.out));
  EXPECT_EQ(received["events"], Json::array({Json::array({"deep-link://new-url", Json::array({link})})}));
  EXPECT_EQ(received["current"], Json::array({link}));
}

}  // namespace
