#pragma once

#include <map>
#include <string>
#include <vector>

class CSettingsStore;

// Notices drives and discs coming and going by comparing what the system lists from one poll to
// the next (sysfs for real drives, the virtual disc folders for emulated ones).
struct DeviceChange {
  enum Event { kArrival = 0x8000, kRemoveComplete = 0x8004 };
  Event event = kArrival;
  std::string root;
  bool driveStillThere = false;  // the root still names a CD drive
};

class CDriveWatcher {
 public:
  // Takes the first snapshot; changes are what differs from it.
  CDriveWatcher();
  std::vector<DeviceChange> Poll();

 private:
  std::map<std::string, std::string> Snapshot() const;
  std::map<std::string, std::string> last_;
};

// What the main frame does with one change: rescan the drives, and then maybe open the drive
// dialog.
struct DeviceChangeAction {
  bool rescan = false;
  bool openDriveDialog = false;          // whatever the need-testing flag says after the rescan
  bool openDriveDialogIfUntested = false;  // only when a drive then still needs testing
};
DeviceChangeAction DecideDeviceChange(const DeviceChange& change, const CSettingsStore& settings);
