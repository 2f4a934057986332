/*
 * Checks the drive dialog model on its own, with emulated drives in empty folders and a tester
 * that answers from a map keyed by drive name. Each test presets known drive states in the
 * settings, builds the model and calls Init. It then drives the model through Test, Override,
 * Tick, Save and Cancel, and reads Rows, the Read and Write lists and the queued notices. The last
 * test runs the real subcode test on fixture discs and on scripted drive replies.
 */
#include <gtest/gtest.h>

#include "drives/DefaultDrivesModel.h"
#include "drives/DeviceManager.h"
#include "platform/registry/Registry.h"
#include "resources/resource.h"
#include "shell/SettingsStore.h"
#include "shell/UiServices.h"
#include "tests/drives/DriveTestSupport.h"
#include "tests/fixtures/CdgStream.h"

using namespace drivetest;
using Model = DefaultDrivesModel;

namespace {

std::string Name(int i) { return "vcd" + std::to_string(i) + " MELODANE EMULATED CD-RW 1.0"; }

// Emulated drives in these folders; the tester answers by drive name from `results`.
struct Dialog {
  explicit Dialog(int drives) {
    std::vector<std::string> folders;
    for (int i = 0; i < drives; ++i) folders.push_back(DiscFolder("d" + std::to_string(i)));
    UseEmulatedDrives(folders);
  }
  Model Make() {
    // The tester logs every drive it is asked about and answers Good for any name missing from
    // results.
    return Model(GetDeviceManager(nullptr), GetSettings(), [this](const DriveRecord& r) {
      tested.push_back(r.displayName);
      auto it = results.find(r.displayName);
      return it == results.end() ? SubcodeTestResult::Good : it->second;
    });
  }
  std::map<std::string, SubcodeTestResult> results;
  std::vector<std::string> tested;
};

std::vector<std::string> Statuses(const Model& m) {
  std::vector<std::string> s;
  for (const Model::Row& r : m.Rows()) s.push_back(r.status);
  return s;
}

TEST(DefaultDrivesModel, EveryDriveHasARowAndOnlyTestedGoodOnesAreOffered) {
  Dialog d(6);
  GetSettings()->SetKnownDriveState(Name(1), 0);
  GetSettings()->SetKnownDriveState(Name(2), 1);
  GetSettings()->SetKnownDriveState(Name(3), -1);  // known but never tested
  GetSettings()->SetDrivesNeedTesting(1);
  Model m = d.Make();
  m.Init();
  EXPECT_EQ(GetSettings()->GetDrivesNeedTesting(), 0);
  // Drives 0, 4 and 5 had no stored state at all, yet they show Untested just like drive 3.
  EXPECT_EQ(Statuses(m), (std::vector<std::string>{"Untested", "Bad", "Good", "Untested", "Untested", "Untested"}));
  // Only the drive with state 1 is offered; Bad and untested drives are left out.
  EXPECT_EQ(m.Read().entries, std::vector<std::string>{Name(2)});
  EXPECT_EQ(m.Write().entries, std::vector<std::string>{Name(2)});
  const Model::Row& bad = m.Rows()[1];
  EXPECT_EQ(bad.overrideText, "Good");
  EXPECT_EQ(bad.testFace, Model::kYellow);
  EXPECT_TRUE(bad.overrideEnabled);
  EXPECT_EQ(m.Rows()[2].testFace, Model::kGreen);
  EXPECT_EQ(m.Rows()[2].testText, "Retest");
  EXPECT_FALSE(m.Rows()[0].overrideEnabled);
  int state = 5;
  // Init stores -1 for a drive that had no state; starting from 5 shows that the value was really
  // written.
  ASSERT_TRUE(GetSettings()->GetKnownDriveState(Name(5), state));
  EXPECT_EQ(state, -1);

  // The sixth drive can be tested like the first.
  m.Test(5);
  EXPECT_EQ(m.Rows()[5].status, "Good");
  EXPECT_EQ(d.tested, std::vector<std::string>{Name(5)});
  // A drive that newly tests Good joins the offered list after the ones already there.
  EXPECT_EQ(m.Read().entries, (std::vector<std::string>{Name(2), Name(5)}));
}

TEST(DefaultDrivesModel, UntestedRowsBlinkAndHoldBackSaveAndCancel) {
  Dialog d(2);
  GetSettings()->SetKnownDriveState(Name(1), 1);
  Model m = d.Make();
  m.Init();
  // The first Tick changes both rows from their initial text, so both indexes come back; after
  // that only untested row 0 changes, alternating between empty text and "Test Now".
  EXPECT_EQ(m.Tick(), (std::vector<int>{0, 1}));  // "..." gives way to the real texts
  EXPECT_EQ(m.Rows()[0].lastShown, "");
  EXPECT_EQ(m.Rows()[1].lastShown, "Retest");
  EXPECT_EQ(m.Tick(), std::vector<int>{0});
  EXPECT_EQ(m.Rows()[0].lastShown, "Test Now");
  EXPECT_EQ(m.Tick(), std::vector<int>{0});

  for (bool save : {true, false}) {
    // Save and Cancel both refuse while row 0 is untested, and each queues the same notice
    // anchored at the list.
    EXPECT_FALSE(save ? m.Save() : m.Cancel());
    const auto n = m.TakeNotices();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].title, "Untested Drives");
    EXPECT_EQ(n[0].text, "Please test all drives before leaving this dialog.\n");
    EXPECT_EQ(n[0].anchor, Model::Anchor::List);
  }
  // Neither a blank disc nor an empty drive tells anything of the drive: the row stays untested
  // and the user learns what the test needs.
  for (SubcodeTestResult nothing : {SubcodeTestResult::BlankDisc, SubcodeTestResult::NoDisc}) {
    d.results[Name(0)] = nothing;
    m.Test(0);
    EXPECT_EQ(m.Rows()[0].status, "Untested");
    const auto said = m.TakeNotices();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].anchor, Model::Anchor::TestButton);
    EXPECT_NE(said[0].text.find(nothing == SubcodeTestResult::NoDisc ? "no disc" : "blank"), std::string::npos);
    EXPECT_NE(said[0].text.find("The test needs a disc with CD+G tracks"), std::string::npos) << said[0].text;
    // The stored state stays -1, so the row still holds back Cancel.
    int state = 5;
    ASSERT_TRUE(GetSettings()->GetKnownDriveState(Name(0), state));
    EXPECT_EQ(state, -1);
    EXPECT_FALSE(m.Cancel());
    m.TakeNotices();
  }
  // NoSubcode is a real result: the row becomes Bad and no row is untested any longer, so Cancel
  // at the end succeeds.
  d.results[Name(0)] = SubcodeTestResult::NoSubcode;
  m.Test(0);
  EXPECT_EQ(m.Rows()[0].status, "Bad");
  EXPECT_EQ(m.Rows()[0].testText, "Retest");
  EXPECT_EQ(m.Rows()[0].overrideText, "Good");
  const auto n = m.TakeNotices();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].anchor, Model::Anchor::TestButton);
  EXPECT_NE(n[0].text.find("did not read any CD+G graphics"), std::string::npos);
  EXPECT_TRUE(m.TakeFocusList());
  // After the test row 0 no longer blinks: a tick either changes nothing or shows the steady
  // Retest.
  EXPECT_TRUE(m.Tick().empty() || m.Rows()[0].lastShown == "Retest");
  EXPECT_TRUE(m.Cancel());
}

