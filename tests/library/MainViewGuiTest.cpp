#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QWindow>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "discops/WriteList.h"
#include "drives/DeviceManager.h"
#include "drives/DriveLayer.h"
#include "drives/SystemDrives.h"
#include "library/AudioRecord.h"
#include "library/ui/RecordSettingsDialog.h"
#include "library/ui/FieldOrder.h"
#include "library/ui/RenameDlg.h"
#include "shell/ui/AboutDlg.h"
#include "drives/ui/DefaultDrives.h"
#include "discops/ui/DuplicateDisc.h"
#include "library/ui/RecordingDialogs.h"
#include "app/AppCommands.h"
#include "app/DiscCommands.h"
#include <QComboBox>
#include <QMenuBar>
#include <QStyle>
#include <QSlider>
#include "library/ui/SaveRecordedSongDialog.h"
#include "shell/ui/QtUiServices.h"
#include "shell/controls/ColorRadio.h"
#include "tests/fixtures/AudioFixtures.h"
#include "library/SongListFile.h"
#include "library/ui/SystemSound.h"
#include "library/ui/TabPlaylist.h"
#include "library/MeterSteps.h"
#include "library/ui/DiscModesPane.h"
#include "library/ui/EffectsPane.h"
#include "library/ui/MySongsPane.h"
#include "library/ui/PlayListPane.h"
#include "library/ui/RecorderPane.h"
#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "playback/audio/AudioPlay.h"
#include "playback/audio/AudioSongReader.h"
#include "playback/player/PlayList.h"
#include "playback/player/Player.h"
#include "resources/Images.h"
#include "resources/ControlName.h"
#include "resources/resource.h"
#include "app/MainFrame.h"
#include "shell/ScriptedUiServices.h"
#include "shell/SettingsStore.h"
#include "shell/Util.h"
#include "shell/controls/ColorButton.h"
#include "shell/controls/DlgProgress.h"
#include "shell/controls/ListCtrl_Column_Picker.h"
#include "shell/controls/SuperList.h"
#include "tests/library/LibraryFixtures.h"
#include "tests/app/OpenMainFrame.h"
#include "tests/support/GuiTexts.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestEnv.h"
#include "library/ui/LevelMeter.h"
#include "playback/ui/ViewerWindow.h"
#include "tests/fixtures/CdgStream.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/support/SongReaderUtil.h"
#include <QAbstractButton>
#include <QGuiApplication>
#include <QScreen>
#include <map>

namespace {

using namespace std::chrono_literals;

testenv::Registrar reset([] {
  DeleteDeviceManager();
  SetDriveProvider(nullptr);
  unsetenv("MELODANE_EMULATED_DRIVES");
  DeleteUtil();
  CSettingsStore::ResetForTests();
  platform::reg::SetProfileKey("Brelvane", "Melodane");
});

// Records what the screens ask for, and pumps the window's events as the program's own services do
// while the player waits for a song.
class PumpingUi : public ScriptedUiServices {
 public:
  bool PumpMessages(bool idle) override {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return ScriptedUiServices::PumpMessages(idle);
  }
};

class MainViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    songs_ = testenv::CaseDir() + "Songs/";
    ASSERT_TRUE(platform::fs::CreateFolders(songs_ + "Sub/"));
    ASSERT_TRUE(platform::fs::CreateFolders(testenv::CaseDir() + "data/"));
    CSettingsStore* s = GetSettings();
    s->SetTempFolder(testenv::CaseDir());
    s->SetDataFolder(testenv::CaseDir() + "data/");
    s->SetSongFolders({{songs_, "Karaoke", true}}, false);
    SetUiServices(&ui_);
    testparts::UtilWithSongReader();
    // Songs play into a file, in real time.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (testenv::CaseDir() + "device.raw").c_str(), 1);
  }
  void TearDown() override {
    frame_.reset();
    SetUiServices(nullptr);
    DeleteUtil();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIOFILEIN");
  }
  void MakeSongs() {
    ASSERT_FALSE(libfixtures::MakeMp3(songs_ + "b.mp3", 2.0, "Bravo Song", "Bravo Band").empty());
    ASSERT_TRUE(libfixtures::MakeFile(songs_ + "b.cdg", 7200));
    ASSERT_TRUE(libfixtures::MakeKma(songs_ + "a.kma", "Alpha Band", "Alpha Song", "03:10", 0, 100));
    ASSERT_TRUE(libfixtures::MakeKma(songs_ + "Sub/c.kma", "Charlie Band", "Charlie Song", "01:05", 3, 100));
  }
  CTabPlaylist* Open() { return OpenMainFrame(frame_); }
  void Close() {
    frame_->close();
    frame_.reset();
  }
  void SelectMySongsRow(CTabPlaylist* v, int row) {
    CListCtrl* my = v->MySongs();
    for (int r : my->GetSelectedRows()) my->SetRowSelected(r, false);
    my->SetRowSelected(row, true);
  }
  std::vector<std::string> Titles(CListCtrl* list, int column) {
    std::vector<std::string> t;
    for (int r = 0; r < list->GetItemCount(); ++r) t.push_back(list->CellTextForView(r, column));
    return t;
  }

  std::string songs_;
  PumpingUi ui_;
  std::unique_ptr<CMainFrame> frame_;
};

TEST_F(MainViewTest, MySongsListsTheSongsThenTheSongListFile) {
  MakeSongs();
  CTabPlaylist* v = Open();
  EXPECT_EQ(v->State().GetSourceMode(), 0);
  v->MySongsPane().RefreshMySongs(0, false);
  CListCtrl* my = v->MySongs();
  ASSERT_EQ(my->GetItemCount(), 3);
  EXPECT_EQ(Titles(my, 1), (std::vector<std::string>{"Alpha Song", "Bravo Song", "Charlie Song"}));
  EXPECT_EQ(Titles(my, 2), (std::vector<std::string>{"Alpha Band", "Bravo Band", "Charlie Band"}));
  EXPECT_EQ(Titles(my, 0), (std::vector<std::string>{"03:10", "00:02", "01:05"}));
  EXPECT_EQ(my->CellTextForView(1, 3), songs_ + "b.mp3");
  EXPECT_TRUE(platform::fs::FileExists(songlist::FileName(songs_, 0)));
  EXPECT_TRUE(platform::fs::FileExists(songlist::FileName(songs_ + "Sub/", 0)));
  Close();

  // At the next start the rows come from the song-list file, not from the songs.
  ASSERT_TRUE(libfixtures::MakeKma(songs_ + "a.kma", "Other", "Changed On Disk", "09:09", 0, 100));
  v = Open();
  v->MySongsPane().RefreshMySongs(0, false);
  EXPECT_EQ(v->MySongs()->CellTextForView(0, 1), "Alpha Song");
  // Refresh reads every song again.
  v->MySongsPane().OnRefresh();
  EXPECT_EQ(Titles(v->MySongs(), 1), (std::vector<std::string>{"Bravo Song", "Changed On Disk", "Charlie Song"}));
  ASSERT_FALSE(ui_.Balloons().empty());
  EXPECT_EQ(ui_.Balloons().back().title, "Success!");
  EXPECT_EQ(ui_.Balloons().back().iconId, IDI_INFORMATION);
}

TEST_F(MainViewTest, AddingRemovingAndSearching) {
  MakeSongs();
  CTabPlaylist* v = Open();
  v->MySongsPane().RefreshMySongs(0, false);
  CPlayList* list = v->State().GetPlayList();
  ASSERT_NE(list, nullptr);

  // "+" with nothing selected: a balloon and nothing added.
  v->PlayListPane().AddToPlayList();
  ASSERT_FALSE(ui_.Balloons().empty());
  EXPECT_EQ(ui_.Balloons().back().title, "Please Make a Selection");
  EXPECT_EQ(list->GetCount(), 0);

  // A double-click adds the row and asks for play.
  SelectMySongsRow(v, 1);
  QRect cell = v->MySongs()->CellRect(1, 1);
  QTest::mouseDClick(v->MySongs()->viewport(), Qt::LeftButton, {}, cell.center());
  ASSERT_TRUE(testenv::WaitUntil([&] { return list->GetCount() == 1; }, 3000));
  // The song plays to its end; then the view is idle again.
  ASSERT_TRUE(testenv::WaitUntil([&] {
    return platform::fs::FileExists(testenv::CaseDir() + "device.raw") && v->State().GetPlayState() == kStateIdle &&
           !GetSettings()->IsPlaying();
  }, 20000));
  EXPECT_STREQ(songtype::Text(list->GetSong(0)->GetType()), "MP3G");
  EXPECT_STREQ(list->GetSong(0)->GetTitle(), "Bravo Song");
  EXPECT_STREQ(list->GetSong(0)->GetDurationText(), "00:02");
  EXPECT_TRUE(list->GetRowFlags(0) & SONG_READY);

  // Several rows with "+": each becomes a song; the new rows are selected.
  for (int r = 0; r < 3; ++r) v->MySongs()->SetRowSelected(r, true);
  QTest::mouseClick(static_cast<QWidget*>(v->Control(IDC_ADD)), Qt::LeftButton);
  ASSERT_EQ(list->GetCount(), 4);
  EXPECT_STREQ(songtype::Text(list->GetSong(1)->GetType()), "CDCDG");
  EXPECT_STREQ(songtype::Text(list->GetSong(3)->GetType()), "HDCDG");
  EXPECT_TRUE(v->Control(IDC_REMOVE)->isEnabled());

  // A song removed from the disk after the listing is refused with a balloon.
  std::remove((songs_ + "b.cdg").c_str());
  SelectMySongsRow(v, 1);
  v->PlayListPane().AddToPlayList();
  EXPECT_EQ(ui_.Balloons().back().title, "MP3+G");
  EXPECT_EQ(list->GetCount(), 4);

  // Remove takes every selected row; Ctrl+Delete is the same command.
  for (int r = 0; r < 4; ++r) v->PlayList()->SetRowSelection(r, r == 0 || r == 2 || r == 3);
  frame_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame_.get()));
  QTest::keyClick(frame_.get(), Qt::Key_Delete, Qt::ControlModifier);
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_STREQ(list->GetSong(0)->GetTitle(), "Alpha Song");

  // Enter in the search field finds the next row.
  auto* search = static_cast<QLineEdit*>(v->Control(IDC_SEARCH_TEXT));
  search->setText("charlie");
  search->setFocus();
  QTest::keyClick(search, Qt::Key_Return);
  EXPECT_EQ(v->MySongs()->GetSelectedRows(), std::vector<int>{2});
  // A header click sorts; the first click on a column sorts descending.
  v->MySongsPane().OnColumnClick(1);
  EXPECT_EQ(Titles(v->MySongs(), 1), (std::vector<std::string>{"Charlie Song", "Bravo Song", "Alpha Song"}));
  v->MySongsPane().OnColumnClick(1);
  EXPECT_EQ(v->MySongs()->CellTextForView(0, 1), "Alpha Song");
}

