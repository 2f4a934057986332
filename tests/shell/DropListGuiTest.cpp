// The drop-down lists of the dialogs, clicked with real X input under a window manager, as a
// user's hand clicks them: the list opens, an entry is chosen, and the dialog acts on it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "discops/import/ui/TabImport.h"
#include "library/ui/FieldOrder.h"
#include "resources/resource.h"
#include "shell/ScriptedUiServices.h"
#include "shell/SettingsStore.h"
#include "shell/controls/DropListStyle.h"
#include "tests/drives/DriveTestSupport.h"
#include "tests/shell/XServerInput.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace std::chrono_literals;

// The test's pointer on the X server.
void Click(QPoint global) { xinput::Click(global.x(), global.y()); }
void Click(QWidget* w) { Click(w->mapToGlobal(w->rect().center())); }

struct WindowManager {
  const char* name;
  std::vector<std::string> argv;
  // The window manager says through a start-up command that it has finished starting, so that
  // no window is mapped while it still sets itself up (holding the root's redirect is not yet
  // enough for it).
  bool toldReady = false;
};
void PrintTo(const WindowManager& wm, std::ostream* os) { *os << wm.name; }

class DropLists : public ::testing::TestWithParam<WindowManager> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xinput::Open()) << "no X display with XTest";
    // The X server lets go of a manager that has just ended a moment after it is gone.
    ASSERT_TRUE(testenv::WaitUntil([] { return !xinput::WindowManagerRuns(); }, 5000, 20))
        << "a window manager runs already";
    std::vector<std::string> argv = GetParam().argv;
    const std::string ready = testenv::CaseDir() + "wm-ready";
    if (GetParam().toldReady) argv.insert(argv.end(), {"--startup", "touch " + ready});
    wm_ = testenv::Spawn(argv);
    ASSERT_GT(wm_, 0) << GetParam().name;
    // Looking for a window manager takes the root's redirect for a moment: one that starts just
    // then finds "another window manager" and ends, and is started again.
    int restarts = 0;
    ASSERT_TRUE(testenv::WaitUntil([&] {
      int status = 0;
      if (waitpid(wm_, &status, WNOHANG) == wm_) {
        wm_ = -1;
        if (++restarts > 3 || (wm_ = testenv::Spawn(argv)) < 0) return true;
      }
      return xinput::WindowManagerRuns();
    }, 10000, 20) && wm_ > 0) << GetParam().name << " did not start";
    if (GetParam().toldReady) {
      ASSERT_TRUE(testenv::WaitUntil([&] { return std::filesystem::exists(ready); }, 10000, 20))
          << GetParam().name << " did not finish starting";
    }
    InstallProgramStyle();
    SetUiServices(&ui_);
    // Somewhere else to click first, so each dialog is clicked while it does not have the focus.
    elsewhere_.setWindowTitle("Elsewhere");
    elsewhere_.setGeometry(20, 600, 240, 120);
    elsewhere_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere_));
  }
  void TearDown() override {
    SetUiServices(nullptr);
    if (wm_ > 0) {
      kill(wm_, SIGTERM);
      int status = 0;
      if (!testenv::WaitUntil([&] { return waitpid(wm_, &status, WNOHANG) != 0; }, 5000, 20)) {
        kill(wm_, SIGKILL);
        waitpid(wm_, &status, 0);
      }
    }
    xinput::Close();
  }

  // Opens the list with a click after a click elsewhere, then clicks entry `row` of the list.
  // Each is tried a few times: the fault this guards against came and went with timing.
  void ChooseWithTheMouse(QWidget* dialog, QComboBox* combo, int row) {
    ASSERT_TRUE(combo->isEnabled());
    QAbstractItemView* view = combo->view();
    for (int attempt = 0; attempt < 4; ++attempt) {
      SCOPED_TRACE("attempt " + std::to_string(attempt));
      Click(&elsewhere_);
      ASSERT_TRUE(testenv::WaitUntil([&] { return !dialog->isActiveWindow(); }, 3000));
      // The focus arrives late under a window manager whose focus follows the pointer.
      QTest::qWait(50);
      Click(combo);
      ASSERT_TRUE(testenv::WaitUntil([&] { return view->isVisible(); }, 3000)) << "the list did not open";
      // Still open once the window manager has moved the focus as it does.
      QTest::qWait(400);
      ASSERT_TRUE(view->isVisible()) << "the list closed by itself";
      QTest::keyClick(view, Qt::Key_Escape);
      ASSERT_TRUE(testenv::WaitUntil([&] { return !view->isVisible(); }, 3000));
    }
    Click(combo);
    ASSERT_TRUE(testenv::WaitUntil([&] { return view->isVisible(); }, 3000)) << "the list did not open";
    QTest::qWait(400);
    const QRect item = view->visualRect(view->model()->index(row, 0));
    Click(view->viewport()->mapToGlobal(item.center()));
    ASSERT_TRUE(testenv::WaitUntil([&] { return !view->isVisible(); }, 3000)) << "the entry was not taken";
    EXPECT_EQ(combo->currentIndex(), row);
  }

  pid_t wm_ = -1;
  ScriptedUiServices ui_;
  QWidget elsewhere_;
};

TEST_P(DropLists, FieldOrderListsOpenAndTakeTheClickedEntry) {
  CFieldOrder dialog(nullptr, 1);
  dialog.move(400, 200);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* separator1 = dialog.findChild<QComboBox*>(QString::number(IDC_FIELD_ORDER_SEPARATOR1));
  auto* field2 = dialog.findChild<QComboBox*>(QString::number(IDC_FIELD_ORDER_FIELD2));
  ASSERT_TRUE(separator1 && field2);
  ASSERT_TRUE(field2->isEnabled());
  // Separator 1 "none" ends the order after field 1: the dialog disables field 2.
  ASSERT_NO_FATAL_FAILURE(ChooseWithTheMouse(&dialog, separator1, 0));
  EXPECT_FALSE(field2->isEnabled());
}

TEST_P(DropLists, ImportFormatListOpensAndTakesTheClickedEntry) {
  drivetest::UseEmulatedDrives({drivetest::DiscFolder("empty")});
  GetSettings()->SetDefaultSongFolderPath(testenv::CaseDir(), false);
  CTabImport dialog;
  dialog.OnInitDialog();
  dialog.move(300, 150);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* formats = dialog.findChild<QComboBox*>("formats");
  auto* bitrates = dialog.findChild<QComboBox*>("bitrates");
  ASSERT_TRUE(formats && bitrates);
  ASSERT_EQ(formats->currentIndex(), 0);
  EXPECT_FALSE(bitrates->isEnabled());
  // An MP3 format offers its bit rates.
  ASSERT_NO_FATAL_FAILURE(ChooseWithTheMouse(&dialog, formats, 1));
  EXPECT_TRUE(bitrates->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    UnderWindowManagers, DropLists,
    ::testing::Values(WindowManager{"twm", {"env", "LC_ALL=C", "twm", "-f", MELODANE_TWMRC}},
                      WindowManager{"openbox", {"openbox", "--sm-disable"}, true}),
    [](const ::testing::TestParamInfo<WindowManager>& info) { return std::string(info.param.name); });

}  // namespace
