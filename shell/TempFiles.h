#pragma once

#include <string>

// The program's temporary folder: names for what is unpacked there, and its clean-up.
namespace tempfiles {

// A path in `folder` that no other unpacking uses while this process runs: `label`, the process
// id and a number this process never gives twice, then `extension` (with its dot); empty for an
// empty folder. Songs are read on several threads at once, and two songs of one name may lie in
// different folders.
std::string UniquePath(const std::string& folder, const std::string& label, const std::string& extension);

// Removes an unpacked pair: the audio file and the ".cdg" of its stem beside it.
void RemovePair(const std::string& audioPath);

// The process id a name made by UniquePath carries ("temp-24641-2.mp3" gives 24641); 0 for a
// name of another form.
long OwnerOf(const std::string& name);

// Empties the temporary folder as the program does at start-up: every entry whose name does not
// begin with "." goes, except folders and the files UniquePath made for another process that
// still runs from the program's folder (another copy of the program, or one of its tools, uses
// them). Only a folder whose path holds "temp" (in any case) after
// its first character is touched, so that a setting gone wrong never empties another folder.
// Returns the number of entries removed.
int EmptyFolder(const std::string& folder);

}  // namespace tempfiles
