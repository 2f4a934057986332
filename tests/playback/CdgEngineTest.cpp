#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioDevices.h"
#include "platform/sync/Event.h"
#include "playback/effects/CdgEffects.h"
#include "playback/cdg/CdgPlayer.h"
#include "playback/audio/MusicTap.h"
#include "playback/cdg/RwOffscreen.h"
#include "playback/cdg/RwRenderer.h"
#include "shell/ScriptedUiServices.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/CdgStream.h"
#include "tests/fixtures/pcm/PcmFixtures.h"
#include "tests/support/TestEnv.h"

namespace {

using fixtures::pcm::PcmWav;
using fixtures::ToBytes;
using fixtures::pcm::WriteBytes;
using fixtures::pcm::ReadBytes;

constexpr uint32_t kNoEnd = 0xFFFFFFFFu;

// Stereo frames that are never 0 (so the first sound is found in the device's output, also at a
// quarter of the volume), with left and right always different.
std::vector<int16_t> Song(uint32_t frames) {
  std::vector<int16_t> s(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    s[2 * i] = static_cast<int16_t>(8 + (i * 7) % 30000);
    s[2 * i + 1] = static_cast<int16_t>(-8 - static_cast<int>((i * 13) % 29000));
  }
  return s;
}

// Raw 2448-byte sectors: the audio of `pcm` (completed with zeros to whole sectors) and the
// subcode blocks of `subcode` (zeros where it is shorter).
std::vector<uint8_t> RawSectors(const std::vector<uint8_t>& pcm, const std::vector<uint8_t>& subcode) {
  const size_t sectors = (pcm.size() + 2351) / 2352;
  std::vector<uint8_t> raw(sectors * 2448, 0);
  for (size_t n = 0; n < sectors; ++n) {
    const size_t a = std::min<size_t>(2352, pcm.size() - n * 2352);
    std::memcpy(raw.data() + n * 2448, pcm.data() + n * 2352, a);
    if (n * 96 < subcode.size())
      std::memcpy(raw.data() + n * 2448 + 2352, subcode.data() + n * 96,
                  std::min<size_t>(96, subcode.size() - n * 96));
  }
  return raw;
}

// Subcode bytes that differ from sector to sector.
std::vector<uint8_t> Subcode(size_t sectors) {
  std::vector<uint8_t> s(sectors * 96);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>((i * 31 + i / 96) & 0x3F);
  return s;
}

// Counts end callbacks and remembers their results.
struct Ends {
  std::atomic<int> count{0};
  std::atomic<int> result{-1};
  platform::Event ended{platform::Event::Reset::Manual};
  static int Callback(int result, void* user) {
    auto* e = static_cast<Ends*>(user);
    e->result = result;
    ++e->count;
    e->ended.Set();
    return 1;
  }
};

// A drive for the engine's callback slots: a track of raw sectors handed over batch by batch as
// the drive layer does (copy up to 26 sectors into the consumer's buffer, set the data event,
// wait until the consumer has reset it).
struct FakeDrive {
  std::vector<uint8_t> raw;
  int sectors = 0;
  bool neverDeliver = false;
  // A reader that does not heed the stop: it returns only once the test lets it.
  bool ignoreStop = false;
  platform::Event letGo{platform::Event::Reset::Manual};
  // What the engine passed.
  int track = -1;
  bool emptyPath = false;
  bool correct = false;
  std::atomic<bool> hadAbort{false};
  std::atomic<bool> returned{false};
};
FakeDrive g_drive;

bool FakeExtent(int track, int* start, int* length) {
  *start = 150 + track;
  *length = g_drive.sectors;
  return true;
}

bool FakeRead(int track, char* buffer, bool correct, int* sectorsOut, MCdgPlayer::ProgressFn,
              platform::Event* abort, platform::Event* data) {
  g_drive.track = track;
  g_drive.emptyPath = buffer[0] == 0;
  g_drive.correct = correct;
  g_drive.hadAbort = abort != nullptr;
  bool ok = true;
  if (g_drive.ignoreStop) {
    g_drive.letGo.Wait(60000);
    ok = false;
  } else if (g_drive.neverDeliver) {
    while (!abort->IsSet()) platform::SleepMs(5);
    ok = false;
  } else {
    for (int pos = 0; pos < g_drive.sectors;) {
      if (abort->IsSet()) {
        ok = false;
        break;
      }
      const int n = std::min(26, g_drive.sectors - pos);
      // Only n sectors: what the buffer held after them stays, as with the real reader.
      std::memcpy(buffer, g_drive.raw.data() + static_cast<size_t>(pos) * 2448, static_cast<size_t>(n) * 2448);
      data->Set();
      while (data->IsSet()) platform::SleepMs(5);
      pos += n;
      *sectorsOut = n;
    }
  }
  g_drive.returned = true;
  return ok;
}

class CdgEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    output_ = fixtures::UseSdlDiskDevice();
    ASSERT_TRUE(platform::audio::InitAudio());
    SetUiServices(&ui_);
    g_drive.~FakeDrive();
    new (&g_drive) FakeDrive();
  }
  void TearDown() override { SetUiServices(nullptr); }

  // What the device received from the first sound on.
  std::vector<int16_t> Received() const {
    auto bytes = ReadBytes(output_);
    auto first = std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
    const size_t skip = static_cast<size_t>(first - bytes.begin()) / 4 * 4;
    return fixtures::ToSamples(std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end()));
  }
  // The device got exactly `song` and silence after it: nothing cut, nothing stale, no gap.
  void ExpectReceived(const std::vector<int16_t>& song) const {
    const auto got = Received();
    ASSERT_GE(got.size(), song.size());
    size_t firstDiff = song.size();
    for (size_t i = 0; i < song.size(); ++i)
      if (got[i] != song[i]) {
        firstDiff = i;
        break;
      }
    EXPECT_EQ(firstDiff, song.size()) << "first difference at frame " << firstDiff / 2 << " of "
                                      << song.size() / 2;
    EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(song.size()), got.end(),
                            [](int16_t s) { return s == 0; }));
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = testenv::CaseDir() + name;
    EXPECT_TRUE(WriteBytes(path, bytes));
    return path;
  }
  static bool WaitEnd(Ends& ends, int ms = 15000) { return ends.ended.Wait(static_cast<uint32_t>(ms)); }

  ScriptedUiServices ui_;
  std::string output_;
};

