/*
 * Runs the folder dialog, the font dialog and the UI services' modal calls for real, answering
 * each dialog from timers while DoModal blocks in its event loop. Each test posts its checks and
 * its click through WhenShown before calling DoModal, then checks the return code and what the
 * dialog wrote back. The folder dialog writes the chosen folder into the string passed to its
 * constructor and leaves that string alone on cancel or when a file is opened. Calls from a worker
 * thread are checked to give the closed answer when the UI thread never takes them up.
 */
#include <gtest/gtest.h>
#include <QFontDatabase>
#include <chrono>
#include <QLineEdit>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "shell/QtUiServices.h"

#include <thread>
#include "shell/controls/FolderDialog.h"
#include "shell/controls/FontDialogEx.h"
#include "tests/support/TestEnv.h"

namespace {

// Runs `act` once the dialog is up; a dialog still open afterwards is rejected.
template <typename D>
void WhenShown(D& dialog, std::function<void(D&)> act) {
  // Both timers have the dialog as context, so neither fires once the dialog is destroyed. The 200
  // ms wait lets DoModal's event loop start, and the 800 ms fallback reject keeps a failed check
  // from leaving DoModal blocked.
  QTimer::singleShot(200, &dialog, [&dialog, act] {
    act(dialog);
    QTimer::singleShot(800, &dialog, [&dialog] {
      if (dialog.isVisible()) dialog.reject();
    });
  });
}

// Looks the button up by the object name of the file dialog's button box and its Open role. The
// result is null if either is absent, which callers that click without checking rely on never
// happening.
QPushButton* SelectButton(QFileDialog& d) {
  auto* box = d.findChild<QDialogButtonBox*>("buttonBox");
  return box ? box->button(QDialogButtonBox::Open) : nullptr;
}

// False both for a missing child and for a hidden one, so one check covers widgets the dialog
// removes and widgets it hides.
bool Visible(QWidget& d, const char* name) {
  QWidget* w = d.findChild<QWidget*>(name);
  return w && w->isVisible();
}

// Gives each case its own folder tree holding one subfolder with one file, so a file can be
// selected inside the subfolder.
struct Folders : ::testing::Test {
  void SetUp() override {
    root = testenv::CaseDir() + "songs";
    std::filesystem::create_directories(root + "/Karaoke");
    std::ofstream(root + "/Karaoke/song.mp3") << "x";
  }
  std::string root;
};

TEST_F(Folders, SelectDeliversTheFolderOnShowWithoutATrailingSlash) {
  std::string result = root + "/Karaoke";
  // The string is passed by reference: the dialog starts in it and writes the chosen folder back
  // into it on Select.
  CFolderDialog d(result);
  bool checked = false;
  WhenShown<CFolderDialog>(d, [&](CFolderDialog& dlg) {
    EXPECT_EQ(dlg.windowTitle(), "Choose folder");
    EXPECT_FALSE(Visible(dlg, "fileNameEdit"));
    EXPECT_FALSE(Visible(dlg, "fileNameLabel"));
    EXPECT_FALSE(Visible(dlg, "fileTypeCombo"));
    EXPECT_FALSE(Visible(dlg, "fileTypeLabel"));
    QPushButton* ok = SelectButton(dlg);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "Select");
    EXPECT_TRUE(ok->isEnabled());
    checked = true;
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(checked);
  // The result is compared after lexical normalising, so the dialog hands back the folder with no
  // trailing separator. GetPathName stays empty because no file was chosen.
  EXPECT_EQ(result, std::filesystem::path(root + "/Karaoke").lexically_normal().string());
  EXPECT_TRUE(d.GetPathName().empty());

  // A root folder is the one case where the separator is the whole path and must survive the
  // trailing-slash trimming.
  std::string top = "/";
  CFolderDialog atRoot(top);
  WhenShown<CFolderDialog>(atRoot, [](CFolderDialog& dlg) { QTest::mouseClick(SelectButton(dlg), Qt::LeftButton); });
  EXPECT_EQ(atRoot.DoModal(), IDOK);
  EXPECT_EQ(top, "/");  // a root keeps its separator
}

TEST_F(Folders, AFilterKeepsTheTypeListAndItsIndex) {
  std::string result = root;
  // The filter string lists description and pattern pairs split by '|' and ends with "||". Here it
  // gives two entries in the type list.
  CFolderDialog d(result, "Karaoke songs|*.cdg;*.mp3|All files|*.*||");
  // The filter index is 1-based, so index 2 shows up as the combo's 0-based index 1 and comes back
  // as 2 from GetFilterIndex.
  d.SetFilterIndex(2);
  WhenShown<CFolderDialog>(d, [](CFolderDialog& dlg) {
    EXPECT_TRUE(Visible(dlg, "fileTypeCombo"));
    EXPECT_TRUE(Visible(dlg, "fileTypeLabel"));
    auto* combo = dlg.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentIndex(), 1);
    QTest::mouseClick(SelectButton(dlg), Qt::LeftButton);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(d.GetFilterIndex(), 2);
  // NameFilters turns each pair into a Qt name filter, with the ';' between patterns becoming a
  // space inside parentheses.
  EXPECT_EQ(CFolderDialog::NameFilters("Songs|*.mp3;*.cdg||"), QStringList{"Songs (*.mp3 *.cdg)"});
}

TEST_F(Folders, OpeningAFileKeepsTheFolderAndNamesTheFile) {
  std::string result = root + "/Karaoke";
  const std::string before = result;
  CFolderDialog d(result);
  WhenShown<CFolderDialog>(d, [](CFolderDialog& dlg) {
    dlg.selectFile("song.mp3");
    // accept is invoked directly, not through the Select button, as a double click on a file does.
    QMetaObject::invokeMethod(&dlg, "accept");  // as a double click on the file does
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  // Opening a file leaves the caller's folder string as it was and reports the file only through
  // GetPathName.
  EXPECT_EQ(result, before);
  EXPECT_EQ(std::filesystem::path(d.GetPathName()).filename(), "song.mp3");
}

TEST_F(Folders, CancelLeavesTheCallersFolder) {
  std::string result = root;
  CFolderDialog d(result);
  WhenShown<CFolderDialog>(d, [](CFolderDialog& dlg) { dlg.reject(); });
  EXPECT_EQ(d.DoModal(), IDCANCEL);
  EXPECT_EQ(result, root);
}

// The same owner shows one dialog with no offset and one with (10, 20). The difference between
// their positions must equal the offset, so the offset is added to the centred place rather than
// to the owner's corner.
TEST_F(Folders, OffsetMovesItFromItsCentredPlace) {
  QWidget owner;
  owner.setGeometry(200, 200, 800, 600);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  std::string a = root, b = root;
  QPoint centred, offset;
  CFolderDialog plain(a, {}, &owner);
  WhenShown<CFolderDialog>(plain, [&](CFolderDialog& dlg) {
    centred = dlg.pos();
    dlg.reject();
  });
  plain.DoModal();
  CFolderDialog moved(b, {}, &owner, QPoint(10, 20));
  WhenShown<CFolderDialog>(moved, [&](CFolderDialog& dlg) {
    offset = dlg.pos();
    dlg.reject();
  });
  moved.DoModal();
  EXPECT_EQ(offset - centred, QPoint(10, 20));
}

TEST_F(Folders, UiServicesChooseThroughTheFolderDialog) {
  QtUiServices services;
  FolderRequest request;
  request.initialFolder = root + "/Karaoke";
  // ChooseFolder runs its dialog modally, so the click comes from a timer that finds the visible
  // CFolderDialog among the top-level widgets.
  QTimer::singleShot(300, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<CFolderDialog*>(w); d && d->isVisible()) QTest::mouseClick(SelectButton(*d), Qt::LeftButton);
  });
  FolderResult r = services.ChooseFolder(request);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.path, root + "/Karaoke");
}

// The font dialog keeps its three lists, the Sample group, the sample line and two buttons. Every
// combo box, every other group and the whole writing-system row are hidden.
TEST(FontDialog, ShowsOnlyFaceStyleSizeSampleOkAndCancel) {
  QFont initial("DejaVu Sans");
  initial.setPixelSize(16);
  initial.setBold(true);
  CFontDialogEx d(initial);
  WhenShown<CFontDialogEx>(d, [](CFontDialogEx& dlg) {
    EXPECT_EQ(dlg.windowTitle(), "Font");
    int visibleLists = 0;
    for (QListView* l : dlg.findChildren<QListView*>())
      if (l->isVisible()) ++visibleLists;
    EXPECT_EQ(visibleLists, 3);  // face, style, size
    for (QGroupBox* g : dlg.findChildren<QGroupBox*>())
      EXPECT_EQ(g->isVisible(), g->title().contains("Sample")) << g->title().toStdString();
    for (QComboBox* c : dlg.findChildren<QComboBox*>()) EXPECT_FALSE(c->isVisible());
    // The writing-system row goes whole: its label too.
    for (QLabel* l : dlg.findChildren<QLabel*>())
      if (l->isVisible()) {
        EXPECT_FALSE(QString(l->text()).remove('&').contains("Writing")) << l->text().toStdString();
      }
    // The sample shows its text, tall enough to be read.
    auto* sample = dlg.findChild<QLineEdit*>("qt_fontDialog_sampleEdit");
    ASSERT_NE(sample, nullptr);
    EXPECT_TRUE(sample->isVisible());
    EXPECT_EQ(sample->text(), "AaBbYyZz");
    EXPECT_GE(sample->height(), QFontMetrics(sample->font()).height());
    auto* box = dlg.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    int shown = 0;
    for (QAbstractButton* b : box->buttons())
      if (b->isVisible()) ++shown;
    EXPECT_EQ(shown, 2);
    dlg.accept();
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  // The bold weight of the initial font survives accepting without any change.
  EXPECT_TRUE(d.currentFont().bold());
  CFontDialogEx cancelled(initial);
  WhenShown<CFontDialogEx>(cancelled, [](CFontDialogEx& dlg) { dlg.reject(); });
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
}

// With a 200 ms pick-up time, a message box or folder request made from a worker while the UI
// thread is blocked in join returns the answer that closing the box would give. That is OK for
// MB_OK, No for MB_YESNO and Cancel for MB_OKCANCEL.
TEST(UiServicesFromAWorker, ABlockedUiThreadGivesTheClosedAnswerInTime) {
  QtUiServices services;
  services.SetPickUpMs(200);
  struct Case {
    unsigned type;
    int answer;
  };
  for (const Case& c : {Case{MB_OK, IDOK}, Case{MB_YESNO, IDNO}, Case{MB_OKCANCEL, IDCANCEL}}) {
    int got = -1;
    // The UI thread waits for the worker without taking events: the call cannot run.
    std::thread worker([&] { got = services.MessageBox("Continue?", "Melodane", c.type, nullptr); });
    worker.join();
    EXPECT_EQ(got, c.answer) << "type " << c.type;
  }
  FolderRequest request;
  // The result starts as a success with a path, so ok turning false shows that the given-up call
  // really wrote its own answer.
  FolderResult folder{true, "x", 3};
  std::thread worker([&] { folder = services.ChooseFolder(request); });
  worker.join();
  EXPECT_FALSE(folder.ok);
  // The calls given up do nothing when the UI thread gets to them.
  QCoreApplication::processEvents();
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
}

// A regular font opens on its face's regular style, whatever order the face lists its styles
// in; changing the face keeps the kind of style the user chose.
TEST(FontDialog, OpensOnTheFontsOwnStyleAndKeepsItAcrossFaces) {
  // The second QListView found is taken as the style list and the first as the face list, which
  // relies on the order findChildren returns them in.
  auto styleOf = [](CFontDialogEx& dlg) {
    return dlg.findChildren<QListView*>()[1]->currentIndex().data().toString().toStdString();
  };
  auto selectFamily = [](CFontDialogEx& dlg, const QString& family) {
    QListView* faces = dlg.findChildren<QListView*>()[0];
    for (int r = 0; r < faces->model()->rowCount(); ++r)
      if (faces->model()->index(r, 0).data().toString() == family) faces->setCurrentIndex(faces->model()->index(r, 0));
    // Setting the current row updates the dialog's font asynchronously, so the helper waits until
    // currentFont reports the new family before reading the style.
    testenv::WaitUntil([&] { return dlg.currentFont().family() == family; }, 2000, 20);
    QApplication::processEvents();
  };
  struct Case {
    bool bold, italic;
    const char* sans;
    const char* serif;
  } cases[] = {{false, false, "Book", "Book"}, {true, false, "Bold", "Bold"}, {false, true, "Oblique", "Italic"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sans);
    // The styles the fonts of this machine have (fonts-dejavu-core has no italic ones).
    if (!QFontDatabase::styles("DejaVu Sans").contains(c.sans) || !QFontDatabase::styles("DejaVu Serif").contains(c.serif))
      continue;
    QFont initial("DejaVu Sans");
    initial.setPixelSize(16);
    initial.setBold(c.bold);
    initial.setItalic(c.italic);
    CFontDialogEx d(initial);
    WhenShown<CFontDialogEx>(d, [&](CFontDialogEx& dlg) {
      EXPECT_EQ(styleOf(dlg), c.sans);
      selectFamily(dlg, "DejaVu Serif");
      EXPECT_EQ(styleOf(dlg), c.serif);
      EXPECT_EQ(dlg.currentFont().italic(), c.italic);
      EXPECT_EQ(dlg.currentFont().bold(), c.bold);
      dlg.accept();
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
}

}  // namespace
