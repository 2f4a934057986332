/*
 * Drives the drive selection dialog with two emulated drives, a CD+G disc in drive 0 and an audio
 * CD in drive 1, so testing gives one Good row and one Bad row. RecordingServices stands in for
 * the program's UI services: it shows and keeps balloons, keeps message boxes and answers them OK,
 * and the tests read them back. Each test either leaves the drive states unset, so rows start
 * untested, or presets them in the settings before the dialog is built.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <sys/stat.h>

#include "drives/ui/DefaultDrives.h"
#include "drives/DeviceManager.h"
#include "platform/fs/Fs.h"
#include "platform/shell/Shell.h"
#include "resources/resource.h"
#include "shell/ui/QtUiServices.h"
#include "shell/SettingsStore.h"
#include "shell/controls/ColorButton.h"
#include "shell/controls/ZavListCtrl.h"
#include "tests/drives/DriveTestSupport.h"
#include "tests/fixtures/CdgStream.h"
#include "tests/support/GuiTexts.h"
#include "tests/support/TestEnv.h"

using namespace drivetest;

namespace {

// Shows balloons as the program does and keeps what they said.
class RecordingServices : public QtUiServices {
 public:
  void ShowBalloon(const BalloonRequest& request) override {
    balloons.push_back(request);
    QtUiServices::ShowBalloon(request);
  }
  // Boxes are kept, not shown: the test answers OK.
  int MessageBox(const std::string& text, const std::string&, unsigned, WindowRef) override {
    // Returning IDOK without a window keeps the dialog's event loop from blocking on a box.
    boxes.push_back(text);
    return IDOK;
  }
  std::vector<BalloonRequest> balloons;
  std::vector<std::string> boxes;
};

// The display name the emulated drives report, as matched against list rows, combos and settings.
std::string Name(int i) { return "vcd" + std::to_string(i) + " MELODANE EMULATED CD-RW 1.0"; }

class DefaultDrivesGui : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drive 0 holds a CD+G disc, drive 1 an audio CD (no graphics to read).
    discfix::FixtureDisc disc;
    discfix::FixtureTrack track;
    track.audio = RandomAudio(600, 1);
    cdgfix::CdgStream cdg;
    for (int i = 0; i < 1200; ++i) cdg.MemoryPreset(i % 16).Empty();
    track.cdg = cdg.Bytes();
    disc.tracks = {track};
    const std::string karaoke = DiscFolder("karaoke");
    ASSERT_TRUE(discfix::WriteFixtureDisc(karaoke, disc));
    discfix::FixtureDisc audio;
    discfix::FixtureTrack plain;
    plain.audio = RandomAudio(600, 2);
    audio.tracks = {plain};
    const std::string audioCd = DiscFolder("audio");
    ASSERT_TRUE(discfix::WriteFixtureDisc(audioCd, audio));
    UseEmulatedDrives({karaoke, audioCd});
    // Installed before any dialog is made so its balloons and boxes are recorded; TearDown removes
    // it so later tests never reach this destroyed fixture.
    SetUiServices(&services_);
    ASSERT_EQ(GetDeviceManager(nullptr)->GetDriveCount(), 2);
  }
  void TearDown() override { SetUiServices(nullptr); }

  std::vector<std::string> Titles() {
    std::vector<std::string> t;
    for (const BalloonRequest& b : services_.balloons) t.push_back(b.title);
    // Clearing lets each check see only the balloons shown since the last call.
    services_.balloons.clear();
    return t;
  }

  RecordingServices services_;
};

TEST_F(DefaultDrivesGui, TestsTheDrivesAndSavesOnceAllAreTested) {
  RegisterDefaultDrivesDialog(services_);
  int result = -1;
  QPointer<CDefaultDrives> seen;
  // The zero timer fires once RunDialog's modal loop is running, so the dialog is the active modal
  // widget; an ASSERT failing here only leaves the lambda, not the test.
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<CDefaultDrives*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    seen = d;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    EXPECT_EQ(d->windowTitle(), "Select Reading and Writing Drives");
    EXPECT_EQ(d->List()->GetItemText(0, 0), Name(0));
    EXPECT_EQ(d->List()->GetItemText(0, 1), "Untested");
    EXPECT_EQ(d->List()->GetItemText(1, 1), "Untested");
    EXPECT_EQ(d->TestButton(0)->toolTip(), " Test/Retest this drive ");
    EXPECT_EQ(d->SaveButton()->toolTip(), " Save your changes, close this dialog and return to the Main Screen ");
    // The untested rows' buttons blink.
    EXPECT_TRUE(testenv::WaitUntil([&] { return d->TestButton(1)->text() == "Test Now"; }, 3000));
    // The untested row's button alternates between "Test Now" and empty text; waiting for each in
    // turn sees one full blink.
    EXPECT_TRUE(testenv::WaitUntil([&] { return d->TestButton(1)->text().isEmpty(); }, 3000));
    EXPECT_FALSE(d->OverrideButton(0)->isEnabled());
    EXPECT_EQ(d->ReadCombo()->currentText(), "NONE");

    // Save and Cancel refuse while a row is untested.
    QTest::mouseClick(d->SaveButton(), Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    QTest::mouseClick(d->CancelButton(), Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    // Each refused click shows one balloon, so there are two in all.
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Untested Drives", "Untested Drives"}));

    QTest::mouseClick(d->TestButton(0), Qt::LeftButton);
    EXPECT_EQ(d->List()->GetItemText(0, 1), "Good");
    EXPECT_EQ(d->TestButton(0)->text(), "Retest");
    EXPECT_EQ(d->TestButton(0)->FaceColour(), QColor(0, 255, 0));
    EXPECT_EQ(d->OverrideButton(0)->text(), "Bad");
    EXPECT_TRUE(d->OverrideButton(0)->isEnabled());
    QTest::mouseClick(d->TestButton(1), Qt::LeftButton);
    EXPECT_EQ(d->List()->GetItemText(1, 1), "Bad");
    EXPECT_EQ(d->TestButton(1)->text(), "Retest");
    // Drive 1 holds an audio CD with no graphics, so its test fails, its button turns yellow and a
    // balloon says why.
    EXPECT_EQ(d->TestButton(1)->FaceColour(), QColor(255, 255, 0));
    EXPECT_EQ(d->OverrideButton(1)->text(), "Good");
    ASSERT_EQ(services_.balloons.size(), 1u);
    EXPECT_EQ(services_.balloons[0].title, "Drive Test");
    EXPECT_NE(services_.balloons[0].text.find("did not read any CD+G graphics"), std::string::npos);
    services_.balloons.clear();
    // Only the drive that tested Good is offered, and it becomes both the read and the write
    // drive.
    ASSERT_EQ(d->ReadCombo()->count(), 1);
    EXPECT_EQ(d->ReadCombo()->currentText().toStdString(), Name(0));
    EXPECT_EQ(d->WriteCombo()->currentText().toStdString(), Name(0));
    // The drive names show whole, in the list and in the two drive lists.
    EXPECT_EQ(guitest::CutTexts(d), std::vector<std::string>{});
    EXPECT_GE(d->List()->GetColumnWidth(0),
              d->List()->fontMetrics().horizontalAdvance(QString::fromStdString(Name(0))) + 12);

    QTest::mouseClick(d->SaveButton(), Qt::LeftButton);
  });
  result = services_.RunDialog(IDD_DEFAULT_DRIVES, nullptr, 0);
  // A QPointer turns null once its object is deleted, which shows that Save closed and destroyed
  // the dialog.
  EXPECT_TRUE(seen.isNull());  // closed and gone
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(Titles().empty());
  EXPECT_EQ(GetSettings()->GetReadDriveName(), Name(0));
  EXPECT_EQ(GetSettings()->GetWriteDriveName(), Name(0));
  int state = -1;
  // The Bad result was stored as state 0.
  ASSERT_TRUE(GetSettings()->GetKnownDriveState(Name(1), state));
  EXPECT_EQ(state, 0);
}

TEST_F(DefaultDrivesGui, MarkingTheLastGoodDriveBadKeepsTheDialogOpenOnSave) {
  GetSettings()->SetKnownDriveState(Name(0), 1);
  GetSettings()->SetKnownDriveState(Name(1), 0);
  CDefaultDrives d;
  d.OnInitDialog();
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  // Preset states show at once: green for the known Good drive, yellow for the known Bad one.
  EXPECT_EQ(d.TestButton(0)->FaceColour(), QColor(0, 255, 0));
  EXPECT_EQ(d.TestButton(1)->FaceColour(), QColor(255, 255, 0));
  QTest::mouseClick(d.OverrideButton(0), Qt::LeftButton);
  EXPECT_EQ(d.List()->GetItemText(0, 1), "Bad");
  EXPECT_EQ(d.ReadCombo()->currentText(), "NONE");
  // With drive 0 marked Bad no drive is Good, both combos hold only NONE, and Save refuses.
  QTest::mouseClick(d.SaveButton(), Qt::LeftButton);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(Titles(), std::vector<std::string>{"Save Error"});
  // Cancel closes: no row is untested.
  QTest::mouseClick(d.CancelButton(), Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
}

// The procedure is the install folder's page; where there is none, the user is told where it was
// looked for.
TEST_F(DefaultDrivesGui, TheProcedureOpensTheManualPageOfTheInstallFolder) {
  // The opener script appends its argument as a line to the log, so each page the dialog opens is
  // recorded without starting a viewer.
  const std::string log = testenv::CaseDir() + "opened.txt", script = testenv::CaseDir() + "opener.sh";
  std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> '" << log << "'\n";
  chmod(script.c_str(), 0755);
  platform::shell::SetOpenerForTests(script);
  GetSettings()->SetKnownDriveState(Name(0), 1);
  GetSettings()->SetKnownDriveState(Name(1), 1);
  CDefaultDrives d;
  d.OnInitDialog();
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  const std::string install = testenv::CaseDir() + "install/", page = install + "Manual/test-drive.htm";
  // With no install folder the first click only shows a box; with a folder but no page, the second
  // click shows the path that was looked at.
  GetSettings()->SetInstallFolder("");
  d.findChild<QPushButton*>("manual")->click();
  GetSettings()->SetInstallFolder(install);
  d.findChild<QPushButton*>("manual")->click();
  ASSERT_EQ(services_.boxes.size(), 2u);
  EXPECT_NE(services_.boxes[0].find("install folder of Melodane is not known"), std::string::npos) << services_.boxes[0];
  EXPECT_NE(services_.boxes[1].find("It was looked for here:\n\n" + page), std::string::npos) << services_.boxes[1];
  ASSERT_TRUE(platform::fs::CreateFolders(install + "Manual/"));
  std::ofstream(page) << "<html></html>";
  d.findChild<QPushButton*>("manual")->click();
  std::string opened;
  EXPECT_TRUE(testenv::WaitUntil([&] {
    std::ifstream in(log);
    std::getline(in, opened);
    return !opened.empty();
  }, 5000));
  // The default opener is put back as soon as the page has been seen, before the remaining checks.
  platform::shell::SetOpenerForTests("xdg-open");
  EXPECT_EQ(opened, page);
  std::ifstream in(log);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, page + "\n");  // nothing opened where there was no page
  EXPECT_EQ(services_.boxes.size(), 2u);
  d.done(0);
}

}  // namespace
