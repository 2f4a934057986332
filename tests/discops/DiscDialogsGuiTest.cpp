// The write-disc and duplicate-disc dialogs on the X server.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QHeaderView>
#include <QStyle>
#include <QTreeView>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "discops/ui/DuplicateDisc.h"
#include "discops/WriteListFiles.h"
#include "discops/ui/WriteDiscDialog.h"
#include "resources/resource.h"
#include "drives/DeviceManager.h"
#include "library/ui/SystemSound.h"
#include "platform/fs/Fs.h"
#include "shell/SettingsStore.h"
#include "tests/discops/DiscopsTestSupport.h"
#include "tests/drives/DriveTestSupport.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/support/GuiTexts.h"
#include "zav.h"

using namespace discopstest;

namespace {

// Each case gets two blank drives, with the first one as both write and read drive, and a work
// folder under the case directory for duplicate images; the pump hook below lets a test act while
// a dialog waits.
class DiscDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The drive names returned are kept in drives_ for the case's lifetime.
    drives_ = UseTwoBlankDrives();
    CDeviceManager* m = GetDeviceManager(nullptr);
    ASSERT_EQ(m->GetDriveCount(), 2);
    DriveRecord r;
    // Both settings take drive 0's displayName, so the write and duplicate dialogs find the same
    // drive for either role.
    m->GetDrive(0, &r);
    GetSettings()->SetWriteDriveName(r.displayName);
    GetSettings()->SetReadDriveName(r.displayName);
    GetSettings()->SetDupeDiscFolder(Case("work/"));
    // The dialogs' waits keep the windows going through the UI services.
    TheUi().onPump = [this] {
      QApplication::processEvents();
      if (duringWork) duringWork();
    };
  }
  void TearDown() override {
    // The device manager made in SetUp is removed here, and MELODANE_IMAGE_PATH is unset, so no
    // case inherits them.
    DeleteDeviceManager();
    ZavDeInit();
    ::unsetenv("MELODANE_IMAGE_PATH");
  }
  std::vector<std::string> drives_;
  // Null when no case needs a hook; cases clear it before closing their dialogs so later pumps run
  // nothing.
  std::function<void()> duringWork;
};

TEST_F(DiscDialogs, TheWriteDialogRefusesToCloseWhileWriting) {
  CWriteDiscDialog dialog;
  dialog.OnInitDialog();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const std::string song = Case("songs/long.bin");
  // A song file of 30 * 183600 bytes, all ones, long enough that the writer is still running when
  // the hook fires.
  ASSERT_TRUE(songfix::WriteBytes(song, std::vector<uint8_t>(30 * 183600, 1)));
  dialog.AddSongFiles({song});
  ASSERT_EQ(dialog.List().Count(), 1);
  EXPECT_TRUE(dialog.Control(IDC_WRITE_TEST_CD)->isEnabled());
  // Karaoke is chosen before the test write starts.
  QTest::mouseClick(static_cast<QRadioButton*>(dialog.Control(IDC_WRITE_KARAOKE)), Qt::LeftButton);

  bool triedClosing = false, stayedOpen = false;
  int soundsBefore = 0;
  duringWork = [&] {
    // The hook runs on every pump, but acts only once, on the first pump during which the writer
    // is running.
    if (triedClosing || !dialog.Writer().IsRunning()) return;
    triedClosing = true;
    soundsBefore = SystemSoundCount();
    // Three ways to close: close(), reject() and Escape. Each must leave the dialog visible and
    // play system sound 0, so the sound count rises by exactly 3.
    dialog.close();
    dialog.reject();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    stayedOpen = dialog.isVisible();
    EXPECT_EQ(LastSystemSound(), 0);
    EXPECT_EQ(SystemSoundCount(), soundsBefore + 3);
    // Setting the abort event ends the write, which lets the click at the next step return.
    GetDeviceManager()->GetAbortEvent()->Set();
  };
  // The click blocks until the write ends; meanwhile the pump runs duringWork.
  QTest::mouseClick(static_cast<QPushButton*>(dialog.Control(IDC_WRITE_TEST_CD)), Qt::LeftButton);
  EXPECT_TRUE(triedClosing);
  EXPECT_TRUE(stayedOpen);
  EXPECT_FALSE(dialog.Writer().IsRunning());
  EXPECT_TRUE(dialog.isVisible());
  // The hook is cleared so the closing steps below are not intercepted.
  duringWork = nullptr;
  dialog.reject();
  EXPECT_FALSE(dialog.isVisible());
  TheUi().QueueMessageBoxAnswer(IDNO);  // the list is not kept when the dialog goes
}

