/*
 * Formats each SCSI command and its outcome as one text line and appends it to the file named by
 * the trace variable. For MODE SELECT and SEND CUE SHEET it adds a second line with the parameter
 * data in hex. TraceCommand and TraceNote test the variable before building any string, so tracing
 * costs only a getenv when it is off. Append reads the variable again and opens, writes and closes
 * the file for every line.
 */
#include "platform/scsi/ScsiTrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform::scsi {

namespace {
// Longer CDBs than any MMC command are traced by their first bytes.
constexpr size_t kMaxTracedCdb = 16;
}  // namespace

std::string TraceLine(const uint8_t* cdb, size_t cdbLength, const ScsiResult& result) {
  std::string line;
  char hex[8];
  // Stops after 16 bytes and accepts a null cdb, which leaves only " -> " and the status on the
  // line.
  for (size_t i = 0; cdb && i < cdbLength && i < kMaxTracedCdb; ++i) {
    std::snprintf(hex, sizeof hex, "%s%02X", i ? " " : "", cdb[i]);
    line += hex;
  }
  line += " -> ";
  if (result.ok) {
    line += "GOOD";
  } else {
    char sense[24];
    // Example: key 5, ASC 0x21 and ASCQ 2 give "CHECK 05/21/02"; with no sense data all three read
    // 0.
    std::snprintf(sense, sizeof sense, "CHECK %02X/%02X/%02X", result.SenseKey(), result.Asc(), result.Ascq());
    line += sense;
  }
  return line + "\n";
}

std::string TraceDataLine(const uint8_t* cdb, size_t cdbLength, const uint8_t* data, size_t length) {
  if (!cdb || !cdbLength || !data || !length) return {};
  // Opcodes 15h and 55h are MODE SELECT(6) and MODE SELECT(10), and 5Dh is SEND CUE SHEET; every
  // other command gets no data line.
  if (cdb[0] != 0x15 && cdb[0] != 0x55 && cdb[0] != 0x5D) return {};
  static const char digits[] = "0123456789abcdef";
  std::string line = "  data ";
  line.reserve(line.size() + 2 * length + 1);
  for (size_t i = 0; i < length; ++i) {
    line += digits[data[i] >> 4];
    line += digits[data[i] & 0x0F];
  }
  return line + "\n";
}

namespace {

void Append(const std::string& line) {
  const char* path = std::getenv(kScsiTraceVariable);
  if (!path || !*path) return;
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return;
  // A trace is a help for finding faults: a line that cannot be written is dropped, never the
  // command.
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace

void TraceCommand(const uint8_t* cdb, size_t cdbLength, const ScsiResult& result, const uint8_t* data,
                  size_t dataLength) {
  if (const char* path = std::getenv(kScsiTraceVariable); !path || !*path) return;
  Append(TraceLine(cdb, cdbLength, result) + TraceDataLine(cdb, cdbLength, data, dataLength));
}

void TraceNote(const std::string& text) {
  if (const char* path = std::getenv(kScsiTraceVariable); !path || !*path) return;
  Append("# " + text + "\n");
}

}  // namespace platform::scsi
