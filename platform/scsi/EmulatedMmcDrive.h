#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/scsi/EmulatedMmcWriter.h"
#include "platform/scsi/ScsiTransport.h"
#include "platform/vdisc/VirtualDisc.h"

namespace platform::scsi {

// An MMC CD-RW drive in software over a virtual disc folder: answers the commands a drive takes,
// reading and writing, with the data and the sense a real drive gives. The folder is read again at
// every command, so a disc put in or taken out shows at once. The tray (opened by an eject, closed
// by a load) and the removal lock are the drive's own and last as long as it.
class EmulatedMmcDrive : public ScsiTransport {
 public:
  explicit EmulatedMmcDrive(std::string folder, WriteOffer offer = {})
      : folder_(std::move(folder)), writer_(folder_, offer) {}

  // Holds the drive for one host to write, across processes (a lock on the disc folder), as an
  // exclusive open holds a real one; false when another holds it. The hold ends with the drive.
  bool Hold() { return writer_.Hold(); }

  // Answers one command and writes it to the command trace.
  ScsiResult Execute(const uint8_t* cdb, size_t cdbLength, Direction direction, uint8_t* buffer,
                     size_t length, uint32_t timeoutMs) override;

  const std::string& Folder() const { return folder_; }

 private:
  ScsiResult Answer(const uint8_t* cdb, size_t cdbLength, Direction direction, uint8_t* buffer, size_t length);
  // The sense of a drive that cannot reach a medium now (tray open, no disc, spinning up, a disc
  // it cannot read), or nothing when it can.
  std::optional<ScsiResult> NotReady(const platform::vdisc::VirtualDisc& disc, size_t length);
  ScsiResult GetConfiguration(const uint8_t* cdb, uint8_t* buffer, size_t length);
  ScsiResult ReadDiscInformation(const uint8_t* cdb, uint8_t* buffer, size_t length);
  ScsiResult ReadTrackInformation(const uint8_t* cdb, uint8_t* buffer, size_t length);
  ScsiResult ReadToc(const uint8_t* cdb, uint8_t* buffer, size_t length);
  ScsiResult ReadCd(const uint8_t* cdb, uint8_t* buffer, size_t length);
  ScsiResult ReadCapacity(uint8_t* buffer, size_t length);
  ScsiResult ReadSubChannel(const uint8_t* cdb, uint8_t* buffer, size_t length);
  ScsiResult ModeSense(const uint8_t* cdb, bool ten, uint8_t* buffer, size_t length);
  ScsiResult StartStopUnit(const uint8_t* cdb, size_t length);

  std::string folder_;
  EmulatedMmcWriter writer_;
  uint16_t readSpeed_ = 0xFFFF;
  uint16_t writeSpeed_ = 0xFFFF;
  bool trayOpen_ = false;
  bool removalPrevented_ = false;
  bool becomingReady_ = false;
  std::vector<uint8_t> lastSense_;
  // Reads that failed so far of each errors.txt range that fails only its first reads, by range.
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> failedReads_;
};

}  // namespace platform::scsi
