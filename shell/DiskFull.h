#pragma once

#include <string>

// The words that tell the user a disk is full: which disk, and the folder that found no room on
// it, so he knows where to make room.
std::string DiskFullText(const std::string& folder);
// How much room a file of this many bytes needs, in words ("52 MB").
std::string RoomText(unsigned long long bytes);
