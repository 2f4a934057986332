#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QSlider>
#include <QTest>
#include <functional>
#include <filesystem>
#include <fstream>

#include "playback/cdg/CdgDriveSource.h"
#include "drives/DeviceManager.h"
#include "drives/DiscToc.h"
#include "playback/cdg/CdgPlayer.h"
#include "library/ui/TabPlaylist.h"
#include "library/ui/DiscModesPane.h"
#include "library/ui/PlayListPane.h"
#include "library/ui/RecorderPane.h"
#include "platform/fs/Fs.h"
#include "playback/player/PlayList.h"
#include "playback/songs/Song.h"
#include "resources/resource.h"
#include "app/MainFrame.h"
#include "shell/ScriptedUiServices.h"
#include "shell/SettingsStore.h"
#include "shell/controls/ListCtrl_Column_Picker.h"
#include "shell/controls/SuperList.h"
#include "tests/drives/DriveTestSupport.h"
#include "tests/app/OpenMainFrame.h"
#include "tests/support/TestEnv.h"

using namespace drivetest;

namespace {

// Pumps the window's events as the program's own services do, and runs the test's hook each time
// (while a song plays).
class HookUi : public ScriptedUiServices {
 public:
  std::function<void()> onPump;
  bool PumpMessages(bool idle) override {
    QCoreApplication::processEvents();
    if (onPump) onPump();
    return ScriptedUiServices::PumpMessages(idle);
  }
};

// My Songs in its two disc modes, over an emulated drive whose disc the test writes.
class DiscModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = testenv::CaseDir() + "tmp/";
    ASSERT_TRUE(platform::fs::CreateFolders(temp_));
    GetSettings()->SetTempFolder(temp_);
    GetSettings()->SetEnableFreeDB(0);
    SetUiServices(&ui_);
  }
  void TearDown() override {
    frame_.reset();
    SetUiServices(nullptr);
  }
  CTabPlaylist* Open() { return OpenMainFrame(frame_); }
  static std::vector<std::string> Row(CListCtrl* list, int row, int columns) {
    std::vector<std::string> texts;
    for (int c = 0; c < columns; ++c) texts.push_back(list->CellTextForView(row, c));
    return texts;
  }
  static void SelectOnly(CListCtrl* list, int row) {
    for (int r : list->GetSelectedRows()) list->SetRowSelected(r, false);
    list->SetRowSelected(row, true);
  }

  std::string temp_;
  HookUi ui_;
  std::unique_ptr<CMainFrame> frame_;
};

TEST_F(DiscModesTest, WithoutADriveTheDiscModesStayOff) {
  UseEmulatedDrives({});
  CTabPlaylist* v = Open();
  EXPECT_FALSE(v->Control(IDC_CDG_TRACKS)->isEnabled());
  EXPECT_FALSE(v->Control(IDC_CD_TRACKS)->isEnabled());
  // A drive plugged in later wakes them at the rescan.
  const std::string a = DiscFolder("a");
  UseEmulatedDrives({a});
  frame_->PollDrives();
  EXPECT_TRUE(v->Control(IDC_CDG_TRACKS)->isEnabled());
  EXPECT_TRUE(v->Control(IDC_CD_TRACKS)->isEnabled());
}

