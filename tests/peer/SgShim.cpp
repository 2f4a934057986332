// A preloaded library that makes one path look like a SCSI generic device to a program of another
// project (cdrdao, cdrskin, the sg3 utilities): opening the path gives a descriptor whose SG_IO
// commands the emulated drive answers over a virtual disc folder, and stat calls on the path or
// the descriptor describe a character device of the sg driver. Everything else goes to the C
// library as it would.
//
//   MELODANE_PEER_DEVICE  the path (e.g. /dev/sg11; it need not exist)
//   MELODANE_PEER_DISC    the virtual disc folder the drive holds
//   MELODANE_PEER_OFFER   optional: "raw", "packed" or "none", the R-W forms the drive writes
//   MELODANE_PEER_LOG     optional: a file that gets a line for each call the library answers
//
// Loaded into programs built without sanitizers, so it is built without them too.

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <scsi/scsi.h>
#include <scsi/scsi_ioctl.h>
#include <scsi/sg.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/scsi/EmulatedMmcDrive.h"

namespace {

namespace scsi = platform::scsi;

// The major number of the sg driver's character devices; DescribeDevice puts it in st_rdev, so a
// program that checks the node's type and major sees a SCSI generic device.
constexpr unsigned kSgMajor = 21;

// Created once by State() and shared by every interposed call. close takes only fdMutex and never
// driveMutex, so when the drive closes its own files inside Execute, which runs under driveMutex,
// the call does not block on a lock its own thread holds.
struct Shim {
  // The descriptors (taken by close, which the drive's own file code calls too) and the drive.
  std::mutex fdMutex;
  std::mutex driveMutex;
  std::string device;
  std::string folder;
  // Descriptors handed out by OpenDevice; membership alone routes ioctl, fstat and the fstatat
  // forms to the drive.
  std::set<int> fds;
  // Made on the first open and never replaced, so every later open in the process sees the same
  // drive and the same disc state.
  std::unique_ptr<scsi::EmulatedMmcDrive> drive;
  // Stays 0 when the device name has no trailing digits.
  unsigned minor = 0;
};

// The Shim is allocated and never deleted, so it outlives static destructors and still answers
// calls made while the process exits; the lambda runs once, on the first call from any thread.
Shim& State() {
  static Shim* shim = [] {
    auto* s = new Shim;
    if (const char* d = std::getenv("MELODANE_PEER_DEVICE")) s->device = d;
    if (const char* f = std::getenv("MELODANE_PEER_DISC")) s->folder = f;
    // The minor number of the device is the number at the end of its name.
    size_t digits = s->device.find_last_not_of("0123456789");
    // For "/dev/sg11" the last non-digit is the 'g' at index 8, so atoi reads "11". A name ending
    // in a non-digit fails the size test, and an all-digit name gives npos; both leave minor at 0.
    if (digits != std::string::npos && digits + 1 < s->device.size())
      s->minor = static_cast<unsigned>(std::atoi(s->device.c_str() + digits + 1));
    return s;
  }();
  return *shim;
}

// Finds the next definition of the symbol after this library, normally the C library's. Each
// caller keeps the result in a function static, so the lookup runs once per function.
template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The log is opened through the real open, so its own path never goes through IsDevice. The file
// is opened, appended to and closed for each line. Lines longer than 511 characters are cut off by
// vsnprintf.
void Log(const char* format, ...) {
  const char* path = std::getenv("MELODANE_PEER_LOG");
  if (!path || !*path) return;
  char line[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  static auto realOpen = Real<int (*)(const char*, int, ...)>("open");
  const int fd = realOpen(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t w = ::write(fd, line, std::strlen(line));
  ::close(fd);
}

// An exact string match only: a relative or linked path to the same name goes to the C library.
// With MELODANE_PEER_DEVICE unset or empty, nothing is matched and every call passes through.
bool IsDevice(const char* path) {
  const Shim& s = State();
  return path && !s.device.empty() && s.device == path;
}

// Locked because close can erase from the set on another thread.
bool IsOurs(int fd) {
  Shim& s = State();
  std::lock_guard<std::mutex> lock(s.fdMutex);
  return s.fds.count(fd) != 0;
}

// Unset gives a default WriteOffer. "both" sets both forms. "none" and any unrecognised value set
// both to false.
scsi::WriteOffer OfferFromEnvironment() {
  scsi::WriteOffer offer;
  const char* o = std::getenv("MELODANE_PEER_OFFER");
  if (!o) return offer;
  const std::string v = o;
  offer.rwRaw = v == "raw" || v == "both";
  offer.rwPacked = v == "packed" || v == "both";
  return offer;
}

// An empty file in memory stands for the device: reads, locks and close work on it, and the locks
// that programs take on a drive stay their own (each open is a file of its own).
int OpenDevice(int flags) {
  // Only O_CLOEXEC is carried over, as MFD_CLOEXEC; access mode and other flags are ignored. On
  // failure it returns -1 with memfd_create's errno and creates no drive.
  const int fd = memfd_create("melodane-peer-sg", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
  if (fd < 0) return fd;
  Shim& s = State();
  {
    std::lock_guard<std::mutex> lock(s.driveMutex);
    // The folder and offer are read from the environment here, at the first open; later changes to
    // them are not seen.
    if (!s.drive) s.drive = std::make_unique<scsi::EmulatedMmcDrive>(s.folder, OfferFromEnvironment());
  }
  {
    std::lock_guard<std::mutex> lock(s.fdMutex);
    s.fds.insert(fd);
  }
  Log("open %s -> %d\n", s.device.c_str(), fd);
  return fd;
}

// Every field not set here is zero, including st_size and the times.
void DescribeDevice(struct stat* st) {
  std::memset(st, 0, sizeof *st);
  st->st_mode = S_IFCHR | 0660;
  st->st_rdev = makedev(kSgMajor, State().minor);
  st->st_dev = makedev(0, 5);
  st->st_nlink = 1;
  st->st_blksize = 4096;
}

// The drive is used without a null check: a descriptor reaches here only after OpenDevice has
// created the drive and then added it to fds. Scatter lists and any interface other than 'S' are
// refused with EINVAL.
int AnswerSgIo(sg_io_hdr_t* h) {
  if (!h || h->interface_id != 'S' || h->iovec_count != 0) {
    errno = EINVAL;
    return -1;
  }
  scsi::Direction direction = scsi::Direction::None;
  // Bidirectional transfers are handed to the drive as data-in.
  if (h->dxfer_direction == SG_DXFER_FROM_DEV || h->dxfer_direction == SG_DXFER_TO_FROM_DEV)
    direction = scsi::Direction::In;
  else if (h->dxfer_direction == SG_DXFER_TO_DEV)
    direction = scsi::Direction::Out;
  uint8_t* data = static_cast<uint8_t*>(h->dxferp);
  // A null buffer is passed as zero length, whatever dxfer_len says.
  const size_t length = data ? h->dxfer_len : 0;
  Shim& s = State();
  scsi::ScsiResult r;
  {
    std::lock_guard<std::mutex> lock(s.driveMutex);
    r = s.drive->Execute(h->cmdp, h->cmd_len, direction, data, length, h->timeout);
  }
  h->host_status = 0;
  h->msg_status = 0;
  h->duration = 1;
  // The residue is capped at the buffer length, and it is 0 for a command with no data.
  h->resid = static_cast<int>(direction == scsi::Direction::None ? 0 : std::min(r.residue, length));
  h->info = 0;
  h->sb_len_wr = 0;
  if (r.ok) {
    h->status = 0;
    h->masked_status = 0;
    h->driver_status = 0;
  } else {
    // When the drive gives no status, it is reported as 0x02. masked_status is the status shifted
    // right by one, so 0x02 becomes 1.
    h->status = r.status ? r.status : 0x02;
    h->masked_status = static_cast<unsigned char>(h->status >> 1);
    h->driver_status = 0x08;  // sense data given
    h->info = SG_INFO_CHECK;
    // Sense is cut to the caller's mx_sb_len. It is not copied when sbp is null, but sb_len_wr
    // still reports n.
    const size_t n = std::min<size_t>(r.sense.size(), h->mx_sb_len);
    if (h->sbp && n) std::memcpy(h->sbp, r.sense.data(), n);
    h->sb_len_wr = static_cast<unsigned char>(n);
  }
  Log("sg_io %02X len %zu dir %d -> %s\n", h->cmd_len ? h->cmdp[0] : 0, length, static_cast<int>(direction),
      r.ok ? "GOOD" : "CHECK");
  // Returns 0 even after CHECK: as with the sg driver, the ioctl itself succeeded and the SCSI
  // outcome is in the header.
  return 0;
}

// Gives fixed answers for one device on host 7 with a queue depth of 1. Any request not listed
// fails with EINVAL and is logged.
int AnswerIoctl(unsigned long request, void* arg) {
  switch (request) {
    case SG_IO:
      return AnswerSgIo(static_cast<sg_io_hdr_t*>(arg));
    case SG_GET_VERSION_NUM:
      *static_cast<int*>(arg) = 30536;
      return 0;
    case SG_GET_SCSI_ID: {
      auto* id = static_cast<struct sg_scsi_id*>(arg);
      std::memset(id, 0, sizeof *id);
      id->host_no = 7;
      id->scsi_type = TYPE_ROM;
      id->h_cmd_per_lun = 1;
      id->d_queue_depth = 1;
      return 0;
    }
    case SCSI_IOCTL_GET_IDLUN: {
      int* idlun = static_cast<int*>(arg);
      idlun[0] = 7 << 24;  // host 7, channel 0, id 0, lun 0
      idlun[1] = 0;
      return 0;
    }
    case SCSI_IOCTL_GET_BUS_NUMBER:
      *static_cast<int*>(arg) = 7;
      return 0;
    case SG_GET_RESERVED_SIZE:
      *static_cast<int*>(arg) = 256 * 1024;
      return 0;
    case SG_GET_TIMEOUT:
      // This request returns the timeout as the call's result instead of writing to arg: 6000,
      // which is 60 seconds at 100 ticks per second.
      return 60 * 100;
    // These settings are accepted and ignored, so programs that configure the device carry on.
    case SG_SET_RESERVED_SIZE:
    case SG_SET_TIMEOUT:
    case SG_SET_COMMAND_Q:
    case SG_SET_FORCE_PACK_ID:
    case SG_SET_DEBUG:
      return 0;
    case SG_EMULATED_HOST:
      *static_cast<int*>(arg) = 0;
      return 0;
    case SG_GET_SG_TABLESIZE:
      *static_cast<int*>(arg) = 256;
      return 0;
    case BLKSECTGET:
      *static_cast<int*>(arg) = 256;
      return 0;
    default:
      Log("ioctl %#lx refused\n", request);
      errno = EINVAL;
      return -1;
  }
}

}  // namespace

extern "C" {

// The mode is read only when O_CREAT or O_TMPFILE is set, because only then does the caller pass a
// third argument. The O_TMPFILE test compares all of its bits, since they include O_DIRECTORY's.
__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (IsDevice(path)) return OpenDevice(flags);
  static auto real = Real<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (IsDevice(path)) return OpenDevice(flags);
  static auto real = Real<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

// Programs built with fortified sources open through this entry point and __open64_2, so the
// device path is caught there as well.
__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
  if (IsDevice(path)) return OpenDevice(flags);
  static auto real = Real<int (*)(const char*, int)>("__open_2");
  return real(path, flags);
}

__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
  if (IsDevice(path)) return OpenDevice(flags);
  static auto real = Real<int (*)(const char*, int)>("__open64_2");
  return real(path, flags);
}

// The path is compared as given, whatever dirfd is.
__attribute__((visibility("default"))) int openat(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (IsDevice(path)) return OpenDevice(flags);
  static auto real = Real<int (*)(int, const char*, int, ...)>("openat");
  return real(dirfd, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (IsDevice(path)) return OpenDevice(flags);
  static auto real = Real<int (*)(int, const char*, int, ...)>("openat64");
  return real(dirfd, path, flags, mode);
}

// The descriptor is dropped from the set before the real close. Otherwise, once the C library
// reuses the number for a real file, that file would be taken for the device. Erasing a descriptor
// not in the set does nothing.
__attribute__((visibility("default"))) int close(int fd) {
  {
    Shim& s = State();
    std::lock_guard<std::mutex> lock(s.fdMutex);
    s.fds.erase(fd);
  }
  static auto real = Real<int (*)(int)>("close");
  return real(fd);
}

// The third argument is always read as a pointer. Other descriptors get it back unchanged through
// the real ioctl.
__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (IsOurs(fd)) return AnswerIoctl(request, arg);
  static auto real = Real<int (*)(int, unsigned long, void*)>("ioctl");
  return real(fd, request, arg);
}

__attribute__((visibility("default"))) int stat(const char* path, struct stat* st) {
  if (IsDevice(path)) return DescribeDevice(st), 0;
  static auto real = Real<int (*)(const char*, struct stat*)>("stat");
  return real(path, st);
}

__attribute__((visibility("default"))) int stat64(const char* path, struct stat64* st) {
  if (IsDevice(path)) return DescribeDevice(reinterpret_cast<struct stat*>(st)), 0;
  static auto real = Real<int (*)(const char*, struct stat64*)>("stat64");
  return real(path, st);
}

__attribute__((visibility("default"))) int lstat(const char* path, struct stat* st) {
  if (IsDevice(path)) return DescribeDevice(st), 0;
  static auto real = Real<int (*)(const char*, struct stat*)>("lstat");
  return real(path, st);
}

__attribute__((visibility("default"))) int lstat64(const char* path, struct stat64* st) {
  if (IsDevice(path)) return DescribeDevice(reinterpret_cast<struct stat*>(st)), 0;
  static auto real = Real<int (*)(const char*, struct stat64*)>("lstat64");
  return real(path, st);
}

__attribute__((visibility("default"))) int fstat(int fd, struct stat* st) {
  if (IsOurs(fd)) return DescribeDevice(st), 0;
  static auto real = Real<int (*)(int, struct stat*)>("fstat");
  return real(fd, st);
}

__attribute__((visibility("default"))) int fstat64(int fd, struct stat64* st) {
  if (IsOurs(fd)) return DescribeDevice(reinterpret_cast<struct stat*>(st)), 0;
  static auto real = Real<int (*)(int, struct stat64*)>("fstat64");
  return real(fd, st);
}

__attribute__((visibility("default"))) int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  // An empty path with AT_EMPTY_PATH describes dirfd itself, so this form is answered like fstat
  // of one of the shim's descriptors.
  if (IsDevice(path) || (!*path && (flags & AT_EMPTY_PATH) && IsOurs(dirfd))) return DescribeDevice(st), 0;
  static auto real = Real<int (*)(int, const char*, struct stat*, int)>("fstatat");
  return real(dirfd, path, st, flags);
}

__attribute__((visibility("default"))) int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) {
  if (IsDevice(path) || (!*path && (flags & AT_EMPTY_PATH) && IsOurs(dirfd)))
    return DescribeDevice(reinterpret_cast<struct stat*>(st)), 0;
  static auto real = Real<int (*)(int, const char*, struct stat64*, int)>("fstatat64");
  return real(dirfd, path, st, flags);
}

// Programs built against older C libraries stat through these.
__attribute__((visibility("default"))) int __xstat(int ver, const char* path, struct stat* st) {
  // ver is ignored for the device path; other paths pass it on to the C library.
  if (IsDevice(path)) return DescribeDevice(st), 0;
  static auto real = Real<int (*)(int, const char*, struct stat*)>("__xstat");
  return real(ver, path, st);
}

__attribute__((visibility("default"))) int __lxstat(int ver, const char* path, struct stat* st) {
  if (IsDevice(path)) return DescribeDevice(st), 0;
  static auto real = Real<int (*)(int, const char*, struct stat*)>("__lxstat");
  return real(ver, path, st);
}

__attribute__((visibility("default"))) int __fxstat(int ver, int fd, struct stat* st) {
  if (IsOurs(fd)) return DescribeDevice(st), 0;
  static auto real = Real<int (*)(int, int, struct stat*)>("__fxstat");
  return real(ver, fd, st);
}

__attribute__((visibility("default"))) int access(const char* path, int mode) {
  // Every access mode is granted for the device path, though no file need exist there.
  if (IsDevice(path)) return 0;
  static auto real = Real<int (*)(const char*, int)>("access");
  return real(path, mode);
}

}  // extern "C"
