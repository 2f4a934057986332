// The pipe between the thread that reads a track and the one that encodes it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "discops/import/SectorPipe.h"
#include "tests/support/TestEnv.h"

namespace {

// Bytes per sector: Sectors lays sectors out at this stride, and Drain reads each sector's first
// byte at multiples of it.
constexpr int kSector = 2448;

// Builds count sectors, each filled with its own number first + s stored as one byte, so a single
// byte tells sectors apart. For example, Sectors(2, 7) is kSector bytes of 7 followed by kSector
// bytes of 8.
std::vector<uint8_t> Sectors(int count, int first) {
  std::vector<uint8_t> v(static_cast<size_t>(count) * kSector);
  for (int s = 0; s < count; ++s) std::fill_n(v.begin() + static_cast<ptrdiff_t>(s) * kSector, kSector, first + s);
  return v;
}

// Sector numbers of every batch the encoder takes, until the reader ends.
std::vector<int> Drain(SectorPipe& pipe, std::vector<int>* batchSizes = nullptr) {
  std::vector<int> got;
  while (true) {
    const uint8_t* bytes = nullptr;
    int count = 0;
    // Wait hands over the next batch's bytes and sector count, or returns another Next value once
    // the reader has ended or the pipe has stopped. 20000 is the wait limit passed in.
    const SectorPipe::Next next = pipe.Wait(&bytes, &count, 20000);
    if (next != SectorPipe::Next::kBatch) break;
    for (int s = 0; s < count; ++s) got.push_back(bytes[static_cast<size_t>(s) * kSector]);
    if (batchSizes) batchSizes->push_back(count);
    // Release gives the slot back. Without it, once every slot is full the reader stays blocked in
    // TakeSectors.
    pipe.Release();
  }
  return got;
}

TEST(SectorPipe, TheReaderWaitsForRoomAndEverySectorArrivesInOrder) {
  SectorPipe pipe;
  std::atomic<int> handed{0};
  // More batches than the pipe has slots: the reader can only go on as the encoder takes them.
  const int batches = SectorPipe::kSlots * 3;
  std::thread reader([&] {
    for (int b = 0; b < batches; ++b) {
      // b * 5 % 200 keeps sector numbers at or below 199, so they fit the one byte Sectors stores.
      // Batch 40 starts again at 0.
      const auto s = Sectors(5, b * 5 % 200);
      if (!pipe.TakeSectors(s.data(), 5)) return;
      ++handed;
    }
    pipe.End(true);
  });
  // Nobody drains yet, so the reader fills every slot and then has to block, and handed stops at
  // kSlots.
  EXPECT_TRUE(testenv::WaitUntil([&] { return handed.load() == SectorPipe::kSlots; }, 20000));
  EXPECT_EQ(handed.load(), SectorPipe::kSlots) << "the reader went on with every slot full";
  const std::vector<int> got = Drain(pipe);
  reader.join();
  ASSERT_EQ(got.size(), static_cast<size_t>(batches) * 5);
  // Sector i must carry i % 200, which proves order is kept across batches and slots.
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<int>(i % 200)) << i;
  EXPECT_TRUE(pipe.Whole());
}

TEST(SectorPipe, ALargeBatchIsCutIntoSlotsAndAReadThatFailedIsNotWhole) {
  SectorPipe pipe;
  const auto s = Sectors(SectorPipe::kSlotSectors * 2 + 3, 0);
  ASSERT_TRUE(pipe.TakeSectors(s.data(), SectorPipe::kSlotSectors * 2 + 3));
  pipe.End(false);
  std::vector<int> sizes;
  EXPECT_EQ(Drain(pipe, &sizes).size(), s.size() / kSector);
  // One call of kSlotSectors * 2 + 3 sectors arrives as two full slots and then a slot holding the
  // remaining 3.
  EXPECT_EQ(sizes, (std::vector<int>{SectorPipe::kSlotSectors, SectorPipe::kSlotSectors, 3}));
  // End(false) marks the read as failed, so Whole is false even though every sector arrived.
  EXPECT_FALSE(pipe.Whole());
}

TEST(SectorPipe, AnEncoderThatStopsReleasesAWaitingReader) {
  SectorPipe pipe;
  const auto s = Sectors(1, 0);
  // One sector per call fills all kSlots slots while nothing drains them.
  for (int i = 0; i < SectorPipe::kSlots; ++i) ASSERT_TRUE(pipe.TakeSectors(s.data(), 1));
  std::atomic<bool> refused{false};
  // With every slot full, this call blocks for room until Stop releases it, and then it returns
  // false.
  std::thread reader([&] { refused = !pipe.TakeSectors(s.data(), 1); });
  pipe.Stop();
  reader.join();
  EXPECT_TRUE(refused.load());
  const uint8_t* bytes = nullptr;
  int count = 0;
  // After Stop, Wait returns kStopped at once, even with a zero wait limit and slots still full.
  EXPECT_EQ(pipe.Wait(&bytes, &count, 0), SectorPipe::Next::kStopped);
}

}  // namespace
