/*
 * Runs MMC commands on a Linux SCSI device through the SG_IO ioctl and turns the header the kernel
 * fills in into a ScsiResult. Open settles the descriptor once: read-write, optionally exclusive,
 * or read-only as a fallback, and it checks the driver's SG version. Execute wraps the private
 * Send, so every command is written to the trace, including one rejected before the ioctl.
 * MakeSense builds the same fixed-format sense layout that ScsiResult's accessors read.
 */
#include "platform/scsi/SgIoTransport.h"

#include "platform/scsi/ScsiTrace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform::scsi {

std::vector<uint8_t> MakeSense(uint8_t key, uint8_t asc, uint8_t ascq) {
  std::vector<uint8_t> s(18, 0);
  s[0] = 0x70;  // current error, fixed format
  s[2] = key & 0x0F;
  // Additional length counts the bytes after byte 7, so 8 + 10 gives the 18 bytes allocated.
  s[7] = 10;    // additional length
  s[12] = asc;
  s[13] = ascq;
  return s;
}

std::unique_ptr<SgIoTransport> SgIoTransport::Open(const std::string& devicePath, std::string* error, bool exclusive) {
  // Writing needs the device to itself: with O_EXCL the kernel refuses it while it is mounted or
  // another program holds it so.
  const int excl = exclusive ? O_EXCL : 0;
  int fd = ::open(devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | excl);
  // Only a shared open falls back to read-only, and only on permission or read-only errors; an
  // exclusive open must get write access.
  if (fd < 0 && !exclusive && (errno == EACCES || errno == EROFS || errno == EPERM))
    fd = ::open(devicePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error)
      *error = errno == EBUSY ? devicePath + " is in use (mounted, or held by another program)"
                              : "cannot open " + devicePath + ": " + std::strerror(errno);
    return nullptr;
  }
  int version = 0;
  if (::ioctl(fd, SG_GET_VERSION_NUM, &version) < 0 || version < 30000) {
    if (error) *error = devicePath + " does not take SCSI commands (no SG_IO)";
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<SgIoTransport>(new SgIoTransport(fd));
}

SgIoTransport::~SgIoTransport() {
  if (fd_ >= 0) ::close(fd_);
}

ScsiResult SgIoTransport::Execute(const uint8_t* cdb, size_t cdbLength, Direction direction, uint8_t* buffer,
                                  size_t length, uint32_t timeoutMs) {
  ScsiResult r = Send(cdb, cdbLength, direction, buffer, length, timeoutMs);
  // Data is traced only when it went to the device; for In, buffer holds the drive's reply
  // instead.
  TraceCommand(cdb, cdbLength, r, direction == Direction::Out ? buffer : nullptr, length);
  return r;
}

ScsiResult SgIoTransport::Send(const uint8_t* cdb, size_t cdbLength, Direction direction, uint8_t* buffer,
                               size_t length, uint32_t timeoutMs) {
  ScsiResult r;
  if (cdbLength == 0 || cdbLength > 16) {
    r.error = "bad command length";
    return r;
  }
  uint8_t sense[32] = {};
  uint8_t cdbCopy[16] = {};
  // The header's cmdp is not const, so the command goes through a zero-padded local copy.
  std::memcpy(cdbCopy, cdb, cdbLength);
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.cmd_len = static_cast<unsigned char>(cdbLength);
  io.cmdp = cdbCopy;
  io.mx_sb_len = sizeof sense;
  io.sbp = sense;
  io.timeout = timeoutMs;
  switch (direction) {
    case Direction::In: io.dxfer_direction = SG_DXFER_FROM_DEV; break;
    case Direction::Out: io.dxfer_direction = SG_DXFER_TO_DEV; break;
    case Direction::None: io.dxfer_direction = SG_DXFER_NONE; break;
  }
  if (direction != Direction::None) {
    io.dxferp = buffer;
    io.dxfer_len = static_cast<unsigned>(length);
  }
  if (::ioctl(fd_, SG_IO, &io) < 0) {
    r.error = std::string("SG_IO failed: ") + std::strerror(errno);
    return r;
  }
  r.status = io.status;
  // A negative resid is treated as nothing left over.
  r.residue = io.resid > 0 ? static_cast<size_t>(io.resid) : 0;
  if (io.sb_len_wr > 0) r.sense.assign(sense, sense + io.sb_len_wr);
  // A command counts only when the ioctl, the device, the host adapter and the driver all report
  // success.
  r.ok = io.status == 0 && io.host_status == 0 && io.driver_status == 0;
  // error is filled only when there is no sense to explain the failure; a plain CHECK CONDITION
  // leaves error empty.
  if (!r.ok && r.sense.empty() && io.host_status != 0)
    r.error = "host adapter status " + std::to_string(io.host_status);
  return r;
}

}  // namespace platform::scsi
