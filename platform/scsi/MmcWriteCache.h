#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/scsi/MmcBurner.h"

namespace platform::scsi {

// The blocks of a burn on their way to the drive. The thread that reads them puts them in; a
// thread of the cache's own hands them to the burner, so that the drive is fed from what was read
// ahead while the reader moves from track to track or waits for its source: a writer without
// buffer under-run protection must not run dry. The memory is the caller's and outlives the cache;
// while the cache runs, the burner is its thread's.
class MmcWriteCache {
 public:
  // The longest a block waits for room: more than the longest a drive takes for one write.
  static constexpr uint32_t kStallMs = 2 * MmcBurner::kCommandMs + 5000;

  MmcWriteCache(MmcBurner& burner, uint8_t* memory, size_t bytes);
  MmcWriteCache(const MmcWriteCache&) = delete;
  MmcWriteCache& operator=(const MmcWriteCache&) = delete;
  ~MmcWriteCache();

  bool Start(std::string* why);
  // Copies the next block in (the burner's BlockBytes), waiting for room; false with the reason
  // when the drive's side failed or took nothing for kStallMs.
  [[nodiscard]] bool Put(const uint8_t* block, std::string* why);
  // Waits until every block went to the burner and ends the thread; false with the reason when one
  // could not be sent, or when the drive took nothing for kStallMs.
  bool Drain(std::string* why);
  // Ends the thread; the blocks not yet sent are dropped.
  void Stop();

  size_t Capacity() const { return capacity_; }
  // The most blocks it held at once: how far the reader ran ahead of the drive.
  size_t Peak();

 private:
  void Run();

  MmcBurner& burner_;
  uint8_t* memory_;
  size_t blockBytes_, capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t head_ = 0, count_ = 0, peak_ = 0, taken_ = 0;
  bool closing_ = false, stop_ = false, done_ = false, failed_ = false;
  std::string error_;
  std::thread thread_;
};

}  // namespace platform::scsi
