// Every song type played end to end through play-probe: the real song player with a viewer
// window, the sound written by SDL's disk driver, the pictures compared with cdg-snap.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/fixtures/pcm/PcmFixtures.h"
#include "tests/support/TestEnv.h"

extern char** environ;

namespace {

constexpr double kSeconds = 2.0;
constexpr uint32_t kFrames = static_cast<uint32_t>(kSeconds * 44100);

std::vector<uint8_t> Bytes(const std::vector<int16_t>& s) { return fixtures::ToBytes(s); }

std::vector<int16_t> FromFirstSound(std::vector<int16_t> s) {
  size_t first = 0;
  while (first < s.size() && s[first] == 0) ++first;
  s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(first / 2 * 2));
  return s;
}

class PlayProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testenv::CaseDir();
    device_ = fixtures::UseSdlDiskDevice();
  }
  std::string Path(const std::string& name) const { return dir_ + name; }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(songfix::WriteBytes(Path(name), bytes)) << name;
  }
  // Plays the songs; gives play-probe's exit status and its output.
  int Probe(std::vector<std::string> args, std::string* out) {
    std::remove(device_.c_str());
    args.insert(args.begin(), testenv::BuiltProgram("tools/play-probe"));
    return testenv::Run(args, out, 90000);
  }
  std::vector<int16_t> Played() const { return FromFirstSound(fixtures::ToSamples(fixtures::ReadFile(device_))); }

  // The device got the song's audio from its first sound on, to its end, and silence after it.
  // Empty when it did, else what was wrong.
  std::string CheckPlayed(const std::vector<int16_t>& reference, int tolerance) {
    const auto want = FromFirstSound(reference);
    const auto got = Played();
    if (want.empty()) return "no reference";
    if (got.size() < want.size()) return "the end of the song is missing";
    const int32_t diff = fixtures::MaxDifference(
        std::vector<int16_t>(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
    if (diff > tolerance) return "the audio differs by " + std::to_string(diff);
    if (!std::all_of(got.begin() + static_cast<std::ptrdiff_t>(want.size()), got.end(),
                     [](int16_t s) { return s == 0; }))
      return "sound after the end of the song";
    return {};
  }

  // The snap equals what cdg-snap --shown makes of the stream at a time near the snap's: from a
  // little before it (the pictures of the CD+G engine follow the sound the device has played) to
  // 50 ms after.
  std::string CheckSnap(const std::string& cdgFile, const std::string& snap, double at) {
    const auto picture = fixtures::ReadFile(snap);
    if (picture.empty()) return "no snap";
    for (int k = 2; k >= -6; --k) {
      const double t = at + k * 0.025;
      const std::string png = Path("ref.png");
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.3f", t);
      if (testenv::Run({testenv::BuiltProgram("tools/cdg-snap"), cdgFile, seconds, png, "--shown"}) != 0)
        return "cdg-snap failed";
      if (fixtures::ReadFile(png) == picture) return {};
    }
    return "the picture is not the stream's near " + std::to_string(at) + " s";
  }

  std::string dir_, device_;
};

TEST_F(PlayProbeTest, EverySongTypePlaysToTheEndWithItsPictures) {
  ASSERT_TRUE(testenv::HaveProgram("lame") && testenv::HaveProgram("ffmpeg"));
  const auto pcm = songfix::NonSilent(kFrames);
  ASSERT_TRUE(fixtures::WriteWav(Path("src.wav"), pcm, 44100, 2));
  ASSERT_TRUE(fixtures::MakeMp3(Path("src.wav"), Path("src.mp3")));
  ASSERT_TRUE(fixtures::MakeWma(Path("src.wav"), Path("src.wma"), "wmav2"));
  const auto mp3 = fixtures::ReadFile(Path("src.mp3"));
  const auto wma = fixtures::ReadFile(Path("src.wma"));
  const auto mp3Pcm = fixtures::FfmpegDecode(Path("src.mp3"));
  const auto wmaPcm = fixtures::FfmpegDecode(Path("src.wma"));
  const auto cdg = songfix::TickingCdg(kSeconds + 1);
  Write("ticks.cdg", cdg);
  ASSERT_TRUE(songfix::WriteZip(Path("mp3.zip"), {{"SONG.MP3", mp3}, {"SONG.CDG", cdg}}));
  ASSERT_TRUE(songfix::WriteZip(Path("wma.zip"), {{"SONG.WMA", wma}, {"SONG.CDG", cdg}}));
  const auto zipBytes = fixtures::ReadFile(Path("mp3.zip"));

  // Pairs beside each other, with names that differ in case.
  Write("pair.mp3", mp3);
  Write("pair.CDG", cdg);
  Write("wpair.wma", wma);
  Write("wpair.cdg", cdg);
  Write("g.wav", fixtures::pcm::PcmWav(Bytes(pcm)));
  Write("G.CDG", cdg);
  Write("plain.wav", fixtures::pcm::PcmWav(Bytes(pcm)));
  Write("song.bin", songfix::RawSectors(Bytes(pcm), cdg));
  Write("hdcdg.kma", songfix::HdFile(3, songfix::MarkerBody(mp3, cdg)));
  Write("hdmp3g.kme", songfix::HdFile(5, songfix::MarkerBody(mp3, cdg)));
  Write("hdzip.kma", songfix::HdFile(6, zipBytes));
  Write("hdaud.kmh", songfix::HdFile(7, mp3));
  Write("chunks.kma", songfix::ChunkContainer(mp3, cdg));

  struct Case {
    std::string type, file;
    const std::vector<int16_t>* audio;
    int tolerance;  // the audio player decodes as FFmpeg does, to a rounding
    bool pictures;
  };
  const std::vector<Case> cases = {
      {"MP3G", "pair.mp3", &mp3Pcm, 1, true},    {"WMAG", "wpair.wma", &wmaPcm, 1, true},
      {"WAVG", "g.wav", &pcm, 0, true},          {"ZIP", "mp3.zip", &mp3Pcm, 1, true},
      {"ZIP", "wma.zip", &wmaPcm, 1, true},      {"BIN", "song.bin", &pcm, 0, true},
      {"HDCDG", "hdcdg.kma", &mp3Pcm, 1, true},  {"HDMP3G", "hdmp3g.kme", &mp3Pcm, 1, true},
      {"HDZIP", "hdzip.kma", &mp3Pcm, 1, true},  {"HDAUD", "hdaud.kmh", &mp3Pcm, 1, false},
      {"CDCDG", "chunks.kma", &mp3Pcm, 1, true}, {"MP3", "src.mp3", &mp3Pcm, 1, false},
      {"WMA", "src.wma", &wmaPcm, 1, false},     {"WAV", "plain.wav", &pcm, 0, false},
  };
  const std::string temp = platform::fs::PrivateTempFolder() + "DADUDI86/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.file);
    const std::string snap = Path(c.type + ".png");
    std::vector<std::string> args;
    if (c.pictures) args = {"--snap", "1.0:" + snap};
    args.push_back(c.type + ":" + Path(c.file));
    // The disk driver plays in real time: on a loaded machine one play may starve, so a song
    // gets a second play before a difference counts.
    std::string problem;
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::string out;
      std::remove(snap.c_str());
      ASSERT_EQ(Probe(args, &out), 0) << out;
      ASSERT_EQ(out, "0 " + c.type + " REMOVED\n");
      problem = CheckPlayed(*c.audio, c.tolerance);
      if (problem.empty() && c.pictures) problem = CheckSnap(Path("ticks.cdg"), snap, 1.0);
      if (problem.empty()) break;
    }
    EXPECT_EQ(problem, "");
    // What the song needed in the temp folder is gone with it.
    EXPECT_TRUE(platform::fs::ListFolder(temp).empty());
  }
}