TEST_F(DiscModesTest, DiscTracksAreListedAddedAndClearedWhenTheModeChanges) {
  const std::string a = DiscFolder("a");
  // Two tracks: 100 s and 60 s.
  WriteTocOnlyDisc(a, {0, 7500}, 12000);
  UseEmulatedDrives({a});
  CTabPlaylist* v = Open();
  DriveRecord r;
  ASSERT_GE(GetDeviceManager()->GetDrive(0, &r), 0);
  GetSettings()->SetReaderName(r.displayName);
  ASSERT_TRUE(v->Control(IDC_CDG_TRACKS)->isEnabled());

  // A song the program extracted into its temporary folder, and one of the user's.
  const std::string extracted = temp_ + "x.mp3";
  for (const std::string& f : {extracted, temp_ + "x.cdg", testenv::CaseDir() + "keep.mp3"})
    std::ofstream(f) << "bytes";
  CPlayList* list = v->State().GetPlayList();
  for (const std::string& path : {extracted, testenv::CaseDir() + "keep.mp3"}) {
    auto song = std::make_unique<CSong>();
    song->SetPath(path);
    song->SetTrack("-1");
    song->SetType(SongType::Mp3g);
    list->AddSong(std::move(song));
  }

  QTest::mouseClick(v->Control(IDC_CDG_TRACKS), Qt::LeftButton);
  EXPECT_EQ(v->State().GetSourceMode(), kModeCdgTracks);
  CListCtrl* my = v->MySongs();
  ASSERT_EQ(my->GetItemCount(), 2);
  // Named as the import names them; the track's own name stays in the Filename column.
  EXPECT_EQ(Row(my, 0, 4), (std::vector<std::string>{"01:40", "Track-01", "Unknown", "Track01"}));
  EXPECT_EQ(Row(my, 1, 4), (std::vector<std::string>{"01:00", "Track-02", "Unknown", "Track02"}));
  // The temporary song went with its files; the user's song and file stay.
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_EQ(std::string(list->GetSong(0)->GetPath()), testenv::CaseDir() + "keep.mp3");
  EXPECT_FALSE(platform::fs::FileExists(extracted));
  EXPECT_FALSE(platform::fs::FileExists(temp_ + "x.cdg"));
  EXPECT_TRUE(platform::fs::FileExists(testenv::CaseDir() + "keep.mp3"));
  for (int id : {IDC_KARAOKE_FILES, IDC_AUDIO_FILES, IDC_CDG_TRACKS, IDC_CD_TRACKS}) EXPECT_TRUE(v->Control(id)->isEnabled()) << id;

  SelectOnly(my, 1);
  v->PlayListPane().AddToPlayList();
  ASSERT_EQ(list->GetCount(), 2);
  CSong* track = list->GetSong(1);
  EXPECT_STREQ(songtype::Text(track->GetType()), "BIN");
  EXPECT_STREQ(track->GetPath(), "Track02");
  EXPECT_STREQ(track->GetTrack(), "02");
  EXPECT_STREQ(track->GetDurationText(), "01:00");
  EXPECT_TRUE(track->HasFlags(SONG_READY));

  // The other disc mode: the CD-track songs already in the Play List go, the file song stays.
  QTest::mouseClick(v->Control(IDC_CD_TRACKS), Qt::LeftButton);
  EXPECT_EQ(v->State().GetSourceMode(), kModeCdTracks);
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_STREQ(list->GetSong(0)->GetTrack(), "-1");
  ASSERT_EQ(my->GetItemCount(), 2);
  SelectOnly(my, 0);
  v->PlayListPane().AddToPlayList();
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_STREQ(songtype::Text(list->GetSong(1)->GetType()), "WAV");
  EXPECT_STREQ(list->GetSong(1)->GetTrack(), "01");
  EXPECT_TRUE(ui_.Balloons().empty());
}

TEST_F(DiscModesTest, AnEmptyDriveSaysSoAtTheRadio) {
  const std::string a = DiscFolder("a");
  ASSERT_TRUE(discfix::WriteBlankDisc(a));
  UseEmulatedDrives({a});
  CTabPlaylist* v = Open();
  DriveRecord r;
  ASSERT_GE(GetDeviceManager()->GetDrive(0, &r), 0);
  GetSettings()->SetReaderName(r.displayName);
  v->DiscModesPane().OnCdTracks();
  EXPECT_EQ(v->MySongs()->GetItemCount(), 0);
  const std::vector<BalloonRequest> b = ui_.Balloons();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].title, "Drive Not Ready");
  EXPECT_EQ(b[0].text,
            "Either there is not a disc in the Read drive,\nor the disc is not usable. Please check the drive\nand "
            "try this operation again.\n");
  EXPECT_EQ(b[0].anchor, v->Control(IDC_CD_TRACKS));
  EXPECT_EQ(b[0].anchorCode, 6);
  for (int id : {IDC_KARAOKE_FILES, IDC_AUDIO_FILES, IDC_CDG_TRACKS, IDC_CD_TRACKS}) EXPECT_TRUE(v->Control(id)->isEnabled()) << id;
}

// A lookup that knows no disc, as a server without the disc answers.
class NoMatchLookup : public DiscLookup {
 public:
  std::vector<Match> Query(uint32_t, const std::vector<int>&, const std::vector<int>&, const std::vector<int>&) override {
    ++queries;
    return {};
  }
  bool Read(const std::string&, const std::string&, std::vector<std::string>*) override { return false; }
  int queries = 0;
};

