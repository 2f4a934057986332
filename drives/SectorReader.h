#pragma once

#include <cstdint>

#include "platform/scsi/MmcDiscReader.h"

namespace platform {
class Event;
}

// How a read of a run of raw sectors ended.
struct SectorReadResult {
  int sectors = 0;       // sectors from the first one on that are in the buffer, read whole
  bool aborted = false;  // the abort event ended the tries
};

// Tries a command gets, the first one included.
inline constexpr int kReadCdAttempts = platform::scsi::kReadCdAttempts;

// Reads `count` raw sectors (2352 audio bytes and the 96 bytes of raw P-W subcode each) from lba
// into buffer, from this thread's drive, each command with the drive layer's deadline. A command
// that fails, times out or moves fewer bytes than asked is no read: it is tried again, and a run of
// several sectors that still fails is read sector by sector, so that the sectors before an
// unreadable one are read and that one alone is tried to the end. An abort event that is set ends
// the tries.
SectorReadResult ReadCdSectors(int64_t lba, int count, uint8_t* buffer, platform::Event* abort);
