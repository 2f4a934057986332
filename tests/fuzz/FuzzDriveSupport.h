#pragma once

#include <functional>
#include <memory>
#include <string>

#include "drives/DriveLayer.h"

namespace fuzz {

// One drive of the drive layer, opened through the given maker, with a clock that passes only as
// the layer's waits ask: a drive that never gets ready costs no real time.
class OneDrive : public DriveProvider {
 public:
  using Maker = std::function<std::unique_ptr<platform::scsi::ScsiTransport>()>;
  explicit OneDrive(Maker maker);
  ~OneDrive() override;
  std::vector<platform::scsi::DriveNode> ListDrives() override;
  std::unique_ptr<platform::scsi::ScsiTransport> OpenDrive(const platform::scsi::DriveNode& node,
                                                           std::string* error) override;

 private:
  Maker maker_;
};

// What the drive layer makes of the drive: the probe, the table of contents, the drive test and
// the read of a short first track (into a file of the work folder). Traps when a result breaks
// the rules every disc keeps.
void ExerciseDriveLayer();

}  // namespace fuzz
