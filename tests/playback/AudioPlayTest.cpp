#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <dirent.h>

#include "platform/fs/Fs.h"
#include "playback/audio/AudioPlay.h"
#include "playback/audio/ReaderDriver.h"
#include "shell/SettingsStore.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/pcm/PcmFixtures.h"
#include "tests/support/TestEnv.h"

namespace media = platform::media;

namespace {

testenv::Registrar resetSettings([] { CSettingsStore::ResetForTests(); });

std::string Dir() { return testenv::CaseDir(); }

std::string MakeSong(const std::string& kind, std::vector<double> hz = {440.0, 660.0}, int rate = 44100,
                     int channels = 2, double seconds = 1.0, const fixtures::Tags& tags = {},
                     const std::string& name = "song") {
  const std::string wav = Dir() + "src.wav";
  EXPECT_TRUE(fixtures::WriteWav(wav, fixtures::Tone(seconds, rate, channels, hz), rate, channels));
  const std::string out = Dir() + name + "." + (kind == "mp3" ? "mp3" : "wma");
  EXPECT_TRUE(kind == "mp3" ? fixtures::MakeMp3(wav, out, tags) : fixtures::MakeWma(wav, out, kind, tags));
  return out;
}

// Samples of a WAV file after its 44-byte header, and the data size the header gives.
std::vector<int16_t> WavData(const std::string& path, uint32_t* headerSize = nullptr) {
  auto bytes = fixtures::ReadFile(path);
  if (bytes.size() < 44) return {};
  if (headerSize) std::memcpy(headerSize, bytes.data() + 40, 4);
  return fixtures::ToSamples(std::vector<uint8_t>(bytes.begin() + 44, bytes.end()));
}

using testenv::WaitUntil;

// The names in a folder, without "." and "..".
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
std::string ReadText(const std::string& path) {
  const auto b = fixtures::ReadFile(path);
  return std::string(b.begin(), b.end());
}

class AudioPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = fixtures::UseSdlDiskDevice();
  }
  void Prepare(CAudioPlay& p) {
    ASSERT_EQ(p.Init(), media::S_OK);
    p.SetStatusEvent(&status_);
    p.SetWaveOutMutex(CAudioPlay::WaveOutMutex("MelodaneWaveOutMutex"));
    p.SetVolume(100);
  }
  // Plays to the end: started, then the device closed after the last buffer.
  void PlayToEnd(CAudioPlay& p, const std::string& song) {
    ASSERT_EQ(p.Play(song), media::S_OK) << p.GetLastErrorText();
    ASSERT_TRUE(status_.Wait(10000));  // started
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (p.IsDeviceOpen() && std::chrono::steady_clock::now() < until) status_.Wait(50);
    ASSERT_FALSE(p.IsDeviceOpen());
    EXPECT_TRUE(p.IsEndOfStream());
  }
  // Decodes to the end. The start and the end both signal the status event, and two signals of
  // an auto-reset event can fold into one: the end is told by the player's state.
  void DecodeToEnd(CAudioPlay& p, const std::string& song, const std::string& out) {
    ASSERT_EQ(p.Play(song, &out), media::S_OK) << p.GetLastErrorText();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!p.IsEndOfStream() && std::chrono::steady_clock::now() < until) status_.Wait(50);
    ASSERT_TRUE(p.IsEndOfStream());
    EXPECT_EQ(p.GetReaderResult(), media::S_OK);
  }
  // What the sound device received, without the silence before the song.
  std::vector<int16_t> Received() const {
    auto s = fixtures::ToSamples(fixtures::ReadFile(device_));
    size_t first = 0;
    while (first < s.size() && s[first] == 0) ++first;
    return std::vector<int16_t>(s.begin() + static_cast<std::ptrdiff_t>(first / 2 * 2), s.end());
  }

  platform::Event status_{platform::Event::Reset::Auto};
  std::string device_;
};

