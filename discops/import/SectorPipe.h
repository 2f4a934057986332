#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/cd/RawSectorSink.h"

// Carries a track's raw sectors from the thread that reads the disc to the thread that encodes
// them, through a fixed number of batch slots: the reader waits while every slot is full, so a
// slow encoder holds the read back and no more than the slots is ever held.
class SectorPipe : public RawSectorSink {
 public:
  static constexpr int kSlots = 16;
  static constexpr int kSlotSectors = 26;

  SectorPipe();

  // The reader's side. False once the encoder stopped the pipe.
  bool TakeSectors(const uint8_t* sectors, int count) override;
  void End(bool whole) override;

  // The encoder's side. Waits up to waitMs for the next batch.
  enum class Next { kBatch, kEnded, kTimeOut, kStopped };
  Next Wait(const uint8_t** sectors, int* count, uint32_t waitMs);
  // The batch Wait gave is done with: its slot is free again.
  void Release();
  // The encoder takes no more: the reader's next batch is refused.
  void Stop();
  // Whether the reader ended with the whole track.
  bool Whole() const;

 private:
  struct Slot {
    std::vector<uint8_t> bytes;
    int count = 0;
  };
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  int head_ = 0;   // the oldest batch
  int filled_ = 0;
  bool ended_ = false, whole_ = false, stopped_ = false;
};
