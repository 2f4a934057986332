/*
 * Drives CTcxMsgBox dialogs through a live Qt event loop and checks what DoModal returns: the
 * pressed button's id, the check box state, how Enter, Escape and close are answered, sizing, and
 * link styling with its context menu. Each test sets up a box and then calls RunWith, which
 * schedules the interaction on timers before entering DoModal, so the actions run inside the modal
 * loop. The link test points the platform opener at a logging script and sets it back to
 * "xdg-open" at the end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/stat.h>

#include "platform/shell/Shell.h"
#include "shell/UiServices.h"
#include "shell/controls/TcxMsgBox.h"
#include "tests/support/TestEnv.h"

namespace {

// Runs `act` on the box once it is up, then, should it still be open, ends it with -99.
int RunWith(CTcxMsgBox& box, std::function<void(CTcxMsgBox&)> act) {
  // The timers are parented to box, so Qt drops them if the box goes away before they fire; the
  // 150 ms delay lets the dialog show before act runs.
  QTimer::singleShot(150, &box, [&box, act] {
    act(box);
    // A box still open 500 ms after the action ends with -99, which no test expects, so a failed
    // interaction shows up as a wrong result instead of a hang.
    QTimer::singleShot(500, &box, [&box] {
      if (box.isVisible()) box.done(-99);
    });
  });
  // DoModal blocks in the event loop until done() is called, and both timers fire inside that
  // loop.
  return box.DoModal();
}

TEST(TcxMsgBox, ReturnsThePressedButtonAndTheCheckBox) {
  CTcxMsgBox box;
  box.SetTitle("Upgrade");
  box.SetMessage("A new version is ready. Download it now?");
  box.SetIcon(IDI_INFORMATION);
  box.AddButton(IDYES, true, false, "Download");
  box.AddButton(IDNO, false, true, "Later");
  box.AddButton(4242, false, false, "Never for this version");
  box.SetCheckBoxText("Don't ask again");
  int r = RunWith(box, [](CTcxMsgBox& b) {
    EXPECT_EQ(b.windowTitle(), "Upgrade");
    // A screenshot is saved only when the variable is set to a non-empty value.
    if (const char* keep = std::getenv("MELODANE_KEEP_TEST_DIRS"); keep && *keep) b.grab().save("/tmp/msgbox.png");
    // One click checks the box, which GetCheckBoxState reads back as 1 after the dialog ends.
    QTest::mouseClick(b.CheckBox(), Qt::LeftButton);
    QTest::mouseClick(b.Button(4242), Qt::LeftButton);
  });
  EXPECT_EQ(r, 4242);
  EXPECT_EQ(box.GetCheckBoxState(), 1);
}

TEST(TcxMsgBox, CheckBoxLeftAloneGivesZero) {
  CTcxMsgBox box;
  box.SetMessage("Encode with LAME?");
  box.AddButton(IDYES, true, false, "Yes");
  box.AddButton(IDNO, false, true, "No");
  box.SetCheckBoxText("Remember");
  int r = RunWith(box, [](CTcxMsgBox& b) {
    // Two clicks leave the box unchecked again (state 0), and Escape answers with IDNO, the button
    // added with true as its third argument.
    QTest::mouseClick(b.CheckBox(), Qt::LeftButton);
    QTest::mouseClick(b.CheckBox(), Qt::LeftButton);
    QTest::keyClick(&b, Qt::Key_Escape);
  });
  EXPECT_EQ(r, IDNO);
  EXPECT_EQ(box.GetCheckBoxState(), 0);
}

TEST(TcxMsgBox, WithoutButtonsOneOkAnswersEnterEscAndClose) {
  // way 0 presses Return, 1 presses Escape, 2 calls close(); with no buttons added, the box
  // supplies a single OK, and each way gives IDOK.
  for (int way = 0; way < 3; ++way) {
    CTcxMsgBox box;
    box.SetMessage("Done.");
    int r = RunWith(box, [way](CTcxMsgBox& b) {
      ASSERT_NE(b.Button(IDOK), nullptr);
      EXPECT_EQ(b.Button(IDOK)->text(), "OK");
      if (way == 0) QTest::keyClick(&b, Qt::Key_Return);
      else if (way == 1) QTest::keyClick(&b, Qt::Key_Escape);
      else b.close();
    });
    // Streaming way names the iteration that failed.
    EXPECT_EQ(r, IDOK) << way;
  }
}

TEST(TcxMsgBox, NoCancelButtonMeansNoCloseBoxAndEscIsIgnored) {
  CTcxMsgBox box;
  box.SetMessage("Pick one.");
  box.AddButton(10, false, false, "One");
  box.AddButton(11, false, false, "Two");
  int r = RunWith(box, [](CTcxMsgBox& b) {
    // Neither button has the third argument true, so the title bar has no close button.
    EXPECT_FALSE(b.windowFlags() & Qt::WindowCloseButtonHint);
    QTest::keyClick(&b, Qt::Key_Escape);
    // Both Escape and close() are refused here, so the box is still visible afterwards.
    b.close();
    EXPECT_TRUE(b.isVisible());
    b.TextControl()->setFocus();
    QTest::keyClick(&b, Qt::Key_Return);  // no default and the focus on no button: -1
  });
  // Return with the focus on the text control and no default button gives -1.
  EXPECT_EQ(r, -1);
  CTcxMsgBox box2;
  box2.SetMessage("Pick one.");
  box2.AddButton(10, false, false, "One");
  box2.AddButton(11, false, false, "Two");
  r = RunWith(box2, [](CTcxMsgBox& b) {
    b.Button(11)->setFocus();
    QTest::keyClick(b.Button(11), Qt::Key_Return);  // the focused button answers
  });
  EXPECT_EQ(r, 11);
}

TEST(TcxMsgBox, ShortTextIsAsWideAsItsButtonsAndLongTextWraps) {
  CTcxMsgBox shortBox;
  shortBox.SetMessage("Hi");
  int shortWidth = 0;
  RunWith(shortBox, [&](CTcxMsgBox& b) {
    shortWidth = b.width();
    // For "Hi", the text control is no wider than the OK button, so the buttons set the width.
    EXPECT_LE(b.TextControl()->width(), b.Button(IDOK)->width());
    b.done(1);
  });
  CTcxMsgBox longBox;
  std::string text;
  // 120 copies of an 8-character word give 960 characters.
  for (int i = 0; i < 120; ++i) text += "karaoke ";
  longBox.SetMessage(text);
  RunWith(longBox, [&](CTcxMsgBox& b) {
    EXPECT_GT(b.width(), shortWidth);
    // The long text stays narrower than half the screen plus 60 pixels and wraps to more than two
    // lines.
    EXPECT_LT(b.width(), b.screen()->geometry().width() / 2 + 60);
    EXPECT_GT(b.TextControl()->height(), b.TextControl()->fontMetrics().height() * 2);
    b.done(1);
  });
}

TEST(TcxMsgBox, LinksAreBlueAndLaunchUrlOpensOnlyWebAddresses) {
  std::string log = testenv::CaseDir() + "opened.txt";
  std::string script = testenv::CaseDir() + "opener.sh";
  // The script appends its first argument and a newline to the log; chmod makes it runnable.
  std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> '" << log << "'\n";
  chmod(script.c_str(), 0755);
  // LaunchUrl now runs the script, so what it opens is written to the log.
  platform::shell::SetOpenerForTests(script);
  CTcxMsgBox box;
  box.SetMessage("Get the encoder at https://example.org/lame today.");
  RunWith(box, [](CTcxMsgBox& b) {
    ASSERT_EQ(b.Links().size(), 1u);
    QTextCursor c(b.TextControl()->document());
    // Links()[0].first is the link's start offset in the document; +2 puts the cursor inside the
    // link.
    c.setPosition(b.Links()[0].first + 2);
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(0, 0, 255));
    EXPECT_TRUE(c.charFormat().fontUnderline());
    QPoint onLink = b.TextControl()->cursorRect(c).center();
    auto menu = b.BuildContextMenu(onLink);
    QList<QAction*> acts = menu->actions();
    // The actions are Select All, a disabled one (nothing is selected) and an enabled one for the
    // link under the point.
    ASSERT_EQ(acts.size(), 3);
    EXPECT_EQ(acts[0]->text(), "Select All\tCtrl+A");
    EXPECT_FALSE(acts[1]->isEnabled());
    ASSERT_TRUE(acts[2]->isEnabled());
    acts[2]->trigger();
    b.done(1);
  });
  std::string opened;
  // The script writes the log outside the test's control, so the file is re-read until it has
  // content.
  testenv::WaitUntil([&] {
    std::ifstream in(log);
    opened.assign((std::istreambuf_iterator<char>(in)), {});
    return !opened.empty();
  }, 2000, 20);
  EXPECT_EQ(opened, "https://example.org/lame\n");

  CTcxMsgBox other;
  other.SetMessage("Not a web page: file:///etc/passwd here");
  RunWith(other, [](CTcxMsgBox& b) {
    b.TextControl()->selectAll();
    // The selected text is a file: address, which LaunchUrl does not open.
    b.LaunchUrl();  // a selection that is no web address opens nothing
    b.done(1);
  });
  // The 200 ms pause gives any launch time to reach the log before the check that it is unchanged.
  QTest::qWait(200);
  std::ifstream in(log);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "https://example.org/lame\n");
  // Sets the default opener back for the tests that follow.
  platform::shell::SetOpenerForTests("xdg-open");
}

}  // namespace