// ---------------------------------------------------------------------------------------------
// The effects chain on its own

int g_inits = 0, g_runs = 0, g_lastInitKey = 99;
std::vector<std::string> g_order;
int CountInit(PitchShifter* s, int rate, int key, int percent) {
  ++g_inits;
  g_lastInitKey = key;
  g_order.push_back("key-init");
  return PitchShiftInit(s, rate, key, percent);
}
int CountRun(PitchShifter* s, int bytes, int ch, int bps, int* off, int clr, uint8_t* buf, void* r,
             int* flag, int span) {
  ++g_runs;
  g_order.push_back("key");
  return PitchShiftProcess(s, bytes, ch, bps, off, clr, buf, r, flag, span);
}
void MarkVocal(uint8_t* buf, int bytes, VocalDspParams* p) {
  g_order.push_back("vocal");
  VocalDspBuffer(buf, bytes, p);
}

TEST(CdgEffects, ChannelSelectVolumeAndPeak) {
  struct Case {
    int mode;
    int volume;
    int16_t left, right;  // expected from left 1000, right -1000
  };
  // "Vocal Left" keeps the right channel and "Vocal Right" the left one, as in the audio player.
  const Case cases[] = {{1, 100, 1000, -1000}, {2, 100, -1000, -1000}, {3, 100, 1000, 1000},
                        {1, 50, 250, -250},    {2, 50, -250, -250},    {1, 0, 0, 0},
                        {1, 99, 980, -980},
                        // (70 / 100)^2 in floating point is a hair below 0.49: 1000 becomes 489.
                        {1, 70, 489, -489}};
  for (const Case& c : cases) {
    std::vector<int16_t> pcm(2 * 7645);  // a chunk of 30580 bytes: 7645 frames, the last one too
    for (size_t i = 0; i < pcm.size(); i += 2) {
      pcm[i] = 1000;
      pcm[i + 1] = -1000;
    }
    PitchShifter shifter;
    VocalDspParams vocal;
    int lastKey = 0;
    CdgEffectState state{&shifter, &vocal, &lastKey};
    const int volume = c.volume;
    CdgEffectSettings settings{0, c.mode, false, volume};
    const int peak = ApplyCdgEffects(reinterpret_cast<uint8_t*>(pcm.data()), static_cast<int>(pcm.size() * 2),
                                     CdgEffectsOrder::kRawSource, settings, {}, state);
    for (size_t i = 0; i < pcm.size(); i += 2) {
      ASSERT_EQ(pcm[i], c.left) << "mode " << c.mode << " volume " << c.volume << " frame " << i / 2;
      ASSERT_EQ(pcm[i + 1], c.right) << "mode " << c.mode << " volume " << c.volume << " frame " << i / 2;
    }
    EXPECT_EQ(peak, std::max(std::abs(c.left), std::abs(c.right)));
  }
  // Without a volume source and at 100 the samples are untouched; the peak is still measured.
  auto tone = fixtures::StereoSine(440, 0.1, 20000, -32768);
  auto bytes = ToBytes(tone);
  const auto before = bytes;
  PitchShifter shifter;
  VocalDspParams vocal;
  CdgEffectState state{&shifter, &vocal, nullptr};
  EXPECT_EQ(ApplyCdgEffects(bytes.data(), static_cast<int>(bytes.size()), CdgEffectsOrder::kWavSource,
                            {}, {}, state),
            32768);
  EXPECT_EQ(bytes, before);
}

