// The worker pool: every item once, a bounded number of threads kept between batches, stops,
// batches of several callers, and threads that end when no work comes.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/sync/Event.h"
#include "platform/sync/WorkerPool.h"
#include "tests/support/TestEnv.h"

using platform::Event;
using platform::WorkerPool;

namespace {

TEST(WorkerPool, RunsEveryItemOnceOnThreadsItKeeps) {
  WorkerPool pool(3);
  std::mutex lock;
  std::set<std::thread::id> threads;
  for (size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{1000}, size_t{1000}, size_t{1000}}) {
    std::vector<std::atomic<int>> runs(count);
    const size_t ran = pool.Run(count, [&](size_t i) {
      ++runs[i];
      std::lock_guard<std::mutex> g(lock);
      threads.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(ran, count);
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << "item " << i << " of " << count;
    EXPECT_LE(pool.LiveThreads(), 3u);
  }
  // Three batches of a thousand items were run by the caller and at most three threads in all.
  EXPECT_LE(threads.size(), 4u);
}

TEST(WorkerPool, NoItemBeginsOnceStopped) {
  WorkerPool pool(4);
  Event cancel(Event::Reset::Manual);
  std::atomic<int> begun{0}, afterStop{0};
  const size_t ran = pool.Run(
      10000,
      [&](size_t) {
        if (cancel.IsSet()) ++afterStop;
        if (++begun == 50) cancel.Set();
      },
      [&] { return cancel.IsSet(); });
  EXPECT_EQ(ran, static_cast<size_t>(begun.load()));
  EXPECT_LT(ran, 10000u);
  // Only items that had passed the question when the stop came may still run, one per thread.
  EXPECT_LE(afterStop.load(), 5);
}

TEST(WorkerPool, ABatchEndsWhileTheThreadsAreBusyElsewhere) {
  WorkerPool pool(2);
  Event release(Event::Reset::Manual);
  std::atomic<int> held{0};
  // A batch that keeps both threads (and its caller) until released.
  std::thread first([&] {
    pool.Run(3, [&](size_t) {
      ++held;
      release.Wait(30000);
    });
  });
  ASSERT_TRUE(testenv::WaitUntil([&] { return held == 3; }));
  std::atomic<int> done{0};
  EXPECT_EQ(pool.Run(100, [&](size_t) { ++done; }), 100u);
  EXPECT_EQ(done.load(), 100);
  release.Set();
  first.join();
}

TEST(WorkerPool, BatchesOfSeveralCallersShareTheThreads) {
  WorkerPool pool(4);
  std::atomic<long> sum{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c)
    callers.emplace_back([&] {
      for (int b = 0; b < 20; ++b) EXPECT_EQ(pool.Run(200, [&](size_t i) { sum += static_cast<long>(i); }), 200u);
    });
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(sum.load(), 4L * 20 * (199L * 200 / 2));
  EXPECT_LE(pool.LiveThreads(), 4u);
}

TEST(WorkerPool, IdleThreadsEndAndAreMadeAgain) {
  WorkerPool pool(2, std::chrono::milliseconds(50));
  std::atomic<int> n{0};
  pool.Run(100, [&](size_t) { ++n; });
  EXPECT_TRUE(testenv::WaitUntil([&] { return pool.LiveThreads() == 0; }, 10000));
  EXPECT_EQ(pool.Run(100, [&](size_t) { ++n; }), 100u);
  EXPECT_EQ(n.load(), 200);
}

}  // namespace