class AudioPlayCodecTest : public AudioPlayTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(AudioPlayCodecTest, PlaysThroughWaveOutAndTapsWhatWasPlayed) {
  const std::string song = MakeSong(GetParam());
  const auto reference = fixtures::FfmpegDecode(song);
  ASSERT_FALSE(reference.empty());
  CAudioPlay p;
  Prepare(p);
  PlayToEnd(p, song);
  EXPECT_EQ(p.GetTimeText(), "00:01");  // back to the song's length once it is over
  // The copy is complete as soon as the song is over.
  uint32_t declared = 0;
  const auto tap = WavData(CAudioPlay::MusicTapPath(), &declared);
  EXPECT_EQ(declared, tap.size() * 2);
  EXPECT_LE(fixtures::MaxDifference(tap, reference), 1);
  // The device got the whole song, to its last sample, and silence after it.
  const auto got = Received();
  ASSERT_GE(got.size(), tap.size());
  EXPECT_TRUE(std::equal(tap.begin(), tap.end(), got.begin()));
  EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(tap.size()), got.end(),
                          [](int16_t s) { return s == 0; }));
}

TEST_P(AudioPlayCodecTest, DecodesToAFileLikeFfmpeg) {
  const std::string song = MakeSong(GetParam());
  const auto reference = fixtures::FfmpegDecode(song);
  CAudioPlay p;
  Prepare(p);
  const std::string out = Dir() + "out.dat";
  DecodeToEnd(p, song, out);
  p.StopReader(true);
  const auto bytes = fixtures::ReadFile(out);
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 44, [](uint8_t b) { return b == 0; }));
  EXPECT_LE(fixtures::MaxDifference(WavData(out), reference), 1);
  EXPECT_EQ(p.BytesDecoded(), bytes.size() - 44);
  // A song file of the user like any other: readable by whom the umask lets read it.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // Decoding plays nothing and keeps no copy.
  EXPECT_FALSE(platform::fs::FileExists(CAudioPlay::MusicTapPath()));
  EXPECT_FALSE(platform::fs::FileExists(device_));
}

INSTANTIATE_TEST_SUITE_P(Codecs, AudioPlayCodecTest, ::testing::Values("mp3", "wmav1", "wmav2"));

TEST_F(AudioPlayTest, DecodeRefusesStreamsThatAreNotCdAudio) {
  struct Case {
    int rate, channels;
    const char* text;
  };
  for (const Case& c : {Case{22050, 2, "Input stream is not 44100 (hr=0x80004001)"},
                        Case{44100, 1, "Input music file is not stereo (hr=0x80004001)"}}) {
    const std::string song = MakeSong("mp3", {440.0}, c.rate, c.channels, 0.5);
    CAudioPlay p;
    Prepare(p);
    const std::string out = Dir() + "out.dat";
    EXPECT_EQ(p.Play(song, &out), media::E_NOTIMPL);
    EXPECT_EQ(p.GetLastErrorText(), c.text);
  }
}

TEST_F(AudioPlayTest, PlaysAMono22050SongAsCdAudio) {
  const std::string song = MakeSong("mp3", {440.0}, 22050, 1, 0.6);
  const auto reference = fixtures::FfmpegDecode(song);
  CAudioPlay p;
  Prepare(p);
  PlayToEnd(p, song);
  p.StopReader(true);
  EXPECT_LE(fixtures::MaxDifference(WavData(CAudioPlay::MusicTapPath()), reference), 1);
}

// The channel select and the volume on decoded PCM (they run in decode mode as well).
TEST_F(AudioPlayTest, ChannelModesAndVolume) {
  const std::string song = MakeSong("mp3", {440.0, 660.0}, 44100, 2, 0.5);
  const auto reference = fixtures::FfmpegDecode(song);
  struct Case {
    int mode, volume;
  };
  for (const Case& c : {Case{2, 100}, Case{3, 100}, Case{1, 50}, Case{3, 70}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " volume " << c.volume);
    CAudioPlay p;
    Prepare(p);
    p.SetVolume(c.volume);
    if (c.mode != 1) {
      ASSERT_TRUE(p.SetChannelMode(c.mode));
    }
    EXPECT_FALSE(p.SetChannelMode(c.mode));  // the same mode again is refused
    const std::string out = Dir() + "out.dat";
    DecodeToEnd(p, song, out);
    p.StopReader(true);
    const auto got = WavData(out);
    ASSERT_EQ(got.size(), reference.size());
    const double f = c.volume * c.volume / 10000.0;
    int worst = 0;
    for (size_t i = 0; i + 1 < got.size(); i += 2) {
      int16_t l = reference[i], r = reference[i + 1];
      if (c.mode == 2) l = r;
      if (c.mode == 3) r = l;
      worst = std::max({worst, std::abs(got[i] - static_cast<int16_t>(l * f)),
                        std::abs(got[i + 1] - static_cast<int16_t>(r * f))});
    }
    EXPECT_LE(worst, 1);
  }
}

