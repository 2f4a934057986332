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
Result MixTakeWithMusic(const std::string& takePath, const std::string& musicPath, const std::string& destPath,
                        int adjust);

}  // namespace takemix
