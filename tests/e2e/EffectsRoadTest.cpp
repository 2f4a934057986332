// What is heard once the effects panel has been put back: after a song played with a key change
// and the vocals removed, the next song, a Stop and a Play again sound as the panel shows.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/Fs.h"
#include "resources/resource.h"
#include "tests/e2e/RoadFixtures.h"
#include "tests/e2e/UiDriver.h"
#include "tests/e2e/WindowFixture.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/Signal.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/support/TestEnv.h"

extern char** environ;

namespace {

using e2e::Program;
using e2e::Snapshot;
using e2e::Widget;

class EffectsRoadTest : public e2e::WindowFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    catalogue_ = road::MakeSongFolder(songs_, road::kSongSeconds);
    ASSERT_FALSE(catalogue_.empty()) << "the song folder could not be made";
    // Recording is on from the start: the microphone is heard while the songs play.
    ASSERT_TRUE(songfix::WriteBytes(Program::MicrophoneFile(), fixtures::ToBytes(road::MicrophoneSound(120))));
  }

  // Starts the program and waits for My Songs to list the folder's karaoke songs.
  void StartListingKaraoke() {
    const size_t karaoke = static_cast<size_t>(
        std::count_if(catalogue_.begin(), catalogue_.end(), [](const road::Song& s) { return s.karaoke; }));
    ASSERT_NO_FATAL_FAILURE(Start(karaoke));
  }

  static std::string Trimmed(std::string t) {
    t.erase(0, t.find_first_not_of(' '));
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
  }
  static int RowOf(const Snapshot& s, const std::string& view, const std::string& title, int column) {
    const auto rows = s.Rows(*s.Named(view));
    for (size_t r = 0; r < rows.size(); ++r)
      if (rows[r].size() > static_cast<size_t>(column) && Trimmed(rows[r][column]) == title) return static_cast<int>(r);
    return -1;
  }
  static std::string StatusOf(const Snapshot& s, const std::string& title) {
    const int r = RowOf(s, kPlayList, title, 3);
    return r < 0 ? "(not in the Play List)" : s.Rows(*s.Named(kPlayList))[r][0];
  }
  void ClickCell(const Snapshot& s, const std::string& view, int row, int column) {
    const e2e::Item* cell = row >= 0 ? s.Cell(*s.Named(view), row, column) : nullptr;
    ASSERT_TRUE(cell) << "no row " << row << " in " << view << "\n" << Program::Describe(s);
    program_->Input().Click(cell->rect.Center());
  }
  const road::Song& Titled(const std::string& title) const {
    for (const auto& song : catalogue_)
      if (song.title == title) return song;
    return catalogue_.front();
  }

  // The song sounds as it is: its own tone, at its level (the voice in the middle not removed).
  void ExpectHeardAsItIs(const std::string& title, const std::string& when) {
    SCOPED_TRACE(when);
    ASSERT_NO_FATAL_FAILURE(PlayOn(0.6));
    const auto played = LastPlayed(0.3);
    const double hz = Titled(title).hz;
    EXPECT_NEAR(fixtures::PeakFrequency(played, 0, 0, played.size() / 2, 200, 800), hz, 3) << "not at its own key";
    EXPECT_GT(road::ToneLevel(played, hz), 1000) << "its voice is removed";
  }
  void ExpectPanelPutBack(const Snapshot& s) {
    EXPECT_TRUE(s.Named(Ctl(IDC_KEY_0))->Checked()) << "the panel's key is not 0";
    EXPECT_TRUE(s.Named(Ctl(IDC_VOCALS_ORIGINAL))->Checked()) << "the panel's vocals are not Original";
  }

  std::vector<road::Song> catalogue_;
};