TEST_F(MainViewTest, ClosingDuringAGatheringCancelsItAndWritesNothing) {
  // Enough songs that the gathering is still running when the window is closed: a song's header
  // is read in well under a millisecond.
  constexpr int kSongs = 4000;
  const std::string first = libfixtures::MakeMp3(songs_ + "s0.mp3", 1.0, "Song", "Band");
  ASSERT_FALSE(first.empty());
  for (int i = 0; i < kSongs; ++i) {
    const std::string stem = songs_ + "s" + std::to_string(i);
    if (i > 0) std::filesystem::copy_file(first, stem + ".mp3");
    ASSERT_TRUE(libfixtures::MakeFile(stem + ".cdg", 100));
  }
  CTabPlaylist* v = Open();
  std::string progressTitle;
  bool closedWhileGathering = false;
  QTimer probe;
  probe.setInterval(20);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<CDlgProgress*>(w); d && d->isVisible()) progressTitle = d->windowTitle().toStdString();
    if (!closedWhileGathering && progressTitle.rfind("Processing", 0) == 0) {
      closedWhileGathering = true;
      frame_->close();
      // Still there: it closes once the gathering has stopped.
      EXPECT_TRUE(frame_->isVisible());
    }
  });
  probe.start();
  v->MySongsPane().RefreshMySongs(0, false);
  probe.stop();
  EXPECT_TRUE(closedWhileGathering);
  EXPECT_LT(v->MySongs()->GetItemCount(), kSongs);
  EXPECT_FALSE(platform::fs::FileExists(songlist::FileName(songs_, 0)));
  EXPECT_TRUE(testenv::WaitUntil([&] { return !frame_->isVisible(); }, 3000));
}

TEST_F(MainViewTest, LayoutTooltipsAndShortcuts) {
  CTabPlaylist* v = Open();
  frame_->resize(1200, 800);
  ASSERT_TRUE(testenv::WaitUntil([&] { return v->width() > 1100; }, 2000));
  const int W = v->width() + 4, H = v->height() + 4;
  const QRect pl = v->Control(IDC_PLAY_LIST)->geometry();
  EXPECT_EQ(pl.width(), std::max(W * 2 / 5, 360));
  EXPECT_EQ(pl.x(), W - pl.width() - 12);
  EXPECT_EQ(pl.bottom() + 1, H - 100 - 2);
  EXPECT_EQ(v->Control(IDC_MY_SONGS)->width(), W - pl.width() - 30);
  EXPECT_EQ(v->Control(IDC_RECORD_FRAME)->x(), pl.x());
  EXPECT_EQ(v->Control(IDC_ADD)->x(), pl.x() + 10);
  EXPECT_EQ(v->Control(IDC_EFFECTS_FRAME)->geometry().bottom() + 1, H - 15);

  EXPECT_EQ(v->Control(IDC_PLAY_STOP)->toolTip().toStdString(), "Play/Stop the selected (or first) song in the Play List");
  EXPECT_TRUE(v->Control(IDC_SEARCH_LABEL)->toolTip().isEmpty());
  EXPECT_EQ(static_cast<CColorButton*>(v->Control(IDC_PLAY_STOP))->property("glyph").toString(), "4");
  EXPECT_FALSE(v->Control(IDC_NEXT)->isEnabled());

  // Play with an empty Play List only beeps.
  const int beeps = SystemSoundCount();
  frame_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame_.get()));
  QTest::keyClick(frame_.get(), Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(SystemSoundCount(), beeps + 1);
  EXPECT_EQ(LastSystemSound(), 0);
  // The Exit item's Alt+X works as it reads.
  QTest::keyClick(frame_.get(), Qt::Key_X, Qt::AltModifier);
  EXPECT_TRUE(testenv::WaitUntil([&] { return !frame_->isVisible(); }, 2000));
}

TEST_F(MainViewTest, RemoveTakesEverySelectedRowOfALongList) {
  CTabPlaylist* v = Open();
  CPlayList* list = v->State().GetPlayList();
  for (int i = 0; i < 1200; ++i) {
    auto song = std::make_unique<CSong>();
    song->SetTitle("Song " + std::to_string(i));
    song->SetReadyFlag();
    list->AddSong(std::move(song));
  }
  for (int r = 0; r < 1200; ++r) v->PlayList()->SetRowSelection(r, r != 5);
  v->PlayListPane().OnRemoveFromPlayList();
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_STREQ(list->GetSong(0)->GetTitle(), "Song 5");
  // A song the player holds stays.
  list->GetSong(0)->SetPlayFlag();
  v->PlayList()->SetRowSelection(0, true);
  v->PlayListPane().OnRemoveFromPlayList();
  EXPECT_EQ(list->GetCount(), 1);
}

TEST_F(MainViewTest, MetersAndShutDownValues) {
  struct Vu {
    int level, volume, step;
  };
  for (Vu c : {Vu{0, 100, 0}, Vu{32768, 100, 16}, Vu{32768, 50, 8}, Vu{99, 100, 0}, Vu{3277, 100, 9}})
    EXPECT_EQ(meters::VuStep(c.level, c.volume, 100), c.step) << c.level << " " << c.volume;
  EXPECT_EQ(meters::MicStep(32767), 12);
  EXPECT_EQ(meters::MicStep(-32768), 12);
  EXPECT_EQ(meters::MicStep(2729), 0);
  EXPECT_EQ(meters::MicStep(5460), 2);

  // A profile without widths gives the defaults and asks for the first maximise to share them out;
  // till then the Play List's title and artist share what its rows show, none cut off at the side.
  CTabPlaylist* v = Open();
  EXPECT_TRUE(v->PlayListPane().FirstLayoutFlag());
  EXPECT_EQ(v->MySongs()->GetColumnWidth(1), 180);
  CSuperList* pl = v->PlayList();
  EXPECT_EQ(pl->GetColumnWidth(0), 0);
  EXPECT_EQ(pl->GetColumnWidth(1) + pl->GetColumnWidth(3) + pl->GetColumnWidth(4), pl->viewport()->width());
  EXPECT_LE(std::abs(pl->GetColumnWidth(3) - pl->GetColumnWidth(4)), 1);
  const int title = pl->GetColumnWidth(3);
  EXPECT_EQ(GetMainView(), v);
  EXPECT_NE(v->State().GetWaveOutMutex(), nullptr);
  v->MySongs()->SetColumnWidth(3, 123);
  v->MySongs()->ShowColumn(3, false);
  static_cast<QSlider*>(v->Control(IDC_VOLUME))->setValue(42);
  // The engines read the volume from the view's own effect settings.
  EXPECT_EQ(v->State().Effects()->Volume(), 42);
  ASSERT_NE(v->PlayListPane().Player(), nullptr);
  EXPECT_EQ(v->PlayListPane().Player()->GetEffectSettings(), v->State().Effects());
  Close();
  EXPECT_EQ(GetMainView(), nullptr);
  EXPECT_EQ(platform::reg::GetProfileInt("Default", "SonglistFilenameColHidden", -1), 1);
  EXPECT_EQ(platform::reg::GetProfileInt("Default", "SonglistFilenameColWidth", -1), 123);
  EXPECT_EQ(platform::reg::GetProfileInt("Default", "MusicVolume", -1), 42);
  EXPECT_EQ(platform::reg::GetProfileInt("Default", "PlaylistSongnameColWidth", -1), title);
  // The next start has a width for the title: no first-layout sharing, at any size.
  EXPECT_TRUE(platform::reg::WriteProfileInt("Default", "PlaylistSongnameColWidth", 150));
  v = Open();
  EXPECT_FALSE(v->PlayListPane().FirstLayoutFlag());
  EXPECT_EQ(v->PlayList()->GetColumnWidth(3), 150);
  EXPECT_EQ(static_cast<QSlider*>(v->Control(IDC_VOLUME))->value(), 42);
}