TEST(CdgEffects, KeyChangeSetsUpOnChangeAndNeverRunsAtZero) {
  const auto song = ToBytes(Song(30576 / 4));
  PitchShifter shifter;
  VocalDspParams vocal;
  int lastKey = 0;
  CdgEffectState state{&shifter, &vocal, &lastKey};
  CdgEffectSlots slots{nullptr, CountInit, CountRun};
  g_inits = g_runs = 0;
  auto run = [&](int key) {
    auto chunk = song;
    CdgEffectSettings settings{key, 1, false, CdgEffectSettings::kNoVolume};
    ApplyCdgEffects(chunk.data(), static_cast<int>(chunk.size()), CdgEffectsOrder::kRawSource, settings,
                    slots, state);
    return chunk;
  };
  EXPECT_EQ(run(0), song);
  EXPECT_EQ(g_inits, 0);
  EXPECT_EQ(g_runs, 0);
  EXPECT_NE(run(2), song);
  EXPECT_EQ(g_inits, 1);
  EXPECT_EQ(g_lastInitKey, 2);
  run(2);
  EXPECT_EQ(g_inits, 1);
  EXPECT_EQ(g_runs, 2);
  // Back to 0: the shifter is set up again, then the audio is left as it is.
  EXPECT_EQ(run(0), song);
  EXPECT_EQ(g_inits, 2);
  EXPECT_EQ(g_lastInitKey, 0);
  EXPECT_EQ(g_runs, 2);
  EXPECT_EQ(shifter.Key(), 0);
}

TEST(CdgEffects, OrderDependsOnTheSource) {
  PitchShifter shifter;
  VocalDspParams vocal;
  int lastKey = 0;
  CdgEffectState state{&shifter, &vocal, &lastKey};
  CdgEffectSlots slots{MarkVocal, CountInit, CountRun};
  auto chunk = ToBytes(Song(1000));
  g_order.clear();
  ApplyCdgEffects(chunk.data(), 4000, CdgEffectsOrder::kRawSource, {1, 1, true, CdgEffectSettings::kNoVolume}, slots, state);
  EXPECT_EQ(g_order, (std::vector<std::string>{"key-init", "key", "vocal"}));
  g_order.clear();
  lastKey = 0;
  ApplyCdgEffects(chunk.data(), 4000, CdgEffectsOrder::kWavSource, {1, 1, true, CdgEffectSettings::kNoVolume}, slots, state);
  EXPECT_EQ(g_order, (std::vector<std::string>{"vocal", "key-init", "key"}));
  // Empty slots are skipped; vocal removal off does not call the remover.
  g_order.clear();
  ApplyCdgEffects(chunk.data(), 4000, CdgEffectsOrder::kWavSource, {1, 1, false, CdgEffectSettings::kNoVolume}, slots, state);
  EXPECT_EQ(g_order, (std::vector<std::string>{"key"}));
  ApplyCdgEffects(chunk.data(), 4000, CdgEffectsOrder::kWavSource, {3, 1, true, CdgEffectSettings::kNoVolume}, {}, state);
}

// ---------------------------------------------------------------------------------------------
// Playing through the device

