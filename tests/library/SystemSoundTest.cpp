#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "library/ui/SystemSound.h"
#include "platform/audio/EventSounds.h"
#include "platform/fs/Fs.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/support/TestEnv.h"

// The program's beeps go through the desktop's sound service. Here ALSA's default device is a
// file, so what the service played can be read back and set against ffmpeg's decode of the sound
// theme's file. The cases share one process: ALSA reads the set-up of a case when a sound opens
// its device.
namespace {

using namespace std::chrono_literals;

const std::string kTheme = "/usr/share/sounds/freedesktop/stereo/";

std::string WriteAlsaConfig(const std::string& text) {
  const std::string conf = testenv::CaseDir() + "asound.conf";
  EXPECT_TRUE(platform::fs::WriteFileAtomically(conf, text, 0644));
  setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  return conf;
}

// ALSA's default device writes what it is given into a WAV file.
std::string UseAlsaFileDevice() {
  const std::string wav = testenv::CaseDir() + "played.wav";
  WriteAlsaConfig("pcm.!default { type file slave.pcm \"sink\" file \"" + wav + "\" format \"wav\" }\n"
                  "pcm.sink { type null }\n");
  return wav;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The samples of a WAV file once the device has closed it (its data size is written then), as
// 44100 Hz 16-bit stereo; empty until then or in any other format.
std::vector<int16_t> FinishedWav(const std::string& path) {
  const std::vector<uint8_t> b = fixtures::ReadFile(path);
  if (b.size() <= 44 || Le32(b, 40) != b.size() - 44) return {};
  const bool cdFormat = (b[22] | b[23] << 8) == 2 && Le32(b, 24) == 44100 && (b[34] | b[35] << 8) == 16;
  EXPECT_TRUE(cdFormat) << path;
  if (!cdFormat) return {};
  std::vector<int16_t> s((b.size() - 44) / 2);
  std::memcpy(s.data(), b.data() + 44, s.size() * 2);
  return s;
}

TEST(SystemSound, EachKindOfBeepIsItsOwnSoundOfTheDesktopTheme) {
  const std::string wav = UseAlsaFileDevice();
  struct Case {
    int kind;
    const char* sound;
  };
  std::vector<std::vector<int16_t>> heard;
  for (Case c : {Case{0, "dialog-warning"}, Case{2, "complete"}, Case{1, "bell"}, Case{7, "bell"}}) {
    std::remove(wav.c_str());
    PlaySystemSound(c.kind);
    EXPECT_EQ(LastSystemSound(), c.kind);
    // Started first (the first sound loads the library, which takes a while on a busy machine),
    // then played out.
    ASSERT_TRUE(platform::audio::eventsounds::WaitUntilIdle(10s)) << "kind " << c.kind << " was not started";
    std::vector<int16_t> played;
    ASSERT_TRUE(testenv::WaitUntil([&] { return !(played = FinishedWav(wav)).empty(); }, 10000, 20))
        << "kind " << c.kind << " played nothing";
    const std::vector<int16_t> reference = fixtures::FfmpegDecode(kTheme + c.sound + ".oga");
    ASSERT_FALSE(reference.empty()) << c.sound;
    // Two Vorbis decoders: the same frames, each sample within a few steps of the other's.
    ASSERT_NEAR(static_cast<double>(played.size()), static_cast<double>(reference.size()), 2 * 1024.0) << c.sound;
    const size_t n = std::min(played.size(), reference.size());
    int worst = 0;
    for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(played[i] - reference[i]));
    EXPECT_LE(worst, 8) << "kind " << c.kind << " is not " << c.sound;
    heard.push_back(std::move(played));
  }
  EXPECT_NE(heard[0], heard[1]);
  EXPECT_NE(heard[0], heard[2]);
  EXPECT_NE(heard[1], heard[2]);
}

// Captures what this process writes to standard error while it lives.
class StderrCapture {
 public:
  StderrCapture() : path_(testenv::CaseDir() + "stderr.txt") {
    std::fflush(stderr);
    saved_ = dup(2);
    FILE* f = std::fopen(path_.c_str(), "w");
    dup2(fileno(f), 2);
    std::fclose(f);
  }
  ~StderrCapture() { Release(); }
  std::string Release() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
    }
    return platform::fs::ReadWholeFile(path_).value_or("");
  }

 private:
  std::string path_;
  int saved_ = -1;
};

