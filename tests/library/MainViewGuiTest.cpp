#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>

#include "library/SongListFile.h"
#include "library/TabPlaylist.h"
#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "playback/AudioSongReader.h"
#include "playback/PlayList.h"
#include "shell/MainFrame.h"
#include "shell/ScriptedUiServices.h"
#include "shell/SettingsStore.h"
#include "shell/Util.h"
#include "shell/controls/ColorButton.h"
#include "shell/controls/DlgProgress.h"
#include "shell/controls/ListCtrl_Column_Picker.h"
#include "shell/controls/SuperList.h"
#include "tests/library/LibraryFixtures.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace std::chrono_literals;

testenv::Registrar reset([] {
  RemoveAudioSongReader();
  DeleteUtil();
  CSettingsStore::ResetForTests();
  platform::reg::SetProfileKey("Brelvane", "Melodane");
});

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    QTest::qWait(20);
  }
  return pred();
}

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
    InstallAudioSongReader();
  }
  void TearDown() override {
    frame_.reset();
    SetUiServices(nullptr);
    RemoveAudioSongReader();
  }
  void MakeSongs() {
    ASSERT_FALSE(libfixtures::MakeMp3(songs_ + "b.mp3", 2.0, "Bravo Song", "Bravo Band").empty());
    ASSERT_TRUE(libfixtures::MakeFile(songs_ + "b.cdg", 7200));
    ASSERT_TRUE(libfixtures::MakeKma(songs_ + "a.kma", "Alpha Band", "Alpha Song", "03:10", 0, 100));
    ASSERT_TRUE(libfixtures::MakeKma(songs_ + "Sub/c.kma", "Charlie Band", "Charlie Song", "01:05", 3, 100));
  }
  CTabPlaylist* Open() {
    frame_ = std::make_unique<CMainFrame>();
    EXPECT_TRUE(frame_->OnCreate());
    CTabPlaylist* v = frame_->View();
    v->OnInitialUpdate();
    frame_->resize(1000, 700);
    frame_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame_.get()));
    return v;
  }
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
  ScriptedUiServices ui_;
  std::unique_ptr<CMainFrame> frame_;
};

TEST_F(MainViewTest, MySongsListsTheSongsThenTheSongListFile) {
  MakeSongs();
  CTabPlaylist* v = Open();
  EXPECT_EQ(v->GetSourceMode(), 0);
  v->RefreshMySongs(0, false);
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
  v->RefreshMySongs(0, false);
  EXPECT_EQ(v->MySongs()->CellTextForView(0, 1), "Alpha Song");
  // Refresh reads every song again.
  v->OnRefresh();
  EXPECT_EQ(Titles(v->MySongs(), 1), (std::vector<std::string>{"Bravo Song", "Changed On Disk", "Charlie Song"}));
  ASSERT_FALSE(ui_.Balloons().empty());
  EXPECT_EQ(ui_.Balloons().back().title, "Success!");
}

