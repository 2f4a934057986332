// A termination signal while the program works on a disc (an import, a burn, a copy started from
// its window): the job stops as its Cancel stops it, and the program ends at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/Fs.h"
#include "resources/resource.h"
#include "shell/SettingsStore.h"
#include "tests/e2e/UiDriver.h"
#include "tests/e2e/WindowFixture.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/DiscFixtures.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/fixtures/pcm/PcmFixtures.h"
#include "tests/support/TestEnv.h"

extern char** environ;

namespace {

using e2e::Program;
using e2e::Snapshot;
using e2e::Widget;
using Clock = std::chrono::steady_clock;

constexpr int kEndMs = 2000;
const std::string kUnusableDisc = "melodane-virtual-disc 1\nstate unusable\nmedium cd-r\n";

std::string Slurp(const std::string& path) {
  const auto bytes = fixtures::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Tracks of a tone each, with lyrics.
discfix::FixtureDisc KaraokeDisc(const std::vector<double>& seconds) {
  discfix::FixtureDisc d;
  for (size_t i = 0; i < seconds.size(); ++i) {
    discfix::FixtureTrack t;
    t.audio = fixtures::ToBytes(fixtures::Tone(seconds[i], 44100, 2, {330.0 + 110.0 * static_cast<double>(i)}));
    t.audio.resize((t.audio.size() + discfix::kAudio - 1) / discfix::kAudio * discfix::kAudio, 0);
    t.cdg = songfix::TickingCdg(seconds[i] + 0.1);
    t.cdg.resize(t.audio.size() / discfix::kAudio * 96, 0);
    d.tracks.push_back(t);
  }
  return d;
}

class EndTest : public e2e::WindowFixture {
 protected:
  inline static const std::string kReader = DriveName(0), kWriter = DriveName(1);

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    drives_ = {testenv::CaseDir() + "drive0/", testenv::CaseDir() + "drive1/"};
  }

  // The first emulated drive reads, the second writes; the program starts and lists My Songs.
  // It is started twice: first to measure how long it takes here to end with nothing under way
  // (on a busy machine, with the sanitizers, that alone takes a while), then for the test.
  void Start(size_t songs) {
    ASSERT_NO_FATAL_FAILURE(StartOnce(songs));
    int status = -2;
    idleEndMs_ = SignalWhile([] { return true; }, &status);
    ASSERT_EQ(status, 0) << "the program did not end cleanly with nothing under way";
    ASSERT_NO_FATAL_FAILURE(StartOnce(songs));
  }
  void StartOnce(size_t songs) {
    Seed([](CSettingsStore& s) {
      s.SetReadDriveName(kReader);
      s.SetWriteDriveName(kWriter);
      s.SetKnownDriveState(kReader, 1);
      s.SetKnownDriveState(kWriter, 1);
    });
    ASSERT_NO_FATAL_FAILURE(WindowFixture::Start(songs, {"MELODANE_EMULATED_DRIVES=" + drives_[0] + ":" + drives_[1]}));
  }

  // A job under way adds at most kEndMs to the time the program takes to end.
  void ExpectEndedAtOnce(int64_t ms) {
    EXPECT_LE(ms - idleEndMs_, kEndMs) << "the program ended " << ms << " ms after the signal; with nothing under way "
                                       << idleEndMs_ << " ms";
  }

  // Sends the signal once `working` holds, and waits for the end: how long it took, in ms, and
  // the exit status in *status.
  int64_t SignalWhile(const std::function<bool()>& working, int* status) {
    EXPECT_TRUE(testenv::WaitUntil(working, 60000, 5)) << "the job was not seen under way";
    const auto sent = Clock::now();
    program_->Signal(SIGTERM);
    *status = program_->WaitExit(60000);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
  }

  std::vector<std::string> SongFiles() {
    auto names = platform::fs::ListFolder(songs_);
    std::sort(names.begin(), names.end());
    return names;
  }
  static bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
  }
  size_t CountEnding(const std::string& end) {
    const auto names = SongFiles();
    return static_cast<size_t>(std::count_if(names.begin(), names.end(), [&](const std::string& n) { return EndsWith(n, end); }));
  }

  std::string Folder(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += n + "\n";
    return out;
  }

  int64_t idleEndMs_ = 0;
  std::vector<std::string> drives_;
};

TEST_F(EndTest, ASignalDuringAnImportKeepsTheWholeTracksAndRemovesTheOneBeingRead) {
  const std::vector<double> seconds = {60, 90, 90};
  const discfix::FixtureDisc disc = KaraokeDisc(seconds);
  ASSERT_TRUE(discfix::WriteFixtureDisc(drives_[0], disc));
  ASSERT_TRUE(discfix::WriteBlankDisc(drives_[1]));
  ASSERT_NO_FATAL_FAILURE(Start(0));

  Snapshot last;
  ASSERT_TRUE(program_->ImportAllTracks(3, &last)) << Program::Describe(last);
  ASSERT_TRUE(program_->Answer("The current DiscID setting is \"UNKNOWN\"", "OK")) << program_->Dump();

  // The first track is whole and the second is being read.
  int status = -2;
  const int64_t ms = SignalWhile([&] { return CountEnding(".bin") == 1 && CountEnding(".rip") == 1; }, &status);
  EXPECT_EQ(status, 0);
  ExpectEndedAtOnce(ms);

  const auto names = SongFiles();
  EXPECT_EQ(CountEnding(".rip"), 0u) << "the track being read is removed\n" << Folder(names);
  ASSERT_EQ(CountEnding(".bin"), 1u) << "only the whole track is kept\n" << Folder(names);
  const std::string kept = *std::find_if(names.begin(), names.end(), [](const std::string& n) { return EndsWith(n, ".bin"); });
  EXPECT_EQ(platform::fs::FileSize(songs_ + kept).value_or(0), disc.tracks[0].audio.size() / discfix::kAudio * discfix::kSector)
      << kept << " is the first track, whole";
}