TEST_F(MainViewTest, SiblingProgramsStartFromTheirInstallFolderOrShowWhereToGetThem) {
  // An installed Brisel: a script that notes its arguments and the folder it runs in.
  const std::string install = testenv::CaseDir() + "Brisel Install/";
  ASSERT_TRUE(platform::fs::CreateFolders(install));
  const std::string note = testenv::CaseDir() + "note.txt";
  ASSERT_TRUE(platform::fs::WriteFileAtomically(install + "Brisel.exe",
                                                "#!/bin/sh\npwd > '" + note + ".tmp'\nprintf '%s\\n' \"$@\" >> '" + note +
                                                    ".tmp'\nmv '" + note + ".tmp' '" + note + "'\n",
                                                0755));
  const std::string hive = platform::reg::HiveFilePath(platform::reg::Hive::LocalMachine);
  std::filesystem::create_directories(std::filesystem::path(hive).parent_path());
  ASSERT_TRUE(platform::fs::WriteFileAtomically(
      hive, "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Brelvane\\Brisel\\User]\n"
            "\"InstallFolder\"=\"" + install + "\"\n", 0644));
  platform::reg::ResetForTests();
  // A song folder whose name a shell would act on.
  const std::string odd = testenv::CaseDir() + "My $(touch pwned) Songs;/";
  ASSERT_TRUE(platform::fs::CreateFolders(odd));
  GetSettings()->SetSongFolders({{odd, "Karaoke", false}}, false);
  Open();
  frame_->LaunchSibling("Brisel.exe", "Brisel");
  ASSERT_TRUE(testenv::WaitUntil([&] { return platform::fs::FileExists(note); }, 5000));
  EXPECT_EQ(*platform::fs::ReadWholeFile(note), install.substr(0, install.size() - 1) + "\n" + odd + "\n");
  EXPECT_FALSE(platform::fs::FileExists(testenv::CaseDir() + "pwned"));
  EXPECT_TRUE(ui_.Balloons().empty());

  frame_->LaunchSibling("Tonmark.exe", "Tonmark");
  frame_->LaunchSibling("Dalvor.exe", "Dalvor");
  auto balloons = ui_.Balloons();
  ASSERT_EQ(balloons.size(), 2u);
  EXPECT_EQ(balloons[0].title, "Tonmark Not Found");
  EXPECT_NE(balloons[0].text.find("\n\nTonmark Full is not currently installed"), std::string::npos);
  EXPECT_EQ(balloons[0].url, CMainFrame::WebPage("upgrades/tonmark.htm"));
  EXPECT_EQ(balloons[0].anchor, frame_->View()->Control(IDC_TONMARK_LABEL));
  EXPECT_EQ(balloons[0].options, 0x801u);
  EXPECT_EQ(balloons[1].title, "Dalvor Not Found");
  EXPECT_NE(balloons[1].text.find("\n\nDalvor is not currently installed"), std::string::npos);
  EXPECT_NE(balloons[1].text.rfind(CMainFrame::WebPage("upgrades/dalvor.htm")), std::string::npos);
}

TEST_F(MainViewTest, ADoubleClickPlaysAndThePlayingSongIsGuarded) {
  ASSERT_FALSE(libfixtures::MakeMp3(songs_ + "long.mp3", 6.0, "Long Song", "Band").empty());
  ASSERT_TRUE(libfixtures::MakeFile(songs_ + "long.cdg", 7200 * 6, '\0'));
  CTabPlaylist* v = Open();
  v->MySongsPane().RefreshMySongs(0, false);
  ASSERT_EQ(v->MySongs()->GetItemCount(), 1);
  CPlayList* list = v->State().GetPlayList();
  SelectMySongsRow(v, 0);
  bool sawPlay = false, guarded = false, refused = false;
  QTimer probe;
  probe.setInterval(20);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (list->GetCount() == 0 || !(list->GetRowFlags(0) & SONG_PLAY) || sawPlay) return;
    sawPlay = true;
    EXPECT_EQ(v->State().GetPlayState(), kStatePlaying);
    EXPECT_EQ(static_cast<CColorButton*>(v->Control(IDC_PLAY_STOP))->property("glyph").toString(), "<");
    // Nothing that removes songs or rereads the folders can run now.
    guarded = !v->Control(IDC_REFRESH)->isEnabled() && !v->Control(IDC_KARAOKE_FILES)->isEnabled() && !v->Control(IDC_AUDIO_FILES)->isEnabled() &&
              !v->Control(IDC_REMOVE)->isEnabled();
    v->PlayList()->SetRowSelection(0, true);
    v->PlayListPane().OnRemoveFromPlayList();
    v->MySongsPane().OnRefresh();
    EXPECT_EQ(list->GetCount(), 1);
    frame_->close();
    refused = frame_->isVisible();
    // Next on the last song stops the list.
    v->PlayListPane().OnNext();
  });
  probe.start();
  QTest::mouseDClick(v->MySongs()->viewport(), Qt::LeftButton, {}, v->MySongs()->CellRect(0, 1).center());
  EXPECT_TRUE(testenv::WaitUntil([&] { return sawPlay && v->State().GetPlayState() == kStateIdle; }, 20000));
  probe.stop();
  EXPECT_TRUE(guarded);
  EXPECT_TRUE(refused);
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_FALSE(list->GetRowFlags(0) & (SONG_PLAY | SONG_CUE));
  EXPECT_TRUE(list->GetRowFlags(0) & SONG_READY);
  EXPECT_EQ(static_cast<CColorButton*>(v->Control(IDC_PLAY_STOP))->property("glyph").toString(), "4");
  EXPECT_TRUE(v->Control(IDC_REFRESH)->isEnabled());
  EXPECT_FALSE(GetSettings()->IsPlaying());
  // Idle again: closing works.
  frame_->close();
  EXPECT_FALSE(frame_->isVisible());
}

// Three songs in the Play List; while the first plays, a drive comes, and the third is
// double-clicked: it plays next (not the second), and the rescan waits for the end of play.
TEST_F(MainViewTest, ADoubleClickReplaysFromTheClickedSongAndRescansWaitForTheEnd) {
  for (const char* name : {"one", "two", "three"}) {
    ASSERT_FALSE(libfixtures::MakeMp3(songs_ + name + ".mp3", 6.0, name, "Band").empty());
    ASSERT_TRUE(libfixtures::MakeFile(songs_ + name + ".cdg", 7200 * 6, '\0'));
  }
  const std::string driveA = testenv::CaseDir() + "driveA", driveB = testenv::CaseDir() + "driveB";
  ASSERT_TRUE(platform::fs::CreateFolders(driveA) && platform::fs::CreateFolders(driveB));
  setenv("MELODANE_EMULATED_DRIVES", driveA.c_str(), 1);
  SetDriveProvider(&SystemDriveProvider());
  DeleteDeviceManager();
  CTabPlaylist* v = Open();
  ASSERT_EQ(GetDeviceManager()->GetDriveCount(), 1);
  v->MySongsPane().RefreshMySongs(0, false);
  ASSERT_EQ(v->MySongs()->GetItemCount(), 3);
  for (int r = 0; r < 3; ++r) v->MySongs()->SetRowSelected(r, true);
  v->PlayListPane().AddToPlayList();
  CPlayList* list = v->State().GetPlayList();
  ASSERT_EQ(list->GetCount(), 3);
  // The rows in the order My Songs listed them.
  std::vector<std::string> order;
  for (int r = 0; r < 3; ++r) order.push_back(list->GetSong(r)->GetTitle());

  int phase = 0;
  bool pendingWhilePlaying = false, discModesOffWhilePlaying = false;
  int drivesWhilePlaying = -1;
  std::vector<int> played;
  QTimer probe;
  probe.setInterval(20);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const int playing = list->FindByFlags(SONG_PLAY);
    if (playing >= 0 && (played.empty() || played.back() != playing)) played.push_back(playing);
    if (phase == 0 && playing == 0) {
      phase = 1;
      setenv("MELODANE_EMULATED_DRIVES", (driveA + ":" + driveB).c_str(), 1);
      frame_->PollDrives();
      pendingWhilePlaying = frame_->RescanPending();
      drivesWhilePlaying = GetDeviceManager()->GetDriveCount();
      discModesOffWhilePlaying = !v->Control(IDC_CDG_TRACKS)->isEnabled() && !v->Control(IDC_CD_TRACKS)->isEnabled();
      for (int r = 0; r < 3; ++r) v->PlayList()->SetRowSelection(r, r == 2);
      QTest::mouseDClick(v->PlayList()->viewport(), Qt::LeftButton, {}, v->PlayList()->CellRect(2, 3).center());
    } else if (phase == 1 && playing == 2) {
      phase = 2;
      // Stop while the replayed song plays.
      QTest::mouseClick(v->Control(IDC_PLAY_STOP), Qt::LeftButton);
    }
  });
  probe.start();
  v->PlayList()->SetRowSelection(0, true);
  QTimer::singleShot(0, &v->PlayListPane(), &CPlayListPane::OnPlayStop);
  EXPECT_TRUE(testenv::WaitUntil([&] { return phase == 2 && v->State().GetPlayState() == kStateIdle; }, 30000)) << "phase " << phase;
  probe.stop();
  EXPECT_EQ(played, (std::vector<int>{0, 2})) << order[0] << order[1] << order[2];
  EXPECT_TRUE(pendingWhilePlaying);
  EXPECT_EQ(drivesWhilePlaying, 1);
  EXPECT_TRUE(discModesOffWhilePlaying);
  // Idle: the waiting rescan runs at the next poll.
  frame_->PollDrives();
  EXPECT_FALSE(frame_->RescanPending());
  EXPECT_EQ(GetDeviceManager()->GetDriveCount(), 2);
  EXPECT_TRUE(v->Control(IDC_CDG_TRACKS)->isEnabled());
  for (int r = 0; r < 3; ++r) EXPECT_FALSE(list->GetRowFlags(r) & (SONG_PLAY | SONG_CUE)) << r;
  // Stopped, the window closes.
  frame_->close();
  EXPECT_FALSE(frame_->isVisible());
}

bool Checked(CTabPlaylist* v, int id) { return static_cast<CColorRadio*>(v->Control(id))->GetCheck(); }
std::string Text(CTabPlaylist* v, int id) { return static_cast<QAbstractButton*>(v->Control(id))->text().toStdString(); }