// Answers the next file dialog, once it is up, with these names in `folder` (none: Cancel); notes
// the folder it opened in. Gives up after 10 s.
void ChooseFilesWhenAsked(const std::string& folder, const QStringList& names, std::string* openedIn) {
  // Timer and clock live on the heap because the lambda outlives this function; the clock is
  // deleted and the timer scheduled for deletion when polling stops.
  auto* timer = new QTimer;
  auto* clock = new QElapsedTimer;
  clock->start();
  // Each tick returns early while no file dialog is modal and less than 10 s have passed.
  QObject::connect(timer, &QTimer::timeout, [=] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!d && clock->elapsed() < 10000) return;
    timer->stop();
    timer->deleteLater();
    delete clock;
    // On timeout with no dialog, polling just stops and openedIn is left untouched.
    if (!d) return;
    *openedIn = d->directory().absolutePath().toStdString() + "/";
    // An empty list of names means Cancel.
    if (names.isEmpty()) return d->reject();
    d->setDirectory(QString::fromStdString(folder));
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(edit);
    // Several names are each quoted and separated by a space, e.g. {"one.bin", "two.bin"} becomes
    // "one.bin" "two.bin" with the quotes, the form a multi-file selection takes.
    edit->setText("\"" + names.join("\" \"") + "\"");
    QMetaObject::invokeMethod(d, "accept");
  });
  // Polling starts before the click, since the click does not return until the modal file dialog
  // closes.
  timer->start(20);
}

// Add Songs opens in the default song folder, and the folder of the first file chosen becomes the
// default song folder.
TEST_F(DiscDialogs, AddSongsMakesTheFirstChosenFilesFolderTheDefaultSongFolder) {
  const std::string before = Case("songs/"), chosen = Case("elsewhere/");
  EXPECT_TRUE(platform::fs::CreateFolders(before));
  EXPECT_TRUE(platform::fs::CreateFolders(chosen));
  GetSettings()->SetDefaultSongFolderPath(before, false);
  for (const char* name : {"one.bin", "two.bin"})
    ASSERT_TRUE(songfix::WriteBytes(chosen + name, std::vector<uint8_t>(30 * 183600, 1)));
  CWriteDiscDialog dialog;
  dialog.OnInitDialog();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* add = static_cast<QPushButton*>(dialog.Control(IDC_WRITE_ADD_SONGS));

  std::string openedIn;
  ChooseFilesWhenAsked(chosen, {"one.bin", "two.bin"}, &openedIn);
  QTest::mouseClick(add, Qt::LeftButton);
  // The first Add Songs opens in the configured default song folder.
  EXPECT_EQ(openedIn, before);
  EXPECT_EQ(dialog.List().Count(), 2);
  // Choosing files in another folder makes that folder the default.
  EXPECT_EQ(GetSettings()->GetDefaultSongFolder(), chosen);

  openedIn.clear();
  // The second round cancels: it must open in the new default and add nothing.
  ChooseFilesWhenAsked(chosen, {}, &openedIn);
  QTest::mouseClick(add, Qt::LeftButton);
  EXPECT_EQ(openedIn, chosen);
  EXPECT_EQ(dialog.List().Count(), 2);
  TheUi().QueueMessageBoxAnswer(IDNO);
  dialog.reject();
}

