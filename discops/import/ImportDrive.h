#pragma once

#include <memory>
#include <string>

class CImporter;
class CdgReaderDrive;

// What the CD+G reader rips through during an import: the device manager's reading drive, keeping
// the subcode while the importer imports karaoke tracks.
std::unique_ptr<CdgReaderDrive> MakeImportDrive(const CImporter& importer);

// The program's temp folder, ending with a slash; a private one when none was set up.
std::string ImportTempFolder();
