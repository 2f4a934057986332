#pragma once

#include <string>

#include "shell/Util.h"

// The utility object's way to the media reader: durations and tags of MP3 and WMA songs from the
// files' headers, without a player or a sound device.
class CAudioSongReader : public SongMediaReader {
 public:
  long long DurationMs(const std::string& path) override;
  bool ReadHeaderInfo(const std::string& path, Tags& tags) override;
  // MP3+G archives are not opened here yet: always false, so the song is named by its file.
  bool OpenMp3gZip(const std::string& zipPath, const std::string& audioPath,
                   std::string& extractedAudioPath) override;
};

// Installs the process's song reader for the utility object (once, at start-up) and removes it
// again at exit.
void InstallAudioSongReader();
void RemoveAudioSongReader();
