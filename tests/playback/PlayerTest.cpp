// The song player in this process, with the offscreen viewer and SDL's disk driver: the order of
// songs, Next, Stop and Restart, rows that change under it, and songs that cannot play.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/Fs.h"
#include "playback/AudioSongReader.h"
#include "playback/CdgPlayer.h"
#include "playback/PlayList.h"
#include "playback/Player.h"
#include "playback/Song.h"
#include "shell/ScriptedUiServices.h"
#include "shell/SettingsStore.h"
#include "shell/Startup.h"
#include "shell/Util.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/fixtures/pcm/PcmFixtures.h"
#include "tests/support/TestEnv.h"

namespace {

testenv::Registrar resetSettings([] { CSettingsStore::ResetForTests(); });

// Runs the test's hook whenever the player pumps messages (where the main view's commands arrive).
class HookUi : public ScriptedUiServices {
 public:
  std::function<void()> onPump;
  bool PumpMessages(bool idle) override {
    if (onPump) onPump();
    return ScriptedUiServices::PumpMessages(idle);
  }
};

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    const std::string device = testenv::CaseDir() + "device.raw";
    setenv("SDL_DISKAUDIOFILE", device.c_str(), 1);
    SetUiServices(&ui_);
    GetSettings()->SetTempFolder(startup::PrepareTempFolder(nullptr));
    GetSettings()->SetRetainSongAfterPlay(1);
    wav_ = testenv::CaseDir() + "song.wav";
    ASSERT_TRUE(songfix::WriteBytes(wav_, fixtures::pcm::PcmWav(fixtures::pcm::ToBytes(songfix::NonSilent(13230)))));
  }
  void TearDown() override {
    player_.reset();
    DeleteCdgPlayer();
    SetUiServices(nullptr);
  }
  CSong* Add(const std::string& title, const std::string& type = "WAV", const std::string& path = "") {
    auto song = std::make_unique<CSong>();
    song->SetTitle(title);
    song->SetType(type);
    song->SetPath(path.empty() ? wav_ : path);
    song->SetTrack("-1");
    song->SetDuration("00:00");
    song->SetReadyFlag();
    CSong* s = song.get();
    list_.AddSong(std::move(song));
    return s;
  }
  // The title of the PLAY row, or empty.
  std::string Playing() const {
    const int row = list_.FindByFlags(SONG_PLAY);
    return row < 0 ? std::string() : list_.GetSong(row)->GetTitle();
  }
  // Titles in the order they were seen playing (a song played twice in a row shows twice).
  void RecordOrder() {
    ui_.onPump = [this] { Note(); };
  }
  void Note() {
    const std::string now = Playing();
    if (!now.empty() && now != last_) order_.push_back(now);
    last_ = now;
  }
  bool Play() {
    player_ = std::make_unique<CPlayer>();
    player_->SetPlayList(&list_);
    return player_->Play(0);
  }
  std::vector<std::string> Titles() {
    std::vector<std::string> t;
    for (int i = 0; i < list_.GetCount(); ++i) t.push_back(list_.GetSong(i)->GetTitle());
    return t;
  }
  std::vector<std::string> Status() {
    std::vector<std::string> t;
    for (int i = 0; i < list_.GetCount(); ++i) {
      const int f = list_.GetSong(i)->GetFlags();
      t.push_back(f & SONG_ERROR ? "ERROR" : f & SONG_PLAY ? "PLAY" : f & SONG_CUE ? "CUE" : f & SONG_READY ? "READY" : "-");
    }
    return t;
  }

  HookUi ui_;
  CPlayList list_;
  std::unique_ptr<CPlayer> player_;
  std::string wav_;
  std::vector<std::string> order_;
  std::string last_;
};

TEST_F(PlayerTest, EmptyListAndNoList) {
  EXPECT_FALSE(Play());
  EXPECT_FALSE(GetSettings()->IsPlaying());
  player_->SetPlayList(nullptr);
  EXPECT_TRUE(player_->Play(0));
  EXPECT_FALSE(GetSettings()->IsPlaying());
  EXPECT_EQ(GetPlayer(), player_.get());
}

