#pragma once

#include <string>

#include "shell/Util.h"

// The utility object's way to the media reader: durations and tags of MP3 and WMA songs from the
// files' headers, without a player or a sound device. Holds no state: one serves every thread.
class CAudioSongReader : public SongMediaReader {
 public:
  long long DurationMs(const std::string& path) override;
  bool ReadHeaderInfo(const std::string& path, Tags& tags) override;
  // Unpacks an MP3+G archive quietly to the audio path asked for (an absolute one only).
  bool OpenMp3gZip(const std::string& zipPath, const std::string& audioPath,
                   std::string& extractedAudioPath) override;
  std::optional<ZipAudio> PeekZipAudio(const std::string& zipPath) override;
};
