/*
 * Tests CBalloonHelp windows shown by ShowBalloonAt against a button in a fixture window. The
 * tests check placement, the window mask and painting, and which input or time-out closes a
 * balloon under each option set. They also check how a URL is handed to the shell opener. Balloons
 * are found through OpenBalloons among visible top-level widgets, and tests hold them in QPointer
 * so that deletion can be detected. The fixture swaps the opener for a recording script when
 * needed. TearDown deletes leftover balloons and restores the opener, so no test sees another's
 * balloons or script.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "platform/shell/Shell.h"
#include "shell/UiServices.h"
#include "shell/controls/BalloonHelp.h"
#include "tests/support/TestEnv.h"

namespace {

// Only visible balloons are counted, so a balloon that is hidden but not yet deleted is ignored.
std::vector<CBalloonHelp*> OpenBalloons() {
  std::vector<CBalloonHelp*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* b = qobject_cast<CBalloonHelp*>(w); b && b->isVisible()) out.push_back(b);
  return out;
}

struct BalloonFixture : ::testing::Test {
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->setGeometry(300, 300, 400, 200);
    button = new QPushButton("Anchor", window.get());
    button->setGeometry(50, 50, 100, 30);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    // Leftover balloons must be deleted, or they would make the next test's count of open balloons
    // wrong.
    for (CBalloonHelp* b : OpenBalloons()) delete b;
    platform::shell::SetOpenerForTests("xdg-open");
    window.reset();
  }
  CBalloonHelp* ShowOne(uint32_t options, unsigned timeout, const std::string& url = {},
                        int anchorCode = 6) {
    CBalloonHelp::ShowBalloonAt("Hint", "Choose a song folder first.", button, anchorCode,
                                IDI_INFORMATION, options, url, timeout);
    auto open = OpenBalloons();
    EXPECT_EQ(open.size(), 1u);
    // A null return lets callers stop with ASSERT instead of dereferencing it.
    if (open.empty()) return nullptr;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(open[0]));
    return open[0];
  }
  // An opener that writes what it was asked to open into a file.
  std::string RecordingOpener() {
    // The script appends its first argument to the log file. chmod makes it executable before it
    // is set as the opener.
    std::string log = testenv::CaseDir() + "opened.txt";
    std::string script = testenv::CaseDir() + "opener.sh";
    std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> '" << log << "'\n";
    chmod(script.c_str(), 0755);
    platform::shell::SetOpenerForTests(script);
    return log;
  }
  // Polls every 20 ms until the file is non-empty or waitMs runs out. It returns an empty string
  // if nothing was ever written, which is why a short wait is used where no write is expected.
  static std::string ReadFile(const std::string& path, int waitMs = 2000) {
    std::string s;
    testenv::WaitUntil([&] {
      std::ifstream in(path);
      s.assign(std::istreambuf_iterator<char>(in), {});
      return !s.empty();
    }, waitMs, 20);
    return s;
  }
  std::unique_ptr<QWidget> window;
  QPushButton* button = nullptr;
};

TEST_F(BalloonFixture, PointsAtTheAnchorWithItsTail) {
  CBalloonHelp* b = ShowOne(0x808, 5000);
  ASSERT_NE(b, nullptr);
  // The 0x18000 bits are masked off. Beyond the bits asked for, only 0x400 is expected to be set.
  EXPECT_EQ(b->Options() & ~0x18000u, 0x808u | 0x400u);  // fades follow the desktop's setting
  // The bottom centre of the 100 x 30 button is the local point (50, 30).
  QPoint expected = button->mapToGlobal(QPoint(button->width() / 2, button->height()));
  EXPECT_EQ(b->AnchorPoint(), expected);
  // tail[1] is the tip of the tail.
  QPoint tip(b->Shape().tail[1].x, b->Shape().tail[1].y);
  EXPECT_EQ(b->mapToGlobal(tip), expected);
  EXPECT_EQ(b->Quadrant(), 1);  // anchor in the left top quarter of the screen
  // The window is shaped: the tail's inside and the body are in it, the corner beside the tail not.
  QRegion mask = b->mask();
  // This point is 12 pixels below the tip, inside the tail.
  EXPECT_TRUE(mask.contains(QPoint(tip.x(), tip.y() + 12)));
  EXPECT_TRUE(mask.contains(b->ClientArea().center()));
  EXPECT_FALSE(mask.contains(QPoint(1, 1)));
  EXPECT_FALSE(mask.contains(QPoint(b->width() - 2, 21)));  // rounded corner
  // Painted: the body in the tooltip colour, the outline in the text colour.
  QImage img = b->grab().toImage();
  if (const char* keep = std::getenv("MELODANE_KEEP_TEST_DIRS"); keep && *keep) img.save("/tmp/balloon.png");
  QPoint inside(b->ClientArea().left() + 2, b->ClientArea().bottom() - 2);
  EXPECT_EQ(QColor(img.pixel(inside)), b->Background());
  EXPECT_EQ(QColor(img.pixel(b->width() / 2, b->height() - 1)), b->Foreground());
  EXPECT_TRUE(b->HasIcon());
}

TEST_F(BalloonFixture, Option808ClosesOnAPressInTheProgram) {
  QPointer<CBalloonHelp> b = ShowOne(0x808, 5000);
  ASSERT_TRUE(b);
  // One mouse watcher is active while the balloon is open, and none after it closes.
  EXPECT_EQ(CBalloonHelp::MouseWatcherCount(), 1);
  // (300, 150) is in the window but away from the button and the balloon.
  QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(300, 150));
  QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(300, 150));
  EXPECT_TRUE(testenv::WaitUntil([&] { return b.isNull(); }, 2000));  // closed and deleted
  EXPECT_EQ(CBalloonHelp::MouseWatcherCount(), 0);
}

TEST_F(BalloonFixture, Option801ClosesOnTheRelease) {
  QPointer<CBalloonHelp> b = ShowOne(0x801, 5000);
  ASSERT_TRUE(b);
  QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(300, 150));
  // The wait lets queued events run, so a close on the press would show up before the release is
  // sent.
  QTest::qWait(50);
  EXPECT_FALSE(b.isNull());
  EXPECT_TRUE(b->isVisible());
  QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(300, 150));
  EXPECT_TRUE(testenv::WaitUntil([&] { return b.isNull(); }, 2000));
}

TEST_F(BalloonFixture, Option808ClosesByItselfAfterFiveSeconds) {
  // The timer starts before the balloon is shown, so the 4000 ms wait and the 5000 ms check are
  // both measured from the show.
  QElapsedTimer t;
  t.start();
  QPointer<CBalloonHelp> b = ShowOne(0x808, 5000);
  ASSERT_TRUE(b);
  QTest::qWait(4000 - static_cast<int>(t.elapsed()));
  EXPECT_FALSE(b.isNull());  // well short of the time-out, so a slow machine cannot reach it
  EXPECT_TRUE(testenv::WaitUntil([&] { return b.isNull(); }, 1500));
  EXPECT_GE(t.elapsed(), 5000);
}

TEST_F(BalloonFixture, CloseButtonClosesWithoutOpeningTheUrl) {
  std::string log = RecordingOpener();
  QPointer<CBalloonHelp> b = ShowOne(0x800, 0, "https://example.org/help");
  ASSERT_TRUE(b);
  QPoint close = b->CloseButtonRect().center();
  QTest::mouseClick(b.data(), Qt::LeftButton, {}, close);
  EXPECT_TRUE(testenv::WaitUntil([&] { return b.isNull(); }, 2000));
  // After 300 ms the log is still empty, because the close button does not pass the URL on.
  EXPECT_EQ(ReadFile(log, 300), "");
}

TEST_F(BalloonFixture, AUrlOpensOnAClickEvenWhenThePressCloses) {
  std::string log = RecordingOpener();
  QPointer<CBalloonHelp> b = ShowOne(0x808, 5000, "https://example.org/help");
  ASSERT_TRUE(b);
  // The click lands 8 pixels below the centre of the client area. Under 0x808 the press closes the
  // balloon, yet the URL must still be opened.
  QTest::mouseClick(b.data(), Qt::LeftButton, {}, b->ClientArea().center() + QPoint(0, 8));
  EXPECT_TRUE(testenv::WaitUntil([&] { return b.isNull(); }, 2000));
  EXPECT_EQ(ReadFile(log), "https://example.org/help\n");
}

TEST_F(BalloonFixture, OnlyWebAndMailAddressesAreOpened) {
  std::string log = RecordingOpener();
  QPointer<CBalloonHelp> b = ShowOne(0, 0, "file:///etc/passwd");
  ASSERT_TRUE(b);
  QTest::mouseClick(b.data(), Qt::LeftButton, {}, b->ClientArea().center() + QPoint(0, 8));
  EXPECT_TRUE(testenv::WaitUntil([&] { return b.isNull(); }, 2000));  // the click still closes it
  EXPECT_EQ(ReadFile(log, 300), "");
}

TEST_F(BalloonFixture, RefusesASecondMouseBalloonWhenAsked) {
  ShowOne(0x808, 5000);
  // Adding 0x20000 refuses this balloon while another one is already watching the mouse. The next
  // call, without that bit, opens a second balloon.
  CBalloonHelp::ShowBalloonAt("Two", "", button, 0, 0, 0x808 | 0x20000, "", 5000);
  EXPECT_EQ(OpenBalloons().size(), 1u);
  CBalloonHelp::ShowBalloonAt("Three", "", button, 0, 0, 0x808, "", 5000);
  EXPECT_EQ(OpenBalloons().size(), 2u);
}

TEST_F(BalloonFixture, DelayedCloseWaitsForTheTimeOut) {
  // The time-out is 300 ms.
  QPointer<CBalloonHelp> b = ShowOne(0x200 | 0x8, 300);
  ASSERT_TRUE(b);
  QTest::qWait(500);
  // 500 ms is past the time-out, and the balloon is still open.
  EXPECT_FALSE(b.isNull());  // no time-out before the first close request
  QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(300, 150));
  (void)testenv::WaitUntil([&] { return b.isNull() || (b->Options() & 0x2FF) == 0; }, 2000);
  ASSERT_FALSE(b.isNull());
  EXPECT_EQ(b->Options() & 0x2FF, 0u);
  EXPECT_TRUE(testenv::WaitUntil([&] { return b.isNull(); }, 1500));
}

TEST_F(BalloonFixture, KeyPressClosesWhenAsked) {
  QPointer<CBalloonHelp> b = ShowOne(0x80, 0);
  ASSERT_TRUE(b);
  // The key goes to the button, not the balloon.
  QTest::keyClick(button, Qt::Key_A);
  EXPECT_TRUE(testenv::WaitUntil([&] { return b.isNull(); }, 2000));
}

}  // namespace