TEST_F(PlayProbeTest, EffectOptionsChangeWhatIsPlayed) {
  // A tone in the middle (a voice) for the key and the vocal remover; different channels for
  // the channel modes.
  const auto centred = fixtures::StereoSine(440, kSeconds, 8000, 8000);
  const auto apart = songfix::NonSilent(kFrames);
  Write("centred.wav", fixtures::pcm::PcmWav(Bytes(centred)));
  ASSERT_TRUE(fixtures::WriteWav(Path("apart.wav"), apart, 44100, 2));
  ASSERT_TRUE(fixtures::MakeMp3(Path("apart.wav"), Path("apart.mp3")));
  Write("apart.kma", songfix::ChunkContainer(fixtures::ReadFile(Path("apart.mp3")), songfix::TickingCdg(kSeconds)));
  std::string out;

  // "Vocal Left" puts the right channel on both sides, on the CD+G engine and the audio player.
  for (const char* song : {"WAV:apart.wav", "CDCDG:apart.kma"}) {
    SCOPED_TRACE(song);
    ASSERT_EQ(Probe({"--channel", "2", std::string(song).insert(std::string(song).find(':') + 1, dir_)}, &out), 0) << out;
    const auto got = Played();
    ASSERT_GT(got.size(), 44100u);
    for (size_t i = 0; i < got.size(); i += 2) ASSERT_EQ(got[i], got[i + 1]) << "frame " << i / 2;
  }
  ASSERT_EQ(Probe({"--channel", "1", "WAV:" + Path("apart.wav")}, &out), 0);
  EXPECT_NE(Played()[0], Played()[1]);

  // The vocal remover takes the centred tone out.
  ASSERT_EQ(Probe({"--vocal", "WAV:" + Path("centred.wav")}, &out), 0) << out;
  const auto quiet = fixtures::ToSamples(fixtures::ReadFile(device_));
  ASSERT_GT(quiet.size(), 2 * 66150u);
  EXPECT_LT(fixtures::Rms(quiet, -1, 22050, 44100), fixtures::Rms(centred, -1, 22050, 44100) / 30);

  // Two semitones up.
  ASSERT_EQ(Probe({"--key", "2", "WAV:" + Path("centred.wav")}, &out), 0) << out;
  const auto raised = Played();
  ASSERT_GT(raised.size(), 2 * 66150u);
  EXPECT_NEAR(fixtures::PeakFrequency(raised, 0, 22050, 22050, 300, 700), 440 * std::pow(2.0, 2 / 12.0), 3.0);
}

