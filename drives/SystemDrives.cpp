#include "drives/SystemDrives.h"

#include "platform/scsi/EmulatedMmcDrive.h"
#include "platform/scsi/SgIoTransport.h"
#include "platform/vdisc/EmulatedDrives.h"

namespace {

class SystemProvider : public DriveProvider {
 public:
  std::vector<platform::scsi::DriveNode> ListDrives() override {
    auto folders = platform::vdisc::EmulatedDriveFolders();
    if (!folders) return platform::scsi::ListSysfsDrives();
    std::vector<platform::scsi::DriveNode> nodes;
    for (size_t i = 0; i < folders->size(); ++i) {
      platform::scsi::DriveNode node;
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

  std::unique_ptr<platform::scsi::ScsiTransport> OpenDrive(const platform::scsi::DriveNode& node,
                                                           std::string* error) override {
    // An emulated drive is there even with an empty tray (its folder missing).
    if (node.emulated) return std::make_unique<platform::scsi::EmulatedMmcDrive>(node.devicePath);
    return platform::scsi::SgIoTransport::Open(node.devicePath, error);
  }
};

}  // namespace

DriveProvider& SystemDriveProvider() {
  static SystemProvider provider;
  return provider;
}
