#pragma once

#include <string>

#include "platform/scsi/ScsiTransport.h"

namespace platform::scsi {

// An MMC drive in software over a virtual disc folder: answers the commands the drive layer
// sends with the data and the sense a real drive gives. The folder is read again at every
// command, so a disc put in or taken out shows at once.
class EmulatedMmcDrive : public ScsiTransport {
 public:
  explicit EmulatedMmcDrive(std::string folder) : folder_(std::move(folder)) {}

  ScsiResult Execute(const uint8_t* cdb, size_t cdbLength, Direction direction, uint8_t* buffer,
                     size_t length, uint32_t timeoutMs) override;

  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  uint16_t readSpeed_ = 0xFFFF;
  uint16_t writeSpeed_ = 0xFFFF;
};

}  // namespace platform::scsi
