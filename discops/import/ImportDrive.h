#pragma once

// Lets the CD+G reader rip through the device manager's reading drive, keeping the subcode while
// the importer imports karaoke tracks.
void InstallImportDrive();

#include <string>

// The program's temp folder, ending with a slash; a private one when none was set up.
std::string ImportTempFolder();
