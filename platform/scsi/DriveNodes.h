#pragma once

#include <string>
#include <vector>

namespace platform::scsi {

// One CD or DVD drive of the machine as the system lists it, before any command was sent.
struct DriveNode {
  std::string root;        // short name the user sees ("sr0", or "vcd0" for an emulated drive)
  std::string devicePath;  // what opens it: /dev/srN, or the virtual disc folder
  bool emulated = false;
  int busType = 0;         // STORAGE_BUS_TYPE value: 1 SCSI, 7 USB, 11 SATA, 15 file-backed virtual
  std::string vendor, product, revision, serial;  // identity strings as the system reports them
};

// The optical drives the kernel knows: block devices under sysRoot whose SCSI device type is 5
// (CD/DVD), in the order of their numbers (sr0, sr1, ... sr10).
std::vector<DriveNode> ListSysfsDrives(const std::string& sysRoot = "/sys/class/block",
                                       const std::string& devRoot = "/dev");

// Text of a sysfs attribute with the padding blanks and line end removed; empty when unreadable.
std::string ReadAttribute(const std::string& path);

}  // namespace platform::scsi