TEST(SystemSound, WithoutASoundDeviceTheFallbackBeepsAndNothingIsPrinted) {
  // A machine with no sound card: ALSA has no default device.
  WriteAlsaConfig("# no devices\n");
  std::atomic<int> fallbacks{0};
  StderrCapture capture;
  for (int i = 0; i < 3; ++i) platform::audio::eventsounds::Play("dialog-warning", [&] { ++fallbacks; });
  const bool allFellBack = testenv::WaitUntil([&] { return fallbacks == 3; }, 10000, 5);
  const std::string printed = capture.Release();
  EXPECT_TRUE(allFellBack) << fallbacks;
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(platform::audio::eventsounds::Shutdown());
}

TEST(SystemSound, ASoundTheThemeLacksFallsBackAndTheThreadComesBackAfterAShutdown) {
  const std::string wav = UseAlsaFileDevice();
  std::atomic<int> fallbacks{0};
  platform::audio::eventsounds::Play("no-such-event-sound", [&] { ++fallbacks; });
  ASSERT_TRUE(testenv::WaitUntil([&] { return fallbacks == 1; }, 10000, 5));
  EXPECT_TRUE(platform::audio::eventsounds::Shutdown());
  // After a shutdown, the next sound starts the thread again and plays.
  platform::audio::eventsounds::Play("bell", [&] { ++fallbacks; });
  ASSERT_TRUE(testenv::WaitUntil([&] { return !FinishedWav(wav).empty(); }, 10000, 20));
  EXPECT_EQ(fallbacks, 1);
}

// A sound still playing when the thread is ended: the library's own player thread goes on, so its
// sound driver must stay loaded, and the sound plays to its end.
TEST(SystemSound, ASoundStillPlayingAtAShutdownPlaysOnAndTheNextOnePlays) {
  const std::string wav = UseAlsaFileDevice();
  for (int i = 0; i < 3; ++i) {
    platform::audio::eventsounds::Play("complete", nullptr);
    ASSERT_TRUE(platform::audio::eventsounds::WaitUntilIdle(10s));
    EXPECT_TRUE(platform::audio::eventsounds::Shutdown(10s));
  }
  ASSERT_TRUE(testenv::WaitUntil([&] { return !FinishedWav(wav).empty(); }, 20000, 20));
  std::remove(wav.c_str());
  platform::audio::eventsounds::Play("complete", nullptr);
  std::vector<int16_t> played;
  ASSERT_TRUE(testenv::WaitUntil([&] { return !(played = FinishedWav(wav)).empty(); }, 20000, 20));
  const std::vector<int16_t> reference = fixtures::FfmpegDecode(kTheme + "complete.oga");
  EXPECT_NEAR(static_cast<double>(played.size()), static_cast<double>(reference.size()), 2 * 1024.0);
  EXPECT_TRUE(platform::audio::eventsounds::Shutdown(10s));
}

// A stop that runs out of time while the thread is busy leaves the thread behind: it is joined
// once it ends (nothing is left over at exit for the leak check), the sounds it still held are
// dropped, and the next sound plays on a new thread.
TEST(SystemSound, AThreadLeftBehindAtAStopIsJoinedAndTheNextSoundPlays) {
  WriteAlsaConfig("# no devices\n");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> busy{false};
  auto dropped = std::make_shared<std::atomic<int>>(0);
  // The fallback keeps the thread busy until it is let go.
  platform::audio::eventsounds::Play("dialog-warning", [&busy, released] {
    busy = true;
    released.wait_for(20s);
  });
  platform::audio::eventsounds::Play("dialog-warning", [dropped] { ++*dropped; });
  ASSERT_TRUE(testenv::WaitUntil([&] { return busy.load(); }, 20000, 5));
  EXPECT_FALSE(platform::audio::eventsounds::Shutdown(0ms));
  release.set_value();

  const std::string wav = UseAlsaFileDevice();
  platform::audio::eventsounds::Play("complete", [dropped] { ++*dropped; });
  std::vector<int16_t> played;
  ASSERT_TRUE(testenv::WaitUntil([&] { return !(played = FinishedWav(wav)).empty(); }, 20000, 20));
  const std::vector<int16_t> reference = fixtures::FfmpegDecode(kTheme + "complete.oga");
  EXPECT_NEAR(static_cast<double>(played.size()), static_cast<double>(reference.size()), 2 * 1024.0);
  EXPECT_TRUE(platform::audio::eventsounds::Shutdown(10s));
  EXPECT_EQ(*dropped, 0) << "a sound dropped at the stop was handed to its fallback";
}

}  // namespace
