/*
 * A ring of whole blocks in the caller's memory, guarded by one mutex and one condition variable.
 * Put copies each block in at head_ + count_. The thread that Start launches takes up to
 * kSectorsPerWrite adjacent blocks from head_, hands them to burner_.Add with the lock released,
 * then advances head_ and taken_. Drain sets closing_ so the thread ends once the ring is empty,
 * and treats a taken_ that does not move for kStallMs as a stall. Stop sets stop_ so the thread
 * ends at once. The thread sets done_ on exit, and Put and Drain both check it.
 */
#include "platform/scsi/MmcWriteCache.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

namespace platform::scsi {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

// Only whole blocks count. Example: 10000 bytes with 2448-byte blocks gives capacity 4, and the
// remaining 208 bytes are unused.
MmcWriteCache::MmcWriteCache(MmcBurner& burner, uint8_t* memory, size_t bytes)
    : burner_(burner), memory_(memory), blockBytes_(burner.BlockBytes()), capacity_(bytes / burner.BlockBytes()) {}

MmcWriteCache::~MmcWriteCache() { Stop(); }

bool MmcWriteCache::Start(std::string* why) {
  if (capacity_ == 0) {
    if (why) *why = "The write cache holds no block.";
    return false;
  }
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& e) {
    if (why) *why = std::string("The write cache could not start: ") + e.what();
    return false;
  }
  return true;
}

void MmcWriteCache::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Waiting for the reader has no end of its own: Stop and Drain end it.
    while (count_ == 0 && !closing_ && !stop_) changed_.wait_for(lock, std::chrono::milliseconds(500));
    // stop_ ends the loop even with blocks left. Otherwise count_ is 0 here only when closing_ is
    // set, so the ring has drained.
    if (stop_ || count_ == 0) break;
    // The blocks that lie one after the other, at most one write's worth.
    const size_t n = std::min({count_, size_t{MmcBurner::kSectorsPerWrite}, capacity_ - head_});
    const uint8_t* from = memory_ + head_ * blockBytes_;
    // The burner is called with the lock released so Put can keep filling. The n blocks stay in
    // count_ until they are sent, so Put cannot overwrite them.
    lock.unlock();
    std::string why;
    bool ok = true;
    for (size_t k = 0; k < n && ok; ++k) ok = burner_.Add(from + k * blockBytes_, &why);
    lock.lock();
    // On failure the loop ends; done_ is set below, and Put and Drain return error_ from then on.
    if (!ok) {
      failed_ = true;
      error_ = why;
      break;
    }
    head_ = (head_ + n) % capacity_;
    count_ -= n;
    // taken_ only grows; Drain compares it to tell a slow drive from a stalled one.
    taken_ += n;
    changed_.notify_all();
  }
  done_ = true;
  changed_.notify_all();
}

bool MmcWriteCache::Put(const uint8_t* block, std::string* why) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The deadline is set once per Put, so a single block waits at most kStallMs for room in total.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStallMs);
  while (count_ == capacity_ && !done_) {
    // After a timeout the state is checked again, because room may have opened just before the
    // deadline.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && count_ == capacity_ && !done_) {
      if (why) *why = "The Write drive took no data for " + std::to_string(kStallMs / 1000) + " seconds.";
      return false;
    }
  }
  // Once the thread has ended, a block is refused even if there is room.
  if (done_) {
    if (why) *why = failed_ ? error_ : "The write cache has stopped.";
    return false;
  }
  std::memcpy(memory_ + ((head_ + count_) % capacity_) * blockBytes_, block, blockBytes_);
  ++count_;
  peak_ = std::max(peak_, count_);
  changed_.notify_all();
  return true;
}

bool MmcWriteCache::Drain(std::string* why) {
  bool stalled = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    closing_ = true;
    changed_.notify_all();
    // The deadline moves on with every write the drive takes.
    size_t seen = taken_;
    auto deadline = Clock::now() + std::chrono::milliseconds(kStallMs);
    while (!done_) {
      // A wake-up that is not a timeout just waits again. After a timeout, progress in taken_
      // restarts the clock from now.
      if (changed_.wait_until(lock, deadline) != std::cv_status::timeout || done_) continue;
      if (taken_ != seen) {
        seen = taken_;
        deadline = Clock::now() + std::chrono::milliseconds(kStallMs);
        continue;
      }
      stalled = true;
      // stop_ makes the thread leave after the burner call it may be in.
      stop_ = true;
      changed_.notify_all();
      break;
    }
  }
  // The join comes after the lock is released, because the thread needs the lock to finish. After
  // the join, failed_ and error_ can be read without it.
  if (thread_.joinable()) thread_.join();
  if (stalled) {
    if (why) *why = "The Write drive took no data for " + std::to_string(kStallMs / 1000) + " seconds.";
    return false;
  }
  if (failed_) {
    if (why) *why = error_;
    return false;
  }
  return true;
}

void MmcWriteCache::Stop() {
  {
    // Calling Stop again, as the destructor does after Drain, finds the thread already joined and
    // does nothing more.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

size_t MmcWriteCache::Peak() {
  std::lock_guard<std::mutex> lock(mutex_);
  return peak_;
}

}  // namespace platform::scsi