TEST_F(CdgEngineTest, WavSongPlaysToItsLastSample) {
  const auto song = Song(66150);  // 1.5 s: the last chunk is a short one
  const std::string wav = Write("song.wav", PcmWav(ToBytes(song)));
  const auto cdg = cdgfix::CdgStream().PadTo(450).Bytes();
  MCdgPlayer engine(nullptr, nullptr);
  engine.SetWavFile(wav, cdg.data(), static_cast<uint32_t>(cdg.size()));
  engine.SetTotalFrames(66150);
  Ends ends;
  ASSERT_TRUE(engine.Play(MCdgPlayer::kFlagAudio | MCdgPlayer::kFlagGraphics, 0, kNoEnd, Ends::Callback, &ends));
  EXPECT_EQ(engine.GetRunState(), MCdgPlayer::kRunning);
  EXPECT_EQ(engine.GetTimeText(), "00:01");
  ASSERT_TRUE(WaitEnd(ends));
  EXPECT_EQ(ends.count, 1);
  EXPECT_EQ(ends.result, MCdgPlayer::kEndPlayed);
  EXPECT_EQ(engine.GetRunState(), MCdgPlayer::kStopped);
  EXPECT_GE(engine.GetFramesPlayed(), 66150u);
  EXPECT_LT(engine.GetFramesPlayed(), 66150u + 4096u);
  EXPECT_EQ(engine.GetTimeText(), "00:00");
  EXPECT_GT(engine.GetPeak(), 0);
  engine.Stop();  // stopped already: nothing more
  EXPECT_EQ(ends.count, 1);
  ExpectReceived(song);
  EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(CdgEngineTest, RawSectorFilePlaysAndFillsTheCdgBuffer) {
  // One second: 75 sectors, five batches of 13 and a last one of 10.
  const auto song = Song(44100);
  const auto subcode = Subcode(75);
  const std::string bin = Write("song.bin", RawSectors(ToBytes(song), subcode));
  MCdgPlayer engine(nullptr, nullptr);
  engine.SetBinFile(bin);
  engine.SetTotalFrames(44100);
  Ends ends;
  ASSERT_TRUE(engine.Play(MCdgPlayer::kFlagAudio | MCdgPlayer::kFlagGraphics, 0, kNoEnd, Ends::Callback, &ends));
  EXPECT_EQ(engine.GetCdgBufferSize(), 7200u);
  ASSERT_TRUE(WaitEnd(ends));
  EXPECT_EQ(ends.count, 1);
  EXPECT_EQ(ends.result, MCdgPlayer::kEndPlayed);
  EXPECT_GE(engine.GetFramesPlayed(), 44100u);
  ExpectReceived(song);
  ASSERT_EQ(engine.GetSubcodeBytesAppended(), 7200u);
  EXPECT_EQ(std::vector<uint8_t>(engine.GetCdgBuffer(), engine.GetCdgBuffer() + 7200), subcode);
}

TEST_F(CdgEngineTest, DriveTrackThroughTheCallbacksFeedsOnlyItsOwnSectors) {
  // 100 sectors: batches of 26, 26, 26 and a last one of 22, behind which the buffer still holds
  // 4 sectors of the batch before.
  g_drive.sectors = 100;
  const auto song = Song(100 * 588);
  const auto subcode = Subcode(100);
  g_drive.raw = RawSectors(ToBytes(song), subcode);
  MCdgPlayer engine(nullptr, nullptr);
  engine.SetTrackExtentQuery(FakeExtent);
  engine.SetRawTrackReader(FakeRead);
  engine.SetCdTrack(3);
  platform::Event abort;
  engine.SetAbortEvent(&abort);
  Ends ends;
  ASSERT_TRUE(engine.Play(MCdgPlayer::kFlagAudio, 0, kNoEnd, Ends::Callback, &ends));
  EXPECT_EQ(engine.GetCdgBufferSize(), 100u * 96 + 14400);
  EXPECT_EQ(engine.GetTotalFrames(), 100u * 588);
  ASSERT_TRUE(WaitEnd(ends));
  EXPECT_EQ(ends.result, MCdgPlayer::kEndPlayed);
  EXPECT_EQ(g_drive.track, 3);
  EXPECT_TRUE(g_drive.emptyPath);
  EXPECT_TRUE(g_drive.correct);
  EXPECT_TRUE(g_drive.hadAbort);
  EXPECT_TRUE(g_drive.returned);
  ExpectReceived(song);
  ASSERT_EQ(engine.GetSubcodeBytesAppended(), 9600u);
  EXPECT_EQ(std::vector<uint8_t>(engine.GetCdgBuffer(), engine.GetCdgBuffer() + 9600), subcode);
  EXPECT_TRUE(std::all_of(engine.GetCdgBuffer() + 9600, engine.GetCdgBuffer() + 9600 + 14400,
                          [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(abort.IsSet());  // the song player's abort event is set on stop
}

TEST_F(CdgEngineTest, VolumeAndChannelModesOnTheDevice) {
  struct Case {
    int volume;
    int mode;
  };
  const Case cases[] = {{50, 1}, {100, 2}, {100, 3}};
  const auto song = Song(17640);  // 0.4 s
  const std::string wav = Write("song.wav", PcmWav(ToBytes(song)));
  for (const Case& c : cases) {
    SCOPED_TRACE("volume " + std::to_string(c.volume) + " mode " + std::to_string(c.mode));
    auto expected = song;
    for (size_t i = 0; i < expected.size(); i += 2) {
      if (c.mode == 2) expected[i] = expected[i + 1];
      if (c.mode == 3) expected[i + 1] = expected[i];
      if (c.volume == 50) {
        expected[i] = static_cast<int16_t>(expected[i] / 4);
        expected[i + 1] = static_cast<int16_t>(expected[i + 1] / 4);
      }
    }
    MCdgPlayer engine(nullptr, nullptr);
    engine.SetVolume(c.volume);
    engine.SetChannelMode(c.mode);
    engine.SetWavFile(wav, nullptr, 0);
    Ends ends;
    ASSERT_TRUE(engine.Play(MCdgPlayer::kFlagAudio, 0, kNoEnd, Ends::Callback, &ends));
    ASSERT_TRUE(WaitEnd(ends));
    ExpectReceived(expected);
  }
}

// During a recording the copy in "music.wav" is what the device played, after the effects, and
// a second song (another kind of source) follows at its own time after silence.
TEST_F(CdgEngineTest, ARecordingKeepsEachSongsMusicAtItsTime) {
  using Clock = std::chrono::steady_clock;
  const auto first = Song(22050);
  auto firstPlayed = first;
  for (size_t i = 0; i < firstPlayed.size(); i += 2) firstPlayed[i + 1] = firstPlayed[i];
  auto second = Song(50 * 588);
  std::reverse(second.begin(), second.end());
  const std::string wav = Write("first.wav", PcmWav(ToBytes(first)));
  const std::string bin = Write("second.bin", RawSectors(ToBytes(second), Subcode(50)));
  const std::string music = MusicTap::Path();
  ASSERT_FALSE(music.empty());
  std::remove(music.c_str());

  MusicTap::BeginSession();
  MCdgPlayer engine(nullptr, nullptr);
  engine.SetChannelMode(3);
  engine.SetWavFile(wav, nullptr, 0);
  Ends ends1;
  const auto before1 = Clock::now();
  ASSERT_TRUE(engine.Play(MCdgPlayer::kFlagAudio, 0, kNoEnd, Ends::Callback, &ends1));
  const auto after1 = Clock::now();
  ASSERT_TRUE(WaitEnd(ends1));
  // The singer waits a moment before the next song.
  while (Clock::now() - after1 < std::chrono::milliseconds(300)) platform::SleepMs(5);
  engine.SetChannelMode(1);
  engine.SetBinFile(bin);
  Ends ends2;
  const auto before2 = Clock::now();
  ASSERT_TRUE(engine.Play(MCdgPlayer::kFlagAudio, 0, kNoEnd, Ends::Callback, &ends2));
  const auto after2 = Clock::now();
  ASSERT_TRUE(WaitEnd(ends2));
  MusicTap::EndSession();

  const auto bytes = ReadBytes(music);
  ASSERT_GT(bytes.size(), 44u);
  uint32_t declared = 0;
  std::memcpy(&declared, bytes.data() + 40, 4);
  EXPECT_EQ(declared, bytes.size() - 44);
  const auto got = fixtures::ToSamples(std::vector<uint8_t>(bytes.begin() + 44, bytes.end()));
  ASSERT_GT(got.size(), firstPlayed.size() + second.size());
  EXPECT_TRUE(std::equal(firstPlayed.begin(), firstPlayed.end(), got.begin()));
  const size_t secondAt = got.size() - second.size();
  EXPECT_TRUE(std::equal(second.begin(), second.end(), got.begin() + static_cast<std::ptrdiff_t>(secondAt)));
  EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(firstPlayed.size()),
                          got.begin() + static_cast<std::ptrdiff_t>(secondAt), [](int16_t x) { return x == 0; }));
  // The second song starts in the file where it started in time, counted from the first one's
  // start (to the millisecond).
  auto frames = [](Clock::duration d) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(d).count()) * 0.0441;
  };
  const double startFrame = static_cast<double>(secondAt / 2);
  EXPECT_GE(startFrame + 45, frames(before2 - after1));
  EXPECT_LE(startFrame, frames(after2 - before1) + 45);
}