TEST_F(MainViewTest, AddingRemovingAndSearching) {
  MakeSongs();
  CTabPlaylist* v = Open();
  v->RefreshMySongs(0, false);
  CPlayList* list = v->GetPlayList();
  ASSERT_NE(list, nullptr);

  // "+" with nothing selected: a balloon and nothing added.
  v->AddToPlayList();
  ASSERT_FALSE(ui_.Balloons().empty());
  EXPECT_EQ(ui_.Balloons().back().title, "Please Make a Selection");
  EXPECT_EQ(list->GetCount(), 0);

  // A double-click adds the row and asks for play.
  SelectMySongsRow(v, 1);
  QRect cell = v->MySongs()->CellRect(1, 1);
  QTest::mouseDClick(v->MySongs()->viewport(), Qt::LeftButton, {}, cell.center());
  ASSERT_TRUE(WaitFor([&] { return list->GetCount() == 1; }, 3000ms));
  EXPECT_STREQ(list->GetSong(0)->GetType(), "MP3G");
  EXPECT_STREQ(list->GetSong(0)->GetTitle(), "Bravo Song");
  EXPECT_STREQ(list->GetSong(0)->GetDurationText(), "00:02");
  EXPECT_TRUE(list->GetRowFlags(0) & SONG_READY);

  // Several rows with "+": each becomes a song; the new rows are selected.
  for (int r = 0; r < 3; ++r) v->MySongs()->SetRowSelected(r, true);
  QTest::mouseClick(static_cast<QWidget*>(v->Control(1000)), Qt::LeftButton);
  ASSERT_EQ(list->GetCount(), 4);
  EXPECT_STREQ(list->GetSong(1)->GetType(), "CDCDG");
  EXPECT_STREQ(list->GetSong(3)->GetType(), "HDCDG");
  EXPECT_TRUE(v->Control(999)->isEnabled());

  // A song removed from the disk after the listing is refused with a balloon.
  std::remove((songs_ + "b.cdg").c_str());
  SelectMySongsRow(v, 1);
  v->AddToPlayList();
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
  auto* search = static_cast<QLineEdit*>(v->Control(1051));
  search->setText("charlie");
  search->setFocus();
  QTest::keyClick(search, Qt::Key_Return);
  EXPECT_EQ(v->MySongs()->GetSelectedRows(), std::vector<int>{2});
  // A header click sorts; the first click on a column sorts descending.
  v->OnMySongsColumnClick(1);
  EXPECT_EQ(Titles(v->MySongs(), 1), (std::vector<std::string>{"Charlie Song", "Bravo Song", "Alpha Song"}));
  v->OnMySongsColumnClick(1);
  EXPECT_EQ(v->MySongs()->CellTextForView(0, 1), "Alpha Song");
}

TEST_F(MainViewTest, ClosingDuringAGatheringCancelsItAndWritesNothing) {
  // Enough songs that the gathering is still running when the window is closed.
  const std::string first = libfixtures::MakeMp3(songs_ + "s0.mp3", 1.0, "Song", "Band");
  ASSERT_FALSE(first.empty());
  for (int i = 0; i < 400; ++i) {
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
  v->RefreshMySongs(0, false);
  probe.stop();
  EXPECT_TRUE(closedWhileGathering);
  EXPECT_LT(v->MySongs()->GetItemCount(), 400);
  EXPECT_FALSE(platform::fs::FileExists(songlist::FileName(songs_, 0)));
  EXPECT_TRUE(WaitFor([&] { return !frame_->isVisible(); }, 3000ms));
}

TEST_F(MainViewTest, LayoutTooltipsAndShortcuts) {
  CTabPlaylist* v = Open();
  frame_->resize(1200, 800);
  ASSERT_TRUE(WaitFor([&] { return v->width() > 1100; }, 2000ms));
  const int W = v->width() + 4, H = v->height() + 4;
  const QRect pl = v->Control(1017)->geometry();
  EXPECT_EQ(pl.width(), std::max(W * 2 / 5, 360));
  EXPECT_EQ(pl.x(), W - pl.width() - 12);
  EXPECT_EQ(pl.bottom() + 1, H - 100 - 2);
  EXPECT_EQ(v->Control(1050)->width(), W - pl.width() - 30);
  EXPECT_EQ(v->Control(1432)->x(), pl.x());
  EXPECT_EQ(v->Control(1000)->x(), pl.x() + 10);
  EXPECT_EQ(v->Control(1416)->geometry().bottom() + 1, H - 15);

  EXPECT_EQ(v->Control(1159)->toolTip().toStdString(), "Play/Stop the selected (or first) song in the Play List");
  EXPECT_TRUE(v->Control(1412)->toolTip().isEmpty());
  EXPECT_EQ(static_cast<CColorButton*>(v->Control(1159))->property("glyph").toString(), "4");
  EXPECT_FALSE(v->Control(1021)->isEnabled());

  // Play with an empty Play List only beeps.
  const int beeps = SystemSoundCount();
  frame_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame_.get()));
  QTest::keyClick(frame_.get(), Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(SystemSoundCount(), beeps + 1);
  EXPECT_EQ(LastSystemSound(), 0);
  // The Exit item's Alt+X works as it reads.
  QTest::keyClick(frame_.get(), Qt::Key_X, Qt::AltModifier);
  EXPECT_TRUE(WaitFor([&] { return !frame_->isVisible(); }, 2000ms));
}

}  // namespace
