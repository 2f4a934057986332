#include "drives/DriveWatcher.h"

#include <sys/stat.h>

#include "drives/DriveLayer.h"
#include "platform/scsi/DriveNodes.h"
#include "shell/SettingsStore.h"

CDriveWatcher::CDriveWatcher() : last_(Snapshot()) {}

std::map<std::string, std::string> CDriveWatcher::Snapshot() const {
  std::map<std::string, std::string> now;
  for (const platform::scsi::DriveNode& node : GetDriveProvider().ListDrives()) {
    // Another device behind the same root counts as a change too.
    std::string stamp = node.devicePath + "|";
    if (node.emulated) {
      // An emulated tray changes with its disc description.
      struct stat st{};
      if (::stat((node.devicePath + "/disc.txt").c_str(), &st) == 0)
        stamp += std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
                std::to_string(st.st_size);
    } else {
      // A real drive's size goes to 0 without a medium and back when a disc arrives.
      stamp += platform::scsi::ReadAttribute("/sys/class/block/" + node.root + "/size");
    }
    now[node.root] = stamp;
  }
  return now;
}

std::vector<DeviceChange> CDriveWatcher::Poll() {
  std::map<std::string, std::string> now = Snapshot();
  std::vector<DeviceChange> changes;
  for (const auto& [root, stamp] : last_) {
    auto it = now.find(root);
    if (it == now.end()) {
      changes.push_back({DeviceChange::kRemoveComplete, root, false});
    } else if (it->second != stamp) {
      const std::string medium = it->second.substr(it->second.find('|') + 1);
      const bool empty = medium.empty() || medium == "0";
      changes.push_back({empty ? DeviceChange::kRemoveComplete : DeviceChange::kArrival, root, true});
    }
  }
  for (const auto& [root, stamp] : now)
    if (!last_.count(root)) changes.push_back({DeviceChange::kArrival, root, true});
  last_ = std::move(now);
  return changes;
}

DeviceChangeAction DecideDeviceChange(const DeviceChange& change, const CSettingsStore& settings) {
  DeviceChangeAction a;
  if (change.driveStillThere) {
    a.rescan = true;
    a.openDriveDialogIfUntested = true;
    return a;
  }
  // A drive went away: only the chosen reading or writing drive matters.
  const std::string prefix = change.root + " ";
  auto names = [&](const std::string& name) { return name.compare(0, prefix.size(), prefix) == 0; };
  if (names(settings.GetReadDriveName()) || names(settings.GetWriteDriveName())) {
    a.rescan = true;
    a.openDriveDialog = true;
  }
  return a;
}