TEST_F(MainViewTest, EffectAndRecordingControlsFollowTheirButtons) {
  CTabPlaylist* v = Open();
  QTest::mouseClick(v->Control(IDC_KEY_PLUS2), Qt::LeftButton);
  EXPECT_EQ(v->State().Effects()->Key(), 2);
  EXPECT_EQ(GetSettings()->GetKeyChange(), 2);
  for (int id = IDC_KEY_MINUS5; id <= IDC_KEY_PLUS5; ++id) EXPECT_EQ(Checked(v, id), id == IDC_KEY_PLUS2) << id;
  EXPECT_FALSE(v->EffectsPane().SetKey(6));
  // The multiplex steps round; "Remove" on "Vocal Left" goes back to stereo first.
  std::vector<std::string> faces;
  for (int i = 0; i < 3; ++i) {
    QTest::mouseClick(v->Control(IDC_MULTIPLEX), Qt::LeftButton);
    faces.push_back(Text(v, IDC_MULTIPLEX));
  }
  EXPECT_EQ(faces, (std::vector<std::string>{"Vocal Right", "Vocal Left", "Stereo"}));
  QTest::mouseClick(v->Control(IDC_MULTIPLEX), Qt::LeftButton);
  QTest::mouseClick(v->Control(IDC_MULTIPLEX), Qt::LeftButton);
  ASSERT_EQ(v->State().Effects()->ChannelMode(), 2);
  QTest::mouseClick(v->Control(IDC_VOCALS_REMOVE), Qt::LeftButton);
  EXPECT_EQ(v->State().Effects()->ChannelMode(), 1);
  EXPECT_EQ(Text(v, IDC_MULTIPLEX), "Stereo");
  EXPECT_TRUE(v->State().Effects()->VocalRemoval());
  EXPECT_TRUE(Checked(v, IDC_VOCALS_REMOVE));
  // The multiplex turns the remover off again.
  QTest::mouseClick(v->Control(IDC_MULTIPLEX), Qt::LeftButton);
  EXPECT_FALSE(v->State().Effects()->VocalRemoval());
  EXPECT_TRUE(Checked(v, IDC_VOCALS_ORIGINAL));
  EXPECT_EQ(Text(v, IDC_MULTIPLEX), "Vocal Right");
  // Recording off: no meter, no record, pause or save.
  auto* enable = static_cast<QCheckBox*>(v->Control(IDC_ENABLE_RECORDING));
  ASSERT_TRUE(enable->isChecked());
  EXPECT_TRUE(v->Control(IDC_RECORD)->isEnabled());
  QTest::mouseClick(enable, Qt::LeftButton);
  EXPECT_FALSE(v->Control(IDC_MIC_METER)->isVisible());
  for (int id : {IDC_RECORD, IDC_RECORD_PAUSE, IDC_SAVE_AS}) EXPECT_FALSE(v->Control(id)->isEnabled()) << id;
  EXPECT_EQ(platform::reg::GetProfileInt("Default", "RecordEnabled", 1), 0);
  QTest::mouseClick(enable, Qt::LeftButton);
  EXPECT_TRUE(v->Control(IDC_RECORD)->isEnabled());
  v->RecorderPane().SetRecordState(7);
  ASSERT_EQ(ui_.Balloons().size(), 1u);
  EXPECT_EQ(ui_.Balloons()[0].title, "Unknown Record State");
  EXPECT_EQ(v->State().GetRecordState(), 0);
}

// What the player asks of the view goes to its state; the panes' controls follow it.
TEST_F(MainViewTest, WhatThePlayerAsksOfTheViewReachesItsControls) {
  CTabPlaylist* v = Open();
  QTest::mouseClick(v->Control(IDC_KEY_PLUS3), Qt::LeftButton);
  QTest::mouseClick(v->Control(IDC_MULTIPLEX), Qt::LeftButton);
  QTest::mouseClick(v->Control(IDC_MULTIPLEX), Qt::LeftButton);
  ASSERT_EQ(Text(v, IDC_MULTIPLEX), "Vocal Left");
  ASSERT_EQ(GetSettings()->GetKeyChange(), 3);

  PlayerMainView& asked = v->State();
  asked.ResetEffects();
  EXPECT_EQ(Text(v, IDC_MULTIPLEX), "Stereo");
  EXPECT_EQ(static_cast<CColorButton*>(v->Control(IDC_MULTIPLEX))->FaceColour(), QColor(0, 255, 0));
  EXPECT_TRUE(Checked(v, IDC_VOCALS_ORIGINAL));
  for (int id = IDC_KEY_MINUS5; id <= IDC_KEY_PLUS5; ++id) EXPECT_EQ(Checked(v, id), id == IDC_KEY_0) << id;
  EXPECT_EQ(GetSettings()->GetKeyChange(), 0);
  // The multiplex steps on from stereo, where the reset left it.
  QTest::mouseClick(v->Control(IDC_MULTIPLEX), Qt::LeftButton);
  EXPECT_EQ(Text(v, IDC_MULTIPLEX), "Vocal Right");

  asked.EnableRestartAndNext(true);
  EXPECT_TRUE(v->Control(IDC_NEXT)->isEnabled());
  EXPECT_TRUE(v->Control(IDC_RESTART)->isEnabled());
  asked.EnableRestartAndNext(false);
  EXPECT_FALSE(v->Control(IDC_NEXT)->isEnabled());
  EXPECT_FALSE(v->Control(IDC_RESTART)->isEnabled());
  auto* position = static_cast<QSlider*>(v->Control(IDC_POSITION));
  asked.SetPositionRange(0, 2450);
  EXPECT_EQ(position->maximum(), 2450);
  // A song of no length gives no range below its start.
  asked.SetPositionRange(30, 10);
  EXPECT_EQ(position->minimum(), 30);
  EXPECT_EQ(position->maximum(), 30);
}

// Recording alone: the take starts with the microphone, pause and resume, stop opens the save
// dialog told there is no music, and closing while recording keeps the take.
TEST_F(MainViewTest, RecordingAloneIsSavedAndClosingKeepsTheTake) {
  const std::vector<int16_t> mic = fixtures::Tone(3.0, 44100, 2, {500}, 9000);
  const std::string micFile = testenv::CaseDir() + "mic.raw";
  std::ofstream(micFile, std::ios::binary).write(reinterpret_cast<const char*>(mic.data()), mic.size() * 2);
  setenv("SDL_DISKAUDIOFILEIN", micFile.c_str(), 1);
  CTabPlaylist* v = Open();
  ui_.QueueDialogAnswer(IDD_SAVE_RECORDED_SONG, IDCANCEL);
  QTest::mouseClick(v->Control(IDC_RECORD), Qt::LeftButton);
  ASSERT_EQ(v->State().GetPlayState(), kStateRecordingAlone);
  EXPECT_EQ(Text(v, IDC_RECORD), "Stop");
  EXPECT_FALSE(v->Control(IDC_PLAY_STOP)->isEnabled());
  // Play does nothing while recording alone.
  v->PlayListPane().OnPlayStop();
  EXPECT_EQ(v->State().GetPlayState(), kStateRecordingAlone);
  ASSERT_TRUE(testenv::WaitUntil([&] { return v->RecorderPane().Recorder()->BytesWritten() > 0; }, 10000));
  QTest::mouseClick(v->Control(IDC_RECORD_PAUSE), Qt::LeftButton);
  EXPECT_EQ(v->State().GetPauseState(), 1);
  QTest::mouseClick(v->Control(IDC_RECORD_PAUSE), Qt::LeftButton);
  EXPECT_EQ(v->State().GetPauseState(), 0);
  QTest::mouseClick(v->Control(IDC_RECORD), Qt::LeftButton);
  EXPECT_EQ(v->State().GetPlayState(), kStateIdle);
  EXPECT_EQ(Text(v, IDC_RECORD), "Record");
  EXPECT_TRUE(v->Control(IDC_SAVE_AS)->isEnabled());
  const auto dialogs = ui_.DialogsRun();
  EXPECT_EQ(std::count(dialogs.begin(), dialogs.end(), std::pair<int, int>{IDD_SAVE_RECORDED_SONG, 0}), 1);
  // Again, and the window closes while recording: the take is whole.
  QTest::mouseClick(v->Control(IDC_RECORD), Qt::LeftButton);
  ASSERT_TRUE(testenv::WaitUntil([&] { return v->RecorderPane().Recorder()->BytesWritten() > 0; }, 10000));
  frame_->close();
  EXPECT_FALSE(frame_->isVisible());
  frame_.reset();
  const std::vector<uint8_t> take = fixtures::ReadFile(CAudioRecord::GetTakePath());
  ASSERT_GT(take.size(), 44u);
  EXPECT_EQ(take[40] | take[41] << 8 | take[42] << 16 | take[43] << 24, static_cast<int>(take.size() - 44));
}