TEST_F(AudioPlayTest, VocalRemovalTakesOutACentredVoice) {
  // A "voice" mixed to the centre: the same 1 kHz tone on both sides.
  const std::string song = MakeSong("mp3", {1000.0, 1000.0}, 44100, 2, 1.0);
  const auto reference = fixtures::FfmpegDecode(song);
  CAudioPlay p;
  Prepare(p);
  EXPECT_FALSE(p.SetVocalRemoval(false));  // unchanged: refused
  ASSERT_TRUE(p.SetVocalRemoval(true));
  EXPECT_FALSE(p.SetVocalRemoval(true));
  const std::string out = Dir() + "out.dat";
  DecodeToEnd(p, song, out);
  p.StopReader(true);
  const auto got = WavData(out);
  ASSERT_EQ(got.size(), reference.size());
  auto rms = [](const std::vector<int16_t>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(to - from));
  };
  // After the filters have settled (half a second), the voice is at least 30 dB down.
  const size_t from = 2 * 22050, to = got.size() - 2 * 2205;
  EXPECT_LT(rms(got, from, to), rms(reference, from, to) * 0.0316);
}

TEST_F(AudioPlayTest, KeyUpTwoMovesA440ToneTo493_9) {
  const std::string song = MakeSong("mp3", {440.0}, 44100, 2, 1.5);
  CAudioPlay p;
  Prepare(p);
  EXPECT_FALSE(p.SetKey(6));
  EXPECT_EQ(p.GetKey(), 0);
  ASSERT_TRUE(p.SetKey(2));
  PlayToEnd(p, song);
  p.StopReader(true);
  const auto tap = WavData(CAudioPlay::MusicTapPath());
  // The shifter's last samples are flushed at the end: the song keeps its length.
  EXPECT_NEAR(static_cast<double>(tap.size() / 2), 1.5 * 44100, 0.02 * 44100);
  const double hz = fixtures::PeakFrequency(tap, 0, 11025, tap.size() / 2 - 22050, 400, 600);
  EXPECT_NEAR(hz, 440.0 * std::pow(2.0, 2.0 / 12.0), 493.88 * 0.005);
}

TEST_F(AudioPlayTest, StopEndsAPlayHeldAtTheGate) {
  const std::string song = MakeSong("mp3");
  // Before the player, so that it outlives the reader that waits on it whichever way the case ends.
  platform::Event gate(platform::Event::Reset::Auto);
  CAudioPlay p;
  Prepare(p);
  p.SetAudioGate(&gate);
  ASSERT_EQ(p.Play(song), media::S_OK);
  ASSERT_TRUE(status_.Wait(10000));
  ASSERT_TRUE(WaitUntil([&] { return p.IsWaitingAtGate(); }));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(p.Stop(), media::S_OK);
  p.StopReader(true);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  EXPECT_FALSE(p.IsDeviceOpen());
  // Nothing got past the gate.
  const auto got = Received();
  EXPECT_TRUE(got.empty());
}

TEST_F(AudioPlayTest, AnHttpStreamPlaysToItsEnd) {
  const std::string song = MakeSong("mp3", {440.0, 660.0}, 44100, 2, 1.0);
  const auto reference = fixtures::FfmpegDecode(song);
  fixtures::LoopbackHttp server(fixtures::ReadFile(song));
  CAudioPlay p;
  Prepare(p);
  ASSERT_EQ(p.Play(server.Url("song.mp3")), media::S_OK) << p.GetLastErrorText();
  EXPECT_TRUE(p.IsStreaming());
  ASSERT_TRUE(status_.Wait(10000));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (p.IsDeviceOpen() && std::chrono::steady_clock::now() < until) status_.Wait(20);
  ASSERT_FALSE(p.IsDeviceOpen());
  // At its end a stream closes its reader itself; the copy is complete.
  uint32_t declared = 0;
  const auto tap = WavData(CAudioPlay::MusicTapPath(), &declared);
  EXPECT_EQ(declared, tap.size() * 2);
  EXPECT_LE(fixtures::MaxDifference(tap, reference), 1);
}