TEST_F(PlayerTest, ContinuousPlaysEverySongInOrderSingleModeOne) {
  Add("A");
  Add("B");
  Add("C");
  RecordOrder();
  ASSERT_TRUE(Play());
  EXPECT_EQ(order_, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(Status(), (std::vector<std::string>{"READY", "READY", "READY"}));
  EXPECT_FALSE(GetSettings()->IsPlaying());

  order_.clear();
  last_.clear();
  player_->SetContinuous(false);
  ASSERT_TRUE(player_->Play(0));  // no current row: from row 0
  EXPECT_EQ(order_, (std::vector<std::string>{"A"}));

  // Played songs leave the list unless they are to be kept.
  GetSettings()->SetRetainSongAfterPlay(0);
  order_.clear();
  last_.clear();
  player_->SetContinuous(true);
  ASSERT_TRUE(player_->Play(0));
  EXPECT_EQ(order_, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(list_.GetCount(), 0);
}

TEST_F(PlayerTest, NextStopAndRestartDuringASong) {
  Add("A");
  Add("B");
  Add("C");
  Add("D");
  int restarts = 0;
  ui_.onPump = [&] {
    Note();
    const std::string now = Playing();
    if (now == "A" && restarts == 0) {
      ++restarts;
      player_->StopForRestart();
    } else if (now == "B") {
      player_->StopForNext();
    } else if (now == "C") {
      player_->Stop();
    }
  };
  ASSERT_TRUE(Play());
  // A again from its start, B cut short by Next, C stopped: D never plays.
  EXPECT_EQ(order_, (std::vector<std::string>{"A", "A", "B", "C"}));
  EXPECT_EQ(Status(), (std::vector<std::string>{"READY", "READY", "READY", "READY"}));
  EXPECT_FALSE(player_->IsPlaying());
}

TEST_F(PlayerTest, CommandsWithoutAPlayRowAndRowsRemovedWhilePlaying) {
  Add("A");
  Add("B");
  Add("C");
  // Next while A is still CUE, and Stop between songs: nothing is used that is not there.
  bool nextSent = false, stopSent = false;
  ui_.onPump = [&] {
    Note();
    const int cue = list_.FindByFlags(SONG_CUE);
    if (!nextSent && cue >= 0) {
      nextSent = true;
      player_->StopForNext();
    }
    if (Playing() == "B") {
      // B's own row goes while B plays.
      list_.RemoveAt(list_.FindByFlags(SONG_PLAY));
    }
    if (!stopSent && Playing().empty() && list_.FindByFlags(SONG_CUE) < 0 && order_.size() == 1) {
      stopSent = true;
      player_->StopForNext();
    }
  };
  ASSERT_TRUE(Play());
  EXPECT_EQ(Titles(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(order_.back(), "C");
}

TEST_F(PlayerTest, SongsThatCannotPlayAreMarkedAndKept) {
  ASSERT_TRUE(songfix::WriteBytes(testenv::CaseDir() + "alone.wav", fixtures::pcm::PcmWav({0, 1, 0, 1})));
  Add("unknown", "OGG");
  Add("no cdg", "WAVG", testenv::CaseDir() + "alone.wav");
  Add("missing", "MP3", testenv::CaseDir() + "gone.mp3");
  Add("fine");
  GetSettings()->SetRetainSongAfterPlay(0);
  ASSERT_TRUE(Play());
  EXPECT_EQ(Titles(), (std::vector<std::string>{"unknown", "no cdg", "missing"}));
  EXPECT_EQ(Status(), (std::vector<std::string>{"ERROR", "ERROR", "ERROR"}));
  std::vector<std::string> texts;
  for (const auto& b : ui_.Boxes()) texts.push_back(b.text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Error opening MP3+G file.");
  EXPECT_EQ(texts[1].rfind("The '" + testenv::CaseDir() + "gone.mp3' track file is missing.", 0), 0u);
}

TEST_F(PlayerTest, ViewerRectangleIsKeptOrReplaced) {
  // Too low a stored rectangle is replaced by the default one before the viewer is made; a
  // viewer left where it was made keeps it.
  CSettingsStore::SetPrimaryScreenSize(1920, 1080);
  CSettingsStore* s = GetSettings();
  s->SetPlayWndLeftPos(100);
  s->SetPlayWndTopPos(100);
  s->SetPlayWndRightPos(500);
  s->SetPlayWndBottomPos(140);
  const std::string cdg = testenv::CaseDir() + "song.cdg";
  ASSERT_TRUE(songfix::WriteBytes(cdg, songfix::TickingCdg(0.3)));
  Add("G", "WAVG");
  ASSERT_TRUE(Play());
  EXPECT_EQ(Status(), (std::vector<std::string>{"READY"}));
  EXPECT_EQ(s->GetPlayWndLeftPos(), 1920 - 400);
  EXPECT_EQ(s->GetPlayWndTopPos(), 1080 - 320);
  EXPECT_EQ(s->GetPlayWndRightPos(), 1920 - 40);
  EXPECT_EQ(s->GetPlayWndBottomPos(), 1080 - 40);
}

TEST_F(PlayerTest, ZipSongsHaveTheLengthAndTagsOfTheirAudio) {
  ASSERT_TRUE(fixtures::WriteWav(testenv::CaseDir() + "t.wav", songfix::NonSilent(3 * 44100), 44100, 2));
  fixtures::Tags tags;
  tags.title = "Zipped Title";
  tags.artist = "Zipped Artist";
  ASSERT_TRUE(fixtures::MakeMp3(testenv::CaseDir() + "t.wav", testenv::CaseDir() + "t.mp3", tags));
  const std::string zip = testenv::CaseDir() + "Some - Song.zip";
  ASSERT_TRUE(songfix::WriteZip(zip, {{"t.MP3", fixtures::ReadFile(testenv::CaseDir() + "t.mp3")},
                                      {"t.CDG", songfix::TickingCdg(1)}}));
  InstallAudioSongReader();
  EXPECT_EQ(GetUtil()->GetSongDuration(zip), 3);
  // The copy it measured is gone again.
  EXPECT_TRUE(platform::fs::ListFolder(GetSettings()->GetTempFolder()).empty());
  std::string artist, title, disc, track;
  GetUtil()->GetSongInfo(zip, artist, title, disc, track);
  EXPECT_EQ(artist, "Zipped Artist");
  EXPECT_EQ(title, "Zipped Title");
  RemoveAudioSongReader();
}

}  // namespace
