#include "drives/SystemDrives.h"

#include "platform/scsi/SgIoTransport.h"

namespace {

class SystemProvider : public DriveProvider {
 public:
  std::vector<platform::scsi::DriveNode> ListDrives() override { return platform::scsi::ListSysfsDrives(); }

  std::unique_ptr<platform::scsi::ScsiTransport> OpenDrive(const platform::scsi::DriveNode& node,
                                                           std::string* error) override {
    return platform::scsi::SgIoTransport::Open(node.devicePath, error);
  }
};

}  // namespace

DriveProvider& SystemDriveProvider() {
  static SystemProvider provider;
  return provider;
}