TEST_F(AudioPlayTest, AStreamCutOffPartWayKeepsItsFailureThroughTheCloseThatFollows) {
  const std::string song = MakeSong("mp3", {440.0, 660.0}, 44100, 2, 6.0);
  const auto body = fixtures::ReadFile(song);
  fixtures::LoopbackHttp server(body, 0, body.size() / 2);
  CAudioPlay p;
  Prepare(p);
  ASSERT_EQ(p.Play(server.Url("cut.mp3")), media::S_OK) << p.GetLastErrorText();
  ASSERT_TRUE(status_.Wait(10000));
  ASSERT_TRUE(WaitUntil([&] { return p.IsEndOfStream() && !p.IsDeviceOpen(); }, 15000));
  // The stream's reader is stopped and closed after its end; the close's answer is a success, the
  // stream's end is not.
  p.StopReader(false);
  EXPECT_TRUE(media::FAILED(p.GetStreamResult())) << "the cut reads as the end of the stream";
  // What came before the cut was played.
  EXPECT_GT(Received().size(), 2u * 44100);
}

TEST_F(AudioPlayTest, AStreamThatStopsSendingEndsInErrorAtItsDeadline) {
  const std::string song = MakeSong("mp3", {440.0, 660.0}, 44100, 2, 6.0);
  const auto body = fixtures::ReadFile(song);
  fixtures::LoopbackHttp server(body, 0, body.size() / 2, true);
  CAudioPlay p;
  Prepare(p);
  p.SetStallDeadlineMs(500);
  ASSERT_EQ(p.Play(server.Url("stall.mp3")), media::S_OK) << p.GetLastErrorText();
  ASSERT_TRUE(status_.Wait(10000));
  ASSERT_TRUE(WaitUntil([&] { return p.IsEndOfStream() && !p.IsDeviceOpen(); }, 15000))
      << "the song waits for a stream that sends nothing";
  p.StopReader(false);
  EXPECT_EQ(p.GetStreamResult(), media::E_TIMEOUT);
  EXPECT_NE(p.GetLastErrorText().find("The stream stopped sending"), std::string::npos) << p.GetLastErrorText();
  EXPECT_GT(Received().size(), 2u * 44100) << "what came before the stall was played";
}

TEST_F(AudioPlayTest, StopWhileTheFileIsOpeningStopsIt) {
  const std::string song = MakeSong("mp3");
  // The server takes its time to answer: the open is still going on when Stop comes.
  fixtures::LoopbackHttp server(fixtures::ReadFile(song), 5000);
  CAudioPlay p;
  Prepare(p);
  CAudioPlay::HRESULT result = media::S_OK;
  std::thread owner([&] { result = p.Play(server.Url("slow.mp3")); });
  ASSERT_TRUE(WaitUntil([&] { return server.Requests() > 0; })) << "the open never reached the server";
  const auto t0 = std::chrono::steady_clock::now();
  p.Stop();
  owner.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  EXPECT_TRUE(media::FAILED(result));
  EXPECT_FALSE(p.IsDeviceOpen());
}

TEST_F(AudioPlayTest, DirectSoundSettingPlaysThroughTheSameOutputAndOffsetDelaysTheStart) {
  GetSettings()->SetOutputMode(2);
  GetSettings()->SetOffset(-3);
  const std::string song = MakeSong("mp3", {440.0, 660.0}, 44100, 2, 0.5);
  const auto reference = fixtures::FfmpegDecode(song);
  CAudioPlay p;
  Prepare(p);
  const auto t0 = std::chrono::steady_clock::now();
  PlayToEnd(p, song);
  // The start is held 300 ms, then the half second plays in real time.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300 + 500 - 100));
  const auto tap = WavData(CAudioPlay::MusicTapPath());
  EXPECT_LE(fixtures::MaxDifference(tap, reference), 1);
  // SDL's disk device writes each buffer to its file after the device has taken it, so the last
  // one can reach the file a moment after the song ended.
  EXPECT_TRUE(WaitUntil([&] { return Received().size() >= tap.size(); }, 5000));
  const auto got = Received();
  ASSERT_GE(got.size(), tap.size());
  EXPECT_TRUE(std::equal(tap.begin(), tap.end(), got.begin()));
}