TEST_F(PlayProbeTest, PlayedSongsStayListedWhenTheProgramsSettingsSaySo) {
  Write("short.wav", fixtures::pcm::PcmWav(Bytes(songfix::NonSilent(4410))));
  platform::reg::SetProfileKey("Brelvane", "Melodane");
  ASSERT_TRUE(platform::reg::WriteProfileInt("Default", "RetainSongAfterPlay", 1));
  std::string out;
  ASSERT_EQ(Probe({"WAV:" + Path("short.wav")}, &out), 0) << out;
  EXPECT_EQ(out, "0 WAV READY\n");
}

// A termination signal while a song plays ends the probe as Stop ends the list: at once, with
// the song's line printed and nothing of it left in the temp folder.
TEST_F(PlayProbeTest, ATerminationSignalStopsTheListAndEndsTheProbe) {
  const double seconds = 30;
  const auto pcm = songfix::NonSilent(static_cast<uint32_t>(seconds * 44100));
  ASSERT_TRUE(songfix::WriteZip(Path("long.zip"), {{"long.wav", fixtures::pcm::PcmWav(Bytes(pcm))},
                                                  {"long.cdg", songfix::TickingCdg(seconds)}}));
  const std::string out = Path("out.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = {testenv::BuiltProgram("tools/play-probe"), "ZIP:" + Path("long.zip")};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  std::remove(device_.c_str());
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  auto ended = [&](int ms) {
    return testenv::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, ms, 20);
  };
  const bool playing = testenv::WaitUntil([&] { return platform::fs::FileSize(device_).value_or(0) > 176400; }, 30000, 20);
  ::kill(pid, SIGTERM);
  const bool inTime = ended(5000);
  if (!inTime) {
    ::kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(playing) << "the song did not start";
  ASSERT_TRUE(inTime) << "play-probe went on playing after SIGTERM";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself, without its stop";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const auto printed = fixtures::ReadFile(out);
  EXPECT_EQ(std::string(printed.begin(), printed.end()), "0 ZIP READY\n");
  EXPECT_LT(platform::fs::FileSize(device_).value_or(0), static_cast<uint64_t>(seconds / 2 * 176400));
  EXPECT_TRUE(platform::fs::ListFolder(platform::fs::PrivateTempFolder() + "DADUDI86/").empty());
}

TEST_F(PlayProbeTest, BadSongsFailAndUsageErrorsSayHow) {
  Write("alone.wav", fixtures::pcm::PcmWav(Bytes(songfix::NonSilent(4410))));
  std::string out;
  // A WAVG song without its .cdg, a missing file and an unknown type: each ERROR, all in the list.
  EXPECT_EQ(Probe({"WAVG:" + Path("alone.wav"), "MP3:" + Path("none.mp3"), "OGG:" + Path("alone.wav")}, &out), 1);
  EXPECT_EQ(out, "0 WAVG ERROR\n1 MP3 ERROR\n2 OGG ERROR\n");
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{}, {"--key"}, {"--channel", "4", "WAV:x.wav"}, {"--snap", "x:y.png", "WAV:x"},
        {"--bogus", "WAV:x"}, {"nocolon"}}) {
    EXPECT_EQ(Probe(bad, &out), 2);
  }
}

}  // namespace
