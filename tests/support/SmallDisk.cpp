/*
 * Mounts a tmpfs of a given size at a folder for one test. Fill writes zeros into one file of its
 * own until little room is left. Empty unlinks that file, and the destructor detaches the mount.
 * After a failed mount, mounted_ stays false, Fill returns false and why_ holds the reason.
 */
#include "tests/support/SmallDisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace testenv {

namespace {
constexpr const char* kFiller = ".filler";
}

SmallDisk::SmallDisk(const std::string& folder, uint64_t bytes) : folder_(folder) {
  // The trailing slash lets the filler's name be appended directly.
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_ = std::string("a small disk could not be mounted at ") + folder_ + ": " + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH unmounts lazily, so files still held open do not make the unmount fail.
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

uint64_t SmallDisk::FreeBytes() const {
  struct statvfs st {};
  if (::statvfs(folder_.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

bool SmallDisk::Fill(uint64_t leave) {
  if (!mounted_) return false;
  const int fd = ::open((folder_ + kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<char> block(4096, 0);
  while (FreeBytes() > leave) {
    const uint64_t free = FreeBytes();
    // Each write is at most one block and never more than the gap down to `leave`.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), free - leave));
    // A failed or empty write ends the loop; the return value then tells whether the target was
    // reached.
    if (::write(fd, block.data(), n) <= 0) break;
  }
  ::close(fd);
  return FreeBytes() <= leave;
}

void SmallDisk::Empty() { ::unlink((folder_ + kFiller).c_str()); }

}  // namespace testenv