TEST_F(AudioPlayTest, DirectSoundSettingAppliesTheEffectsAndStopsAtOnce) {
  GetSettings()->SetOutputMode(2);
  const std::string song = MakeSong("mp3", {440.0, 660.0}, 44100, 2, 3.0);
  const auto reference = fixtures::FfmpegDecode(song);
  CAudioPlay p;
  Prepare(p);
  ASSERT_NE(p.GetDirectSoundDevice(), nullptr);  // made by Init
  p.SetVolume(70);
  ASSERT_TRUE(p.SetChannelMode(3));
  ASSERT_EQ(p.Play(song), media::S_OK) << p.GetLastErrorText();
  ASSERT_TRUE(status_.Wait(10000));  // started
  // Once the device has played a second of it; the remaining time follows the buffers played.
  ASSERT_TRUE(WaitUntil([&] { return Received().size() > 2u * 44100; }));
  EXPECT_TRUE(p.IsDeviceOpen());
  EXPECT_NE(p.GetTimeText(), "00:03");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(p.Stop(), media::S_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  EXPECT_FALSE(p.IsDeviceOpen());
  EXPECT_EQ(p.GetTimeText(), "00:03");
  // The device plays on: once it has written 300 ms past the stop, anything sent after the stop
  // would be in the file.
  const size_t atStop = fixtures::ReadFile(device_).size();
  EXPECT_TRUE(WaitUntil([&] { return fixtures::ReadFile(device_).size() >= atStop + 44100u * 4 * 3 / 10; }));
  // The copy holds the left channel on both sides at 0.49 of its level; the device received the
  // copy's start and nothing after the stop (it plays on, in silence).
  auto tap = WavData(CAudioPlay::MusicTapPath());
  ASSERT_GT(tap.size(), 2u * 44100);
  int worst = 0;
  for (size_t i = 0; i + 1 < tap.size(); i += 2) {
    const int16_t l = static_cast<int16_t>(reference[i] * 0.49);
    worst = std::max({worst, std::abs(tap[i] - l), std::abs(tap[i + 1] - l)});
  }
  EXPECT_LE(worst, 1);
  size_t first = 0;
  while (first < tap.size() && tap[first] == 0) ++first;
  tap.erase(tap.begin(), tap.begin() + static_cast<std::ptrdiff_t>(first / 2 * 2));
  auto got = Received();
  while (!got.empty() && got.back() == 0) got.pop_back();
  EXPECT_GT(got.size(), 2u * 44100 / 2);
  EXPECT_LT(got.size(), reference.size()) << "the song was not played to its end";
  ASSERT_LE(got.size(), tap.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), tap.begin()));
  p.StopReader(true);
}

TEST_F(AudioPlayTest, FailuresAreReportedWithTheirText) {
  CAudioPlay p;
  Prepare(p);
  EXPECT_EQ(p.Play(""), media::E_INVALIDARG);
  EXPECT_TRUE(media::FAILED(p.Play(Dir() + "missing.mp3")));
  EXPECT_EQ(p.GetLastErrorText(), "Could not open the specified file (hr=0x80070002)");
  EXPECT_FALSE(p.IsDeviceOpen());
}

TEST_F(AudioPlayTest, HeaderInfoOfAFile) {
  fixtures::Tags tags{"Title One", "", "Band", "Album", "Label", "7"};
  const std::string song = MakeSong("wmav2", {440.0}, 44100, 2, 1.0, tags);
  CAudioPlay p;
  Prepare(p);
  std::string title, author, publisher, album, track;
  ASSERT_EQ(p.ReadHeaderInfo(&song, &title, &author, &publisher, &album, &track), media::S_OK);
  EXPECT_EQ(title, "Title One");
  EXPECT_EQ(author, "Band");  // no artist: the album artist
  EXPECT_EQ(publisher, "Label");
  EXPECT_EQ(album, "Album");
  EXPECT_EQ(track, "7");
  const std::string missing = Dir() + "missing.wma";
  EXPECT_TRUE(media::FAILED(p.ReadHeaderInfo(&missing, &title)));
}

