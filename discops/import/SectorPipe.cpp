#include "discops/import/SectorPipe.h"

#include <chrono>
#include <cstring>

#include "platform/audio/PcmFormat.h"

namespace {
// The reader waits in steps of this: the encoder frees a slot or stops the pipe long before.
constexpr auto kFullStep = std::chrono::milliseconds(1000);
}  // namespace

SectorPipe::SectorPipe() : slots_(kSlots) {
  for (Slot& s : slots_) s.bytes.resize(static_cast<size_t>(kSlotSectors) * pcm::kRawSectorBytes);
}

bool SectorPipe::TakeSectors(const uint8_t* sectors, int count) {
  while (count > 0) {
    const int n = count < kSlotSectors ? count : kSlotSectors;
    std::unique_lock<std::mutex> g(lock_);
    // No deadline ends the wait for room while the encoder runs: it holds the read back on
    // purpose, and it stops the pipe on every way out.
    while (filled_ == kSlots && !stopped_) changed_.wait_for(g, kFullStep);
    if (stopped_) return false;
    Slot& slot = slots_[static_cast<size_t>((head_ + filled_) % kSlots)];
    std::memcpy(slot.bytes.data(), sectors, static_cast<size_t>(n) * pcm::kRawSectorBytes);
    slot.count = n;
    ++filled_;
    g.unlock();
    changed_.notify_all();
    sectors += static_cast<size_t>(n) * pcm::kRawSectorBytes;
    count -= n;
  }
  return true;
}

void SectorPipe::End(bool whole) {
  {
    std::lock_guard<std::mutex> g(lock_);
    ended_ = true;
    whole_ = whole;
  }
  changed_.notify_all();
}

SectorPipe::Next SectorPipe::Wait(const uint8_t** sectors, int* count, uint32_t waitMs) {
  std::unique_lock<std::mutex> g(lock_);
  const bool ready = changed_.wait_for(g, std::chrono::milliseconds(waitMs),
                                       [this] { return filled_ > 0 || ended_ || stopped_; });
  if (stopped_) return Next::kStopped;
  if (filled_ > 0) {
    const Slot& slot = slots_[static_cast<size_t>(head_)];
    *sectors = slot.bytes.data();
    *count = slot.count;
    return Next::kBatch;
  }
  return ready ? Next::kEnded : Next::kTimeOut;
}

void SectorPipe::Release() {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (filled_ == 0) return;
    head_ = (head_ + 1) % kSlots;
    --filled_;
  }
  changed_.notify_all();
}

void SectorPipe::Stop() {
  {
    std::lock_guard<std::mutex> g(lock_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool SectorPipe::Whole() const {
  std::lock_guard<std::mutex> g(lock_);
  return ended_ && whole_;
}
