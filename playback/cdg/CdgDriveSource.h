#pragma once

#include "playback/cdg/CdgPlayer.h"

// The CD+G engine's drive source: the track extents of the last TOC and the raw reader, which
// marks the drive as in use while it reads.
MCdgPlayer::DriveSource CdgDriveSource();
