#pragma once

#include <string>

// "Program Files" here is the install prefix and /usr: no user data is kept under them.
// The folder of the list that path lies in (empty when none).
std::string ProgramFilesFolderOf(const std::string& path);
bool IsUnderProgramFiles(const std::string& path);
// For texts that hold paths (a profile value, the song-folder list): true when the text names
// "Program Files" or any of its lines starts with a path under it.
bool ContainsProgramFilesPath(const std::string& text);
