/*
 * Lists the kernel's optical drives by scanning a sysfs block-class directory for srN entries and
 * keeping those whose device type attribute reads "5", in numeric order. Each kept entry becomes a
 * DriveNode with its /dev path, a bus type taken from its resolved device path, and its trimmed
 * vendor, model and revision attributes, each read through ReadAttribute.
 */
#include "platform/scsi/DriveNodes.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <limits.h>
#include <sstream>
#include <unistd.h>

#include "platform/text/TextNumber.h"

namespace platform::scsi {

std::string ReadAttribute(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\0')) text.pop_back();
  size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

namespace {

// "/usb" is checked before "/ata", so a path holding both gives 7; an unresolvable path or one
// with neither gives 1.
int BusTypeOf(const std::string& devicePath) {
  char resolved[PATH_MAX];
  if (!::realpath(devicePath.c_str(), resolved)) return 1;
  std::string path = resolved;
  if (path.find("/usb") != std::string::npos) return 7;
  if (path.find("/ata") != std::string::npos) return 11;
  return 1;
}

// "sr12" -> 12; -1 for any other name, and for a number past any that a device carries.
int SrNumber(const std::string& name) {
  if (name.size() < 3 || name.compare(0, 2, "sr") != 0) return -1;
  // Only digits may follow "sr", so "sr0p1" gives -1; the size check rejects a bare "sr".
  if (!std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; })) return -1;
  return static_cast<int>(textnumber::LeadingNumberIn(name.substr(2), 0, INT_MAX).value_or(-1));
}

}  // namespace

std::vector<DriveNode> ListSysfsDrives(const std::string& sysRoot, const std::string& devRoot) {
  std::vector<std::pair<int, std::string>> names;
  if (DIR* d = ::opendir(sysRoot.c_str())) {
    while (dirent* e = ::readdir(d)) {
      int n = SrNumber(e->d_name);
      if (n >= 0) names.emplace_back(n, e->d_name);
    }
    ::closedir(d);
  }
  // Pairs sort by number first, so sr2 comes before sr10, which a sort by name would reverse.
  std::sort(names.begin(), names.end());
  std::vector<DriveNode> drives;
  for (const auto& [n, name] : names) {
    std::string dev = sysRoot + "/" + name + "/device";
    // An unreadable type file reads as empty and is skipped like any non-"5" type.
    if (ReadAttribute(dev + "/type") != "5") continue;
    DriveNode node;
    node.root = name;
    node.devicePath = devRoot + "/" + name;
    node.busType = BusTypeOf(dev);
    node.vendor = ReadAttribute(dev + "/vendor");
    node.product = ReadAttribute(dev + "/model");
    node.revision = ReadAttribute(dev + "/rev");
    drives.push_back(std::move(node));
  }
  return drives;
}

}  // namespace platform::scsi
