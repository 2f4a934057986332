#pragma once

#include <string>

#include "Pfc.h"

namespace zav {

inline constexpr const char* kDiscSection = "ROVEroZizaz";
inline constexpr int kMaxTracks = 99;
inline constexpr uint32_t kMinTrackSectors = 302;

// Reads a cue sheet into the TOC of the blank disc in the write drive, probing each track file
// through the image reader. Returns a result code (0, 3, 14, 18 or 24); *cdg is set first.
int ReadCueSheet(CCdxCDReader* reader, CCdxTOC& toc, int* cdg, const std::string& path, int keepOpen);

}  // namespace zav