TEST_F(EndTest, ASignalDuringABurnStopsItAsCancelDoes) {
  // Two karaoke songs long enough to be burnt without a question.
  for (const std::string name : {"One Artist - One Song", "Two Artist - Two Song"}) {
    const auto pcm = fixtures::StereoSine(440, 150, 3000, 3000);
    ASSERT_TRUE(songfix::WriteBytes(songs_ + name + ".wav", fixtures::pcm::PcmWav(fixtures::ToBytes(pcm))));
    ASSERT_TRUE(songfix::WriteBytes(songs_ + name + ".cdg", songfix::TickingCdg(150)));
  }
  ASSERT_TRUE(discfix::WriteBlankDisc(drives_[0]));
  ASSERT_TRUE(discfix::WriteBlankDisc(drives_[1]));
  ASSERT_NO_FATAL_FAILURE(Start(2));

  // Both songs into the Play List, and from there into the write list.
  auto s = program_->Look();
  ASSERT_TRUE(s);
  const Widget* mySongs = s->Named(kMySongs);
  program_->Input().Click(s->Cell(*mySongs, 0, 1)->rect.Center());
  program_->Input().ClickWith(s->Cell(*mySongs, 1, 1)->rect.Center(), {"Shift_L"});
  ASSERT_TRUE(program_->ClickNamed(kAdd));
  Snapshot last;
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) { return now.Rows(*now.Named(kPlayList)).size() == 2; },
                                10000, &last)) << Program::Describe(last);
  const Widget* playList = last.Named(kPlayList);
  program_->Input().Click(last.Cell(*playList, 0, 3)->rect.Center());
  program_->Input().ClickWith(last.Cell(*playList, 1, 3)->rect.Center(), {"Shift_L"});
  ASSERT_TRUE(program_->ClickNamed(Ctl(IDC_ADD_TO_WRITE_LIST))) << program_->Dump();
  ASSERT_TRUE(program_->ClickMenuBar("Write Disc")) << program_->Dump();
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) {
    const Widget* d = now.WindowOf("CWriteDiscDialog");
    return d && now.Rows(*now.Named("1392", d)).size() == 2;
  }, 10000, &last)) << Program::Describe(last);
  const Widget* dialog = last.WindowOf("CWriteDiscDialog");
  program_->Input().Click(last.Named("1169", dialog)->rect.Center());  // Karaoke
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) {
    const Widget* d = now.WindowOf("CWriteDiscDialog");
    return d && now.Named("1169", d)->Checked();
  }, 5000, &last)) << Program::Describe(last);
  program_->Input().Click(last.Named("1001", dialog)->rect.Center());  // Write CD

  // The burn has begun once the disc is no longer blank.
  int status = -2;
  const int64_t ms = SignalWhile([&] { return Slurp(drives_[1] + "disc.txt") == kUnusableDisc; }, &status);
  EXPECT_EQ(status, 0);
  ExpectEndedAtOnce(ms);
  EXPECT_EQ(Slurp(drives_[1] + "disc.txt"), kUnusableDisc) << "the disc is left as a stopped burn leaves it";
  EXPECT_FALSE(platform::fs::FileExists(drives_[1] + "sectors.bin"));
}

TEST_F(EndTest, ASignalDuringADuplicationStopsItAsCancelDoes) {
  ASSERT_TRUE(discfix::WriteFixtureDisc(drives_[0], KaraokeDisc({150, 150})));
  ASSERT_TRUE(discfix::WriteBlankDisc(drives_[1]));
  ASSERT_NO_FATAL_FAILURE(Start(0));

  ASSERT_TRUE(program_->ClickMenuBar("Duplicate Disc")) << program_->Dump();
  ASSERT_TRUE(program_->ClickNamed(std::to_string(IDC_DUPLICATE_START), true, 10000, "Duplicate Disc")) << program_->Dump();

  int status = -2;
  const int64_t ms = SignalWhile([&] { return Slurp(drives_[1] + "disc.txt") == kUnusableDisc; }, &status);
  EXPECT_EQ(status, 0);
  ExpectEndedAtOnce(ms);
  EXPECT_EQ(Slurp(drives_[1] + "disc.txt"), kUnusableDisc) << "the disc is left as a stopped copy leaves it";
  EXPECT_FALSE(platform::fs::FileExists(drives_[1] + "sectors.bin"));
}

}  // namespace
