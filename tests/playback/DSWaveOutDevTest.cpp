#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "playback/audio/DSWaveOutDev.h"
#include "shell/ScriptedUiServices.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/support/TestEnv.h"

namespace audio = platform::audio;
namespace media = platform::media;

namespace {

class DSWaveOutDevTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = fixtures::UseSdlDiskDevice();
  }
  bool WaitUntilQuiet(const CDSWaveOutDev& dev) {
    return testenv::WaitUntil([&] { return !dev.IsPlaying(); });
  }
  // What the device received from its first sound on.
  std::vector<int16_t> Received() const {
    auto s = fixtures::ToSamples(fixtures::ReadFile(file_));
    size_t first = 0;
    while (first < s.size() && s[first] == 0) ++first;
    return std::vector<int16_t>(s.begin() + static_cast<std::ptrdiff_t>(first / 2 * 2), s.end());
  }

  platform::Event notify_{platform::Event::Reset::Auto, true};
  std::string file_;
};

TEST_F(DSWaveOutDevTest, PlaysItsBuffersOneAfterTheOtherWithoutAGap) {
  // Seven whole buffers and a short last one: more than the three buffers hold at once.
  const uint32_t frames = 7 * 11025 + 3001;
  const auto ramp = fixtures::Ramp(frames);
  const auto* bytes = reinterpret_cast<const uint8_t*>(ramp.data());
  {
    CDSWaveOutDev dev;
    ASSERT_EQ(dev.Open(nullptr, audio::WaveFormat::CdAudio(), &notify_, 44100, 3), 0);
    EXPECT_EQ(dev.BufferCount(), 3);
    EXPECT_FALSE(dev.IsPlaying());
    notify_.ResetEvent();
    const uint32_t total = frames * 4;
    int handed = 0;
    for (uint32_t at = 0; at < total; at += dev.BufferSize(), ++handed) {
      ASSERT_TRUE(dev.PlayBuffer(bytes + at, std::min(dev.BufferSize(), total - at), nullptr));
      EXPECT_TRUE(dev.IsPlaying());
    }
    EXPECT_TRUE(notify_.Wait(2000));  // set as buffers end
    ASSERT_TRUE(WaitUntilQuiet(dev));
    EXPECT_EQ(dev.BuffersPlayed(), static_cast<uint64_t>(handed));
    // The device goes on in silence: 100 ms of it after the ramp.
    EXPECT_TRUE(testenv::WaitUntil([&] { return Received().size() >= ramp.size() + 2 * 4410; }));
  }
  const auto got = Received();
  ASSERT_GE(got.size(), ramp.size());
  EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), got.begin()));
  EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(ramp.size()), got.end(),
                          [](int16_t s) { return s == 0; }));
}

TEST_F(DSWaveOutDevTest, RewindStopsWhatPlaysAndTheDeviceGoesOn) {
  const auto ramp = fixtures::Ramp(3 * 11025);
  const auto* bytes = reinterpret_cast<const uint8_t*>(ramp.data());
  CDSWaveOutDev dev;
  ASSERT_EQ(dev.Open(nullptr, audio::WaveFormat::CdAudio(), &notify_, 44100, 3), 0);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(dev.PlayBuffer(bytes + i * 44100, 44100, nullptr));
  // Once the first of the three is being heard, the rewind stops them all.
  ASSERT_TRUE(testenv::WaitUntil([&] { return !Received().empty(); }, 5000));
  // On a busy machine the first buffer may be over before the rewind comes; the rest are not.
  const uint64_t before = dev.BuffersPlayed();
  EXPECT_EQ(dev.Rewind(), 0);
  EXPECT_FALSE(dev.IsPlaying());
  const uint64_t played = dev.BuffersPlayed();
  EXPECT_LE(played, before + 1);
  EXPECT_LT(played, 3u) << "a rewound buffer has not played";
  const size_t heard = Received().size();
  EXPECT_LT(heard, ramp.size()) << "the last of the three buffers was not played";
  // After a rewind the buffers are free again and play from their start.
  ASSERT_TRUE(dev.PlayBuffer(bytes, 44100, nullptr));
  ASSERT_TRUE(WaitUntilQuiet(dev));
  EXPECT_EQ(dev.BuffersPlayed(), played + 1);
}

TEST_F(DSWaveOutDevTest, AFeederWaitingForABufferGivesUpOnAbort) {
  const auto ramp = fixtures::Ramp(4 * 11025);
  const auto* bytes = reinterpret_cast<const uint8_t*>(ramp.data());
  CDSWaveOutDev dev;
  ASSERT_EQ(dev.Open(nullptr, audio::WaveFormat::CdAudio(), &notify_, 44100, 2), 0);
  ASSERT_TRUE(dev.PlayBuffer(bytes, 44100, nullptr));
  ASSERT_TRUE(dev.PlayBuffer(bytes + 44100, 44100, nullptr));
  platform::Event abort(platform::Event::Reset::Manual, true);
  // Both buffers are still playing: the third has nowhere to go.
  EXPECT_FALSE(dev.PlayBuffer(bytes + 88200, 44100, &abort));
}

TEST_F(DSWaveOutDevTest, RefusesWhatItCannotOpen) {
  CDSWaveOutDev dev;
  EXPECT_EQ(dev.Rewind(), media::CO_E_NOTINITIALIZED);
  const uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_FALSE(dev.PlayBuffer(data, 4, nullptr));
  EXPECT_EQ(dev.Open(nullptr, audio::WaveFormat::CdAudio(), &notify_, 44100, 0), -1);
  EXPECT_EQ(dev.Open(nullptr, audio::WaveFormat::CdAudio(), nullptr, 44100, 3), -1);
  EXPECT_EQ(dev.Open(nullptr, audio::WaveFormat::Pcm(44100, 2, 12), &notify_, 44100, 3), -1);
  EXPECT_EQ(dev.Open(nullptr, audio::WaveFormat::CdAudio(), &notify_, 44100, 3), 0);
  EXPECT_EQ(dev.Open(nullptr, audio::WaveFormat::CdAudio(), &notify_, 44100, 3), -1);  // already open
  EXPECT_EQ(dev.Close(), 0);
}

TEST(DirectWavErrors, ShownWithTheCaptionAndTheExclamationIcon) {
  ScriptedUiServices ui;
  SetUiServices(&ui);
  CDirectWav base;
  base.ShowError(0, nullptr);  // no error: nothing shown
  base.ShowError(-1, nullptr);
  CDSWaveOutDev dev;
  dev.ShowError(-1, nullptr);
  SetUiServices(nullptr);
  const auto boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "error");
  EXPECT_EQ(boxes[0].caption, "error");
  EXPECT_EQ(boxes[0].type, static_cast<unsigned>(MB_OK | MB_ICONEXCLAMATION));
  // The device writes no text of its own: the box is empty, not filled with stray bytes.
  EXPECT_EQ(boxes[1].text, "");
  EXPECT_EQ(boxes[1].caption, "error");
}

}  // namespace