TEST_F(EffectsRoadTest, AfterTheListMovesOnAStopAndAPlayAgainSoundAsThePanelShows) {
  // The audio player and the CD+G engine, each first and each second.
  const std::vector<std::pair<std::string, std::string>> orders = {{"Pair Song", "Wav Song"},
                                                                   {"Wav Song", "Pair Song"}};
  for (const auto& order : orders) {
    const std::string first = order.first, second = order.second;
    SCOPED_TRACE(first + " then " + second);
    ASSERT_NO_FATAL_FAILURE(StartListingKaraoke());
    auto s = program_->Look();
    ASSERT_TRUE(s);
    Snapshot last;
    // One at a time: the Play List takes the songs in the order they are added.
    for (const std::string& title : {first, second}) {
      ASSERT_NO_FATAL_FAILURE(ClickCell(*s, kMySongs, RowOf(*s, kMySongs, title, 1), 1));
      ASSERT_TRUE(program_->ClickNamed(kAdd));
      ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) { return RowOf(now, kPlayList, title, 3) >= 0; }, 5000, &last))
          << Program::Describe(last);
    }
    ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) {
      return RowOf(now, kPlayList, first, 3) == 0 && RowOf(now, kPlayList, second, 3) == 1;
    }, 5000, &last)) << Program::Describe(last);
    ASSERT_NO_FATAL_FAILURE(ClickCell(last, kPlayList, 0, 3));
    ForgetPlayedSound();
    ASSERT_TRUE(program_->ClickNamed(kPlayStop));
    ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) { return StatusOf(now, first) == "PLAY"; }, 15000, &last))
        << Program::Describe(last);
    ASSERT_NO_FATAL_FAILURE(PlayOn(0.3));

    // Two half-tones up, then the voice removed, each heard before the song ends.
    ASSERT_TRUE(program_->ClickNamed(Ctl(IDC_KEY_PLUS2)));
    const double raised = Titled(first).hz * std::pow(2, 2 / 12.0);
    double heard = 0, level = 0;
    EXPECT_TRUE(testenv::WaitUntil([&] {
      const auto played = LastPlayed(0.2);
      heard = fixtures::PeakFrequency(played, 0, 0, played.size() / 2, 200, 800);
      return std::abs(heard - raised) < 5;
    }, 2000, 100)) << "the key change was not heard: " << heard << " Hz";
    ASSERT_TRUE(program_->ClickNamed(Ctl(IDC_VOCALS_REMOVE)));
    EXPECT_TRUE(testenv::WaitUntil([&] {
      level = road::ToneLevel(LastPlayed(0.2), raised);
      return level < 300;
    }, 2000, 100)) << "the voice was not removed: tone level " << level;

    // The song ends and the list moves on: the next one starts with the panel put back.
    ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) { return StatusOf(now, second) == "PLAY"; }, 15000, &last))
        << Program::Describe(last);
    ExpectPanelPutBack(last);
    ASSERT_NO_FATAL_FAILURE(ExpectHeardAsItIs(second, "the song the list moved on to"));

    // Stop, and Play again.
    ASSERT_TRUE(program_->ClickNamed(kPlayStop));
    ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) { return StatusOf(now, second) == "READY"; }, 10000, &last))
        << Program::Describe(last);
    ForgetPlayedSound();
    ASSERT_TRUE(program_->ClickNamed(kPlayStop));
    ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) { return StatusOf(now, second) == "PLAY"; }, 15000, &last))
        << Program::Describe(last);
    ExpectPanelPutBack(last);
    ASSERT_NO_FATAL_FAILURE(ExpectHeardAsItIs(second, "the song played again"));
    ASSERT_TRUE(program_->ClickNamed(kPlayStop));
    ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) { return StatusOf(now, second) == "READY"; }, 10000, &last))
        << Program::Describe(last);
    // The next order starts with an empty Play List, as a new run does.
    program_.reset();
  }
}

// The arrow keys move the choice within the key radios and within the vocal radios: what the
// panel then shows is what is heard.
TEST_F(EffectsRoadTest, AKeyAndVocalsChosenWithTheArrowKeysAreHeard) {
  ASSERT_NO_FATAL_FAILURE(StartListingKaraoke());
  const std::string title = "Wav Song";
  auto s = program_->Look();
  ASSERT_TRUE(s);
  Snapshot last;
  ASSERT_NO_FATAL_FAILURE(ClickCell(*s, kMySongs, RowOf(*s, kMySongs, title, 1), 1));
  ASSERT_TRUE(program_->ClickNamed(kAdd));
  ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) { return RowOf(now, kPlayList, title, 3) == 0; }, 5000, &last))
      << Program::Describe(last);
  ASSERT_NO_FATAL_FAILURE(ClickCell(last, kPlayList, 0, 3));
  ForgetPlayedSound();
  ASSERT_TRUE(program_->ClickNamed(kPlayStop));
  ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) { return StatusOf(now, title) == "PLAY"; }, 15000, &last))
      << Program::Describe(last);
  const double hz = Titled(title).hz;

  // +2 by the mouse, then two steps down by the keyboard: back at 0.
  ASSERT_TRUE(program_->ClickNamed(Ctl(IDC_KEY_PLUS2)));
  double heard = 0;
  ASSERT_TRUE(testenv::WaitUntil([&] {
    const auto played = LastPlayed(0.2);
    heard = fixtures::PeakFrequency(played, 0, 0, played.size() / 2, 200, 800);
    return std::abs(heard - hz * std::pow(2, 2 / 12.0)) < 5;
  }, 2000, 100)) << "the key change was not heard: " << heard << " Hz";
  program_->Input().Key("Left");
  program_->Input().Key("Left");
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) { return now.Named(Ctl(IDC_KEY_0))->Checked(); }, 5000, &last))
      << Program::Describe(last);
  EXPECT_TRUE(testenv::WaitUntil([&] {
    const auto played = LastPlayed(0.2);
    heard = fixtures::PeakFrequency(played, 0, 0, played.size() / 2, 200, 800);
    return std::abs(heard - hz) < 3;
  }, 2000, 100)) << "the panel shows key 0, and " << heard << " Hz is heard";

  // Remove by the mouse, then one step back by the keyboard: the voice is heard again.
  ASSERT_TRUE(program_->ClickNamed(Ctl(IDC_VOCALS_REMOVE)));
  double level = 0;
  ASSERT_TRUE(testenv::WaitUntil([&] {
    level = road::ToneLevel(LastPlayed(0.2), hz);
    return level < 300;
  }, 2000, 100)) << "the voice was not removed: tone level " << level;
  program_->Input().Key("Left");
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) { return now.Named(Ctl(IDC_VOCALS_ORIGINAL))->Checked(); },
                                5000, &last)) << Program::Describe(last);
  EXPECT_TRUE(testenv::WaitUntil([&] {
    level = road::ToneLevel(LastPlayed(0.2), hz);
    return level > 1000;
  }, 2000, 100)) << "the panel shows Original, and the voice is still removed: tone level " << level;
}

}  // namespace
