#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// A fixed number of threads that run the items of batches side by side, kept between batches so
// that a batch of many small items costs no thread of its own per item. A thread is made when a
// batch needs it, and ends after a time without work. Batches from several callers share the
// threads; each caller works on its own batch too, so a batch finishes even while every thread is
// busy elsewhere.
class WorkerPool {
 public:
  // threads: at most this many threads besides the callers; idleLimit: how long a thread waits
  // for work before it ends.
  explicit WorkerPool(unsigned threads, std::chrono::milliseconds idleLimit = std::chrono::seconds(30));
  // Waits for the threads to end; no batch may be running.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs item(0) .. item(count - 1), in no set order, on the pool's threads and the caller's, and
  // returns once every item begun has ended. Once stop() says true no further item begins (stop
  // is asked before each item, from any of the threads). Returns how many items ran. The wait
  // for the others' last items is made in slices of `pollEvery`, stop() asked after each, so a
  // stopped batch ends as soon as the items under way do.
  size_t Run(size_t count, const std::function<void(size_t)>& item, const std::function<bool()>& stop = {},
             std::chrono::milliseconds pollEvery = std::chrono::milliseconds(100));

  unsigned MaxThreads() const { return maxThreads_; }
  // Threads alive now (for tests and measurements).
  unsigned LiveThreads() const;

  // The process's pool for file work: one thread per core the process may use, at least 2 (a
  // read that waits for its disk leaves the core to another) and at most 16.
  static WorkerPool& Shared();

 private:
  struct Batch;
  void ThreadMain();
  // Takes and runs items of the batch until none is left; under no lock.
  static size_t Work(Batch& batch);

  const unsigned maxThreads_;
  const std::chrono::milliseconds idleLimit_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Batch>> queue_;  // batches that still have items to hand out
  std::vector<std::thread> threads_;          // every thread made, ended ones too until joined
  std::vector<std::thread::id> ended_;        // threads that have ended and can be joined
  unsigned live_ = 0;
  unsigned idle_ = 0;
  bool quit_ = false;
};

}  // namespace platform
