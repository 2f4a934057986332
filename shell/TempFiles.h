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

// Empties the temporary folder as the program does at start-up: every entry whose name does not
// begin with "." goes, except folders. Only a folder whose path holds "temp" (in any case) after
// its first character is touched, so that a setting gone wrong never empties another folder.
// Returns the number of entries removed.
int EmptyFolder(const std::string& folder);

}  // namespace tempfiles