// A song plays with key +2 and the vocals removed while the microphone records over it; Save As
// writes the mix, which joins the Play List and, after a refresh, My Songs.
TEST_F(MainViewTest, ARecordingOverASongIsMixedAndListed) {
  QtUiServices services;
  RegisterRecordingDialogs(&services);
  SetUiServices(&services);
  ASSERT_FALSE(libfixtures::MakeMp3(songs_ + "sing.mp3", 3.0, "Sing Along", "Band").empty());
  ASSERT_TRUE(libfixtures::MakeFile(songs_ + "sing.cdg", 7200 * 3, '\0'));
  ASSERT_FALSE(libfixtures::MakeMp3(songs_ + "solo.mp3", 1.0, "Solo", "Band").empty());
  const std::vector<int16_t> mic = fixtures::Tone(6.0, 44100, 2, {700}, 9000);
  const std::string micFile = testenv::CaseDir() + "mic.raw";
  std::ofstream(micFile, std::ios::binary).write(reinterpret_cast<const char*>(mic.data()), mic.size() * 2);
  setenv("SDL_DISKAUDIOFILEIN", micFile.c_str(), 1);
  GetSettings()->SetCurRecordFolder(songs_);
  GetSettings()->SetSongFolders({{songs_, "Karaoke/Audio", false}}, false);
  CTabPlaylist* v = Open();
  services.SetMainWindow(frame_.get());
  // The audio song list of the folder exists once its audio files were gathered.
  v->MySongsPane().OnAudioFiles();
  ASSERT_TRUE(platform::fs::FileExists(songs_ + "Melodane-Audio-List.txt"));
  v->MySongsPane().OnKaraokeFiles();
  ASSERT_EQ(v->MySongs()->GetItemCount(), 1);
  QTest::mouseClick(v->Control(IDC_KEY_PLUS2), Qt::LeftButton);
  QTest::mouseClick(v->Control(IDC_VOCALS_REMOVE), Qt::LeftButton);
  SelectMySongsRow(v, 0);
  CPlayList* list = v->State().GetPlayList();
  bool sawPlay = false, effectsShown = false, enginesRead = false, recording = false;
  QTimer probe;
  probe.setInterval(20);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (sawPlay || list->GetCount() == 0 || !(list->GetRowFlags(0) & SONG_PLAY)) return;
    sawPlay = true;
    effectsShown = Checked(v, IDC_KEY_PLUS2) && Checked(v, IDC_VOCALS_REMOVE) && v->State().Effects()->Key() == 2 && v->State().Effects()->VocalRemoval();
    // The audio player reads the view's own settings, not a copy of them.
    CAudioPlay* audio = v->PlayListPane().Player()->GetAudioPlay();
    enginesRead = audio && audio->GetEffectSettings() == v->State().Effects() && audio->GetKey() == 2 &&
                  audio->GetVocalRemoval();
    recording = v->RecorderPane().IsRecording() && !v->Control(IDC_RECORD)->isEnabled();
  });
  probe.start();
  QTest::mouseDClick(v->MySongs()->viewport(), Qt::LeftButton, {}, v->MySongs()->CellRect(0, 1).center());
  ASSERT_TRUE(testenv::WaitUntil([&] { return sawPlay && v->State().GetPlayState() == kStateIdle; }, 30000));
  probe.stop();
  EXPECT_TRUE(effectsShown);
  EXPECT_TRUE(enginesRead);
  EXPECT_TRUE(recording);
  EXPECT_TRUE(v->RecorderPane().TakeWithMusic());
  ASSERT_TRUE(v->Control(IDC_SAVE_AS)->isEnabled());

  // Save As: the dialog names the take.
  bool dialogSeen = false;
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<CSaveRecordedSongDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    dialogSeen = true;
    auto* name = dialog->findChild<QLineEdit*>(ControlName(IDC_SAVE_SONG_NAME));
    EXPECT_EQ(name->text(), "*.wav");
    name->setText("Band - Take One");
    dialog->findChild<QPushButton*>(ControlName(IDOK))->click();
  });
  QTest::mouseClick(v->Control(IDC_SAVE_AS), Qt::LeftButton);
  ASSERT_TRUE(dialogSeen);
  const std::string saved = songs_ + "Band - Take One.wav";
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_STREQ(list->GetSong(1)->GetPath(), saved.c_str());
  EXPECT_STREQ(songtype::Text(list->GetSong(1)->GetType()), "WAV");
  // The mix is as long as the longer of the take and the music.
  const size_t take = fixtures::ReadFile(CAudioRecord::GetTakePath()).size();
  const size_t music = fixtures::ReadFile(CAudioPlay::MusicTapPath()).size();
  const std::vector<uint8_t> mixed = fixtures::ReadFile(saved);
  EXPECT_GT(take, 44u + 176400u);
  EXPECT_EQ(mixed.size(), std::max(take, music));
  // Listed in the folder's audio song list once, and in My Songs in Audio mode.
  const std::string listText = platform::fs::ReadWholeFile(songs_ + "Melodane-Audio-List.txt").value_or("");
  EXPECT_NE(listText.find("\t" + saved + "\n"), std::string::npos) << listText;
  ASSERT_TRUE(testenv::WaitUntil([&] { return !v->State().IsGathering(); }, 10000));
  v->MySongsPane().OnAudioFiles();
  bool listed = false;
  for (const MySongsRow& r : v->State().MySongsRows()) listed = listed || r.path == saved;
  EXPECT_TRUE(listed);
  frame_.reset();
  SetUiServices(&ui_);
}

TEST_F(MainViewTest, RecordSettingsShowAndStoreTheRecordingValues) {
  QtUiServices services;
  RegisterRecordingDialogs(&services);
  SetUiServices(&services);
  CTabPlaylist* v = Open();
  (void)v;
  InstallApplicationCommands(frame_.get(), &services);
  frame_->UpdateCommandUI();
  ASSERT_TRUE(frame_->Action(ID_RECORD_SETTINGS)->isEnabled());
  CSettingsStore* s = GetSettings();
  s->SetCardSelect(30);
  s->SetSoftwareBoost(2.5f);
  EXPECT_TRUE(platform::reg::WriteProfileInt("Default", "MicrophoneAdjust", -10));
  std::string deep = testenv::CaseDir();
  for (int i = 0; i < 8; ++i) deep += "a rather long folder name " + std::to_string(i) + "/";
  deep += "Takes/";
  ASSERT_TRUE(platform::fs::CreateFolders(deep));
  s->SetCurRecordFolder(deep);
  bool seen = false;
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<CRecordSettings*>(QApplication::activeModalWidget());
    if (!dialog) return;
    seen = true;
    auto* cards = dialog->findChild<QComboBox*>(ControlName(IDC_RECORD_SETTINGS_CARD));
    auto* boost = dialog->findChild<QComboBox*>(ControlName(IDC_RECORD_SETTINGS_BOOST));
    auto* offset = dialog->findChild<QSlider*>(ControlName(IDC_RECORD_SETTINGS_OFFSET));
    auto* text = dialog->findChild<QLabel*>(ControlName(IDC_RECORD_SETTINGS_OFFSET_TEXT));
    EXPECT_EQ(guitest::CutTexts(dialog), std::vector<std::string>{});
    // The folder is shortened from the left to fit its box; the tip holds all of it.
    auto* folder = dialog->findChild<QLineEdit*>(ControlName(IDC_RECORD_SETTINGS_FOLDER));
    const std::string shown = folder->text().toStdString();
    EXPECT_LT(shown.size(), deep.size());
    EXPECT_EQ(deep.substr(deep.size() - shown.size()), shown);
    EXPECT_NE(shown.find("Takes/"), std::string::npos);
    EXPECT_LT(folder->fontMetrics().horizontalAdvance(folder->text()), folder->width());
    EXPECT_EQ(folder->toolTip().toStdString(), deep);
    EXPECT_EQ(cards->currentIndex(), 0);  // past the list: the first
    EXPECT_EQ(cards->itemText(0), "Default device");
    EXPECT_EQ(boost->currentText(), "x2.5");
    EXPECT_EQ(text->text(), "-0.20");
    offset->setValue(5);
    EXPECT_EQ(text->text(), "+0.10");
    // The feedback guard is stored at once.
    dialog->findChild<QCheckBox*>(ControlName(IDC_RECORD_SETTINGS_FEEDBACK))->click();
    EXPECT_EQ(GetSettings()->GetPhaseInvert(), 1);
    boost->setCurrentIndex(0);
    dialog->OnOK();
  });
  frame_->Action(ID_RECORD_SETTINGS)->trigger();
  ASSERT_TRUE(seen);
  EXPECT_EQ(s->GetCardSelect(), 0);
  EXPECT_EQ(s->GetSoftwareBoost(), 0.0f);
  EXPECT_EQ(platform::reg::GetProfileInt("Default", "MicrophoneAdjust", 0), 5);
  frame_.reset();
  SetUiServices(&ui_);
}

// The save dialog's refusals: a forbidden name, an existing file kept, music that is missing.
TEST_F(MainViewTest, SavingATakeRefusesWhatItCannotSave) {
  const std::string folder = testenv::CaseDir() + "Recorded/";
  ASSERT_TRUE(platform::fs::CreateFolders(folder));
  GetSettings()->SetCurRecordFolder(folder);
  ASSERT_TRUE(fixtures::WriteWav(CAudioRecord::GetTakePath(), fixtures::Tone(0.5, 44100, 2, {440}), 44100, 2));
  std::remove(CAudioPlay::MusicTapPath().c_str());
  ASSERT_TRUE(fixtures::WriteWav(folder + "old.wav", fixtures::Tone(0.2, 44100, 2, {440}), 44100, 2));
  const std::vector<uint8_t> old = fixtures::ReadFile(folder + "old.wav");
  CSaveRecordedSongDialog dialog(nullptr);
  auto* name = dialog.findChild<QLineEdit*>(ControlName(IDC_SAVE_SONG_NAME));
  auto* save = dialog.findChild<QPushButton*>(ControlName(IDOK));
  EXPECT_EQ(name->text(), "*.wav");
  dialog.OnOK();
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_EQ(ui_.Boxes()[0].text.rfind("Enter a valid file name in the \"File name\" field to save to\n" + folder, 0), 0u);
  name->clear();
  EXPECT_FALSE(save->isEnabled());
  // An existing file is kept when the user says No.
  name->setText("old");
  ui_.QueueMessageBoxAnswer(IDNO);
  dialog.OnOK();
  ASSERT_EQ(ui_.Boxes().size(), 2u);
  EXPECT_EQ(ui_.Boxes()[1].text, "The file \"old.wav\" already exists.\nDo you want to replace the existing file?");
  EXPECT_EQ(fixtures::ReadFile(folder + "old.wav"), old);
  // A take made over songs whose music is gone: the message names it, nothing is saved.
  dialog.SetWithMusic(true);
  name->setText("new");
  dialog.OnOK();
  ASSERT_EQ(ui_.Boxes().size(), 3u);
  EXPECT_NE(ui_.Boxes()[2].text.find(CAudioPlay::MusicTapPath()), std::string::npos) << ui_.Boxes()[2].text;
  EXPECT_FALSE(platform::fs::FileExists(folder + "new.wav"));
  EXPECT_TRUE(dialog.GetDestPath().empty());
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  // Alone, the take is copied.
  dialog.SetWithMusic(false);
  dialog.OnOK();
  EXPECT_EQ(dialog.GetDestPath(), folder + "new.wav");
  EXPECT_EQ(fixtures::ReadFile(folder + "new.wav"), fixtures::ReadFile(CAudioRecord::GetTakePath()));
}

