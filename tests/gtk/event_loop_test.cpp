// The GLib-based event loop: work from other threads, exit codes, and what
// happens to work once the loop has ended. No display needed.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/gtk/gtk_event_loop.hpp"

namespace platform::gtk {
namespace {

TEST(GtkEventLoop, RunsPostedWorkInOrderOnTheMainThread) {
  GtkEventLoop loop;
  std::vector<int> seen;
  std::atomic<bool> off_main{false};
  const int code = loop.run([&] {
    std::thread([&] {
      for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(loop.post([&, i] {
          if (!on_main_thread()) off_main = true;
          seen.push_back(i);
        }));
      }
      loop.post([&] { loop.request_exit(3); });
    }).detach();
  });
  EXPECT_EQ(code, 3);
  EXPECT_FALSE(off_main);
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

// The loop's source is ready only while work waits: a loop with nothing to
// do must not keep the main thread spinning.
TEST(GtkEventLoop, OnceTheWorkHasRunNothingIsPending) {
  GtkEventLoop loop;
  EXPECT_FALSE(g_main_context_pending(nullptr));
  int runs = 0;
  std::thread([&] {
    ASSERT_TRUE(loop.post([&] { ++runs; }));
    ASSERT_TRUE(loop.post([&] { ++runs; }));
  }).join();
  EXPECT_TRUE(g_main_context_pending(nullptr));
  while (runs < 2) g_main_context_iteration(nullptr, TRUE);
  EXPECT_FALSE(g_main_context_pending(nullptr));
  EXPECT_FALSE(g_main_context_iteration(nullptr, FALSE));
}

TEST(GtkEventLoop, FirstExitRequestWinsAndAnEarlyOneEndsTheLoopAtOnce) {
  GtkEventLoop loop;
  EXPECT_TRUE(loop.request_exit(7));
  EXPECT_TRUE(loop.request_exit(9));
  bool ready = false;
  EXPECT_EQ(loop.run([&] { ready = true; }), 7);
  EXPECT_TRUE(ready);
}

TEST(GtkEventLoop, AfterTheEndWorkIsDroppedAndWaitersAreReleased) {
  GtkEventLoop loop;
  std::optional<std::optional<int>> answer;
  std::thread waiter;
  loop.run([&] {
    // Queued behind the exit request: never run, and its waiter must not
    // hang.
    loop.request_exit(0);
    waiter = std::thread([&] { answer = run_on_main(loop, [] { return 42; }); });
    // Give the waiter's post a chance to land before the loop drops the
    // queue; whether it lands or not, the waiter returns empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  waiter.join();
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->has_value());
  EXPECT_FALSE(loop.post([] {}));
  EXPECT_FALSE(loop.request_exit(1));
}

TEST(GtkEventLoop, PosterOutlivesTheLoop) {
  std::function<bool(std::function<void()>)> post;
  {
    GtkEventLoop loop;
    post = loop.poster();
    EXPECT_TRUE(post([] {}));
  }
  EXPECT_FALSE(post([] {}));
}

TEST(GtkEventLoop, RunOnMainAnswersFromAnotherThread) {
  GtkEventLoop loop;
  std::optional<int> answer;
  loop.run([&] {
    std::thread([&] {
      answer = *run_on_main(loop, [] { return on_main_thread() ? 5 : -1; });
      loop.request_exit(0);
    }).detach();
  });
  EXPECT_EQ(answer, 5);
}

}  // namespace
}  // namespace platform::gtk