TEST(DefaultDrivesModel, MarkingTheOnlyGoodDriveBadLeavesNoneAndSaveRefuses) {
  Dialog d(1);
  GetSettings()->SetKnownDriveState(Name(0), 1);
  Model m = d.Make();
  m.Init();
  // Override flips a row between Good and Bad and writes the new state to the settings at once,
  // before any Save.
  m.Override(0);
  EXPECT_EQ(m.Rows()[0].status, "Bad");
  // With no Good drive left, both lists hold only NONE, which Save rejects as no selection.
  EXPECT_EQ(m.Read().entries, std::vector<std::string>{"NONE"});
  EXPECT_EQ(m.Write().Selected(), "NONE");
  int state = -1;
  GetSettings()->GetKnownDriveState(Name(0), state);
  EXPECT_EQ(state, 0);
  EXPECT_FALSE(m.Save());
  auto n = m.TakeNotices();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].title, "Save Error");
  EXPECT_EQ(n[0].text, "Please select both Read and Write Drives before saving.\n");
  EXPECT_EQ(n[0].anchor, Model::Anchor::Save);
  // Marked good again: "NONE" goes and the drive is chosen.
  m.Override(0);
  EXPECT_EQ(m.Read().entries, std::vector<std::string>{Name(0)});
  EXPECT_EQ(m.Read().selection, 0);
}

TEST(DefaultDrivesModel, SaveStoresTheChoicesAndTheRetries) {
  Dialog d(2);
  GetSettings()->SetKnownDriveState(Name(0), 1);
  GetSettings()->SetKnownDriveState(Name(1), 1);
  Model m = d.Make();
  m.Init();
  // The indexes select within the offered lists, which hold both drives here, so read and write
  // can differ.
  m.SelectRead(1);
  m.SelectWrite(0);
  ASSERT_TRUE(m.Save());
  EXPECT_EQ(GetSettings()->GetReadDriveName(), Name(1));
  EXPECT_EQ(GetSettings()->GetWriteDriveName(), Name(0));
  // Save also writes the retry counts and the reader name under the Default profile section, and
  // makes the device manager use the chosen read drive.
  EXPECT_EQ(platform::reg::GetProfileInt("Default", "PlayRetries", -1), 0);
  EXPECT_EQ(platform::reg::GetProfileInt("Default", "ImportRetries", -1), 2);
  EXPECT_EQ(platform::reg::GetProfileString("Default", "ReaderName", ""), Name(1));
  DriveRecord r;
  EXPECT_EQ(GetDeviceManager()->GetReadDrive(&r) >= 0 ? std::string(r.displayName) : "", Name(1));
}

