#pragma once

#include "drives/DriveLayer.h"

// The machine's drives: the emulated ones when MELODANE_EMULATED_DRIVES names virtual disc
// folders, else the real drives that sysfs lists, reached through SG_IO.
DriveProvider& SystemDriveProvider();