// At their default size the disc dialogs show every text whole, also where the lists' face is a
// wider one than here.
TEST_F(DiscDialogs, TheDiscDialogsShowTheirTextsWhole) {
  // A monospace face stands in for the dialogs' face, widening their texts; Undo removes the
  // substitution on scope exit, also when an ASSERT returns early.
  QFont::insertSubstitution("MS Sans Serif", "DejaVu Sans Mono");
  struct Undo {
    ~Undo() { QFont::removeSubstitutions("MS Sans Serif"); }
  } undo;
  CWriteDiscDialog write;
  write.OnInitDialog();
  write.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&write));
  // CutTexts lists the texts that do not fit; none may.
  EXPECT_EQ(guitest::CutTexts(&write), std::vector<std::string>{});
  TheUi().QueueMessageBoxAnswer(IDNO);
  write.reject();
  CDuplicateDisc dupe;
  dupe.OnInitDialog();
  dupe.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dupe));
  EXPECT_EQ(guitest::CutTexts(&dupe), std::vector<std::string>{});
}

// The file dialog of Add Songs shows each file's name, size, type and date whole, side by side.
TEST_F(DiscDialogs, TheAddSongsDialogShowsItsColumnsWhole) {
  const std::string folder = Case("songs/");
  // The long name tests the first column's width; the two sizes give the size column different
  // lengths.
  ASSERT_TRUE(songfix::WriteBytes(folder + "Some Artist - A Rather Long Song Title.mp3", std::vector<uint8_t>(720000, 1)));
  ASSERT_TRUE(songfix::WriteBytes(folder + "b.wav", std::vector<uint8_t>(5000, 1)));
  GetSettings()->SetDefaultSongFolderPath(folder, false);
  CWriteDiscDialog dialog;
  dialog.OnInitDialog();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

  std::vector<std::string> cut;
  bool seen = false;
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // Nothing is checked until the file dialog's tree view is up and visible.
    auto* tree = files ? files->findChild<QTreeView*>("treeView") : nullptr;
    if (!tree || !tree->isVisible()) return;
    const QModelIndex root = tree->rootIndex();
    QAbstractItemModel* model = tree->model();
    // Listing is asynchronous, so the check waits for both files or the 10 s deadline.
    if (model->rowCount(root) < 2 && clock.elapsed() < 10000) return;
    QHeaderView* header = tree->header();
    // The focus frame margin plus one on each side, e.g. a metric of 2 gives 6 pixels.
    const int margins = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
    cut.clear();
    for (int r = 0; r < model->rowCount(root); ++r)
      for (int c = 0; c < header->count(); ++c) {
        const QString text = model->index(r, c, root).data().toString();
        // The name column also holds the file icon plus 8 pixels.
        const int needs = tree->fontMetrics().horizontalAdvance(text) + margins + (c == 0 ? tree->iconSize().width() + 8 : 0);
        // A cell counts as cut when its section is narrower than it needs or ends past the
        // viewport's right edge, so every column must be visible side by side.
        if (header->sectionSize(c) < needs || header->sectionViewportPosition(c) + header->sectionSize(c) > tree->viewport()->width())
          cut.push_back(text.toStdString());
      }
    // seen holds only when exactly the two written files are listed.
    seen = model->rowCount(root) == 2;
    // The folder's files arrive in steps: the columns have until the deadline to fit them.
    if (cut.empty() || clock.elapsed() > 10000) files->reject();
  });
  poll.start(20);
  QTest::mouseClick(static_cast<QPushButton*>(dialog.Control(IDC_WRITE_ADD_SONGS)), Qt::LeftButton);
  poll.stop();
  EXPECT_TRUE(seen) << "the dialog did not list the folder's two files";
  EXPECT_EQ(cut, std::vector<std::string>{});
  // Rejecting the file dialog adds no song.
  EXPECT_EQ(dialog.List().Count(), 0);
  dialog.reject();
}

// The write window's title names the list the disc is written from.
TEST_F(DiscDialogs, TheWriteDialogsTitleNamesItsList) {
  // A chooser stub: Open always yields the given file, Save As yields nothing.
  struct OpensOne : ListFileChooser {
    std::string file;
    std::string OpenListFile() override { return file; }
    std::string SaveListFileAs(const std::string&) override { return {}; }
  } chooser;
  chooser.file = Case("Party Night.lst");
  // An empty list file with mode 0600 is enough to open.
  ASSERT_TRUE(platform::fs::WriteFileAtomically(chooser.file, "", 0600));
  CWriteDiscDialog dialog;
  dialog.SetChooser(&chooser);
  dialog.OnInitDialog();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Write Disc From Untitled");
  QTest::mouseClick(static_cast<QPushButton*>(dialog.Control(IDC_WRITE_OPEN)), Qt::LeftButton);
  // After Open the title carries the file name without its folder.
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Write Disc From Party Night.lst");
  QTest::mouseClick(static_cast<QPushButton*>(dialog.Control(IDC_WRITE_NEW)), Qt::LeftButton);
  // New returns the title to Untitled.
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Write Disc From Untitled");
  dialog.reject();
}

