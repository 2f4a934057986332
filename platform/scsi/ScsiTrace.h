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

// Appends the line of a command to the trace file when the variable names one. The line goes out
// in a single append, so drives of several threads or processes do not mix their lines.
void TraceCommand(const uint8_t* cdb, size_t cdbLength, const ScsiResult& result);

// Appends a line of the host's own ("# " and the text), such as what it tries next after a drive
// refused a command, when the variable names a trace file.
void TraceNote(const std::string& text);

}  // namespace platform::scsi
