#pragma once

#include <string>

// Turning header-family song files into the temporary files the players read.
namespace containers {

// An "HDCDG", "HDBIN" or "HDMP3G" file: the audio before the "FEEDFACE" marker goes to
// audioPath, everything behind it to cdgPath. The last marker of the first stretch that holds one
// counts, wherever it lies in the file. Without a marker all of the body is audio and the CD+G
// file is empty. False when a file cannot be opened, read or written.
[[nodiscard]] bool SplitAtMarker(const std::string& songPath, const std::string& audioPath, const std::string& cdgPath);

// An "HDZIP" file: the archive behind the header, copied to zipPath.
[[nodiscard]] bool CopyBody(const std::string& songPath, const std::string& zipPath);

}  // namespace containers
