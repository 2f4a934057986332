/*
 * Gives the drive layer the machine's drives: listing and opening both go straight to the
 * platform's machine-drive functions, through one provider that is built on first use and kept for
 * the program's life.
 */
#include "drives/SystemDrives.h"

#include "platform/scsi/MachineDrives.h"

namespace {

class SystemProvider : public DriveProvider {
 public:
  std::vector<platform::scsi::DriveNode> ListDrives() override { return platform::scsi::ListMachineDrives(); }

  std::unique_ptr<platform::scsi::ScsiTransport> OpenDrive(const platform::scsi::DriveNode& node,
                                                           std::string* error) override {
    return platform::scsi::OpenMachineDrive(node, false, error);
  }
};

}  // namespace

DriveProvider& SystemDriveProvider() {
  // A function-local static, built once on the first call, even when several threads call at the
  // same time.
  static SystemProvider provider;
  return provider;
}
