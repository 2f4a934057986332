#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "library/AudioRecord.h"
#include "library/TakeFile.h"
#include "platform/audio/CaptureMixer.h"
#include "shell/ScriptedUiServices.h"
#include "shell/SettingsStore.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

testenv::Registrar reset([] {
  CAudioRecord::SetLevelSource(nullptr);
  CSettingsStore::ResetForTests();
});

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The microphone is a file SDL's disk driver reads in real time (silence after its end); what
// SDL plays goes to another file.
class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::UseSdlDiskDevice();
    SetUiServices(&ui_);
  }
  void TearDown() override { SetUiServices(nullptr); }
  // A microphone input of `frames` stereo frames: the ramp, which never repeats, so a lost or
  // doubled piece shows.
  std::vector<int16_t> Microphone(uint32_t frames) {
    std::vector<int16_t> input = fixtures::Ramp(frames);
    const std::string path = testenv::CaseDir() + "microphone.raw";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size() * 2));
    setenv("SDL_DISKAUDIOFILEIN", path.c_str(), 1);
    return input;
  }
  // The take's header sizes agree with its length; its samples.
  std::vector<int16_t> Take() {
    const std::vector<uint8_t> bytes = fixtures::ReadFile(CAudioRecord::GetTakePath());
    EXPECT_GE(bytes.size(), 44u);
    if (bytes.size() < 44) return {};
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(Le32(bytes, 24), 44100u);
    EXPECT_EQ(Le32(bytes, 40), bytes.size() - 44);
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
    return fixtures::ToSamples(std::vector<uint8_t>(bytes.begin() + 44, bytes.end()));
  }

  ScriptedUiServices ui_;
};

TEST_F(RecorderTest, TheMicrophoneIsRecordedWithTheLevelBoostAndInversion) {
  const std::vector<int16_t> input = Microphone(44100 / 2);
  GetSettings()->SetSoftwareBoost(1.5f);
  GetSettings()->SetPhaseInvert(1);
  std::atomic<int> level{50};
  CAudioRecord::SetLevelSource(&level);
  platform::Event started(platform::Event::Reset::Manual, true);
  CAudioRecord recorder;
  ASSERT_EQ(recorder.StartRecord(&started), 0);
  // The whole input and some of the silence after it.
  ASSERT_TRUE(WaitFor([&] { return recorder.BytesWritten() > input.size() * 2 + 8000; }, 15000ms));
  ASSERT_EQ(recorder.StopRecord(), 0);
  const std::vector<int16_t> take = Take();
  ASSERT_GT(take.size(), input.size());
  size_t wrong = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    // Worked out here on its own: level, then boost, clamped, then negated.
    double s = std::trunc(input[i] * 50 / 100.0);
    s = std::trunc(s * 1.5);
    s = std::clamp(s, -32768.0, 32767.0);
    int v = static_cast<int>(s);
    if (v != -32768) v = -v;
    if (take[i] != v) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  for (size_t i = input.size(); i < take.size(); ++i) ASSERT_EQ(take[i], 0) << i;
  EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(RecorderTest, BeforeTheStartEventTheMeterMovesAndNothingIsWritten) {
  Microphone(44100);
  platform::Event started(platform::Event::Reset::Manual, false);
  CAudioRecord recorder;
  ASSERT_EQ(recorder.StartRecord(&started), 0);
  ASSERT_TRUE(WaitFor([&] { return GetSettings()->GetMicLevel() > 0; }, 10000ms));
  ASSERT_EQ(recorder.StopRecord(), 0);
  EXPECT_EQ(fixtures::ReadFile(CAudioRecord::GetTakePath()).size(), 44u);
  EXPECT_TRUE(Take().empty());
}

TEST_F(RecorderTest, PauseAndResumeContinueTheTakeAndStopIsPrompt) {
  const std::vector<int16_t> input = Microphone(44100 * 2);
  // A card number past the list records from the default device.
  GetSettings()->SetCardSelect(99);
  platform::Event started(platform::Event::Reset::Manual, true);
  CAudioRecord recorder;
  ASSERT_EQ(recorder.StartRecord(&started), 0);
  ASSERT_TRUE(WaitFor([&] { return recorder.BytesWritten() >= 2 * CAudioRecord::kBufferBytes; }, 10000ms));
  ASSERT_EQ(recorder.PauseRecord(), 0);
  const uint64_t paused = recorder.BytesWritten();
  ASSERT_EQ(recorder.ResumeRecord(), 0);
  ASSERT_TRUE(WaitFor([&] { return recorder.BytesWritten() > paused + 2 * CAudioRecord::kBufferBytes; }, 10000ms));
  const auto before = Clock::now();
  ASSERT_EQ(recorder.StopRecord(), 0);
  EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(CAudioRecord::kStopDeadlineMs));
  EXPECT_FALSE(recorder.IsRecording());
  // One take, the microphone without a gap or a repeat.
  const std::vector<int16_t> take = Take();
  ASSERT_GT(take.size() * 2, paused);
  ASSERT_LE(take.size(), input.size());
  EXPECT_TRUE(std::equal(take.begin(), take.end(), input.begin()));
}

TEST(CapturedSamples, LevelBoostClampAndInversion) {
  struct Case {
    std::vector<int16_t> in;
    int level;
    float boost;
    bool invert;
    std::vector<int16_t> out;
    int peak;
  };
  const Case cases[] = {
      {{1000, -1000, 32767}, 100, 0.0f, false, {1000, -1000, 32767}, 32767},  // full level: as captured
      {{1000, -1000, 32767}, -1, 0.0f, false, {1000, -1000, 32767}, 32767},   // no level source
      {{1000, -1000, 32767}, 0, 0.0f, false, {0, 0, 0}, 0},                   // level 0: silence
      {{1001, -1001}, 50, 0.0f, false, {500, -500}, 500},                     // truncated toward zero
      {{1001, -1001, 3}, 100, 1.5f, false, {1501, -1501, 4}, 1501},
      {{30000, -30000}, 100, 3.5f, false, {32767, -32768}, 32767},            // clamped after the boost
      {{-5, -20000}, 100, 0.0f, false, {-5, -20000}, 0},                      // only positive peaks count
      {{-32768, 32767, 7}, 100, 0.0f, true, {-32768, -32767, -7}, 32767},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> s = c.in;
    EXPECT_EQ(takefile::ProcessCaptured(s.data(), s.size(), c.level, c.boost, c.invert), c.peak);
    EXPECT_EQ(s, c.out) << c.level << " " << c.boost;
  }
}

TEST(CaptureMixer, NoCardIsNoMixerAndNoFailure) {
  EXPECT_EQ(platform::audio::AlsaCardForDevice(""), "default");
  EXPECT_EQ(platform::audio::AlsaCardForDevice("No Such Card Anywhere 0451"), "");
  auto mixer = platform::audio::OpenCaptureMixer("No Such Card Anywhere 0451");
  ASSERT_TRUE(mixer);
  EXPECT_EQ(mixer->Card(), "");
  EXPECT_FALSE(mixer->SelectMicrophone());
  EXPECT_FALSE(mixer->SetSpeakerMute(false));
}

}  // namespace
