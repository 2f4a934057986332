#include "platform/sync/WorkerPool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>

namespace platform {

struct WorkerPool::Batch {
  const std::function<void(size_t)>* item = nullptr;
  const std::function<bool()>* stop = nullptr;
  size_t count = 0;
  std::atomic<size_t> next{0};
  std::atomic<bool> closed{false};
  // Threads of the pool inside this batch, under the pool's lock.
  unsigned helpers = 0;
  std::condition_variable left;  // a helper left the batch
};

WorkerPool::WorkerPool(unsigned threads, std::chrono::milliseconds idleLimit)
    : maxThreads_(std::max(1u, threads)), idleLimit_(idleLimit) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> g(lock_);
    quit_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

WorkerPool& WorkerPool::Shared() {
  // The cores this process may run on, which a pinned program has fewer of than the machine.
  static WorkerPool pool([] {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                  : static_cast<int>(std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::clamp(cores, 2, 16));
  }());
  return pool;
}

unsigned WorkerPool::LiveThreads() const {
  std::lock_guard<std::mutex> g(lock_);
  return live_;
}

size_t WorkerPool::Work(Batch& batch) {
  size_t ran = 0;
  while (!batch.closed.load()) {
    if (*batch.stop && (*batch.stop)()) {
      batch.closed = true;
      break;
    }
    const size_t i = batch.next++;
    if (i >= batch.count) break;
    (*batch.item)(i);
    ++ran;
  }
  return ran;
}

void WorkerPool::ThreadMain() {
  std::unique_lock<std::mutex> lk(lock_);
  for (;;) {
    while (!queue_.empty() && (queue_.front()->closed.load() || queue_.front()->next.load() >= queue_.front()->count))
      queue_.pop_front();
    if (quit_) break;
    if (queue_.empty()) {
      ++idle_;
      const bool woken = wake_.wait_for(lk, idleLimit_, [&] { return quit_ || !queue_.empty(); });
      --idle_;
      if (!woken) break;  // no work for the idle limit: the thread ends
      continue;
    }
    std::shared_ptr<Batch> batch = queue_.front();
    ++batch->helpers;
    lk.unlock();
    Work(*batch);
    lk.lock();
    --batch->helpers;
    batch->left.notify_all();
  }
  --live_;
  ended_.push_back(std::this_thread::get_id());
}

size_t WorkerPool::Run(size_t count, const std::function<void(size_t)>& item, const std::function<bool()>& stop,
                       std::chrono::milliseconds pollEvery) {
  if (count == 0) return 0;
  auto batch = std::make_shared<Batch>();
  batch->item = &item;
  batch->stop = &stop;
  batch->count = count;
  if (count > 1) {
    std::lock_guard<std::mutex> g(lock_);
    queue_.push_back(batch);
    // Threads that ended are joined here, by the next batch, so none is left unjoined for long.
    for (std::thread::id id : ended_) {
      auto it = std::find_if(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == id; });
      if (it != threads_.end()) {
        it->join();
        threads_.erase(it);
      }
    }
    ended_.clear();
    // The idle threads take the batch; new ones are made only for the rest of what it can use.
    const unsigned wanted = static_cast<unsigned>(std::min<size_t>(count - 1, maxThreads_));
    for (unsigned available = idle_; live_ < maxThreads_ && available < wanted; ++available) {
      ++live_;
      threads_.emplace_back([this] { ThreadMain(); });
    }
  }
  wake_.notify_all();
  Work(*batch);
  std::unique_lock<std::mutex> lk(lock_);
  // No thread may join the batch once the caller is done with it.
  batch->closed = true;
  queue_.erase(std::remove(queue_.begin(), queue_.end(), batch), queue_.end());
  while (batch->helpers > 0) {
    if (batch->left.wait_for(lk, pollEvery) == std::cv_status::timeout) {
      lk.unlock();
      const bool stopped = stop && stop();
      lk.lock();
      if (stopped) batch->closed = true;
    }
  }
  // Every index handed out was run: stop() is asked before an index is taken.
  return std::min(count, batch->next.load());
}

}  // namespace platform
