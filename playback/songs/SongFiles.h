#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Small file helpers of song playback.
namespace songfiles {

// The path of an existing file whose name equals the given one's ignoring case, in the same
// folder; the exact name wins. Empty when there is none.
std::string FindIgnoringCase(const std::string& path);
// The path up to its last '.' (in the file's own name) followed by `extension`.
std::string ReplaceExtension(const std::string& path, const std::string& extension);
// The extension after the last '.' of the file's own name, in upper case; empty without one.
std::string UpperExtension(const std::string& path);
// A whole file into memory, refusing files above maxBytes. False when it cannot be read.
bool ReadWhole(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes = 0xFFFFFFF0ull);

}  // namespace songfiles
