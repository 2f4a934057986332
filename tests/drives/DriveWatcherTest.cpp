/*
 * Checks that CDriveWatcher reports discs and drives appearing and vanishing, and what
 * DecideDeviceChange asks for in return. Each Poll compares the emulated drives with the previous
 * poll and returns only what changed, so the test alters folders or the drive list between calls.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "drives/DriveWatcher.h"
#include "shell/SettingsStore.h"
#include "tests/drives/DriveTestSupport.h"

using namespace drivetest;

namespace {

TEST(DriveWatcher, SeesDiscsArriveAndLeaveAndDrivesComeAndGo) {
  const std::string a = DiscFolder("a"), b = DiscFolder("b");
  WriteTocOnlyDisc(a, {0}, 100);
  UseEmulatedDrives({a, b});
  CDriveWatcher watcher;
  // The state at construction is the baseline, so a poll with nothing changed returns no change.
  EXPECT_TRUE(watcher.Poll().empty());

  WriteTocOnlyDisc(b, {0}, 200);  // a disc into the empty tray
  auto changes = watcher.Poll();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].root, "vcd1");
  EXPECT_EQ(changes[0].event, DeviceChange::kArrival);
  EXPECT_TRUE(changes[0].driveStillThere);

  std::filesystem::remove_all(a);  // taken out
  changes = watcher.Poll();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].root, "vcd0");
  EXPECT_EQ(changes[0].event, DeviceChange::kRemoveComplete);
  EXPECT_TRUE(changes[0].driveStillThere);

  // The event kind is not checked here; driveStillThere being false marks a drive gone rather than
  // an emptied tray.
  UseEmulatedDrives({a});  // the second drive unplugged
  changes = watcher.Poll();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].root, "vcd1");
  EXPECT_FALSE(changes[0].driveStillThere);
  // A change is reported once; the next poll sees the same drives and returns nothing.
  EXPECT_TRUE(watcher.Poll().empty());
}

TEST(DriveWatcher, DecidesWhatAChangeAsksFor) {
  CSettingsStore& s = *GetSettings();
  // Only vcd0 and vcd2 are the chosen drives; vcd1 and vcd5 are neither.
  s.SetReadDriveName("vcd0 MELODANE EMULATED CD-RW 1.0");
  s.SetWriteDriveName("vcd2 OTHER 1.0");
  struct Case {
    DeviceChange change;
    bool rescan, dialog, dialogIfUntested;
  } cases[] = {
      {{DeviceChange::kArrival, "vcd5", true}, true, false, true},
      {{DeviceChange::kRemoveComplete, "vcd0", true}, true, false, true},
      {{DeviceChange::kRemoveComplete, "vcd0", false}, true, true, false},
      {{DeviceChange::kRemoveComplete, "vcd2", false}, true, true, false},
      {{DeviceChange::kRemoveComplete, "vcd1", false}, false, false, false},
      {{DeviceChange::kRemoveComplete, "vcd", false}, false, false, false},
  };
  // A chosen drive that vanished asks for the dialog outright, while these arrivals and tray
  // changes ask for it only if untested; the bare root vcd, which both names begin with, matches
  // neither.
  for (const Case& c : cases) {
    DeviceChangeAction a = DecideDeviceChange(c.change, s);
    EXPECT_EQ(a.rescan, c.rescan) << c.change.root;
    EXPECT_EQ(a.openDriveDialog, c.dialog) << c.change.root;
    EXPECT_EQ(a.openDriveDialogIfUntested, c.dialogIfUntested) << c.change.root;
  }
}

}  // namespace
