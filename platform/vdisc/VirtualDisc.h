#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/vdisc/DiscInfo.h"
#include "platform/vdisc/VdiscTypes.h"

namespace platform::vdisc {

enum class ReadStatus {
  Ok,
  NoDisc,      // empty tray, or a disc with nothing written
  OutOfRange,  // beyond the lead-out
  Unreadable,  // inside a range of errors.txt: an unrecovered read error
  IoError,     // sectors.bin missing, short or unreadable
};

// A virtual disc folder opened for reading. A folder that does not exist, or has no disc.txt, is
// an empty tray (state none).
class VirtualDisc {
 public:
  // Opens the folder. On a disc.txt that cannot be parsed the disc reads as an empty tray and
  // Error() says why.
  static VirtualDisc Open(const std::string& folder);

  const std::string& Folder() const { return folder_; }
  const DiscInfo& Info() const { return info_; }
  const std::string& Error() const { return error_; }
  bool HasDisc() const { return info_.state != DiscState::None; }
  const std::vector<UnreadableRange>& Unreadable() const { return errors_; }
  // True when any sector of lba .. lba+count-1 lies in a range that is unreadable every time (the
  // ranges that fail only their first reads are the emulated drive's to count).
  bool IsUnreadable(uint32_t lba, uint32_t count = 1) const;
  const std::vector<ShortReadRange>& ShortReads() const { return shortReads_; }

  // Reads count whole 2448-byte sectors from lba into out.
  ReadStatus ReadSectors(uint32_t lba, uint32_t count, uint8_t* out) const;

 private:
  std::string folder_;
  DiscInfo info_;
  std::string error_;
  std::vector<UnreadableRange> errors_;
  std::vector<ShortReadRange> shortReads_;
};

}  // namespace platform::vdisc