TEST(DefaultDrivesModel, NoDriveDisablesSaveWithABalloon) {
  Dialog d(0);
  Model m = d.Make();
  m.Init();
  EXPECT_TRUE(m.Rows().empty());
  EXPECT_EQ(m.Read().entries, std::vector<std::string>{"NONE"});
  EXPECT_TRUE(m.CancelEnabled());
  // The no-drive notice is queued by the first Tick, not by Init, and only once: the second Tick
  // adds nothing.
  m.Tick();
  EXPECT_FALSE(m.SaveEnabled());
  auto n = m.TakeNotices();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].title, "No Drive Available");
  EXPECT_EQ(n[0].text.substr(0, 47), "There is no CD/DVD drive present in your system");
  m.Tick();
  EXPECT_TRUE(m.TakeNotices().empty());
  EXPECT_TRUE(m.Cancel());
}

TEST(DefaultDrivesModel, Tooltips) {
  EXPECT_EQ(Model::TooltipText(IDC_DRIVES_FIRST_TEST + 2), " Test/Retest this drive ");
  EXPECT_EQ(Model::TooltipText(IDC_DRIVES_FIRST_OVERRIDE + 3), " Mark this drive as 'Bad' ");
  EXPECT_EQ(Model::TooltipText(IDC_DRIVES_LIST), " Select a drive and then press a button to hide or show it above ");
  EXPECT_EQ(Model::TooltipText(IDCANCEL), " Discard your changes, close this dialog and return to the Main Screen ");
  EXPECT_EQ(Model::TooltipText(IDC_DRIVES_FIRST_OVERRIDE + 4), "");
}

// The real test reads the disc in the drive.
TEST(DriveSubcodeTest, ReadsTheDiscsSubcode) {
  discfix::FixtureDisc karaoke, audio;
  discfix::FixtureTrack withGraphics, plain;
  withGraphics.audio = RandomAudio(600, 1);
  cdgfix::CdgStream cdg;
  // 600 × 4 / 2 = 1200 commands, the same stream as the GUI fixture's karaoke disc.
  for (int i = 0; i < 600 * 4 / 2; ++i) cdg.MemoryPreset(i % 16).Empty();
  withGraphics.cdg = cdg.Bytes();
  plain.audio = RandomAudio(600, 2);
  karaoke.tracks = {withGraphics};
  audio.tracks = {plain};
  const std::string k = DiscFolder("karaoke"), a = DiscFolder("audio"), empty = DiscFolder("empty"),
                    blank = DiscFolder("blank");
  ASSERT_TRUE(discfix::WriteFixtureDisc(k, karaoke));
  ASSERT_TRUE(discfix::WriteFixtureDisc(a, audio));
  ASSERT_TRUE(discfix::WriteBlankDisc(blank));
  // The expectations below take drives 0 to 3 in this folder order.
  UseEmulatedDrives({k, a, empty, blank});
  CDeviceManager* m = GetDeviceManager(nullptr);
  ASSERT_EQ(m->GetDriveCount(), 4);
  DriveRecord r;
  m->GetDrive(0, &r);
  EXPECT_EQ(TestDriveSubcode(r.index), SubcodeTestResult::Good);
  m->GetDrive(1, &r);
  EXPECT_EQ(TestDriveSubcode(r.index), SubcodeTestResult::NoSubcode);
  m->GetDrive(2, &r);
  EXPECT_EQ(TestDriveSubcode(r.index), SubcodeTestResult::NoDisc);
  m->GetDrive(3, &r);
  EXPECT_EQ(TestDriveSubcode(r.index), SubcodeTestResult::BlankDisc);

  // A drive that gives block addresses no disc has reads as holding no disc.
  ScriptedProvider p;
  ASSERT_TRUE(EnumerateDrives());
  // The three extents: a first address with its top bit set, a lead-out at 0x7FFFFFFF, and a first
  // address far above a lead-out of 600.
  for (const auto& extent : {std::pair{0x80000000u, 0x7FFFFFFFu}, std::pair{0u, 0x7FFFFFFFu},
                             std::pair{0xFFFFFF00u, 600u}}) {
    const uint32_t first = extent.first, leadOut = extent.second;
    // For each command whose first byte is 0x43, the patch overwrites bytes 8 to 11 with first and
    // bytes 16 to 19 with leadOut, most significant byte first.
    p.patch = [first, leadOut](const uint8_t* cdb, uint8_t* buffer, size_t) {
      if (cdb[0] != 0x43) return;
      for (int k = 0; k < 4; ++k) {
        buffer[8 + k] = static_cast<uint8_t>(first >> (24 - 8 * k));
        buffer[16 + k] = static_cast<uint8_t>(leadOut >> (24 - 8 * k));
      }
    };
    EXPECT_EQ(TestDriveSubcode(0), SubcodeTestResult::NoDisc) << std::hex << first << " " << leadOut;
  }
}

}  // namespace
