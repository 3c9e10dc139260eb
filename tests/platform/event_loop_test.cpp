/*
 * Tests the headless backend's event loop. run_on_main answers directly when called on the main
 * thread. Posts and run_on_main from a worker run in order while run drives the loop. Once the
 * loop has ended, calls are refused and waiters released, and the first exit request fixes the
 * code.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/event_loop.hpp"
#include "platform/headless/headless_backend.hpp"

namespace platform {
namespace {

TEST(EventLoop, RunOnMainFromTheMainThreadRunsAtOnce) {
  headless::HeadlessBackend backend;
  auto answer = run_on_main(backend.loop(), [] { return 42; });
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, 42);
  // Nothing was queued, so nothing is pending.
  EXPECT_EQ(backend.run_pending(), 0u);
}

TEST(EventLoop, WorkQueuedFromAnotherThreadRunsInOrderAndAnswers) {
  headless::HeadlessBackend backend;
  std::vector<int> order;
  std::optional<int> answer;
  std::thread worker([&] {
    backend.loop().post([&] { order.push_back(1); });
    answer = run_on_main(backend.loop(), [&] {
      order.push_back(2);
      return 5;
    });
    backend.loop().request_exit(3);
  });
  const int code = backend.loop().run({});
  worker.join();
  EXPECT_EQ(code, 3);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(answer, 5);
}

// call_on_main after the loop has ended returns an error instead of leaving the worker blocked.
TEST(EventLoop, AfterTheLoopEndsWaitersAreReleasedAndPostsRefused) {
  headless::HeadlessBackend backend;
  backend.loop().request_exit(0);
  EXPECT_EQ(backend.loop().run({}), 0);
  std::optional<Status> status;
  std::thread worker([&] { status = call_on_main(backend.loop(), [] { return Status{}; }); });
  worker.join();
  ASSERT_TRUE(status.has_value());
  ASSERT_FALSE(status->ok());
  EXPECT_EQ(status->error().text, "the event loop is not running");
  EXPECT_FALSE(backend.loop().post([] {}));
  EXPECT_FALSE(backend.loop().request_exit(1));
}

// Both requests are accepted before run, but only the first request's code is kept.
TEST(EventLoop, TheFirstExitRequestDecidesTheCode) {
  headless::HeadlessBackend backend;
  EXPECT_TRUE(backend.loop().request_exit(4));
  EXPECT_TRUE(backend.loop().request_exit(9));
  EXPECT_EQ(backend.loop().run({}), 4);
}

}  // namespace
}  // namespace platform