// Save As onto a full disk, mixed or alone: one message naming the disk, the song that had the
// name kept, nothing left beside it, and the dialog stays open for another try.
TEST_F(MainViewTest, SavingATakeOnAFullDiskKeepsTheOldSongAndSaysSoOnce) {
  const std::string folder = testenv::CaseDir() + "Recorded/";
  testenv::SmallDisk disk(folder, 1 << 20);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  GetSettings()->SetCurRecordFolder(folder);
  ASSERT_TRUE(fixtures::WriteWav(CAudioRecord::GetTakePath(), fixtures::Tone(3.0, 44100, 2, {440}), 44100, 2));
  ASSERT_TRUE(fixtures::WriteWav(CAudioPlay::MusicTapPath(), fixtures::Tone(3.0, 44100, 2, {300}), 44100, 2));
  ASSERT_TRUE(fixtures::WriteWav(folder + "Band - Take.wav", fixtures::Tone(0.2, 44100, 2, {880}), 44100, 2));
  const std::vector<uint8_t> old = fixtures::ReadFile(folder + "Band - Take.wav");
  ASSERT_TRUE(disk.Fill(128 * 1024));
  for (bool withMusic : {true, false}) {
    SCOPED_TRACE(withMusic ? "mixed" : "alone");
    ui_.Clear();
    CSaveRecordedSongDialog dialog(nullptr);
    dialog.SetWithMusic(withMusic);
    dialog.findChild<QLineEdit*>(ControlName(IDC_SAVE_SONG_NAME))->setText("Band - Take");
    ui_.QueueMessageBoxAnswer(IDYES);  // replace it
    dialog.OnOK();
    const auto boxes = ui_.Boxes();
    ASSERT_EQ(boxes.size(), 2u) << "the question and one message";
    EXPECT_NE(boxes[1].text.find("is full"), std::string::npos) << boxes[1].text;
    EXPECT_NE(boxes[1].text.find(folder), std::string::npos) << boxes[1].text;
    EXPECT_TRUE(fixtures::ReadFile(folder + "Band - Take.wav") == old);
    std::vector<std::string> names = platform::fs::ListFolder(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".filler", "Band - Take.wav"}));
    EXPECT_TRUE(dialog.GetDestPath().empty());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
  }
}

// A take saved alone into a song folder is a new song of it, like a mix: its song list and My
// Songs show it at once.
TEST_F(MainViewTest, ATakeSavedAloneShowsInMySongs) {
  GetSettings()->SetSongFolders({{songs_, "Karaoke/Audio", false}}, false);
  GetSettings()->SetCurRecordFolder(songs_);
  ASSERT_FALSE(libfixtures::MakeMp3(songs_ + "solo.mp3", 1.0, "Solo", "Band").empty());
  CTabPlaylist* v = Open();
  v->MySongsPane().OnAudioFiles();
  ASSERT_EQ(v->MySongs()->GetItemCount(), 1);
  ASSERT_TRUE(fixtures::WriteWav(CAudioRecord::GetTakePath(), fixtures::Tone(2.0, 44100, 2, {440}), 44100, 2));
  CSaveRecordedSongDialog dialog(v);
  dialog.SetWithMusic(false);
  dialog.findChild<QLineEdit*>(ControlName(IDC_SAVE_SONG_NAME))->setText("Singer - Alone");
  dialog.OnOK();
  const std::string saved = songs_ + "Singer - Alone.wav";
  ASSERT_EQ(dialog.GetDestPath(), saved);
  std::vector<MySongsRow> listed;
  ASSERT_TRUE(songlist::Read(songlist::FileName(songs_, 2), listed));
  EXPECT_NE(std::find(listed.begin(), listed.end(), MySongsRow{"00:02", "Alone", "Singer", saved}), listed.end());
  ASSERT_TRUE(testenv::WaitUntil([&] { return v->MySongs()->GetItemCount() == 2 && !v->State().IsGathering(); }, 10000));
  EXPECT_EQ(Titles(v->MySongs(), 3), (std::vector<std::string>{saved, songs_ + "solo.mp3"}));
}

// One emulated drive, chosen for reading and writing, so the write-disc dialog and its write list
// exist once the frame is made.
void ChooseAnEmulatedWriter(const std::string& folder) {
  ASSERT_TRUE(platform::fs::CreateFolders(folder));
  setenv("MELODANE_EMULATED_DRIVES", folder.c_str(), 1);
  SetDriveProvider(&SystemDriveProvider());
  DeleteDeviceManager();
  DriveRecord drive;
  ASSERT_GE(GetDeviceManager()->GetDrive(0, &drive), 0);
  GetSettings()->SetReaderName(drive.displayName);
  GetSettings()->SetWriterName(drive.displayName);
}

// While a song plays, nothing that reads or writes a disc or the write list can start: not from the
// menu bar, not after a menu was opened, not from "Add to Write List". Stop puts the effects back
// as the next song starts them.
TEST_F(MainViewTest, TheDiscCommandsAndTheWriteListWaitForTheEndOfPlay) {
  ASSERT_FALSE(libfixtures::MakeMp3(songs_ + "song.mp3", 6.0, "Song", "Band").empty());
  ASSERT_TRUE(libfixtures::MakeFile(songs_ + "song.cdg", 7200 * 6, '\0'));
  ChooseAnEmulatedWriter(testenv::CaseDir() + "drive");
  // No recorder: the window's own message boxes would wait for a click here.
  EXPECT_TRUE(platform::reg::WriteProfileInt("Default", "RecordEnabled", 0));
  QtUiServices services;
  int dialogsRun = 0;
  for (int dialog : {IDD_IMPORT, IDD_WRITE_DISC, IDD_DUPLICATE_DISC})
    services.RegisterDialog(dialog, [&dialogsRun](QWidget*, int) {
      ++dialogsRun;
      return static_cast<int>(IDCANCEL);
    });
  SetUiServices(&services);
  CTabPlaylist* v = Open();
  services.SetMainWindow(frame_.get());
  InstallApplicationCommands(frame_.get(), &services);
  frame_->UpdateCommandUI();
  ASSERT_NE(disccommands::WriteList(), nullptr);
  const int discCommands[] = {ID_IMPORT_TRACKS, ID_WRITE_DISC, ID_DUPLICATE_DISC};
  for (int id : discCommands) EXPECT_TRUE(frame_->Action(id)->isEnabled()) << id;

  // "Add to Write List" needs a song that can go on a disc: a CD track cannot.
  QWidget* toWriteList = v->Control(IDC_ADD_TO_WRITE_LIST);
  EXPECT_FALSE(toWriteList->isEnabled());
  CPlayList* list = v->State().GetPlayList();
  auto track = std::make_unique<CSong>();
  track->SetPath("Track01");
  track->SetTrack("01");
  track->SetReadyFlag();
  list->AddSong(std::move(track));
  EXPECT_FALSE(toWriteList->isEnabled());
  v->MySongsPane().RefreshMySongs(0, false);
  ASSERT_EQ(v->MySongs()->GetItemCount(), 1);
  SelectMySongsRow(v, 0);
  v->PlayListPane().AddToPlayList();
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_TRUE(toWriteList->isEnabled());

  bool sawPlay = false, writeListOff = false;
  std::map<int, bool> greyed;
  QTimer probe;
  probe.setInterval(20);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (sawPlay || !(list->GetRowFlags(1) & SONG_PLAY)) return;
    sawPlay = true;
    // What opening any menu does, then the menu-bar items themselves.
    frame_->UpdateCommandUI();
    for (int id : discCommands) {
      greyed[id] = !frame_->Action(id)->isEnabled();
      frame_->Action(id)->trigger();
    }
    writeListOff = !toWriteList->isEnabled();
    QTest::mouseClick(v->Control(IDC_MULTIPLEX), Qt::LeftButton);
    QTest::mouseClick(v->Control(IDC_MULTIPLEX), Qt::LeftButton);
    EXPECT_EQ(Text(v, IDC_MULTIPLEX), "Vocal Left");
    QTest::mouseClick(v->Control(IDC_PLAY_STOP), Qt::LeftButton);
  });
  probe.start();
  for (int r = 0; r < 2; ++r) v->PlayList()->SetRowSelection(r, r == 1);
  QTimer::singleShot(0, &v->PlayListPane(), &CPlayListPane::OnPlayStop);
  ASSERT_TRUE(testenv::WaitUntil([&] { return sawPlay && v->State().GetPlayState() == kStateIdle; }, 30000));
  probe.stop();
  for (int id : discCommands) EXPECT_TRUE(greyed[id]) << id;
  EXPECT_EQ(dialogsRun, 0);
  EXPECT_TRUE(writeListOff);
  // Idle again: everything is back, and the multiplex shows stereo on its green face.
  for (int id : discCommands) EXPECT_TRUE(frame_->Action(id)->isEnabled()) << id;
  EXPECT_TRUE(toWriteList->isEnabled());
  EXPECT_EQ(v->State().Effects()->ChannelMode(), 1);
  EXPECT_EQ(Text(v, IDC_MULTIPLEX), "Stereo");
  EXPECT_EQ(static_cast<CColorButton*>(v->Control(IDC_MULTIPLEX))->FaceColour(), QColor(0, 255, 0));

  // The song goes to the write list.
  for (int r = 0; r < 2; ++r) v->PlayList()->SetRowSelection(r, r == 1);
  QTest::mouseClick(toWriteList, Qt::LeftButton);
  EXPECT_EQ(LastSystemSound(), 1);
  const std::string lines = platform::fs::ReadWholeFile(GetSettings()->GetWriteListPath()).value_or("");
  EXPECT_NE(lines.find(songs_ + "song.mp3"), std::string::npos) << lines;
  // No writing drive any more: nothing can be written.
  GetSettings()->SetWriterName("None");
  v->DiscModesPane().UpdateDriveControls();
  EXPECT_FALSE(toWriteList->isEnabled());
  // The write-disc dialog goes with the frame and asks about its changed list: not kept.
  SetUiServices(&ui_);
  ui_.QueueMessageBoxAnswer(IDNO);
  frame_.reset();
}

