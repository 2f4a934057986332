/*
 * Serves reads of a virtual disc folder. Open loads the disc info and its error ranges once.
 * ReadSectors checks state, range and unreadable ranges before reading whole sectors from the
 * sectors file.
 */
#include "platform/vdisc/VirtualDisc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::vdisc {

VirtualDisc VirtualDisc::Open(const std::string& folder) {
  VirtualDisc disc;
  disc.folder_ = folder;
  struct stat st {};
  // A missing folder or info file returns the default disc with no error text.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return disc;
  if (::stat(InFolder(folder, kDiscInfoFile).c_str(), &st) != 0) return disc;
  std::string error;
  auto info = ReadDiscInfo(folder, &error);
  if (!info) {
    disc.error_ = error;
    return disc;
  }
  disc.info_ = std::move(*info);
  // Error ranges are read only for a disc whose info parsed.
  disc.errors_ = ReadErrors(folder, &disc.shortReads_);
  return disc;
}

bool VirtualDisc::IsUnreadable(uint32_t lba, uint32_t count) const {
  // Half-open ranges in 64 bits, so lba + count cannot wrap. A range at 100 of 10 covers 100..109:
  // lba 109 hits it and 110 does not.
  uint64_t first = lba, end = static_cast<uint64_t>(lba) + count;
  for (const UnreadableRange& r : errors_) {
    uint64_t rEnd = static_cast<uint64_t>(r.lba) + r.count;
    // Ranges of zero length, and those with a nonzero times count, are skipped here.
    if (r.count && r.times == 0 && first < rEnd && r.lba < end) return true;
  }
  return false;
}

ReadStatus VirtualDisc::ReadSectors(uint32_t lba, uint32_t count, uint8_t* out) const {
  if (info_.state != DiscState::Complete || info_.tracks.empty()) return ReadStatus::NoDisc;
  // Summed in 64 bits. The file is opened only after all three checks pass.
  if (static_cast<uint64_t>(lba) + count > info_.leadout) return ReadStatus::OutOfRange;
  if (IsUnreadable(lba, count)) return ReadStatus::Unreadable;
  int fd = ::open(InFolder(folder_, kSectorsFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadStatus::IoError;
  size_t want = static_cast<size_t>(count) * kSectorBytes;
  off_t offset = static_cast<off_t>(lba) * kSectorBytes;
  size_t done = 0;
  while (done < want) {
    ssize_t n = ::pread(fd, out + done, want - done, offset + static_cast<off_t>(done));
    // End of file or an error ends the loop; out then holds what was read, and the call returns
    // IoError.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == want ? ReadStatus::Ok : ReadStatus::IoError;
}

}  // namespace platform::vdisc
