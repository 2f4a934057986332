/*
 * Reads a run of raw sectors through the platform's MMC reader, which gets a transport that hands
 * every command to the drive layer, so the run goes to the drive the drive layer sends this
 * thread's commands to.
 */
#include "drives/SectorReader.h"

#include "drives/DriveLayer.h"
#include "platform/scsi/MmcDiscReader.h"

namespace {

// The commands of this thread's drive, as the drive layer sends them.
class ThisThreadsDrive : public platform::scsi::ScsiTransport {
 public:
  platform::scsi::ScsiResult Execute(const uint8_t* cdb, size_t cdbLength, platform::scsi::Direction direction,
                                     uint8_t* buffer, size_t length, uint32_t timeoutMs) override {
    return SendDriveCommand(cdb, cdbLength, direction, buffer, length, timeoutMs);
  }
};

}  // namespace

SectorReadResult ReadCdSectors(int64_t lba, int count, uint8_t* buffer, platform::Event* abort) {
  SectorReadResult result;
  // A count of zero or less, or no buffer, sends no command and gives 0 sectors, not aborted.
  if (count <= 0 || !buffer) return result;
  ThisThreadsDrive drive;
  const platform::scsi::SectorRun run =
      platform::scsi::ReadCdRun(drive, lba, static_cast<uint32_t>(count), buffer, abort, kDriveCommandTimeoutMs);
  // The run's count of whole sectors is narrowed to int, with the abort flag passed on as the
  // reader set it.
  result.sectors = static_cast<int>(run.sectors);
  result.aborted = run.aborted;
  return result;
}