TEST_F(AudioPlayTest, HeaderInfoOfAStreamThatDoesNotAnswerGivesUpAtItsDeadline) {
  const std::string song = MakeSong("mp3");
  // The server answers long after the deadline: the open is given up while it still runs, and
  // the reader's answer to it comes after the wait has ended.
  fixtures::LoopbackHttp server(fixtures::ReadFile(song), 5000);
  CAudioPlay p;
  Prepare(p);
  p.SetHeaderOpenDeadlineMs(300);
  const std::string url = server.Url("slow.mp3");
  std::string title = "left from before";
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(p.ReadHeaderInfo(&url, &title), media::E_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  EXPECT_EQ(p.GetLastErrorText(), "Could not open the specified file (hr=0x800705b4)");
  EXPECT_GT(server.Requests(), 0);
  // The player is still whole: a file of its own reads as before.
  const std::string file = MakeSong("wmav2", {440.0}, 44100, 2, 1.0, {"After", "", "", "", "", ""}, "after");
  ASSERT_EQ(p.ReadHeaderInfo(&file, &title), media::S_OK);
  EXPECT_EQ(title, "After");
}

TEST_F(AudioPlayTest, EveryEndOfThePlayerEndsAWaitAtTheGate) {
  const std::string song = MakeSong("mp3");
  for (const std::string how : {"StopReader", "Exit", "destruction"}) {
    SCOPED_TRACE(how);
    platform::Event gate(platform::Event::Reset::Auto);  // never opened
    auto p = std::make_unique<CAudioPlay>();
    Prepare(*p);
    p->SetAudioGate(&gate);
    ASSERT_EQ(p->Play(song), media::S_OK);
    ASSERT_TRUE(WaitUntil([&] { return p->IsWaitingAtGate(); }));
    std::atomic<bool> ended{false};
    std::thread end([&] {
      if (how == "StopReader") p->StopReader(true);
      if (how == "Exit") p->Exit();
      p.reset();
      ended = true;
    });
    // The reader's close takes a few milliseconds once nothing holds its worker.
    EXPECT_TRUE(WaitUntil([&] { return ended.load(); }, 5000));
    end.join();
    EXPECT_TRUE(Received().empty()) << "nothing got past the gate";
  }
}

TEST_F(AudioPlayTest, TheKeyStaysAsSetWhileTheShifterIsFlushedAtTheEnd) {
  const std::string song = MakeSong("mp3", {440.0}, 44100, 2, 0.5);
  CAudioPlay p;
  Prepare(p);
  ASSERT_TRUE(p.SetKey(2));
  std::atomic<bool> over{false};
  std::atomic<int> other{0};
  // Watches the key the whole time the song plays and ends; the end flushes the shifter.
  std::thread watch([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!over && std::chrono::steady_clock::now() < until)
      if (p.GetKey() != 2) ++other;
  });
  PlayToEnd(p, song);
  over = true;
  watch.join();
  EXPECT_EQ(other.load(), 0) << "the key the user set was replaced for a while";
  EXPECT_EQ(p.GetKey(), 2);
  EXPECT_TRUE(p.SetKey(-1));
  EXPECT_EQ(p.GetKey(), -1);
}

TEST_F(AudioPlayTest, NothingOfASongStoppedWithAKeyIsHeardInTheNext) {
  const std::string tone = MakeSong("mp3", {440.0}, 44100, 2, 3.0);
  const std::string wav = Dir() + "silence.wav";
  ASSERT_TRUE(fixtures::WriteWav(wav, std::vector<int16_t>(44100 * 2, 0), 44100, 2));
  const std::string silence = Dir() + "silence.mp3";
  ASSERT_TRUE(fixtures::MakeMp3(wav, silence));
  CAudioPlay p;
  Prepare(p);
  ASSERT_TRUE(p.SetKey(2));
  // The tone is stopped part way, while the shifter holds the last of what it was given.
  ASSERT_EQ(p.Play(tone), media::S_OK) << p.GetLastErrorText();
  ASSERT_TRUE(WaitUntil([&] { return p.GetPeak() > 1000; }, 10000));
  p.Stop();
  PlayToEnd(p, silence);
  const auto tap = WavData(CAudioPlay::MusicTapPath());
  ASSERT_FALSE(tap.empty());
  int loudest = 0;
  for (int16_t s : tap) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
  EXPECT_LT(loudest, 50) << "the stopped song went on in the next one";
}

