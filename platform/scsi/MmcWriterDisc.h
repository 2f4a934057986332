#pragma once

#include <cstdint>
#include <string>

#include "platform/scsi/ScsiTransport.h"

namespace platform::scsi {

// What is in a writer's tray, as the drive reports it.
enum class WriterMedium { None, TrayOpen, BecomingReady, CdRom, CdR, CdRw, Dvd, Unreadable };

struct WriterDisc {
  WriterMedium medium = WriterMedium::None;
  bool blank = false;     // nothing written on it yet
  uint32_t capacity = 0;  // sectors from LBA 0 up to the last possible lead-out (CD-R and CD-RW)
  std::string error;      // when the drive did not answer at all
};

// Asks the drive what disc it holds: the current profile (GET CONFIGURATION), the disc's status
// (READ DISC INFORMATION) and, for a writable CD, its size (the ATIP of READ TOC format 4).
WriterDisc ProbeWriterDisc(ScsiTransport& drive, uint32_t timeoutMs);

// What the drive offers for writing audio discs (features 002Dh and 002Eh of GET CONFIGURATION).
struct WriterFeatures {
  bool sessionAtOnce = false;
  bool testWrite = false;
  bool rwRaw = false;     // R-W as on the disc, 96 bytes a sector
  bool rwPacked = false;  // R-W as packs whose parity the drive adds
  bool bufferUnderrunFree = false;
};
WriterFeatures ReadWriterFeatures(ScsiTransport& drive, uint32_t timeoutMs);

// Why the disc cannot take a session of `sectors` sectors from LBA 0 on, in words for the user;
// empty when it can.
std::string WhyNotWritable(const WriterDisc& disc, uint32_t sectors);

// The words for a command the drive refused or that did not reach it.
std::string CommandFailureText(const ScsiResult& result);

}  // namespace platform::scsi
