// The lock-free ring between one producer and one consumer: space, order across the storage's
// end, vectors in place, a consumer that moves on past the producer, and two threads at once.

#include "platform/sync/SpscRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

using platform::SpscRing;

namespace {

std::vector<int> Contents(const SpscRing<int>::Vector& v) {
  std::vector<int> out(v.size());
  v.CopyTo(0, out.data(), out.size());
  return out;
}

std::vector<int> Iota(int from, int count) {
  std::vector<int> v(static_cast<size_t>(count));
  std::iota(v.begin(), v.end(), from);
  return v;
}

TEST(SpscRing, EmptyAndFull) {
  SpscRing<int> ring(5);
  EXPECT_EQ(ring.ReadSpace(), 0u);
  EXPECT_EQ(ring.WriteSpace(), 5u);
  EXPECT_EQ(ring.ReadVector().size(), 0u);
  int out[8] = {};
  EXPECT_EQ(ring.Read(out, 8), 0u);

  const std::vector<int> in = Iota(1, 7);
  EXPECT_EQ(ring.Write(in.data(), 7), 5u) << "only the room there is";
  EXPECT_EQ(ring.WriteSpace(), 0u);
  EXPECT_EQ(ring.WriteVector().size(), 0u);
  EXPECT_EQ(ring.Write(in.data(), 1), 0u);
  EXPECT_EQ(ring.ReadSpace(), 5u);

  EXPECT_EQ(ring.Read(out, 2), 2u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(ring.WriteSpace(), 2u);
  EXPECT_EQ(ring.Read(out, 8), 3u);
  EXPECT_EQ(std::vector<int>(out, out + 3), Iota(3, 3));
  EXPECT_EQ(ring.ReadSpace(), 0u);
  EXPECT_EQ(ring.WriteSpace(), 5u);
}

// Chunks of every size through rings of sizes that are and are not powers of two: each read
// gives back what was written, in order, however often the positions wrap.
TEST(SpscRing, OrderSurvivesWrapping) {
  struct Case {
    size_t capacity;
    size_t write;
    size_t read;
  };
  const Case cases[] = {{8, 3, 3}, {8, 5, 2}, {7, 3, 5}, {7, 7, 7}, {1, 1, 1}, {10, 9, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", write " << c.write << ", read " << c.read);
    SpscRing<int> ring(c.capacity);
    int next = 0, expected = 0;
    std::vector<int> out(c.read);
    for (int round = 0; round < 50; ++round) {
      const std::vector<int> in = Iota(next, static_cast<int>(c.write));
      next += static_cast<int>(ring.Write(in.data(), in.size()));
      const size_t got = ring.Read(out.data(), out.size());
      for (size_t i = 0; i < got; ++i) ASSERT_EQ(out[i], expected++);
      EXPECT_EQ(ring.ReadSpace() + ring.WriteSpace(), c.capacity);
    }
    EXPECT_GT(expected, static_cast<int>(2 * c.capacity)) << "the positions wrapped";
    EXPECT_EQ(ring.ReadPosition(), static_cast<uint64_t>(expected));
    EXPECT_EQ(ring.WritePosition(), static_cast<uint64_t>(next));
  }
}

// Writing and reading in place through the vectors, where they are split at the storage's end.
TEST(SpscRing, VectorsAcrossTheEnd) {
  SpscRing<int> ring(5);
  const std::vector<int> in = Iota(0, 4);
  ASSERT_EQ(ring.Write(in.data(), 4), 4u);
  int out[3];
  ASSERT_EQ(ring.Read(out, 3), 3u);

  // Free: slot 4, then slots 0..2.
  SpscRing<int>::Vector free = ring.WriteVector();
  EXPECT_EQ(free.position, 4u);
  ASSERT_EQ(free.first.size(), 1u);
  ASSERT_EQ(free.second.size(), 3u);
  EXPECT_EQ(free.first.data(), ring.Slots(4, 1).first.data());
  EXPECT_EQ(free.second.data(), ring.Slots(0, 1).first.data());
  for (size_t i = 0; i < free.size(); ++i) free[i] = 10 + static_cast<int>(i);
  EXPECT_EQ(ring.ReadSpace(), 1u) << "nothing is published before the commit";
  ring.CommitWrite(2);
  ring.CommitWrite(1);  // goes on after the first two

  // Ready: slots 3 and 4, then 0 and 1.
  SpscRing<int>::Vector ready = ring.ReadVector();
  EXPECT_EQ(ready.position, 3u);
  EXPECT_EQ(ready.first.size(), 2u);
  EXPECT_EQ(ready.second.size(), 2u);
  EXPECT_EQ(Contents(ready), (std::vector<int>{3, 10, 11, 12}));
  int mid[2];
  ready.CopyTo(1, mid, 2);  // a copy that starts in the first span and ends in the second
  EXPECT_EQ(mid[0], 10);
  EXPECT_EQ(mid[1], 11);
  ready.CopyTo(3, mid, 1);  // one that starts inside the second
  EXPECT_EQ(mid[0], 12);
  ready.Fill(3, 1, 13);
  EXPECT_EQ(ready[3], 13);
  ring.CommitRead(4);
  EXPECT_EQ(ring.ReadSpace(), 0u);
  EXPECT_EQ(ring.WriteVector().position, 7u);
}

// A consumer that moves on past what was written: the producer's next slots are those of the
// read position, and what it had not written is never read.
TEST(SpscRing, ConsumerMovingOnPastTheProducer) {
  SpscRing<int> ring(6);
  const std::vector<int> in = Iota(0, 2);
  ASSERT_EQ(ring.Write(in.data(), 2), 2u);
  ring.SkipRead(5);  // the two written and three more
  EXPECT_EQ(ring.ReadSpace(), 0u);
  EXPECT_EQ(ring.WriteSpace(), 6u);
  const SpscRing<int>::Vector free = ring.WriteVector();
  EXPECT_EQ(free.position, 5u);
  EXPECT_EQ(free.size(), 6u);
  free.Fill(0, 2, 7);
  ring.CommitWrite(2);
  EXPECT_EQ(ring.WritePosition(), 7u);
  EXPECT_EQ(Contents(ring.ReadVector()), (std::vector<int>{7, 7}));

  // Moving on by less than was written leaves the rest to read.
  ring.SkipRead(1);
  EXPECT_EQ(Contents(ring.ReadVector()), (std::vector<int>{7}));
}

TEST(SpscRing, ResetMovesBothPositions) {
  SpscRing<int> ring(4, -1);
  EXPECT_EQ(Contents(ring.Slots(0, 4)), (std::vector<int>{-1, -1, -1, -1})) << "filled when made";
  ring.Reset(10, 13);
  EXPECT_EQ(ring.ReadSpace(), 3u);
  EXPECT_EQ(ring.ReadVector().position, 10u);
  EXPECT_EQ(ring.WriteVector().position, 13u);
  ring.CommitWrite(1);
  EXPECT_EQ(ring.WritePosition(), 14u);
  EXPECT_EQ(ring.WriteSpace(), 0u);
}

// One thread writes a counting sequence in chunks of changing size, in place through its write
// vectors; another reads it back through its read vectors and checks every value. Under
// ThreadSanitizer this also checks that each side's slots were handed over before it used them.
TEST(SpscRing, TwoThreadsKeepOrderAndContent) {
  using Clock = std::chrono::steady_clock;
  constexpr uint32_t kTotal = 400000;
  SpscRing<uint32_t> ring(1000);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  std::atomic<bool> consumerDone{false};

  std::thread producer([&] {
    uint32_t next = 0;
    size_t chunk = 1;
    while (next < kTotal && !consumerDone.load() && Clock::now() < deadline) {
      const SpscRing<uint32_t>::Vector free = ring.WriteVector();
      const size_t n = std::min({free.size(), chunk, static_cast<size_t>(kTotal - next)});
      if (n == 0) {
        std::this_thread::yield();
        continue;
      }
      for (size_t i = 0; i < n; ++i) free[i] = next++;
      ring.CommitWrite(n);
      chunk = chunk % 97 + 13;
    }
  });

  uint32_t expected = 0;
  bool inOrder = true;
  size_t chunk = 1;
  while (expected < kTotal && inOrder && Clock::now() < deadline) {
    const SpscRing<uint32_t>::Vector ready = ring.ReadVector();
    const size_t n = std::min(ready.size(), chunk);
    if (n == 0) {
      std::this_thread::yield();
      continue;
    }
    for (size_t i = 0; i < n && inOrder; ++i) inOrder = ready[i] == expected++;
    ring.CommitRead(n);
    chunk = chunk % 131 + 7;
  }
  consumerDone = true;
  producer.join();
  EXPECT_TRUE(inOrder) << "value " << expected - 1 << " out of place";
  EXPECT_EQ(expected, kTotal);
  EXPECT_EQ(ring.ReadSpace(), 0u);
}

}  // namespace