// A song stopped and the next one asked for at once: the stop and close of the first may be
// answered after the next open was asked for, and the open must wait for its own answer.
TEST_F(AudioPlayTest, AnOpenRightAfterAStopWaitsForItsOwnAnswer) {
  const std::string song = MakeSong("mp3");
  struct LateStop : media::ReaderCallback {
    platform::Event release{platform::Event::Reset::Manual, false};
    std::atomic<int> opened{0};
    void OnStatus(media::WmtStatus status, media::HRESULT) override {
      if (status == media::WMT_OPENED) ++opened;
      if (status == media::WMT_STOPPED) release.Wait(5000);  // the stop is answered late
    }
    media::HRESULT OnSample(uint32_t, int64_t, int64_t, uint32_t, uint8_t*, uint32_t) override {
      return media::S_OK;
    }
  } owner;
  platform::Event stop{platform::Event::Reset::Manual, false};
  ReaderDriver driver(owner, stop);
  bool gaveUp = false;
  ASSERT_EQ(driver.Open(song, 10000, &gaveUp), media::S_OK);
  ASSERT_EQ(owner.opened, 1);
  driver.Reader().Stop();
  driver.Reader().Close();
  // The stop's answer comes while the next open waits.
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    owner.release.Set();
  });
  const media::HRESULT hr = driver.Open(song, 10000, &gaveUp);
  const int openedWhenItReturned = owner.opened;
  late.join();
  EXPECT_EQ(hr, media::S_OK);
  EXPECT_FALSE(gaveUp);
  EXPECT_EQ(openedWhenItReturned, 2) << "the open returned on the last song's answer";
  uint32_t outputs = 0;
  EXPECT_EQ(driver.Reader().GetOutputCount(&outputs), media::S_OK);
  driver.StopAndClose();
}

TEST_F(AudioPlayTest, DecodingNeverDestroysAFileItDidNotMake) {
  const std::string song = MakeSong("mp3");
  const auto original = fixtures::ReadFile(song);
  const std::string symlinked = Dir() + "link.wav", hardLinked = Dir() + "hard.wav";
  ASSERT_EQ(symlink(song.c_str(), symlinked.c_str()), 0);
  ASSERT_EQ(link(song.c_str(), hardLinked.c_str()), 0);
  // The output naming the song itself, by its own name or through a link, is refused.
  for (const std::string& out : {song, symlinked, hardLinked}) {
    SCOPED_TRACE(out);
    CAudioPlay p;
    Prepare(p);
    EXPECT_EQ(p.Play(song, &out), media::E_INVALIDARG);
    EXPECT_NE(p.GetDecodeErrorText().find("is the file to decode"), std::string::npos) << p.GetDecodeErrorText();
    p.StopReader(true);
    EXPECT_EQ(fixtures::ReadFile(song), original);
  }
  struct stat st {};
  ASSERT_EQ(lstat(symlinked.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // A failed decode leaves an existing output as it was, and nothing beside it.
  const std::string low = MakeSong("mp3", {440.0}, 22050, 2, 0.3, {}, "low");
  const std::string out = Dir() + "out.wav";
  WriteText(out, "keep me");
  const auto before = Names(Dir());
  {
    CAudioPlay p;
    Prepare(p);
    EXPECT_EQ(p.Play(low, &out), media::E_NOTIMPL);
    p.StopReader(true);
  }
  EXPECT_EQ(ReadText(out), "keep me");
  EXPECT_EQ(Names(Dir()), before);

  // An output that is a folder stays a folder: the decoded file cannot take its name.
  const std::string folder = Dir() + "folder.wav";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  {
    CAudioPlay p;
    Prepare(p);
    ASSERT_EQ(p.Play(song, &folder), media::S_OK) << p.GetLastErrorText();
    ASSERT_TRUE(WaitUntil([&] { return p.GetDecodeResult() != media::E_PENDING; }));
    EXPECT_TRUE(media::FAILED(p.GetDecodeResult()));
    EXPECT_NE(p.GetDecodeErrorText().find(folder), std::string::npos) << p.GetDecodeErrorText();
    p.StopReader(true);
  }
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(Names(folder).empty());

  // A decode that works replaces the old output whole.
  {
    CAudioPlay p;
    Prepare(p);
    DecodeToEnd(p, song, out);
    p.StopReader(true);
    EXPECT_EQ(p.GetDecodeResult(), media::S_OK);
    EXPECT_EQ(p.BytesDecoded() + 44, fixtures::ReadFile(out).size());
  }
  auto after = before;
  after.push_back("folder.wav");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(Names(Dir()), after) << "no temporary file is left";
}

}  // namespace

namespace {

// Runs a tool with its standard output and error in *out, under a file-size limit when one is
// given (with SIGXFSZ ignored, a write past it fails as on a full disk). -1 when it could not be
// run or did not end within the deadline.
int RunTool(const std::vector<std::string>& argv, std::string* out, rlim_t fileSizeLimit = RLIM_INFINITY) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (fileSizeLimit != RLIM_INFINITY) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipeFds[1]);
  out->clear();
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AudioDecodeTool, AnswersHelpAndSaysInWordsWhatIsWrongWithTheInput) {
  const std::string tool = testenv::BuiltProgram("tools/audio-decode");
  std::string said;
  EXPECT_EQ(RunTool({tool, "--help"}, &said), 0);
  EXPECT_NE(said.find("usage: audio-decode IN OUT.wav"), std::string::npos) << said;
  EXPECT_NE(said.find("Decodes an MP3 or WMA song"), std::string::npos) << said;

  const std::string text = Dir() + "notes.txt";
  WriteText(text, "not a song at all");
  const std::string low = MakeSong("mp3", {440.0}, 22050, 2, 0.3, {}, "low");
  struct Case {
    std::string in, says;
  };
  const std::string out = Dir() + "out.wav";
  for (const Case& c : {Case{Dir() + "missing.mp3", "missing.mp3: no such file"},
                        Case{Dir(), ": not a file"},
                        Case{text, "notes.txt: not an audio file"},
                        Case{low, "Input stream is not 44100"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(RunTool({tool, c.in, out}, &said), 1);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(said.find("hr=0x"), std::string::npos) << said;
    EXPECT_FALSE(platform::fs::FileExists(out));
  }
  const std::string song = MakeSong("mp3");
  EXPECT_EQ(RunTool({tool, song, song}, &said), 1);
  EXPECT_NE(said.find("is the file to decode"), std::string::npos) << said;
  EXPECT_EQ(fixtures::FfmpegDecode(song).empty(), false) << "the song is still there";
}

TEST(AudioDecodeTool, AWriteThatFailsLeavesTheOutputAsItWas) {
  const std::string tool = testenv::BuiltProgram("tools/audio-decode");
  const std::string song = MakeSong("wmav2", {440.0, 660.0}, 44100, 2, 2.0);
  const std::string out = Dir() + "track.wav";
  const auto before = Names(Dir());
  // A file-size limit well below the decoded song (2 s is 352800 bytes), as a full disk would.
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over an existing file" : "a new file");
    if (existing) WriteText(out, "the old track");
    std::string said;
    EXPECT_EQ(RunTool({tool, song, out}, &said, 64 * 1024), 1);
    EXPECT_NE(said.find("cannot write " + out + ": File too large"), std::string::npos) << said;
    if (existing) {
      EXPECT_EQ(ReadText(out), "the old track");
    } else {
      EXPECT_FALSE(platform::fs::FileExists(out)) << "no cut-off file is left";
    }
    auto expected = before;
    if (existing) expected.push_back("track.wav");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(Dir()), expected) << "no temporary file is left";
  }
}

