#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/scsi/ScsiTransport.h"
#include "platform/vdisc/DiscInfo.h"

namespace platform {
class Event;
}

namespace platform::scsi {

// Reading an audio CD through any MMC drive, as a rip and a duplicate read it.
class MmcDiscReader {
 public:
  static constexpr uint32_t kCommandMs = 30000;

  MmcDiscReader(ScsiTransport& drive, platform::Event* abort) : drive_(drive), abort_(abort) {}

  // The finished disc's tracks and lead-out (READ TOC), each track's pre-gap from the Q sub-channel
  // before it (track 1: the 150 sectors before LBA 0), its ISRC and the catalogue number (READ
  // SUB-CHANNEL) and the CD-Text titles and performers (READ TOC format 5).
  bool ReadLayout(platform::vdisc::DiscInfo* info, std::vector<uint32_t>* pregaps, std::string* why);

  // `count` sectors from `lba` of 2448 bytes: audio, then the 96 bytes of raw P-W, as ReadCdRun
  // reads them. *failedAt is the first sector that could not be read.
  bool ReadSectors(int64_t lba, uint32_t count, uint8_t* out, int64_t* failedAt, std::string* why);

 private:

  ScsiTransport& drive_;
  platform::Event* abort_;
};

// Tries a read gets, the first one included.
inline constexpr int kReadCdAttempts = 3;

// How a read of a run of sectors ended.
struct SectorRun {
  uint32_t sectors = 0;  // sectors from the first one on that are in the buffer, read whole
  bool aborted = false;  // the abort event ended the tries
  ScsiResult last;       // the answer of the last failed command
};

// Reads `count` raw sectors from lba. A command that fails, times out or moves fewer bytes than
// asked is no read: it is tried again, and a run of several sectors that still fails is read sector
// by sector, so that the sectors before an unreadable one are read and that one alone is tried to
// the end. An abort event that is set ends the tries.
SectorRun ReadCdRun(ScsiTransport& drive, int64_t lba, uint32_t count, uint8_t* out, platform::Event* abort,
                    uint32_t timeoutMs);

// READ CD of raw sectors with the raw P-W sub-channel. GOOD status with fewer bytes than asked is
// a failure: the buffer's tail would hold what was there before.
ScsiResult ReadCdRaw(ScsiTransport& drive, int64_t lba, uint32_t count, uint8_t* out, uint32_t timeoutMs);

}  // namespace platform::scsi