platform::audio::MmResult NoMicrophone(std::unique_ptr<platform::audio::WaveInDevice>*, int,
                                    const platform::audio::WaveFormat&, platform::audio::WaveInCallback) {
  return platform::audio::MMSYSERR_ALLOCATED;
}

// Recording is on by default; without a microphone the songs play, and the user hears of it once,
// in words, with the way to turn recording off.
TEST_F(MainViewTest, WithoutAMicrophoneSongsPlayAndTheUserIsToldOnce) {
  ASSERT_FALSE(libfixtures::MakeMp3(songs_ + "one.mp3", 1.0, "One", "Band").empty());
  ASSERT_TRUE(libfixtures::MakeFile(songs_ + "one.cdg", 7200, '\0'));
  CAudioRecord::SetDeviceOpener(&NoMicrophone);
  CTabPlaylist* v = Open();
  ASSERT_TRUE(static_cast<QCheckBox*>(v->Control(IDC_ENABLE_RECORDING))->isChecked());
  v->MySongsPane().RefreshMySongs(0, false);
  SelectMySongsRow(v, 0);
  v->PlayListPane().AddToPlayList();
  CPlayList* list = v->State().GetPlayList();
  for (int play = 0; play < 2; ++play) {
    bool sawPlay = false;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] { sawPlay = sawPlay || (list->GetRowFlags(0) & SONG_PLAY); });
    probe.start();
    QTimer::singleShot(0, &v->PlayListPane(), &CPlayListPane::OnPlayStop);
    ASSERT_TRUE(testenv::WaitUntil([&] { return sawPlay && v->State().GetPlayState() == kStateIdle; }, 20000)) << "play " << play;
    EXPECT_FALSE(v->RecorderPane().TakeWithMusic());
  }
  EXPECT_TRUE(ui_.Boxes().empty());
  std::vector<BalloonRequest> told;
  for (const BalloonRequest& b : ui_.Balloons())
    if (b.title == "No Microphone") told.push_back(b);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].anchor, v->Control(IDC_ENABLE_RECORDING));
  EXPECT_NE(told[0].text.find("uncheck \"Enable Recording\""), std::string::npos) << told[0].text;
  EXPECT_EQ(told[0].text.find("error"), std::string::npos) << told[0].text;
  // Record pressed for the microphone alone is answered each time, at the button.
  QTest::mouseClick(v->Control(IDC_RECORD), Qt::LeftButton);
  EXPECT_EQ(v->State().GetPlayState(), kStateIdle);
  EXPECT_EQ(Text(v, IDC_RECORD), "Record");
  ASSERT_EQ(ui_.Balloons().back().title, "No Microphone");
  EXPECT_EQ(ui_.Balloons().back().anchor, v->Control(IDC_RECORD));
  CAudioRecord::SetDeviceOpener(nullptr);
}

// The drag from My Songs shows where the songs can go; the rows show a hand while idle.
TEST_F(MainViewTest, DraggingSongsShowsWhereTheyCanBeDropped) {
  MakeSongs();
  CTabPlaylist* v = Open();
  v->MySongsPane().RefreshMySongs(0, false);
  QWidget* rows = v->MySongs()->viewport();
  auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), QPointF(rows->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(rows, &e);
  };
  auto inRows = [&](QWidget* w) { return rows->mapFromGlobal(w->mapToGlobal(w->rect().center())); };
  auto shown = [] {
    return QApplication::overrideCursor() ? QApplication::overrideCursor()->pixmap().toImage() : QImage();
  };
  const QImage overMySongs = DragCursor(347).pixmap().toImage(), overPlayList = DragCursor(156).pixmap().toImage();
  ASSERT_NE(overMySongs, overPlayList);

  const QPoint row = v->MySongs()->CellRect(1, 1).center();
  const QPoint belowRows(row.x(), v->MySongs()->RowRect(2).bottom() + 10);
  send(QEvent::MouseMove, row, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(rows->cursor().shape(), Qt::PointingHandCursor);
  send(QEvent::MouseMove, belowRows, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(rows->cursor().shape(), Qt::ArrowCursor);

  send(QEvent::MouseButtonPress, row, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(shown(), overMySongs);
  send(QEvent::MouseMove, inRows(v->PlayList()->viewport()), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(shown(), overPlayList);
  send(QEvent::MouseMove, inRows(v->Control(IDC_EFFECTS_FRAME)), Qt::NoButton, Qt::LeftButton);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ForbiddenCursor);
  send(QEvent::MouseMove, inRows(v->PlayList()->viewport()), Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, inRows(v->PlayList()->viewport()), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ASSERT_TRUE(testenv::WaitUntil([&] { return v->State().GetPlayList()->GetCount() == 1; }, 3000));
  EXPECT_STREQ(v->State().GetPlayList()->GetSong(0)->GetTitle(), "Bravo Song");
}

// How much of a glyph's bounding box its dark pixels fill: a drawn shape is solid, the outline box
// a font draws for a character it lacks is not.
double GlyphFill(QWidget* button) {
  const QImage img = button->grab().toImage();
  int left = img.width(), right = -1, top = img.height(), bottom = -1, dark = 0;
  // Inside the button's edges; the glyph is well darker than the face, enabled or not.
  const int face = qGray(img.pixel(4, 4));
  for (int y = 3; y < img.height() - 3; ++y)
    for (int x = 3; x < img.width() - 3; ++x)
      if (face - qGray(img.pixel(x, y)) > 60) {
        ++dark;
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
  if (dark == 0) return 0;
  return static_cast<double>(dark) / ((right - left + 1) * (bottom - top + 1));
}

// At the smallest window every text of the main window is whole, the menu bar shows all its
// items, and the time columns have room for "mm:ss"; the transport glyphs are drawn shapes.
TEST_F(MainViewTest, AtTheSmallestSizeNoTextIsCut) {
  // A list font whose digits are wider than the letters of "Time".
  EXPECT_TRUE(platform::reg::WriteProfileString("Font", "FontName", "DejaVu Sans Mono"));
  EXPECT_TRUE(platform::reg::WriteProfileInt("Font", "FontSize", -20));
  CTabPlaylist* v = Open();
  frame_->resize(frame_->minimumSize());
  ASSERT_TRUE(testenv::WaitUntil([&] { return frame_->width() == 872; }, 3000));
  QApplication::processEvents();
  for (auto& [id, w] : v->Controls()) {
    if (!w->isVisible()) continue;
    QString text;
    int room = 0;
    if (auto* l = qobject_cast<QLabel*>(w)) {
      text = l->text();
      room = l->contentsRect().width();
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
      text = c->text();
      room = c->width() - c->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, c) -
             c->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, c);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      text = b->text();
      room = b->width() - 6;
    }
    if (text.isEmpty()) continue;
    EXPECT_LE(w->fontMetrics().horizontalAdvance(text), room) << id << " \"" << text.toStdString() << "\"";
  }
  QMenuBar* bar = frame_->menuBar();
  for (QAction* a : bar->actions())
    EXPECT_LE(bar->actionGeometry(a).right(), bar->width()) << a->text().toStdString();
  for (CListCtrl* list : {static_cast<CListCtrl*>(v->MySongs()), static_cast<CListCtrl*>(v->PlayList())}) {
    const int time = list == v->MySongs() ? 0 : 1;
    EXPECT_GE(list->GetColumnWidth(time), list->fontMetrics().horizontalAdvance("00:00") + 8)
        << list->GetDlgCtrlID();
  }
  for (int id : {IDC_RESTART, IDC_PLAY_STOP, IDC_NEXT, IDC_RECORD_PAUSE}) EXPECT_GT(GlyphFill(v->Control(id)), 0.45) << id;
}

// The headings of both lists are whole at a first start, and after the first maximise, which
// shares the lists' widths out, none ends behind the edge or a vertical scroll bar.
TEST_F(MainViewTest, AtTheFirstStartEveryHeadingShowsWhole) {
  CTabPlaylist* v = Open();
  auto check = [&](bool inRoom) {
    for (CListCtrl* list : {static_cast<CListCtrl*>(v->MySongs()), static_cast<CListCtrl*>(v->PlayList())}) {
      QHeaderView* header = list->header();
      const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
      const int room = list->width() - 2 * list->frameWidth() -
                       list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
      for (int c = 0; c < list->GetColumnCount(); ++c) {
        if (list->GetColumnWidth(c) == 0) continue;
        const QString heading = QString::fromStdString(list->GetColumnHeading(c));
        SCOPED_TRACE("\"" + heading.toStdString() + "\" of list " + std::to_string(list->GetDlgCtrlID()));
        EXPECT_GE(list->GetColumnWidth(c), header->fontMetrics().horizontalAdvance(heading) + margins);
        if (inRoom) EXPECT_LE(list->ColumnLeft(c) + list->GetColumnWidth(c), room);
      }
    }
  };
  {
    SCOPED_TRACE("first size");
    check(false);
  }
  ASSERT_TRUE(v->PlayListPane().FirstLayoutFlag());
  // Maximised as a window manager does it: the state first, then the screen's size.
  frame_->setWindowState(Qt::WindowMaximized);
  frame_->windowHandle()->setGeometry(frame_->screen()->availableGeometry());
  ASSERT_TRUE(testenv::WaitUntil([&] { return !v->PlayListPane().FirstLayoutFlag(); }, 3000)) << "no maximise seen";
  SCOPED_TRACE("maximised");
  check(true);
}

// The dialogs with a fixed frame keep the size they open at: the window manager offers no resizing
// for them, and so draws no resize handle under their bottom edge.
TEST_F(MainViewTest, DialogsWithAFixedFrameHaveOneSize) {
  Open();
  std::string title = "Title", artist = "Artist";
  std::vector<std::pair<const char*, std::unique_ptr<QDialog>>> dialogs;
  dialogs.emplace_back("field order", std::make_unique<CFieldOrder>(nullptr, 1));
  dialogs.emplace_back("rename", std::make_unique<CRenameDlg>(title, artist));
  dialogs.emplace_back("record settings", std::make_unique<CRecordSettings>(nullptr));
  dialogs.emplace_back("about", std::make_unique<CAboutDlg>(nullptr));
  dialogs.emplace_back("drives", std::make_unique<CDefaultDrives>(nullptr));
  dialogs.emplace_back("duplicate", std::make_unique<CDuplicateDisc>(nullptr));
  auto text = [](QSize size) { return std::to_string(size.width()) + "x" + std::to_string(size.height()); };
  for (auto& [name, dialog] : dialogs) {
    SCOPED_TRACE(name);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    EXPECT_EQ(text(dialog->minimumSize()), text(dialog->maximumSize()));
    EXPECT_EQ(text(dialog->size()), text(dialog->minimumSize()));
    EXPECT_EQ(guitest::CutTexts(dialog.get()), std::vector<std::string>{});
    dialog->hide();
  }
}

// ---- The lyrics screen -------------------------------------------------------------------

// A CD+G stream that shows one colour over the whole screen for `seconds`.
std::vector<uint8_t> OneColourCdg(const cdgfix::Rgb4& colour, double seconds) {
  cdgfix::CdgStream s;
  std::array<cdgfix::Rgb4, 8> low{};
  low[0] = colour;
  s.LoadColours(false, low).MemoryPreset(0).BorderPreset(0);
  s.PadTo(static_cast<size_t>(seconds * 300));
  return s.Bytes();
}

// The lyrics window on the screen now, or null.
MRwViewerWindow* ShownViewer() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* viewer = qobject_cast<MRwViewerWindow*>(w); viewer && viewer->isVisible()) return viewer;
  return nullptr;
}

