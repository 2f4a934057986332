#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/scsi/DriveNodes.h"
#include "platform/scsi/ScsiTransport.h"

namespace platform::scsi {

// The machine's CD drives in the one order that the drive layer and the recording engine both
// number them by: the emulated drives of MELODANE_EMULATED_DRIVES in its order when it is set, else
// the optical drives the kernel knows by number (sr0, sr1, ... sr10).
std::vector<DriveNode> ListMachineDrives();

// Opens a drive of the list for commands. `exclusive` holds it for writing: a real drive is opened
// with O_EXCL, and an emulated one cannot be held twice at once, in this process or another (a lock
// on its disc folder). Null with *error set when it cannot be opened (or is held).
std::unique_ptr<ScsiTransport> OpenMachineDrive(const DriveNode& node, bool exclusive, std::string* error);

// MELODANE_EMULATED_RW: the R-W forms emulated drives offer for writing, "raw", "packed", both
// ("raw,packed", the default) or "none", to stand in for drives that write less.
inline constexpr const char* kEmulatedRwVariable = "MELODANE_EMULATED_RW";
// MELODANE_EMULATED_UNDERRUN_PROTECTION=off: emulated drives without buffer under-run protection,
// whose disc is spoilt when the host lets the write buffer run dry.
inline constexpr const char* kEmulatedUnderrunVariable = "MELODANE_EMULATED_UNDERRUN_PROTECTION";
// MELODANE_EMULATED_SPEEDUP=N: emulated drives write out their buffer and close a disc N times
// faster than a real drive of their speed.
inline constexpr const char* kEmulatedSpeedupVariable = "MELODANE_EMULATED_SPEEDUP";

}  // namespace platform::scsi
