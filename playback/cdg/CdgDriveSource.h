#pragma once

class MCdgPlayer;

// Gives the CD+G engine its drive source: the track extents of the last TOC and the raw reader,
// which marks the drive as in use while it reads.
void InstallCdgDriveSource(MCdgPlayer* engine);
// Makes every engine the program creates get its drive source.
void InstallCdgDriveSourceForNewEngines();
