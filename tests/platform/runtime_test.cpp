/*
 * Tests for the runtime and its thread pool. spawn_blocking hands back a future that Runtime::join
 * turns into a result. spawn queues work that the destructor waits for. ThreadPool retires idle
 * threads and starts fresh ones when new work arrives.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/runtime.hpp"

namespace platform {
namespace {

TEST(Runtime, BlockingWorkAnswersThroughItsFuture) {
  Runtime runtime(Runtime::Options{2, 4});
  auto answer = runtime.spawn_blocking([] { return std::string("done"); });
  auto result = Runtime::join(answer);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, "done");
}

TEST(Runtime, WorkThatEndsAbnormallyBecomesAFailureText) {
  Runtime runtime(Runtime::Options{2, 4});
  // join catches the thrown exception and reports its message after a fixed prefix, instead of
  // letting it escape.
  auto answer = runtime.spawn_blocking([]() -> int { throw std::runtime_error("disk on fire"); });
  auto result = Runtime::join(answer);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text, "blocking task ended abnormally: disk on fire");
}

TEST(Runtime, BlockingPoolRunsTasksSideBySideUpToItsLimit) {
  Runtime runtime(Runtime::Options{1, 4});
  // The latch opens only when four tasks wait on it together. If fewer than four blocking tasks
  // could run at once, this test would hang rather than fail. Four distinct thread ids then show
  // each task had its own thread.
  std::latch all_started(4);
  std::vector<std::future<std::thread::id>> answers;
  for (int i = 0; i < 4; ++i) {
    answers.push_back(runtime.spawn_blocking([&] {
      // Returns only once all four run at the same time.
      all_started.arrive_and_wait();
      return std::this_thread::get_id();
    }));
  }
  std::set<std::thread::id> threads;
  for (auto& a : answers) threads.insert(a.get());
  EXPECT_EQ(threads.size(), 4u);
}

TEST(Runtime, SpawnedTasksRunOnWorkersAndFinishBeforeDestruction) {
  std::atomic<int> ran = 0;
  {
    Runtime runtime(Runtime::Options{2, 2});
    // Nothing waits here. Leaving the scope destroys the runtime, and a count of 100 shows its
    // destructor let every queued task finish.
    for (int i = 0; i < 100; ++i) runtime.spawn([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 100);
}

TEST(ThreadPool, IdleThreadsLeaveAndNewWorkStartsFreshOnes) {
  ThreadPool pool("test", 2, std::chrono::milliseconds(1));
  for (int round = 0; round < 20; ++round) {
    std::promise<void> done;
    pool.submit([&] { done.set_value(); });
    done.get_future().wait();
    // Sleeping three times the 1 ms idle time gives the thread a chance to retire, so the next
    // round's submit has to start a new one.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  // Nothing to assert but that rounds of retiring threads neither hang nor
  // leak joinable threads (the sanitizer and the destructor's join check it).
  SUCCEED();
}

}  // namespace
}  // namespace platform
