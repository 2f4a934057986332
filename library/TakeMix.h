#pragma once

#include <string>

// Mixes a take with the music that played during it into a new WAV file: one second of each at a
// time, the voice moved by `adjust` steps of 20 ms (negative: earlier, positive: later).
namespace takemix {

constexpr int kAdjustStepBytes = 3528;
constexpr int kBlockBytes = 176400;

struct Result {
  bool ok = false;
  std::string error;  // names the file that could not be opened, read or written
};
// The mix is written beside the destination and takes its name only when it is whole, so a file
// of that name stays as it was when the mix fails (a full disk, a kill).
Result MixTakeWithMusic(const std::string& takePath, const std::string& musicPath, const std::string& destPath,
                        int adjust);

// Why a saved song could not be written, naming the full disk and its folder when there was no
// room; hadFile adds that the file already under that name is kept.
std::string SaveFailedText(const std::string& destPath, int error, bool hadFile);

}  // namespace takemix