// Records the engine's clock whenever the renderer draws.
class ClockWindow : public RwOffscreenWindow {
 public:
  explicit ClockWindow(const MCdgPlayer* engine) : RwOffscreenWindow({0, 0, 300, 216}), engine_(engine) {}
  void InvalidateClient(const RwRect&) override {
    std::lock_guard<std::mutex> g(lock_);
    if (armed_) drawnAt_.push_back(engine_->GetFramesPlayed());
  }
  void Arm() {
    std::lock_guard<std::mutex> g(lock_);
    armed_ = true;
  }
  std::vector<uint32_t> DrawnAt() {
    std::lock_guard<std::mutex> g(lock_);
    return drawnAt_;
  }

 private:
  const MCdgPlayer* engine_;
  std::mutex lock_;
  bool armed_ = false;
  std::vector<uint32_t> drawnAt_;
};

TEST_F(CdgEngineTest, PicturesFollowTheFramesPlayed) {
  // A tile due at 2.0 s (pack 600) of a 2.2 s song.
  const cdgfix::TileRows full = {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F};
  const auto cdg = cdgfix::CdgStream().PadTo(600).Tile(5, 10, 0, 1, full).PadTo(660).Bytes();
  const std::string wav = Write("song.wav", PcmWav(ToBytes(Song(97020))));
  MRwRenderer renderer(OffscreenDevices());
  MCdgPlayer engine(nullptr, &renderer);
  ClockWindow window(&engine);
  renderer.AttachWindow(&window);
  window.Arm();
  engine.SetWavFile(wav, cdg.data(), static_cast<uint32_t>(cdg.size()));
  Ends ends;
  ASSERT_TRUE(engine.Play(MCdgPlayer::kFlagAudio | MCdgPlayer::kFlagGraphics, 0, kNoEnd, Ends::Callback, &ends));
  // Half-way the tile is not there yet.
  while (engine.GetFramesPlayed() < 44100 && !ends.ended.IsSet()) platform::SleepMs(5);
  EXPECT_EQ(renderer.GetPixel(60, 60), 0);
  ASSERT_TRUE(WaitEnd(ends));
  EXPECT_EQ(renderer.GetPixel(60, 60), 1);
  const auto drawn = window.DrawnAt();
  ASSERT_FALSE(drawn.empty());
  // Within 30 ms (1323 frames) of the 2.0 s mark of the audio played.
  EXPECT_NEAR(static_cast<double>(drawn.front()), 88200.0, 1323.0);
  renderer.DetachWindow(&window);
}

