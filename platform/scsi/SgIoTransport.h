#pragma once

#include <memory>
#include <string>

#include "platform/scsi/ScsiTransport.h"

namespace platform::scsi {

// Commands to a real drive (/dev/srN) through the SG_IO ioctl.
class SgIoTransport : public ScsiTransport {
 public:
  // Opens the device for commands: read and write when allowed, else read only. Not exclusive, so
  // other programs keep their access, unless `exclusive` asks to hold it for writing (read and
  // write, refused while it is mounted or held). Null with *error set when it cannot be opened.
  static std::unique_ptr<SgIoTransport> Open(const std::string& devicePath, std::string* error,
                                             bool exclusive = false);
  ~SgIoTransport() override;

  // Sends one command and writes it to the command trace.
  ScsiResult Execute(const uint8_t* cdb, size_t cdbLength, Direction direction, uint8_t* buffer,
                     size_t length, uint32_t timeoutMs) override;

 private:
  explicit SgIoTransport(int fd) : fd_(fd) {}
  ScsiResult Send(const uint8_t* cdb, size_t cdbLength, Direction direction, uint8_t* buffer, size_t length,
                  uint32_t timeoutMs);
  int fd_;
};

}  // namespace platform::scsi