// Every karaoke song type played from the main window opens the lyrics window with that song's
// picture, while the position slider moves and the level meter lights; the window closes when
// the list ends.
TEST_F(MainViewTest, EveryKaraokeSongTypePlaysWithItsLyricsWindow) {
  constexpr double kSeconds = 1.5;
  const auto pcm = songfix::NonSilent(static_cast<uint32_t>(kSeconds * 44100));
  const std::string dir = testenv::CaseDir();
  ASSERT_TRUE(fixtures::WriteWav(dir + "src.wav", pcm, 44100, 2));
  ASSERT_TRUE(fixtures::MakeMp3(dir + "src.wav", dir + "src.mp3"));
  ASSERT_TRUE(fixtures::MakeWma(dir + "src.wav", dir + "src.wma", "wmav2"));
  const auto wav = fixtures::ReadFile(dir + "src.wav"), mp3 = fixtures::ReadFile(dir + "src.mp3"),
             wma = fixtures::ReadFile(dir + "src.wma");
  // Each type its own colour, so a picture tells which song it belongs to.
  std::map<std::string, cdgfix::Rgb4> colours = {
      {"MP3G", {15, 0, 0}},  {"WMAG", {0, 15, 0}},   {"WAVG", {0, 0, 15}},  {"ZIP", {15, 15, 0}},
      {"BIN", {0, 15, 15}},  {"HDCDG", {15, 0, 15}}, {"HDBIN", {8, 8, 8}},  {"HDMP3G", {15, 8, 0}},
      {"HDZIP", {0, 8, 15}}, {"CDCDG", {8, 0, 15}}};
  auto cdg = [&](const char* type) { return OneColourCdg(colours[type], kSeconds + 0.5); };
  auto header = [](int kind, const char* title) {
    songfix::HeaderFields f;
    f.title = title;
    f.kind = kind;
    return songfix::Header(f);
  };
  auto joined = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  ASSERT_TRUE(songfix::WriteZip(dir + "inner.zip", {{"SONG.MP3", mp3}, {"SONG.CDG", cdg("HDZIP")}}));
  const std::map<std::string, std::vector<uint8_t>> files = {
      {"a.mp3", mp3}, {"a.cdg", cdg("MP3G")}, {"b.wma", wma}, {"b.cdg", cdg("WMAG")}, {"c.wav", wav},
      {"c.cdg", cdg("WAVG")},
      {"e.bin", songfix::RawSectors(fixtures::ToBytes(pcm), cdg("BIN"))},
      {"f.kma", joined(header(3, "HD CDG"), songfix::MarkerBody(mp3, cdg("HDCDG")))},
      {"g.kma", joined(header(4, "HD BIN"), songfix::MarkerBody(mp3, cdg("HDBIN")))},
      {"h.kme", joined(header(5, "HD MP3G"), songfix::MarkerBody(mp3, cdg("HDMP3G")))},
      {"i.kma", joined(header(6, "HD ZIP"), fixtures::ReadFile(dir + "inner.zip"))},
      {"j.kma", songfix::ChunkContainer(mp3, cdg("CDCDG"))}};
  for (const auto& [name, bytes] : files) ASSERT_TRUE(songfix::WriteBytes(songs_ + name, bytes)) << name;
  ASSERT_TRUE(songfix::WriteZip(songs_ + "d.zip", {{"SONG.MP3", mp3}, {"SONG.CDG", cdg("ZIP")}}));

  CTabPlaylist* v = Open();
  static_cast<QAbstractButton*>(v->Control(IDC_ENABLE_RECORDING))->setChecked(false);  // no microphone here
  v->RecorderPane().OnEnableRecording();
  v->MySongsPane().RefreshMySongs(0, false);
  ASSERT_EQ(v->MySongs()->GetItemCount(), static_cast<int>(colours.size()));
  for (int r = 0; r < v->MySongs()->GetItemCount(); ++r) v->MySongs()->SetRowSelected(r, true);
  v->PlayListPane().AddToPlayList();
  CPlayList* list = v->State().GetPlayList();
  ASSERT_EQ(list->GetCount(), static_cast<int>(colours.size()));

  struct Seen {
    bool picture = false;
    bool midway = false;  // the position stood between the start and the end
    int meter = 0;
  };
  std::map<std::string, Seen> seen;
  auto* slider = static_cast<QSlider*>(v->Control(IDC_POSITION));
  auto* meter = static_cast<CLevelMeter*>(v->Control(IDC_VU_METER));
  QTimer probe;
  probe.setInterval(20);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const int row = list->FindByFlags(SONG_PLAY);
    if (row < 0) return;
    const std::string type = songtype::Text(list->GetSong(row)->GetType());
    Seen& s = seen[type];
    s.midway = s.midway || (slider->value() > 0 && slider->value() < slider->maximum());
    s.meter = std::max(s.meter, meter->Step());
    MRwViewerWindow* viewer = ShownViewer();
    if (!viewer || s.picture) return;
    const QImage shot = viewer->grab().toImage();
    const cdgfix::Rgb4 c = colours[type];
    s.picture = shot.pixelColor(shot.width() / 2, shot.height() / 2) == QColor(c.r * 17, c.g * 17, c.b * 17);
  });
  probe.start();
  v->PlayList()->SetRowSelection(0, true);
  QTimer::singleShot(0, &v->PlayListPane(), &CPlayListPane::OnPlayStop);
  EXPECT_TRUE(testenv::WaitUntil([&] { return seen.size() == colours.size() && v->State().GetPlayState() == kStateIdle; }, 90000));
  probe.stop();
  for (const auto& [type, colour] : colours) {
    SCOPED_TRACE(type);
    const Seen& s = seen[type];
    EXPECT_TRUE(s.picture) << "the lyrics window did not show the song's picture";
    EXPECT_TRUE(s.midway) << "the position did not move through the song";
    EXPECT_GT(s.meter, 0) << "the level meter stayed dark";
  }
  for (int r = 0; r < list->GetCount(); ++r) EXPECT_TRUE(list->GetSong(r)->HasFlags(SONG_READY)) << r;
  EXPECT_EQ(ShownViewer(), nullptr) << "the lyrics window stayed after the list ended";
}

// The lyrics window opens full screen when the setting says so, a double-click puts it back in
// its window, and the next song opens as it was left.
TEST_F(MainViewTest, TheLyricsWindowOpensFullScreenAndADoubleClickLeavesIt) {
  const std::string dir = testenv::CaseDir();
  for (const char* name : {"one", "two"}) {
    ASSERT_TRUE(fixtures::WriteWav(songs_ + name + std::string(".wav"), songfix::NonSilent(3 * 44100), 44100, 2));
    ASSERT_TRUE(songfix::WriteBytes(songs_ + name + std::string(".cdg"), OneColourCdg({15, 0, 0}, 3)));
  }
  GetSettings()->SetRWViewerSize(1);
  CTabPlaylist* v = Open();
  static_cast<QAbstractButton*>(v->Control(IDC_ENABLE_RECORDING))->setChecked(false);
  v->RecorderPane().OnEnableRecording();
  v->MySongsPane().RefreshMySongs(0, false);
  ASSERT_EQ(v->MySongs()->GetItemCount(), 2);
  for (int r = 0; r < 2; ++r) v->MySongs()->SetRowSelected(r, true);
  v->PlayListPane().AddToPlayList();
  CPlayList* list = v->State().GetPlayList();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  std::vector<QRect> shapes;  // the window's place while each song played
  QTimer probe;
  probe.setInterval(20);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const int row = list->FindByFlags(SONG_PLAY);
    MRwViewerWindow* viewer = ShownViewer();
    if (row < 0 || !viewer || static_cast<int>(shapes.size()) > row) return;
    shapes.push_back(viewer->geometry());
    if (row == 0) QTest::mouseDClick(viewer, Qt::LeftButton, {}, viewer->rect().center());
  });
  probe.start();
  v->PlayList()->SetRowSelection(0, true);
  QTimer::singleShot(0, &v->PlayListPane(), &CPlayListPane::OnPlayStop);
  EXPECT_TRUE(testenv::WaitUntil([&] { return shapes.size() == 2 && v->State().GetPlayState() == kStateIdle; }, 30000));
  probe.stop();
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0], screen);
  EXPECT_NE(shapes[1], screen);
  EXPECT_LT(shapes[1].width(), screen.width());
  EXPECT_EQ(GetSettings()->GetRWViewerSize(), 0);
}

}  // namespace
