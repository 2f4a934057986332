/*
 * Lists the machine's drives and opens one of them for SCSI commands. When the emulated-drive
 * folder list is present, each folder becomes a "vcd" node in list order; otherwise the sysfs
 * drive listing is returned as it is. A real node opens through the SG_IO transport. An emulated
 * node gets an EmulatedMmcDrive whose offer is read from the environment. An exclusive open wraps
 * that drive in a holder, which first claims the folder in a process-wide set guarded by a mutex
 * and then asks the drive itself to hold; the claim is released when the holder is destroyed.
 */
#include "platform/scsi/MachineDrives.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/scsi/EmulatedMmcDrive.h"
#include "platform/scsi/SgIoTransport.h"
#include "platform/vdisc/EmulatedDrives.h"

namespace platform::scsi {

namespace {

// Guards g_held, the folders that holders in this process have claimed.
std::mutex g_heldLock;
std::set<std::string> g_held;

// Protection stays on unless the variable is exactly "off". The speedup is parsed with atol and
// raised to at least 1, so "0" or text that is not a number gives 1. The R-W forms are matched as
// substrings, so "raw,packed" sets both and "none" sets neither; an unset or empty variable leaves
// the offer's R-W fields as WriteOffer sets them.
WriteOffer EmulatedOffer() {
  WriteOffer offer;
  const char* protection = std::getenv(kEmulatedUnderrunVariable);
  offer.underrunProtection = !protection || std::string(protection) != "off";
  if (const char* speedup = std::getenv(kEmulatedSpeedupVariable)) offer.speedup = static_cast<uint32_t>(std::max(1L, std::atol(speedup)));
  const char* v = std::getenv(kEmulatedRwVariable);
  if (!v || !*v) return offer;
  const std::string s = v;
  offer.rwRaw = s.find("raw") != std::string::npos;
  offer.rwPacked = s.find("packed") != std::string::npos;
  return offer;
}

// An emulated drive held for writing; the hold ends with it.
class HeldEmulatedDrive : public ScsiTransport {
 public:
  HeldEmulatedDrive(const std::string& folder, WriteOffer offer) : drive_(folder, offer) {}
  ~HeldEmulatedDrive() override {
    // Only a holder that actually claimed the folder erases it, so a failed Hold never frees
    // another holder's claim.
    if (!holding_) return;
    std::lock_guard<std::mutex> lock(g_heldLock);
    g_held.erase(drive_.Folder());
  }
  // False when another holds the drive, in this process or in another.
  bool Hold() {
    std::lock_guard<std::mutex> lock(g_heldLock);
    // insert reports false when the folder is already claimed in this process. When the drive's
    // own hold fails, the claim is undone so that a later attempt can succeed.
    holding_ = g_held.insert(drive_.Folder()).second;
    if (holding_ && !drive_.Hold()) {
      g_held.erase(drive_.Folder());
      holding_ = false;
    }
    return holding_;
  }
  ScsiResult Execute(const uint8_t* cdb, size_t cdbLength, Direction direction, uint8_t* buffer, size_t length,
                     uint32_t timeoutMs) override {
    return drive_.Execute(cdb, cdbLength, direction, buffer, length, timeoutMs);
  }

 private:
  EmulatedMmcDrive drive_;
  bool holding_ = false;
};

}  // namespace

std::vector<DriveNode> ListMachineDrives() {
  auto folders = platform::vdisc::EmulatedDriveFolders();
  if (!folders) return ListSysfsDrives();
  std::vector<DriveNode> nodes;
  for (size_t i = 0; i < folders->size(); ++i) {
    DriveNode node;
    // Roots are numbered by position: the third folder becomes "vcd2".
    node.root = "vcd" + std::to_string(i);
    node.devicePath = (*folders)[i];
    node.emulated = true;
    node.busType = 15;  // file-backed virtual
    node.vendor = platform::vdisc::kEmulatedVendor;
    node.product = platform::vdisc::kEmulatedProduct;
    node.revision = platform::vdisc::kEmulatedRevision;
    nodes.push_back(std::move(node));
  }
  return nodes;
}

std::unique_ptr<ScsiTransport> OpenMachineDrive(const DriveNode& node, bool exclusive, std::string* error) {
  if (!node.emulated) return SgIoTransport::Open(node.devicePath, error, exclusive);
  // An emulated drive is there even with an empty tray (its folder missing).
  if (!exclusive) return std::make_unique<EmulatedMmcDrive>(node.devicePath, EmulatedOffer());
  auto held = std::make_unique<HeldEmulatedDrive>(node.devicePath, EmulatedOffer());
  if (!held->Hold()) {
    if (error) *error = node.root + " is in use by another burn";
    return nullptr;
  }
  return held;
}

}  // namespace platform::scsi
