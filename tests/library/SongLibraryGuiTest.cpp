/*
 * Drives the song library's dialogs and the My Songs list through real Qt widgets, then checks the
 * files on disk, the song list files and the stored profile values after each action. SetUp makes
 * a Songs folder and a data folder under the case directory, sets Songs as the only song folder
 * and stores an Artist/Title field order. OpenView builds and shows the main frame and loads the
 * mode 0 list before a test selects rows. Modal dialogs and menus block the line that opens them.
 * So WhenVisible arms a polling timer first, and its callback drives the dialog from inside the
 * dialog's own event loop.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QSet>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>

#include "library/ui/DlgSongFolders.h"
#include "library/ui/FieldOrder.h"
#include "library/ui/RenameDlg.h"
#include "library/SongListFile.h"
#include "library/ui/TabPlaylist.h"
#include "library/ui/MySongsPane.h"
#include "library/ui/PlayListPane.h"
#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "playback/audio/AudioSongReader.h"
#include "playback/player/PlayList.h"
#include "resources/resource.h"
#include "app/MainFrame.h"
#include "shell/ui/QtUiServices.h"
#include "shell/ScriptedUiServices.h"
#include "shell/SettingsStore.h"
#include "shell/ui/UpgradeCheckDlg.h"
#include "shell/Util.h"
#include "shell/controls/FolderDialog.h"
#include "shell/controls/ListCtrl_Column_Picker.h"
#include "shell/controls/MyListCtrl.h"
#include "tests/library/LibraryFixtures.h"
#include "tests/support/GuiTexts.h"
#include "tests/support/TestEnv.h"
#include "tests/support/SongReaderUtil.h"

namespace {

using namespace std::chrono_literals;

// A reset handed to the test environment. It drops the shared utility object, returns the settings
// store to its test state and sets the profile key that every profile read and write below goes
// to.
testenv::Registrar reset([] {
  DeleteUtil();
  CSettingsStore::ResetForTests();
  platform::reg::SetProfileKey("Brelvane", "Melodane");
});


// Acts once on the first visible top-level window of type W that shows up within the deadline,
// from the event loop of whatever modal dialog is running then.
template <typename W>
void WhenVisible(std::function<void(W*)> act, std::chrono::milliseconds limit = 5000ms) {
  // The timer has no parent and frees itself through deleteLater once it stops, so the caller
  // keeps nothing to clean up.
  auto* timer = new QTimer;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Each tick scans every top-level widget. If several visible widgets of type W exist, the last
  // one in the list is used.
  QObject::connect(timer, &QTimer::timeout, [timer, act, deadline] {
    W* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<W*>(w); d && d->isVisible()) found = d;
    // Before the deadline an empty scan just waits for the next tick. After the deadline the timer
    // stops without calling act, so a test's own flag, such as filled, shows that the dialog never
    // appeared.
    if (!found && std::chrono::steady_clock::now() < deadline) return;
    timer->stop();
    timer->deleteLater();
    // The timer is stopped before act runs, so act fires once even when it clicks a button that
    // spins or ends an event loop.
    if (found) act(found);
  });
  // The first scan comes one 20 ms tick after start, which is why callers arm this before the call
  // that opens the window.
  timer->start(20);
}

// The program's own services, with the balloons they show written down.
class RecordingUi : public QtUiServices {
 public:
  // Records the request, then forwards it so the real balloon still appears.
  void ShowBalloon(const BalloonRequest& request) override {
    balloons.push_back(request);
    QtUiServices::ShowBalloon(request);
  }
  // Records the text and answers Yes without showing anything, so a message box never blocks a
  // test.
  int MessageBox(const std::string& text, const std::string&, unsigned, WindowRef) override {
    boxes.push_back(text);
    return IDYES;
  }
  std::vector<BalloonRequest> balloons;
  std::vector<std::string> boxes;
};

// Dialog buttons carry their numeric resource id as the object name. The lookup gives null if no
// button has that id.
QPushButton* Button(QWidget* dialog, int id) { return dialog->findChild<QPushButton*>(QString::number(id)); }

class SongLibraryGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    songs_ = testenv::CaseDir() + "Songs/";
    ASSERT_TRUE(platform::fs::CreateFolders(songs_));
    ASSERT_TRUE(platform::fs::CreateFolders(testenv::CaseDir() + "data/"));
    GetSettings()->SetTempFolder(testenv::CaseDir());
    GetSettings()->SetDataFolder(testenv::CaseDir() + "data/");
    GetSettings()->SetSongFolders({{songs_, "Karaoke/Audio", false}}, false);
    // Stores a field order of Artist then Title with their separators. The FieldOrder test expects
    // this stored order to check the first preset.
    EXPECT_TRUE(platform::reg::WriteProfileString("Default", "DFO Field 1", "Artist"));
    EXPECT_TRUE(platform::reg::WriteProfileInt("Default", "DFO Sep 1", 2));
    EXPECT_TRUE(platform::reg::WriteProfileString("Default", "DFO Field 2", "Title"));
    EXPECT_TRUE(platform::reg::WriteProfileInt("Default", "DFO Sep 2", 0));
  }
  void TearDown() override {
    frame_.reset();
    SetUiServices(nullptr);
  }
  // Returns null if the frame fails to create or never becomes exposed, and callers assert on
  // that. The closing refresh loads the mode 0 list so rows exist before a test selects them.
  CTabPlaylist* OpenView() {
    frame_ = std::make_unique<CMainFrame>();
    if (!frame_->OnCreate()) return nullptr;
    CTabPlaylist* v = frame_->View();
    v->OnInitialUpdate();
    frame_->resize(1000, 700);
    frame_->show();
    if (!QTest::qWaitForWindowExposed(frame_.get())) return nullptr;
    v->MySongsPane().RefreshMySongs(0, false);
    return v;
  }
  std::string songs_;
  std::unique_ptr<CMainFrame> frame_;
};

TEST_F(SongLibraryGuiTest, RenameInMySongsRenamesTheFileAndItsCdg) {
  ScriptedUiServices ui;
  SetUiServices(&ui);
  testparts::UtilWithSongReader();
  // The MP3 carries the tags Old Song and Old Band, and a .cdg of the same base name sits beside
  // it so the rename can carry both files.
  ASSERT_FALSE(libfixtures::MakeMp3(songs_ + "Old Band - Old Song.mp3", 1.0, "Old Song", "Old Band").empty());
  ASSERT_TRUE(libfixtures::MakeFile(songs_ + "Old Band - Old Song.cdg", 7200));
  // The .kma adds a second song, so the list holds two rows whose order is not fixed. The next
  // lines find the MP3's row by its title in column 1.
  ASSERT_TRUE(libfixtures::MakeKma(songs_ + "z.kma", "Zed", "Zulu", "01:00", 0, 100));
  CTabPlaylist* v = OpenView();
  ASSERT_NE(v, nullptr);
  CListCtrl* my = v->MySongs();
  ASSERT_EQ(my->GetItemCount(), 2);
  const int row = my->CellTextForView(0, 1) == "Old Song" ? 0 : 1;

  // Two rows selected: the menu offers Delete, not Rename.
  my->SetRowSelected(0, true);
  my->SetRowSelected(1, true);
  EXPECT_FALSE(v->MySongsPane().CanRenameSong());
  EXPECT_TRUE(v->MySongsPane().CanDeleteSongs());
  std::vector<std::pair<std::string, bool>> items;
  // Collects each menu entry's text and enabled state, then closes the menu so the event dispatch
  // below returns.
  WhenVisible<QMenu>([&](QMenu* menu) {
    for (QAction* a : menu->actions()) items.emplace_back(a->text().toStdString(), a->isEnabled());
    menu->close();
  });
  // A synthetic right-click at the centre of the title cell. The menu runs inside sendEvent, and
  // the armed timer reads it from there.
  const QPoint at = my->CellRect(row, 1).center();
  QContextMenuEvent press(QContextMenuEvent::Mouse, at, my->viewport()->mapToGlobal(at));
  QApplication::sendEvent(my->viewport(), &press);
  EXPECT_EQ(items, (std::vector<std::pair<std::string, bool>>{{"Rename", false}, {"Delete", true}}));

  // Clearing the other row leaves exactly one selected, which is what Rename needs.
  my->SetRowSelected(1 - row, false);
  ASSERT_TRUE(v->MySongsPane().CanRenameSong());
  bool filled = false;
  WhenVisible<CRenameDlg>([&](CRenameDlg* d) {
    EXPECT_EQ(d->TitleEdit()->text(), "Old Song");
    EXPECT_EQ(d->ArtistEdit()->text(), "Old Band");
    // The 63-character limit matches the longest title the next test shows whole.
    EXPECT_EQ(d->TitleEdit()->maxLength(), 63);
    // An empty artist keeps the dialog open.
    d->ArtistEdit()->clear();
    // OK with an empty artist is refused and the dialog stays open. The loop carries on with valid
    // text and a second OK.
    QTest::mouseClick(Button(d, IDOK), Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    // Blanks around the title are trimmed. The file becomes "New Band - New Song.mp3" and the cell
    // shows "New Song".
    d->TitleEdit()->setText("  New Song ");
    d->ArtistEdit()->setText("New Band");
    filled = true;
    QTest::mouseClick(Button(d, IDOK), Qt::LeftButton);
  });
  // Opens the dialog modally and returns only after the armed callback has clicked OK.
  v->MySongsPane().OnRenameSong();
  EXPECT_TRUE(filled);
  EXPECT_TRUE(platform::fs::FileExists(songs_ + "New Band - New Song.mp3"));
  EXPECT_TRUE(platform::fs::FileExists(songs_ + "New Band - New Song.cdg"));
  EXPECT_FALSE(platform::fs::FileExists(songs_ + "Old Band - Old Song.mp3"));
  EXPECT_FALSE(platform::fs::FileExists(songs_ + "Old Band - Old Song.cdg"));
  EXPECT_EQ(my->CellTextForView(row, 1), "New Song");
  EXPECT_EQ(my->CellTextForView(row, 2), "New Band");
  EXPECT_EQ(my->CellTextForView(row, 3), songs_ + "New Band - New Song.mp3");
  // The renamed row keeps its index and stays the only selected row.
  EXPECT_EQ(my->GetSelectedRows(), std::vector<int>{row});
  std::vector<MySongsRow> listed;
  // The folder's mode 0 list file on disk is rewritten with the new path and still holds both
  // songs.
  ASSERT_TRUE(songlist::Read(songlist::FileName(songs_, 0), listed));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(listed[0].path == songs_ + "New Band - New Song.mp3" || listed[1].path == songs_ + "New Band - New Song.mp3");
  frame_->close();
  frame_.reset();
  // Drops the utility object that UtilWithSongReader set up for this case.
  DeleteUtil();
}

// The Rename dialog shows a song's longest title and artist whole.
TEST_F(SongLibraryGuiTest, TheRenameDialogShowsLongTextsWhole) {
  // Exactly 63 characters, the title edit's maximum length, as the next assert checks.
  std::string title = "A Song With The Longest Title The Header Holds, Sixty-Three Cha";
  std::string artist = "The Band Whose Name Is Nearly As Long As Any Title Can Get";
  ASSERT_EQ(title.size(), 63u);
  CRenameDlg dialog(title, artist);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  for (QLineEdit* edit : {dialog.TitleEdit(), dialog.ArtistEdit()}) {
    const QFontMetrics fm = edit->fontMetrics();
    // A QLineEdit's size hint is 17 widths of 'x' plus its frame and margins. Taking those widths
    // away leaves the padding that an edit needs around its text.
    const int overhead = edit->sizeHint().width() - 17 * fm.horizontalAdvance(QLatin1Char('x'));
    // Each edit must be at least its text's width plus that padding, so neither text scrolls or is
    // cut.
    EXPECT_GE(edit->width(), fm.horizontalAdvance(edit->text()) + overhead) << edit->text().toStdString();
  }
  // CutTexts lists clipped texts in the dialog, and none may be clipped.
  EXPECT_EQ(guitest::CutTexts(&dialog), std::vector<std::string>{});
}

// A folder listed in both modes: what one view changes, the other shows.
TEST_F(SongLibraryGuiTest, ARenameAndADeleteShowInTheOtherView) {
  ScriptedUiServices ui;
  SetUiServices(&ui);
  testparts::UtilWithSongReader();
  // The MP3 has empty tags. The folder's category is Karaoke/Audio, so the song belongs to both
  // modes.
  ASSERT_FALSE(libfixtures::MakeMp3(songs_ + "Old Band - Old Song.mp3", 1.0, "", "").empty());
  ASSERT_TRUE(libfixtures::MakeFile(songs_ + "Old Band - Old Song.cdg", 7200));
  CTabPlaylist* v = OpenView();
  ASSERT_NE(v, nullptr);
  // Loading mode 2 first makes the Audio list file exist. Returning to mode 0 puts the rename on
  // the Karaoke view.
  v->MySongsPane().RefreshMySongs(2, false);
  v->MySongsPane().RefreshMySongs(0, false);
  ASSERT_TRUE(platform::fs::FileExists(songlist::FileName(songs_, 2)));
  CListCtrl* my = v->MySongs();
  ASSERT_EQ(my->GetItemCount(), 1);
  my->SetRowSelected(0, true);
  WhenVisible<CRenameDlg>([&](CRenameDlg* d) {
    d->TitleEdit()->setText("New Song");
    d->ArtistEdit()->setText("New Band");
    QTest::mouseClick(Button(d, IDOK), Qt::LeftButton);
  });
  v->MySongsPane().OnRenameSong();
  ASSERT_TRUE(platform::fs::FileExists(songs_ + "New Band - New Song.mp3"));

  // Switching to mode 2 after the rename shows the new title, artist and path, so the rename
  // reached the Audio list as well.
  v->MySongsPane().RefreshMySongs(2, false);
  ASSERT_EQ(my->GetItemCount(), 1);
  EXPECT_EQ(my->CellTextForView(0, 1), "New Song");
  EXPECT_EQ(my->CellTextForView(0, 2), "New Band");
  EXPECT_EQ(my->CellTextForView(0, 3), songs_ + "New Band - New Song.mp3");
  my->SetRowSelected(0, true);
  // No balloon while adding to the Play List means the renamed path resolves to a real song.
  v->PlayListPane().AddToPlayList();
  EXPECT_TRUE(ui.Balloons().empty()) << ui.Balloons()[0].title;
  ASSERT_EQ(v->State().GetPlayList()->GetCount(), 1);

  my->SetRowSelected(0, true);
  // Two queued Yes answers cover the two questions the delete asks, in the order they come.
  ui.QueueMessageBoxAnswer(IDYES);  // sure
  ui.QueueMessageBoxAnswer(IDYES);  // out of the Play List too
  v->MySongsPane().OnDeleteSongs();
  ASSERT_FALSE(platform::fs::FileExists(songs_ + "New Band - New Song.mp3"));
  // Reloading mode 0 shows no rows, so the delete made in mode 2 reached the Karaoke list too.
  v->MySongsPane().RefreshMySongs(0, false);
  EXPECT_EQ(my->GetItemCount(), 0);
  frame_->close();
  frame_.reset();
  DeleteUtil();
}

TEST_F(SongLibraryGuiTest, DeleteInMySongsRemovesTheRowsAndRewritesTheLists) {
  ScriptedUiServices ui;
  SetUiServices(&ui);
  // Subfolders are on, so the song in Sub/ is gathered with the one at the top.
  GetSettings()->SetSongFolders({{songs_, "Karaoke/Audio", true}}, false);
  ASSERT_TRUE(platform::fs::CreateFolders(songs_ + "Sub/"));
  ASSERT_TRUE(libfixtures::MakeKma(songs_ + "a.kma", "Alpha", "Song A", "01:00", 0, 100));
  // A .bin with a same-named .cdg beside it counts as one song. Together with a.kma that makes two
  // rows.
  ASSERT_TRUE(libfixtures::MakeFile(songs_ + "Sub/b.bin", 2448 * 75));
  ASSERT_TRUE(libfixtures::MakeFile(songs_ + "Sub/b.cdg", 10));
  CTabPlaylist* v = OpenView();
  ASSERT_NE(v, nullptr);
  CListCtrl* my = v->MySongs();
  ASSERT_EQ(my->GetItemCount(), 2);
  // Row order is not fixed, so the row is picked by its path in column 3.
  const int row = my->CellTextForView(0, 3) == songs_ + "Sub/b.bin" ? 0 : 1;
  my->SetRowSelected(row, true);
  ui.QueueMessageBoxAnswer(IDYES);
  // Refreshes the actions' enabled states from the current selection before they are checked.
  frame_->UpdateCommandUI();
  QAction* remove = frame_->Action(ID_FILE_DELETE);
  ASSERT_TRUE(remove && remove->isEnabled());
  EXPECT_TRUE(frame_->Action(ID_FILE_RENAME)->isEnabled());
  remove->trigger();
  EXPECT_FALSE(platform::fs::FileExists(songs_ + "Sub/b.bin"));
  ASSERT_EQ(my->GetItemCount(), 1);
  EXPECT_EQ(my->CellTextForView(0, 3), songs_ + "a.kma");
  // Starts with a dummy row, so an empty result after a successful Read shows that Read replaced
  // the contents. The Sub folder's list file was rewritten empty rather than left alone.
  std::vector<MySongsRow> listed{{"x", "x", "x", "x"}};
  ASSERT_TRUE(songlist::Read(songlist::FileName(songs_ + "Sub/", 0), listed));
  EXPECT_TRUE(listed.empty()) << "the emptied folder's list is rewritten too";
  ASSERT_TRUE(songlist::Read(songlist::FileName(songs_, 0), listed));
  EXPECT_EQ(listed.size(), 1u);
  frame_->close();
  frame_.reset();
}

TEST_F(SongLibraryGuiTest, SongFoldersAddsThroughTheChooserRefusesADuplicateAndSaves) {
  RecordingUi ui;
  SetUiServices(&ui);
  const std::string pop = testenv::CaseDir() + "Pop/";
  ASSERT_TRUE(platform::fs::CreateFolders(pop));
  // The folder's category is Karaoke alone, while Add gives new folders Karaoke/Audio, as checked
  // below.
  GetSettings()->SetSongFolders({{songs_, "Karaoke", false}}, false);

  CDlgSongFolders dialog(nullptr);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(guitest::CutTexts(&dialog), std::vector<std::string>{});
  CMyListCtrl* list = dialog.List();
  ASSERT_EQ(list->GetItemCount(), 1);
  // The category column fits "Karaoke/Audio" plus 16 pixels of room, even though only "Karaoke" is
  // listed now.
  EXPECT_GE(list->GetColumnWidth(2), list->fontMetrics().horizontalAdvance("Karaoke/Audio") + 16)
      << "the longest category shows whole";
  EXPECT_EQ(list->GetColumnHeading(0), "Subs");
  // Item data 1 marks the default folder.
  EXPECT_EQ(list->GetItemData(0), 1) << "the default folder carries the mark";
  EXPECT_FALSE(Button(&dialog, IDC_SONG_FOLDERS_CHANGE)->isEnabled());

  // Add: the chooser starts at the default folder; the user goes to Pop and selects it.
  WhenVisible<CFolderDialog>([&](CFolderDialog* d) {
    d->setDirectory(QString::fromStdString(pop));
    QTest::mouseClick(d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open), Qt::LeftButton);
  });
  QTest::mouseClick(Button(&dialog, IDC_SONG_FOLDERS_ADD), Qt::LeftButton);
  ASSERT_EQ(list->GetItemCount(), 2);
  EXPECT_EQ(list->GetItemText(1, 1), pop);
  EXPECT_EQ(list->GetItemText(1, 2), "Karaoke/Audio");
  EXPECT_TRUE(ui.balloons.empty());
  EXPECT_TRUE(Button(&dialog, IDC_SONG_FOLDERS_REMOVE)->isEnabled());
  // Adding tests that the folder can be written to, and that test may leave no file behind in Pop.
  EXPECT_TRUE(platform::fs::ListFolder(pop).empty()) << "the write test leaves nothing behind";

  // Adding the default folder again is refused with a balloon on the list.
  WhenVisible<CFolderDialog>([&](CFolderDialog* d) {
    QTest::mouseClick(d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open), Qt::LeftButton);
  });
  QTest::mouseClick(Button(&dialog, IDC_SONG_FOLDERS_ADD), Qt::LeftButton);
  EXPECT_EQ(list->GetItemCount(), 2);
  ASSERT_EQ(ui.balloons.size(), 1u);
  EXPECT_EQ(ui.balloons[0].title, "Path Already In List");
  EXPECT_EQ(ui.balloons[0].anchor, static_cast<WindowRef>(list));
  EXPECT_EQ(ui.balloons[0].iconId, IDI_EXCLAMATION);

  // Subs on the first folder while nothing below it is listed stays checked, whatever row is marked.
  list->SetRowSelected(1, true);
  QRect r = list->RowRect(0);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 9, r.center().y()));
  ASSERT_TRUE(testenv::WaitUntil([&] { return list->GetCheck(0); }));

  QTest::mouseClick(Button(&dialog, IDOK), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The dialog was built with a null owner, so accepting it asks no rescan question.
  EXPECT_TRUE(ui.boxes.empty()) << "no owner view: no rescan question";
  const std::vector<SongFoldersStruct> saved = GetSettings()->GetSongFolders();
  // Saved in list order: the first folder now has subfolders on, and Pop keeps the category that
  // Add gave it.
  EXPECT_EQ(saved, (std::vector<SongFoldersStruct>{{songs_, "Karaoke", true}, {pop, "Karaoke/Audio", false}}));
  EXPECT_EQ(GetSettings()->GetDefaultSongFolderIndex(), 0);
  // Accepting also stores the dialog's placement in the profile.
  EXPECT_TRUE(platform::reg::GetProfileBinary("Default", "SongFoldersPlacement").has_value());
}

TEST_F(SongLibraryGuiTest, SubsIsRefusedAboveAListedSubfolderAndRemovingTheDefaultMovesIt) {
  RecordingUi ui;
  SetUiServices(&ui);
  ASSERT_TRUE(platform::fs::CreateFolders(songs_ + "Pop/"));
  // Pop is a subfolder of Songs and both are listed, with Songs as the default at index 1.
  GetSettings()->SetSongFolders({{songs_ + "Pop/", "Audio", false}, {songs_, "Karaoke", false}}, false);
  GetSettings()->SetDefaultSongFolderIndex(1);
  CDlgSongFolders dialog(nullptr);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  CMyListCtrl* list = dialog.List();
  // The selection mark is on the first row; the box of the second changes (as the space bar does).
  QRect r = list->RowRect(0);
  // A click 60 pixels in selects row 0 without touching its box, so the selection mark stays on
  // row 0.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 60, r.center().y()));
  ASSERT_EQ(list->GetSelectionMark(), 0);
  // Checking row 1 and emitting the change notification by hand mimics the space bar.
  list->SetCheck(1, true);
  // Row 1 is Songs, and its listed subfolder Pop makes the check refused: a balloon shows, the box
  // is cleared and the selection stays on row 0.
  emit list->Command(IDC_SONG_FOLDERS_LIST, CMyListCtrl::kCheckChanged);
  ASSERT_TRUE(testenv::WaitUntil([&] { return !ui.balloons.empty(); }));
  EXPECT_EQ(ui.balloons[0].title, "Subfolder In List");
  EXPECT_FALSE(list->GetCheck(1));
  EXPECT_EQ(list->GetSelectedRows(), std::vector<int>{0});

  // Removing the default folder makes the first row the default.
  list->SetRowSelected(0, false);
  list->SetRowSelected(1, true);
  QTest::mouseClick(Button(&dialog, IDC_SONG_FOLDERS_REMOVE), Qt::LeftButton);
  ASSERT_EQ(list->GetItemCount(), 1);
  EXPECT_EQ(list->GetItemData(0), 1);
  // Audio alone cannot be saved.
  QTest::mouseClick(Button(&dialog, IDOK), Qt::LeftButton);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0], "You must choose at least one folder\nfor Karaoke and one folder for Audio.");
  EXPECT_TRUE(dialog.isVisible());
  dialog.reject();
}

TEST_F(SongLibraryGuiTest, FieldOrderPresetsSetTheListsAndAChangeClearsThem) {
  ScriptedUiServices ui;
  SetUiServices(&ui);
  // Mode 1 shows the dialog. The lambdas find the field and separator combo boxes and the preset
  // radios by their numeric ids.
  CFieldOrder dialog(nullptr, 1);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(guitest::CutTexts(&dialog), std::vector<std::string>{});
  auto field = [&](int i) { return dialog.findChild<QComboBox*>(QString::number(CFieldOrder::kFieldIds[i])); };
  auto sep = [&](int i) { return dialog.findChild<QComboBox*>(QString::number(CFieldOrder::kSeparatorIds[i])); };
  auto radio = [&](int p) { return dialog.findChild<QRadioButton*>(QString::number(IDC_FIELD_ORDER_FIRST_PRESET + p)); };
  EXPECT_TRUE(radio(0)->isChecked()) << "Artist - Title is stored";
  EXPECT_EQ(dialog.findChild<QLabel*>(QString::number(IDC_FIELD_ORDER_NOTE_LABEL))->palette().color(QPalette::WindowText),
            QColor(255, 0, 0));
  // The marked letters of "Select a &Preset:" and "Field &Order:" are mnemonics, not text.
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  // Alt+O moves focus to the first field box and Alt+P to the first preset, so the marked letters
  // work as mnemonics.
  QTest::keyClick(&dialog, Qt::Key_O, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), field(0));
  QTest::keyClick(&dialog, Qt::Key_P, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), radio(0));

  // Preset 2 fills four fields in order, with "-" after the first and " - " after the second.
  QTest::mouseClick(radio(2), Qt::LeftButton);
  EXPECT_TRUE(radio(2)->isChecked());
  const QStringList shown{field(0)->currentText(), field(1)->currentText(), field(2)->currentText(),
                          field(3)->currentText()};
  EXPECT_EQ(shown, QStringList({"DiscID", "Track", "Artist", "Title"}));
  EXPECT_EQ(sep(0)->currentText(), "-");
  // The blanks of " - " show: no two entries look alike.
  EXPECT_EQ(sep(1)->currentText().toStdString(), "\u2423-\u2423");
  // Trimmed separator texts must all differ, so no two entries look alike once blanks are ignored.
  QSet<QString> looks;
  for (int i = 0; i < sep(1)->count(); ++i) looks.insert(sep(1)->itemText(i).trimmed());
  EXPECT_EQ(looks.size(), sep(1)->count());
  EXPECT_TRUE(field(3)->isEnabled());
  EXPECT_FALSE(field(4)->isEnabled());
  // DiscID is chosen in the first field, so it is absent from the second field's choices.
  EXPECT_EQ(field(1)->findText("DiscID"), -1) << "a choice is used once";

  // Separator 1 becomes "_": the fields stay, no preset is on.
  sep(0)->setCurrentIndex(4);
  emit sep(0)->activated(4);
  for (int p = 0; p < 6; ++p) EXPECT_FALSE(radio(p)->isChecked()) << p;
  EXPECT_EQ(field(2)->currentText(), "Artist");

  QTest::mouseClick(Button(&dialog, IDOK), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Selection -1 means no preset. Separator 1 is stored as index 4 and the four fields keep their
  // order.
  EXPECT_EQ(platform::reg::GetProfileInt("Default", "DFO Selection", 9), -1);
  EXPECT_EQ(platform::reg::GetProfileString("Default", "DFO Field 1", ""), "DiscID");
  EXPECT_EQ(platform::reg::GetProfileInt("Default", "DFO Sep 1", 0), 4);
  EXPECT_EQ(platform::reg::GetProfileString("Default", "DFO Field 4", ""), "Title");
}

TEST_F(SongLibraryGuiTest, FieldOrderModeZeroStoresTheDefaultsUnseen) {
  ScriptedUiServices ui;
  SetUiServices(&ui);
  // Deleting the stored order first shows that the values read afterwards come from the dialog.
  for (const char* v : {"DFO Field 1", "DFO Field 2", "DFO Sep 1", "DFO Sep 2", "DFO Selection"})
    (void)platform::reg::DeleteProfileValue("Default", v);
  CFieldOrder dialog(nullptr, 0);
  // Mode 0 never shows the dialog. DoModal returns IDOK after storing the default order, with
  // separator index 1 and no preset.
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(platform::reg::GetProfileString("Default", "DFO Field 1", "Uninitialized"), "Artist");
  EXPECT_EQ(platform::reg::GetProfileString("Default", "DFO Field 2", ""), "Title");
  EXPECT_EQ(platform::reg::GetProfileInt("Default", "DFO Sep 1", 0), 1);
  EXPECT_EQ(platform::reg::GetProfileInt("Default", "DFO Selection", 9), -1);
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(SongLibraryGuiTest, TheUpgradeStatusBarMovesTowardsItsStageAndCancelStopsIt) {
  CUpgradeCheckDlg dialog("Melodane", nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Checking for Melodane update...");
  dialog.ShowView(true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // The bar climbs towards 40 over several ticks rather than jumping there.
  dialog.SetStatus("Sending Request...", 40);
  QProgressBar* bar = dialog.Bar();
  std::vector<int> seen;
  // Records each distinct bar value until it reaches 40. At least three values show the bar passed
  // through steps in between.
  ASSERT_TRUE(testenv::WaitUntil([&] {
    if (seen.empty() || seen.back() != bar->value()) seen.push_back(bar->value());
    return bar->value() >= 40;
  }));
  EXPECT_EQ(bar->value(), 40);
  EXPECT_GE(seen.size(), 3u) << "the bar moves in steps";
  EXPECT_EQ(dialog.findChild<QLabel*>(QString::number(IDC_UPGRADE_STATUS))->text(), "Sending Request...");
  // Cancel fills the bar to 100, shows "Canceled..." and disables itself so a second cancel is
  // impossible.
  QTest::mouseClick(Button(&dialog, IDC_UPGRADE_CANCEL), Qt::LeftButton);
  EXPECT_TRUE(dialog.Cancelled());
  EXPECT_EQ(bar->value(), 100);
  EXPECT_EQ(dialog.findChild<QLabel*>(QString::number(IDC_UPGRADE_STATUS))->text(), "Canceled...");
  EXPECT_FALSE(Button(&dialog, IDC_UPGRADE_CANCEL)->isEnabled());
  dialog.Close();
}

}  // namespace
