// RunTasks: every task runs once, on as many threads as asked, call after call on the threads
// it keeps; a task's exception comes back to the caller, and the next call runs as before.
#include "tools/archivers/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(RunTasks, EveryTaskRunsOnceCallAfterCall) {
  for (const size_t count : {size_t{0}, size_t{1}, size_t{3}, size_t{100}}) {
    for (const unsigned threads : {1u, 2u, 8u}) {
      SCOPED_TRACE(std::to_string(count) + " tasks on " + std::to_string(threads));
      for (int round = 0; round < 50; ++round) {
        std::vector<std::atomic<int>> runs(count);
        tools::RunTasks(count, threads, [&](size_t i) { ++runs[i]; });
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << i << " in " << round;
      }
    }
  }
}

// Four tasks that each wait for all four to have begun: they can only end on four threads.
TEST(RunTasks, TheTasksRunOnTheThreadsAsked) {
  for (int round = 0; round < 3; ++round) {
    std::mutex mutex;
    std::condition_variable arrived;
    size_t waiting = 0;
    std::set<std::thread::id> seen;
    bool all = true;
    tools::RunTasks(4, 4, [&](size_t) {
      std::unique_lock lock(mutex);
      ++waiting;
      seen.insert(std::this_thread::get_id());
      arrived.notify_all();
      // A bound on the wait only so that a pool that runs them one by one fails, not hangs.
      if (!arrived.wait_for(lock, std::chrono::seconds(60), [&] { return waiting >= 4; }))
        all = false;
    });
    EXPECT_TRUE(all);
    EXPECT_EQ(seen.size(), 4u);
  }
}

TEST(RunTasks, ATasksExceptionComesBackAndTheNextCallRuns) {
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    try {
      tools::RunTasks(20, threads, [](size_t i) {
        if (i == 0) throw std::runtime_error("task 0");
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "task 0");
    }
    std::atomic<size_t> sum{0};
    tools::RunTasks(20, threads, [&](size_t i) { sum += i; });
    EXPECT_EQ(sum.load(), 190u);
  }
}

// Two callers at once share the kept threads; each gets all of its own tasks run.
TEST(RunTasks, TwoCallersAtOnceEachRunTheirOwnTasks) {
  std::vector<std::atomic<int>> runs(2000);
  auto caller = [&](size_t first) {
    for (int round = 0; round < 20; ++round)
      tools::RunTasks(50, 4, [&](size_t i) { ++runs[first + 50 * (round % 2) + i]; });
  };
  std::thread other(caller, 1000);
  caller(0);
  other.join();
  for (size_t i = 0; i < runs.size(); ++i) {
    const bool used = i % 1000 < 100;
    EXPECT_EQ(runs[i].load(), used ? 10 : 0) << i;
  }
}

}  // namespace
