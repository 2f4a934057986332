// What a listener has heard of what a device was handed, at given moments.
#include <gtest/gtest.h>

#include "platform/audio/PlayedClock.h"

namespace {

using platform::audio::PlayedClock;

constexpr int64_t kMs = 1000000;
constexpr uint32_t kPeriod = 2048;  // 512 frames: 11.6 ms at 176400 bytes per second

TEST(PlayedClock, ABufferIsHeardOverTheTimeItLasts) {
  PlayedClock c;
  c.Configure(176400, 4, 0);
  EXPECT_EQ(c.HeardAt(0), 0u);
  c.OnBufferAt(kPeriod, 100 * kMs);
  EXPECT_EQ(c.Handed(), kPeriod);
  struct At {
    int64_t ns;
    uint64_t heard;
  };
  // Half of it after 5.8 ms, all of it once it has lasted its time, never more.
  for (At a : {At{100 * kMs, 0}, At{100 * kMs + 5805 * 1000, 1024}, At{112 * kMs, kPeriod}, At{500 * kMs, kPeriod}})
    EXPECT_EQ(c.HeardAt(a.ns), a.heard) << a.ns;
  // A buffer only partly sound (the device made up the rest) adds only its sound.
  c.OnBufferAt(1000, 600 * kMs);
  EXPECT_EQ(c.HeardAt(602 * kMs), kPeriod + 352u);
  EXPECT_EQ(c.HeardAt(700 * kMs), kPeriod + 1000u);
  // Asked about an earlier moment, it does not go back.
  EXPECT_EQ(c.HeardAt(600 * kMs), kPeriod + 1000u);
  c.Reset();
  EXPECT_EQ(c.Handed(), 0u);
  EXPECT_EQ(c.HeardAt(700 * kMs), 0u);
}

TEST(PlayedClock, AQueuedBufferIsHeardWhenTheNextOneIsTaken) {
  PlayedClock c;
  c.Configure(176400, 4, 1);
  c.OnBufferAt(kPeriod, 0);
  // The device holds it behind the one it plays: nothing of it is heard yet.
  EXPECT_EQ(c.HeardAt(50 * kMs), 0u);
  c.OnBufferAt(kPeriod, 60 * kMs);
  EXPECT_EQ(c.HeardAt(60 * kMs + 5805 * 1000), 1024u);
  EXPECT_EQ(c.HeardAt(80 * kMs), kPeriod);
  c.OnBufferAt(0, 90 * kMs);  // silence behind the song: its last buffer plays out
  EXPECT_EQ(c.HeardAt(200 * kMs), 2 * kPeriod);
  EXPECT_EQ(c.Handed(), 2 * kPeriod);
}

TEST(PlayedClock, HeardIsAWholeNumberOfFrames) {
  PlayedClock c;
  c.Configure(8000, 4, 0);
  c.OnBufferAt(100, 0);
  EXPECT_EQ(c.HeardAt(5300 * 1000), 40u);  // 42.4 bytes: ten whole frames
  EXPECT_EQ(c.HeardAt(13 * kMs), 100u);
}

}  // namespace