TEST(AudioDecodeTool, WritesAWavFileOrFailsClearly) {
  const std::string tool = testenv::BuiltProgram("tools/audio-decode");
  const std::string song = MakeSong("wmav2");
  const std::string out = Dir() + "track.wav";
  ASSERT_EQ(testenv::Run({tool, song, out}), 0);
  const auto bytes = fixtures::ReadFile(out);
  ASSERT_GE(bytes.size(), 44u);
  const uint32_t data = static_cast<uint32_t>(bytes.size() - 44);
  // The header as the disc writer makes it: sizes, PCM, 2 channels, 44100 Hz, 16 bits.
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  auto u16 = [&](size_t at) {
    uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
  };
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(u32(4), data + 36);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(16), 16u);
  EXPECT_EQ(u16(20), 1);
  EXPECT_EQ(u16(22), 2);
  EXPECT_EQ(u32(24), 44100u);
  EXPECT_EQ(u32(28), 176400u);
  EXPECT_EQ(u16(32), 4);
  EXPECT_EQ(u16(34), 16);
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  EXPECT_EQ(u32(40), data);
  EXPECT_LE(fixtures::MaxDifference(WavData(out), fixtures::FfmpegDecode(song)), 1);

  // A stream that is not CD audio, and a file that is not there: a failure, and no file left.
  const std::string low = MakeSong("mp3", {440.0}, 22050, 2, 0.3, {}, "low");
  const std::string refused = Dir() + "refused.wav";
  EXPECT_EQ(testenv::Run({tool, low, refused}), 1);
  EXPECT_FALSE(platform::fs::FileExists(refused));
  EXPECT_EQ(testenv::Run({tool, Dir() + "missing.mp3", refused}), 1);
  EXPECT_NE(testenv::Run({tool, song}), 0);
}

}  // namespace