TEST_F(DiscModesTest, ALookupWithoutAnAnswerNamesNoArtist) {
  const std::string a = DiscFolder("a");
  WriteTocOnlyDisc(a, {0, 7500}, 12000);
  UseEmulatedDrives({a});
  NoMatchLookup lookup;
  SetDiscLookup(&lookup);
  GetSettings()->SetEnableFreeDB(1);
  CTabPlaylist* v = Open();
  DriveRecord r;
  ASSERT_GE(GetDeviceManager()->GetDrive(0, &r), 0);
  GetSettings()->SetReaderName(r.displayName);
  QTest::mouseClick(v->Control(IDC_CDG_TRACKS), Qt::LeftButton);
  SetDiscLookup(nullptr);
  EXPECT_GT(lookup.queries, 0);
  ASSERT_EQ(v->MySongs()->GetItemCount(), 2);
  EXPECT_EQ(Row(v->MySongs(), 0, 4), (std::vector<std::string>{"01:40", "Track-01", "Unknown", "Track01"}));
}

// A disc taken out of the reading drive while one of its tracks plays: the track ends as ERROR
// and the user is told which track of which drive could not be read; once the player is idle the
// drives are scanned again and the disc's tracks leave My Songs and the Play List.
TEST_F(DiscModesTest, ADiscTakenOutWhileItsTrackPlaysEndsItAndTheListsFollowTheDrive) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (testenv::CaseDir() + "device.raw").c_str(), 1);
  const std::string a = DiscFolder("a");
  discfix::FixtureDisc disc;
  for (uint32_t seed : {1u, 2u}) {
    discfix::FixtureTrack t;
    t.audio = RandomAudio(75 * 4, seed);  // four seconds each
    t.cdg = RandomCdg(75 * 4, seed + 10);
    disc.tracks.push_back(t);
  }
  ASSERT_TRUE(discfix::WriteFixtureDisc(a, disc));
  UseEmulatedDrives({a});
  DeleteCdgPlayer();
  CTabPlaylist* v = Open();
  DriveRecord r;
  ASSERT_GE(GetDeviceManager()->GetDrive(0, &r), 0);
  GetSettings()->SetReaderName(r.displayName);
  static_cast<QAbstractButton*>(v->Control(IDC_ENABLE_RECORDING))->setChecked(false);  // no microphone here
  v->RecorderPane().OnEnableRecording();
  v->DiscModesPane().OnCdgTracks();
  CListCtrl* my = v->MySongs();
  ASSERT_EQ(my->GetItemCount(), 2);
  for (int row = 0; row < 2; ++row) my->SetRowSelected(row, true);
  v->PlayListPane().AddToPlayList();
  CPlayList* list = v->State().GetPlayList();
  ASSERT_EQ(list->GetCount(), 2);

  bool takenOut = false;
  int position = -1, range = -1;
  auto* slider = static_cast<QSlider*>(v->Control(IDC_POSITION));
  ui_.onPump = [&] {
    const MCdgPlayer* engine = GetCdgPlayer();
    if (takenOut || !engine || engine->GetRunState() != MCdgPlayer::kRunning || engine->GetFramesPlayed() < 22050)
      return;
    // The position of a track from the drive moves through its length.
    if (slider->value() == 0) return;
    position = slider->value();
    range = slider->maximum();
    takenOut = true;
    std::filesystem::remove_all(a);
  };
  v->PlayList()->SetRowSelection(0, true);
  v->PlayListPane().OnPlayStop();  // returns when the Play List has been played
  ui_.onPump = nullptr;
  EXPECT_TRUE(takenOut) << "the position stayed at the start";
  EXPECT_EQ(range, 4 * 75 * 588);
  EXPECT_GE(position, 22050 - 4410);
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_TRUE(list->GetSong(0)->HasFlags(SONG_ERROR));
  std::vector<std::string> told;
  for (const auto& box : ui_.Boxes())
    if (box.text.find("of the disc in the drive") != std::string::npos) told.push_back(box.text);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told[0], "Track 1 of the disc in the drive \"" + std::string(r.displayName) +
                         "\" could not be read to its end.\n\nThe disc may have been taken out of the drive, or it is "
                         "damaged.");

  // The next poll of the drives finds the empty tray: both lists follow it.
  ui_.Clear();
  frame_->PollDrives();
  EXPECT_FALSE(frame_->RescanPending());
  EXPECT_EQ(my->GetItemCount(), 0);
  EXPECT_EQ(list->GetCount(), 0);
  ASSERT_EQ(ui_.Balloons().size(), 1u);
  EXPECT_EQ(ui_.Balloons()[0].title, "Drive Not Ready");
}

}  // namespace