// The main frame keeps one write dialog: opening it again keeps the disc type chosen, and a
// written list is offered for clearing once, however the window is closed.
TEST_F(DiscDialogs, TheWriteDialogKeepsItsDiscTypeAndAsksOnceAfterAWrite) {
  CWriteDiscDialog dialog;
  dialog.OnInitDialog();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* karaoke = static_cast<QRadioButton*>(dialog.Control(IDC_WRITE_KARAOKE));
  auto* audio = static_cast<QRadioButton*>(dialog.Control(IDC_WRITE_AUDIO));
  QTest::mouseClick(audio, Qt::LeftButton);
  dialog.reject();
  ASSERT_FALSE(dialog.isVisible());
  // Reinitialising the same dialog object keeps the disc type chosen before it was closed.
  dialog.OnInitDialog();
  dialog.show();
  EXPECT_TRUE(audio->isChecked());
  EXPECT_FALSE(karaoke->isChecked());

  const char* question =
      "The current song list has been written to disc.\nWould you like to clear the songs from the list?";
  // Marking the list written is what makes closing ask about clearing it.
  dialog.List().SetWritten(true);
  // Only boxes shown after this point are counted.
  const size_t before = TheUi().BoxTexts().size();
  // The No answer is queued before the close that asks for it.
  TheUi().QueueMessageBoxAnswer(IDNO);
  dialog.close();  // the title bar's close box
  EXPECT_FALSE(dialog.isVisible());
  std::vector<std::string> boxes = TheUi().BoxTexts();
  ASSERT_EQ(boxes.size(), before + 1);
  EXPECT_EQ(boxes.back(), question);
  dialog.OnInitDialog();
  dialog.show();
  dialog.reject();
  // After No the question is not asked again when the dialog is reopened and closed.
  EXPECT_EQ(TheUi().BoxTexts().size(), before + 1) << "asked again after No";
}

TEST_F(DiscDialogs, TheDuplicateDialogAsksAboutAKeptImage) {
  EXPECT_TRUE(platform::fs::CreateFolders(Case("work/")));
  // An image left in the work folder set in SetUp.
  ASSERT_TRUE(songfix::WriteBytes(Case("work/IMAGE.CDI"), std::vector<uint8_t>(100, 0)));
  CDuplicateDisc dialog;
  dialog.OnInitDialog();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Cancel is the answer to the question about that image.
  TheUi().QueueMessageBoxAnswer(IDCANCEL);
  QTest::mouseClick(static_cast<QPushButton*>(dialog.Control(IDC_DUPLICATE_START)), Qt::LeftButton);
  const auto boxes = TheUi().Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "There is an existing disc image file in the temp folder.\nWould you like to burn a disc using it? (Yes/No)\n"
            "Press 'Cancel' to abort at this time.");
  // Only the button and icon bits are compared: Yes/No/Cancel with the question icon.
  EXPECT_EQ(boxes[0].type & (MB_TYPEMASK | MB_ICONMASK), static_cast<unsigned>(MB_YESNOCANCEL | MB_ICONQUESTION));
  // After Cancel nothing is copied, the image stays, and both start buttons are enabled again.
  EXPECT_EQ(dialog.Copier().Copies(), 0);
  EXPECT_TRUE(platform::fs::FileExists(Case("work/IMAGE.CDI")));
  EXPECT_TRUE(dialog.Control(IDC_DUPLICATE_START)->isEnabled());
  EXPECT_TRUE(dialog.Control(IDC_DUPLICATE_TEST)->isEnabled());
}

}  // namespace
