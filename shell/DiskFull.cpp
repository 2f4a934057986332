/*
 * Builds the messages for a full disk. The disk is named by its mount point and, when it differs,
 * its source.
 */
#include "shell/DiskFull.h"

#include "platform/fs/Fs.h"

std::string DiskFullText(const std::string& folder) {
  const platform::fs::DiskOf disk = platform::fs::FindDisk(folder);
  std::string name;
  if (disk.mountPoint.empty())
    name = "The disk";
  else if (disk.source.empty() || disk.source == disk.mountPoint)
    name = "The disk at " + disk.mountPoint;
  else
    name = "The disk " + disk.source + " at " + disk.mountPoint;
  return name + " is full: there is no room left on it for the folder\n" + folder;
}

std::string RoomText(unsigned long long bytes) {
  constexpr unsigned long long kMb = 1ull << 20;
  // Megabytes round to nearest and kilobytes round up. 1572864 bytes gives 2 MB, 1500 bytes gives
  // 2 KB, and 0 gives 0 KB.
  if (bytes >= kMb) return std::to_string((bytes + kMb / 2) / kMb) + " MB";
  return std::to_string((bytes + 1023) / 1024) + " KB";
}
