/*
 * Tests the recorder's capture path. Each case writes a raw ramp for SDL's disk audio driver to
 * read as the microphone, lets CAudioRecord write a take, and checks the take through Take(),
 * which validates the WAV header and returns the samples after it. The fixture routes message
 * boxes to a scripted UI service so the cases can check that none appeared. The level source,
 * device opener and settings are process-wide statics, so the hook at the top clears them. The
 * last cases test the sample maths and the capture mixer on their own, without a device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "library/AudioRecord.h"
#include "library/TakeFile.h"
#include "platform/audio/CaptureMixer.h"
#include "platform/audio/WaveInDevice.h"
#include "shell/ScriptedUiServices.h"
#include "shell/SettingsStore.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Clears the static level source, the injected device opener and the stored settings, so that a
// case that swaps one of them does not leak it into the next case.
testenv::Registrar reset([] {
  CAudioRecord::SetLevelSource(nullptr);
  CAudioRecord::SetDeviceOpener(nullptr);
  CSettingsStore::ResetForTests();
});

// Assembles a little-endian 32-bit value. The top byte is widened to uint32_t first, because
// shifting a promoted int left by 24 would overflow when the byte is 0x80 or above. For example,
// bytes 44 AC 00 00 give 44100.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The microphone is a file SDL's disk driver reads in real time (silence after its end); what
// SDL plays goes to another file.
class RecorderTest : public ::testing::Test {
 protected:
  // Points SDL at its disk driver and installs ui_, so any message box the recorder raises is
  // recorded in ui_ instead of being shown.
  void SetUp() override {
    fixtures::UseSdlDiskDevice();
    SetUiServices(&ui_);
  }
  // Removes the pointer to ui_ before the fixture, and ui_ with it, is destroyed.
  void TearDown() override { SetUiServices(nullptr); }
  // A microphone input of `frames` stereo frames: the ramp, which never repeats, so a lost or
  // doubled piece shows.
  std::vector<int16_t> Microphone(uint32_t frames) {
    // The size is doubled because the file holds raw 16-bit samples. Setting the environment
    // variable makes the disk driver read this file as its input.
    std::vector<int16_t> input = fixtures::Ramp(frames);
    const std::string path = testenv::CaseDir() + "microphone.raw";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size() * 2));
    setenv("SDL_DISKAUDIOFILEIN", path.c_str(), 1);
    return input;
  }
  // The take's header sizes agree with its length; its samples.
  std::vector<int16_t> Take() {
    // Offsets follow the 44-byte canonical header: 4 is the RIFF size, which is the file size
    // minus 8, 24 is the sample rate, and 40 is the data size, which is the file size minus 44. A
    // shorter file returns early so these reads stay in range.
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
  // Half a second of stereo ramp at 44100 frames a second.
  const std::vector<int16_t> input = Microphone(44100 / 2);
  GetSettings()->SetSoftwareBoost(1.5f);
  GetSettings()->SetPhaseInvert(1);
  std::atomic<int> level{50};
  CAudioRecord::SetLevelSource(&level);
  // A manual-reset event that starts signalled, so samples are written from the first buffer.
  platform::Event started(platform::Event::Reset::Manual, true);
  CAudioRecord recorder;
  ASSERT_EQ(recorder.StartRecord(&started), 0);
  // The whole input and some of the silence after it.
  ASSERT_TRUE(testenv::WaitUntil([&] { return recorder.BytesWritten() > input.size() * 2 + 8000; }, 15000));
  ASSERT_EQ(recorder.StopRecord(), 0);
  const std::vector<int16_t> take = Take();
  ASSERT_GT(take.size(), input.size());
  size_t wrong = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    // Worked out here on its own: level, then boost, clamped, then negated.
    double s = std::trunc(input[i] * 50 / 100.0);
    // For input 1001 this gives trunc(500.5) = 500, then 750, which is then stored as -750. The
    // value -32768 is left as it is, because its negation does not fit in 16 bits.
    s = std::trunc(s * 1.5);
    s = std::clamp(s, -32768.0, 32767.0);
    int v = static_cast<int>(s);
    if (v != -32768) v = -v;
    if (take[i] != v) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  // Silence read after the input must stay zero after the level, boost and inversion are applied.
  for (size_t i = input.size(); i < take.size(); ++i) ASSERT_EQ(take[i], 0) << i;
  EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(RecorderTest, BeforeTheStartEventTheMeterMovesAndNothingIsWritten) {
  Microphone(44100);
  // This event is never signalled, so the recorder only feeds the meter. The take then holds
  // nothing but its 44-byte header.
  platform::Event started(platform::Event::Reset::Manual, false);
  CAudioRecord recorder;
  ASSERT_EQ(recorder.StartRecord(&started), 0);
  ASSERT_TRUE(testenv::WaitUntil([&] { return GetSettings()->GetMicLevel() > 0; }, 10000));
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
  // Two full buffers before the pause and two more after the resume mean that data crosses both
  // transitions.
  ASSERT_TRUE(testenv::WaitUntil([&] { return recorder.BytesWritten() >= 2 * CAudioRecord::kBufferBytes; }, 10000));
  ASSERT_EQ(recorder.PauseRecord(), 0);
  const uint64_t paused = recorder.BytesWritten();
  ASSERT_EQ(recorder.ResumeRecord(), 0);
  ASSERT_TRUE(testenv::WaitUntil([&] { return recorder.BytesWritten() > paused + 2 * CAudioRecord::kBufferBytes; }, 10000));
  const auto before = Clock::now();
  ASSERT_EQ(recorder.StopRecord(), 0);
  EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(CAudioRecord::kStopDeadlineMs));
  EXPECT_FALSE(recorder.IsRecording());
  // One take, the microphone without a gap or a repeat.
  const std::vector<int16_t> take = Take();
  // The take must be longer than what was written before the pause. Since the ramp never repeats,
  // a prefix match then shows no gap and no doubled piece across the pause.
  ASSERT_GT(take.size() * 2, paused);
  ASSERT_LE(take.size(), input.size());
  EXPECT_TRUE(std::equal(take.begin(), take.end(), input.begin()));
}

// A capture device that fills one buffer and then keeps every buffer it is given: a reset hands
// nothing back and a close is always refused.
class StuckDevice : public platform::audio::WaveInDevice {
 public:
  using MmResult = platform::audio::MmResult;
  // Static, because the opener is a plain function and the test has to reach the device it
  // creates. The count is atomic so that the test sees increments from any thread that calls
  // Close.
  static inline std::vector<int16_t> input;
  static inline std::atomic<int> closeTries{0};
  static MmResult Open(std::unique_ptr<platform::audio::WaveInDevice>* out, int, const platform::audio::WaveFormat&,
                       platform::audio::WaveInCallback callback) {
    auto device = std::make_unique<StuckDevice>();
    device->callback_ = std::move(callback);
    // Sends the open message before handing the device over, the same way a real device reports
    // opening.
    device->callback_(platform::audio::WaveInMessage::Open, nullptr);
    *out = std::move(device);
    return platform::audio::MMSYSERR_NOERROR;
  }
  MmResult Prepare(platform::audio::WaveHeader*) override { return platform::audio::MMSYSERR_NOERROR; }
  // Unprepare always reports the buffer as still in use, which is what leaves the recorder waiting
  // on the buffers it queued.
  MmResult Unprepare(platform::audio::WaveHeader*) override { return platform::audio::WAVERR_STILLPLAYING; }
  // Only the first buffer is kept for filling. Every later buffer is accepted and then never
  // returned.
  MmResult AddBuffer(platform::audio::WaveHeader* h) override {
    if (!first_) first_ = h;
    return platform::audio::MMSYSERR_NOERROR;
  }
  MmResult Start() override {
    if (first_ && !filled_) {
      filled_ = true;
      // Copies at most one buffer's length. The callback hands the buffer back exactly once.
      const size_t bytes = std::min<size_t>(first_->bufferLength, input.size() * 2);
      std::memcpy(first_->data, input.data(), bytes);
      first_->bytesRecorded = static_cast<uint32_t>(bytes);
      callback_(platform::audio::WaveInMessage::Data, first_);
    }
    return platform::audio::MMSYSERR_NOERROR;
  }
  MmResult Stop() override { return platform::audio::MMSYSERR_NOERROR; }
  MmResult Reset() override { return platform::audio::MMSYSERR_NOERROR; }
  MmResult Close() override {
    ++closeTries;
    return platform::audio::WAVERR_STILLPLAYING;
  }
  const std::string& DeviceName() const override { return name_; }

 private:
  platform::audio::WaveInCallback callback_;
  platform::audio::WaveHeader* first_ = nullptr;
  bool filled_ = false;
  std::string name_;
};

TEST_F(RecorderTest, ADeviceThatKeepsItsBuffersDoesNotHangTheStop) {
  // kBufferBytes/4 stereo frames of 2 bytes per sample make exactly kBufferBytes bytes, so one
  // buffer holds the whole input.
  StuckDevice::input = fixtures::Ramp(CAudioRecord::kBufferBytes / 4);
  StuckDevice::closeTries = 0;
  GetSettings()->SetSoftwareBoost(1.0f);
  GetSettings()->SetPhaseInvert(0);
  CAudioRecord::SetDeviceOpener(StuckDevice::Open);
  platform::Event started(platform::Event::Reset::Manual, true);
  CAudioRecord recorder;
  ASSERT_EQ(recorder.StartRecord(&started), 0);
  ASSERT_TRUE(testenv::WaitUntil([&] { return recorder.BytesWritten() == CAudioRecord::kBufferBytes; }, 10000));
  const auto before = Clock::now();
  EXPECT_EQ(recorder.StopRecord(), 0);
  const auto took = Clock::now() - before;
  // Cleared as soon as the stop returns, so later code opens real devices. The reset hook above
  // also clears it.
  CAudioRecord::SetDeviceOpener(nullptr);
  // One deadline for the buffers and one for the close, and not much more.
  EXPECT_LT(took, std::chrono::milliseconds(2 * CAudioRecord::kStopDeadlineMs + 1000));
  // Close never succeeds, so more than one try shows that the stop retries it rather than giving
  // up after the first refusal.
  EXPECT_GT(StuckDevice::closeTries.load(), 1) << "the close is retried";
  EXPECT_FALSE(recorder.IsRecording());
  // The take is closed with the one buffer that came back, and its header says so.
  const std::vector<int16_t> take = Take();
  EXPECT_EQ(take, StuckDevice::input);
  EXPECT_TRUE(ui_.Boxes().empty());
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
  // An empty device name maps to the "default" card, and a name that matches no card maps to an
  // empty string. Opening a mixer for it still returns an object, whose calls report false instead
  // of failing.
  EXPECT_EQ(platform::audio::AlsaCardForDevice(""), "default");
  EXPECT_EQ(platform::audio::AlsaCardForDevice("No Such Card Anywhere 0451"), "");
  auto mixer = platform::audio::OpenCaptureMixer("No Such Card Anywhere 0451");
  ASSERT_TRUE(mixer);
  EXPECT_EQ(mixer->Card(), "");
  EXPECT_FALSE(mixer->SelectMicrophone());
  EXPECT_FALSE(mixer->SetSpeakerMute(false));
}

}  // namespace
