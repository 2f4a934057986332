/*
 * Drives a real CDlgProgress on screen with Qt test input and checks its cancel handling, which
 * ways of closing it work, where it opens and stores its position, how it stays on the screen, and
 * its LED. Each case opens the dialog through Progress::Open and checks the widgets the dialog
 * exposes. A registered reset clears the settings store, so a position one case stores does not
 * decide where the next case opens.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include "shell/SettingsStore.h"
#include "shell/controls/DlgProgress.h"
#include "tests/support/TestEnv.h"

namespace {

// The stored dialog position lives in the settings store, so dropping the store keeps each case at
// the default opening place.
testenv::Registrar resetSettings([] { CSettingsStore::ResetForTests(); });

struct Progress : ::testing::Test {
  // The title is set after Create so cases can tell it from the "Canceled by user..." title;
  // waiting until the window is exposed lets clicks and frame geometry act on a mapped window.
  CDlgProgress* Open(bool blink) {
    dlg = new CDlgProgress(nullptr, blink);
    dlg->Create(nullptr);
    dlg->setWindowTitle("Preparing file...");
    dlg->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.data()));
    return dlg;
  }
  // The QPointer turns null once DestroyWindow has deleted the dialog, so cases that end it
  // themselves are not deleted twice.
  void TearDown() override {
    if (dlg) delete dlg.data();
  }
  QPointer<CDlgProgress> dlg;
};

// The event is auto-reset, so Wait(0) both checks and consumes it; the second Wait(0) returning
// false shows the second click on the disabled button set nothing.
TEST_F(Progress, CancelSetsTheEventOnce) {
  platform::Event abort(platform::Event::Reset::Auto);
  Open(false);
  dlg->SetCancelEvent(&abort);
  dlg->ProgressBar()->setValue(30);
  QTest::mouseClick(dlg->CancelButton(), Qt::LeftButton);
  EXPECT_TRUE(abort.Wait(0));
  EXPECT_FALSE(dlg->CancelButton()->isEnabled());
  EXPECT_EQ(dlg->windowTitle(), "Canceled by user...");
  EXPECT_EQ(dlg->ProgressBar()->value(), 100);
  QTest::mouseClick(dlg->CancelButton(), Qt::LeftButton);  // disabled now: nothing more
  EXPECT_FALSE(abort.Wait(0));
}

// Escape, Return and close() all leave the dialog up; only DestroyWindow ends it, and the QPointer
// going null shows the object itself was deleted.
TEST_F(Progress, WithoutAnEventCancelDoesNothingAndOnlyTheOwnerCloses) {
  Open(false);
  QTest::mouseClick(dlg->CancelButton(), Qt::LeftButton);
  EXPECT_TRUE(dlg->CancelButton()->isEnabled());
  EXPECT_EQ(dlg->windowTitle(), "Preparing file...");
  QTest::keyClick(dlg.data(), Qt::Key_Escape);
  QTest::keyClick(dlg.data(), Qt::Key_Return);
  dlg->close();
  EXPECT_TRUE(dlg->isVisible());
  dlg->DestroyWindow();
  EXPECT_TRUE(testenv::WaitUntil([&] { return dlg.isNull(); }, 1000));  // the object went with it
}

// With nothing stored it opens at 40,300; a move stores left, top and right as left plus frame
// width, e.g. 500 plus the width. The store is updated after the move, hence the wait on the top
// value.
TEST_F(Progress, OpensAtFortyThreeHundredThenWhereItWasLeft) {
  Open(false);
  EXPECT_EQ(dlg->frameGeometry().topLeft(), QPoint(40, 300));
  EXPECT_FALSE(dlg->Led()->isVisible());
  dlg->move(500, 200);
  EXPECT_TRUE(testenv::WaitUntil([] { return GetSettings()->GetNEWProgressDLGTopPos() == 200; }, 2000));
  EXPECT_EQ(GetSettings()->GetNEWProgressDLGLeftPos(), 500);
  EXPECT_EQ(GetSettings()->GetNEWProgressDLGTopPos(), 200);
  EXPECT_EQ(GetSettings()->GetNEWProgressDLGRightPos(), 500 + dlg->frameGeometry().width());
  dlg->DestroyWindow();
  EXPECT_TRUE(testenv::WaitUntil([&] { return dlg.isNull(); }, 1000));
  Open(false);
  EXPECT_EQ(dlg->frameGeometry().topLeft(), QPoint(500, 200));
}

// QRect::right() is left plus width minus one, so right()+1 equal to the width means the frame
// touches the right edge; stored 200 past it, the dialog opens pulled fully inside.
TEST_F(Progress, StaysOnTheScreen) {
  QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  // Stored partly beyond the right edge: opens touching it.
  GetSettings()->SetNEWProgressDLGLeftPos(screen.width() - 100);
  GetSettings()->SetNEWProgressDLGTopPos(100);
  GetSettings()->SetNEWProgressDLGRightPos(screen.width() + 200);
  GetSettings()->SetNEWProgressDLGBottomPos(200);
  Open(false);
  EXPECT_EQ(dlg->frameGeometry().right() + 1, screen.width());
  EXPECT_EQ(dlg->frameGeometry().top(), 100);
  // Moved past the left and bottom edges: snapped back inside and stored there.
  dlg->move(-80, screen.height() - 10);
  EXPECT_TRUE(testenv::WaitUntil([&] { return GetSettings()->GetNEWProgressDLGLeftPos() == 0; }, 2000));
  EXPECT_EQ(dlg->frameGeometry().left(), 0);
  EXPECT_EQ(dlg->frameGeometry().bottom() + 1, screen.height());
  EXPECT_EQ(GetSettings()->GetNEWProgressDLGLeftPos(), 0);
}

// The blinking dialog shows a yellow LED with a 250 ms period; the lit and dark centre pixels
// match LedBright and LedDark for yellow in the progress rules.
TEST_F(Progress, BlinkingLedShowsWithItsLabelInYellow) {
  Open(true);
  ASSERT_TRUE(dlg->Led()->isVisible());
  EXPECT_TRUE(dlg->LedLabel()->isVisible());
  EXPECT_EQ(dlg->LedLabel()->text(), "Enhancing error correction");
  CDynamicLED* led = dlg->Led();
  EXPECT_EQ(led->State().Colour(), progress::kYellow);
  EXPECT_EQ(led->State().BlinkPeriod(), 250);
  QPoint centre = led->rect().center() + QPoint(1, 1);
  led->SetLit(true);
  EXPECT_EQ(QColor(led->grab().toImage().pixel(centre)), QColor(224, 224, 0));
  led->SetLit(false);
  EXPECT_EQ(QColor(led->grab().toImage().pixel(centre)), QColor(96, 96, 0));
  led->StartBlinking();
  bool sawLit = false, sawDark = false;
  // Each poll records the state it sees, so the wait ends only after both a lit and a dark phase.
  EXPECT_TRUE(testenv::WaitUntil(
      [&] {
        (led->State().Lit() ? sawLit : sawDark) = true;
        return sawLit && sawDark;
      },
      3000));
  led->StopBlinking();
  EXPECT_EQ(QColor(led->grab().toImage().pixel(centre)), QColor(96, 96, 0));
}

}  // namespace
