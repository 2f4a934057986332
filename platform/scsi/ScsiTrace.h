#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/scsi/ScsiTransport.h"

namespace platform::scsi {

// Names the file that every command sent to a drive, real or emulated, is appended to.
inline constexpr const char* kScsiTraceVariable = "MELODANE_SCSI_TRACE";

// One line of the trace: the CDB in hex bytes, "->", then GOOD, or CHECK with the sense key, ASC and
// ASCQ ("2A 00 FF FF FF 6A 00 00 01 00 -> CHECK 05/21/02"). A command that did not reach the
// device is a CHECK with the sense it has, zeros when none.
std::string TraceLine(const uint8_t* cdb, size_t cdbLength, const ScsiResult& result);

// The parameter list sent with MODE SELECT or SEND CUE SHEET, on a line of its own after the
// command's: "  data " and the bytes in lower-case hex, run together ("  data 000000000000000005"),
// so that the pages and cue sheets of two hosts can be set side by side. Empty for other commands.
std::string TraceDataLine(const uint8_t* cdb, size_t cdbLength, const uint8_t* data, size_t length);

// Appends the line of a command (and of the data it sent, when given) to the trace file when the
// variable names one. They go out in a single append, so drives of several threads or processes do
// not mix their lines.
void TraceCommand(const uint8_t* cdb, size_t cdbLength, const ScsiResult& result, const uint8_t* data = nullptr,
                  size_t dataLength = 0);

// Appends a line of the host's own ("# " and the text), such as what it tries next after a drive
// refused a command, when the variable names a trace file.
void TraceNote(const std::string& text);

}  // namespace platform::scsi