// ---------------------------------------------------------------------------------------------
// Faults

TEST_F(CdgEngineTest, LargeRawFileGetsItsWholeCdgBuffer) {
  // 48 MB of sectors (sparse): times 96 this is past 32 bits.
  const std::string bin = testenv::CaseDir() + "large.bin";
  const off_t size = static_cast<off_t>(2448) * 20560;
  const int fd = ::open(bin.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
  MCdgPlayer engine(nullptr, nullptr);
  engine.SetBinFile(bin);
  Ends ends;
  ASSERT_TRUE(engine.Play(MCdgPlayer::kFlagAudio | MCdgPlayer::kFlagGraphics, 0, kNoEnd, Ends::Callback, &ends));
  EXPECT_EQ(engine.GetCdgBufferSize(), static_cast<uint64_t>(size) * 96 / 2448);
  EXPECT_EQ(engine.GetCdgBufferSize(), 20560u * 96);
  engine.Stop();
  EXPECT_EQ(ends.count, 1);
}

TEST_F(CdgEngineTest, SourceThatCannotBeOpenedEndsAsAnError) {
  const std::string badWav = Write("mono.wav", fixtures::pcm::RiffFile("WAVE", {
      {"fmt ", fixtures::pcm::FmtBody(1, 1, 22050, 16)}, {"data", std::vector<uint8_t>(4000, 1)}}));
  struct Case {
    const char* name;
    int mode;
    std::string path;
  };
  const Case cases[] = {{"missing raw file", MCdgPlayer::kModeBinFile, testenv::CaseDir() + "none.bin"},
                        {"missing WAV file", MCdgPlayer::kModeWavFile, testenv::CaseDir() + "none.wav"},
                        {"WAV file of another format", MCdgPlayer::kModeWavFile, badWav},
                        {"drive track without a drive", MCdgPlayer::kModeCdTrack, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MCdgPlayer engine(nullptr, nullptr);
    if (c.mode == MCdgPlayer::kModeBinFile) engine.SetBinFile(c.path);
    if (c.mode == MCdgPlayer::kModeWavFile) engine.SetWavFile(c.path, nullptr, 0);
    if (c.mode == MCdgPlayer::kModeCdTrack) engine.SetCdTrack(1);
    Ends ends;
    ASSERT_TRUE(engine.Play(MCdgPlayer::kFlagAudio | MCdgPlayer::kFlagGraphics, 0, kNoEnd, Ends::Callback, &ends));
    ASSERT_TRUE(WaitEnd(ends, 5000));
    EXPECT_EQ(ends.result, MCdgPlayer::kEndSourceError);
    EXPECT_EQ(engine.GetEndResult(), MCdgPlayer::kEndSourceError);
    EXPECT_EQ(engine.GetRunState(), MCdgPlayer::kStopped);
    engine.Stop();
    EXPECT_EQ(ends.count, 1);
  }
}

TEST_F(CdgEngineTest, OneTeardownAndOneEndCallbackWhoeverStops) {
  const std::string wav = Write("song.wav", PcmWav(ToBytes(Song(44100))));
  MCdgPlayer engine(nullptr, nullptr);
  engine.SetWavFile(wav, nullptr, 0);
  // Stopped: nothing happens.
  engine.Stop();
  Ends ends;
  ASSERT_TRUE(engine.Play(MCdgPlayer::kFlagAudio, 0, kNoEnd, Ends::Callback, &ends));
  ASSERT_TRUE(testenv::WaitUntil([&] { return engine.GetFramesPlayed() > 0; }));
  std::vector<std::thread> stoppers;
  for (int i = 0; i < 4; ++i) stoppers.emplace_back([&] { engine.Stop(); });
  engine.Stop();
  for (auto& t : stoppers) t.join();
  EXPECT_EQ(ends.count, 1);
  EXPECT_EQ(ends.result, MCdgPlayer::kEndPlayed);
  EXPECT_EQ(engine.GetRunState(), MCdgPlayer::kStopped);

  // The end reached by the playback thread and a Stop from here at the same moment.
  Ends second;
  ASSERT_TRUE(engine.Play(MCdgPlayer::kFlagAudio, 0, 4410, Ends::Callback, &second));
  ASSERT_TRUE(testenv::WaitUntil([&] { return engine.GetFramesPlayed() >= 4000 || second.ended.IsSet(); }));
  engine.Stop();
  ASSERT_TRUE(WaitEnd(second, 5000));
  platform::SleepMs(100);
  EXPECT_EQ(second.count, 1);
  EXPECT_EQ(ends.count, 1);
}

// The drives' abort event, set by anyone while a drive track plays (a Cancel, the song player's
// Stop), ends the disc read at once, and the play as a failure: the track was not read to its end.
TEST_F(CdgEngineTest, TheDrivesAbortEventEndsADriveTracksRead) {
  g_drive.sectors = 750;
  g_drive.neverDeliver = true;
  platform::Event abort(platform::Event::Reset::Manual);  // outlives the engine
  MCdgPlayer engine(nullptr, nullptr);
  engine.SetTrackExtentQuery(FakeExtent);
  engine.SetRawTrackReader(FakeRead);
  engine.SetCdTrack(0);
  engine.SetAbortEvent(&abort);
  Ends ends;
  ASSERT_TRUE(engine.Play(MCdgPlayer::kFlagAudio, 0, kNoEnd, Ends::Callback, &ends));
  ASSERT_TRUE(testenv::WaitUntil([] { return g_drive.hadAbort.load(); }));
  abort.Set();
  ASSERT_TRUE(WaitEnd(ends, 2000)) << "the read goes on";
  EXPECT_EQ(ends.result, MCdgPlayer::kEndSourceError);
  EXPECT_TRUE(testenv::WaitUntil([] { return g_drive.returned.load(); }, 2000)) << "the drive's reader was not stopped";
}

TEST_F(CdgEngineTest, StopNeverHangs) {
  // A drive that never delivers: the reader waits for data, the playback thread for its first
  // chunk. A song in mid-play: the writer waits for room in the ring.
  g_drive.sectors = 750;
  g_drive.neverDeliver = true;
  const std::string wav = Write("song.wav", PcmWav(ToBytes(Song(88200))));
  for (int source = 0; source < 2; ++source) {
    SCOPED_TRACE(source == 0 ? "drive" : "wav");
    auto engine = std::make_unique<MCdgPlayer>(nullptr, nullptr);
    engine->SetTrackExtentQuery(FakeExtent);
    engine->SetRawTrackReader(FakeRead);
    if (source == 0) engine->SetCdTrack(0);
    else engine->SetWavFile(wav, nullptr, 0);
    Ends ends;
    ASSERT_TRUE(engine->Play(MCdgPlayer::kFlagAudio, 0, kNoEnd, Ends::Callback, &ends));
    // In its waits: the drive's reader was called, or the song is playing.
    ASSERT_TRUE(testenv::WaitUntil([&] { return source == 0 ? g_drive.hadAbort.load() : engine->GetFramesPlayed() > 0; }));
    EXPECT_EQ(engine->GetRunState(), MCdgPlayer::kRunning);
    auto stopped = std::async(std::launch::async, [&] { engine->Stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(ends.count, 1);
    if (source == 0) {
      EXPECT_TRUE(g_drive.returned);
    }
  }
}

// An engine set to play track 0 of a drive whose reader does not return when told to stop; its
// stop waits 300 ms for it.
std::unique_ptr<MCdgPlayer> EngineOverAReaderThatIgnoresStop() {
  g_drive.sectors = 750;
  g_drive.ignoreStop = true;
  auto engine = std::make_unique<MCdgPlayer>(nullptr, nullptr);
  engine->SetStopDeadlineMs(300);
  engine->SetTrackExtentQuery(FakeExtent);
  engine->SetRawTrackReader(FakeRead);
  engine->SetCdTrack(0);
  return engine;
}

TEST_F(CdgEngineTest, StopHasADeadlineWhenTheDriveReaderDoesNotReturn) {
  auto engine = EngineOverAReaderThatIgnoresStop();
  Ends ends;
  ASSERT_TRUE(engine->Play(MCdgPlayer::kFlagAudio, 0, kNoEnd, Ends::Callback, &ends));
  auto stopped = std::async(std::launch::async, [&] { engine->Stop(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(ends.count, 1) << "the song ends for the song player all the same";
  EXPECT_EQ(engine->GetRunState(), MCdgPlayer::kStopped);
  // While the reader is still held, a new play is refused rather than mixed with the old one.
  EXPECT_FALSE(engine->Play(MCdgPlayer::kFlagAudio, 0, kNoEnd, Ends::Callback, &ends));
  g_drive.letGo.Set();
  // Once it returns, the engine plays again.
  engine->SetStopDeadlineMs(MCdgPlayer::kStopDeadlineMs);
  const std::string wav = Write("song.wav", PcmWav(ToBytes(Song(4410))));
  engine->SetWavFile(wav, nullptr, 0);
  EXPECT_TRUE(engine->Play(MCdgPlayer::kFlagAudio, 0, kNoEnd, Ends::Callback, &ends));
  engine.reset();
  EXPECT_TRUE(g_drive.returned);
}

// The engine can go while a drive reader it stopped still does not return: the reader keeps only
// the state of its own source, so the engine neither waits for it nor leaves it anything freed.
TEST_F(CdgEngineTest, EngineGoesWhileTheDriveReaderIsStillHeld) {
  auto engine = EngineOverAReaderThatIgnoresStop();
  Ends ends;
  ASSERT_TRUE(engine->Play(MCdgPlayer::kFlagAudio, 0, kNoEnd, Ends::Callback, &ends));
  ASSERT_TRUE(testenv::WaitUntil([&] { return g_drive.hadAbort.load(); }));
  auto gone = std::async(std::launch::async, [&] { engine.reset(); });
  EXPECT_EQ(gone.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(g_drive.returned);
  EXPECT_EQ(ends.count, 1);
  g_drive.letGo.Set();
  gone.wait();
  EXPECT_TRUE(testenv::WaitUntil([&] { return g_drive.returned.load(); }));
}

TEST_F(CdgEngineTest, WriterStaysWithinTwoChunksOfThePlayedAudio) {
  const auto song = Song(88200);
  const std::string wav = Write("song.wav", PcmWav(ToBytes(song)));
  MCdgPlayer engine(nullptr, nullptr);
  engine.SetWavFile(wav, nullptr, 0);
  Ends ends;
  ASSERT_TRUE(engine.Play(MCdgPlayer::kFlagAudio, 0, kNoEnd, Ends::Callback, &ends));
  uint64_t maxLead = 0, samples = 0;
  while (!ends.ended.IsSet()) {
    const uint64_t written = engine.GetBytesWritten();
    const uint64_t played = uint64_t{engine.GetFramesPlayed()} * 4;
    if (played > 0 && written < song.size() * 2) {
      maxLead = std::max(maxLead, written > played ? written - played : 0);
      ++samples;
    }
    platform::SleepMs(3);
  }
  EXPECT_GT(samples, 50u);
  // Two chunks, and what the playback thread may not have counted yet (one device buffer and
  // its 10 ms step).
  EXPECT_LE(maxLead, 2u * MCdgPlayer::kChunkBytes + 2048 + 1764 * 2);
  EXPECT_GE(maxLead, MCdgPlayer::kChunkBytes);
  ExpectReceived(song);
}

TEST_F(CdgEngineTest, EngineForgetsADeletedRenderer) {
  const cdgfix::TileRows full = {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F};
  cdgfix::CdgStream stream;
  for (int i = 0; i < 300; ++i) stream.Tile(1 + i % 16, 1 + i % 48, 0, 1 + i % 15, full);
  const auto cdg = stream.Bytes();
  const std::string wav = Write("song.wav", PcmWav(ToBytes(Song(44100))));
  auto renderer = std::make_unique<MRwRenderer>(OffscreenDevices());
  MCdgPlayer engine(nullptr, renderer.get());
  engine.SetWavFile(wav, cdg.data(), static_cast<uint32_t>(cdg.size()));
  Ends ends;
  ASSERT_TRUE(engine.Play(MCdgPlayer::kFlagAudio | MCdgPlayer::kFlagGraphics, 0, kNoEnd, Ends::Callback, &ends));
  ASSERT_TRUE(testenv::WaitUntil([&] { return engine.GetFramesPlayed() >= 11025; }));
  renderer.reset();  // the song player deletes the display while the song still draws
  EXPECT_EQ(engine.GetRenderer(), nullptr);
  ASSERT_TRUE(WaitEnd(ends));
  EXPECT_EQ(ends.result, MCdgPlayer::kEndPlayed);
  // The next song with pictures but no renderer plays its sound.
  Ends next;
  ASSERT_TRUE(engine.Play(MCdgPlayer::kFlagAudio | MCdgPlayer::kFlagGraphics, 0, 4410, Ends::Callback, &next));
  ASSERT_TRUE(WaitEnd(next));
  EXPECT_EQ(next.result, MCdgPlayer::kEndPlayed);
}

// The engine itself tells nothing: the player names the device, in the same words for every
// kind of song.
TEST_F(CdgEngineTest, WithoutASoundDeviceNothingPlays) {
  setenv("SDL_DISKAUDIOFILE", (testenv::CaseDir() + "no/such/folder/device.raw").c_str(), 1);
  const std::string wav = Write("song.wav", PcmWav(ToBytes(Song(4410))));
  MCdgPlayer engine(reinterpret_cast<MCdgPlayer::WindowRef>(0x1234), nullptr);
  engine.SetWavFile(wav, nullptr, 0);
  EXPECT_FALSE(engine.TestSound());
  Ends ends;
  EXPECT_FALSE(engine.Play(MCdgPlayer::kFlagAudio, 0, kNoEnd, Ends::Callback, &ends));
  EXPECT_EQ(engine.GetRunState(), MCdgPlayer::kStopped);
  engine.Stop();
  EXPECT_EQ(ends.count, 0);
  EXPECT_TRUE(ui_.Boxes().empty());
  // With a device the test passes again.
  setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
  EXPECT_TRUE(engine.TestSound());
}

TEST_F(CdgEngineTest, ProcessWideEngine) {
  EXPECT_EQ(GetCdgPlayer(), nullptr);
  MCdgPlayer* first = CreateCdgPlayer(nullptr, nullptr);
  EXPECT_EQ(GetCdgPlayer(), first);
  MCdgPlayer* second = CreateCdgPlayer(nullptr, nullptr);
  EXPECT_EQ(GetCdgPlayer(), second);
  DeleteCdgPlayer();
  EXPECT_EQ(GetCdgPlayer(), nullptr);
  DeleteCdgPlayer();
}

}  // namespace
