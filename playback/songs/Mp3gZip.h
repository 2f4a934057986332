#pragma once

#include <cstdint>
#include <optional>
#include <string>

// MP3+G ZIP archives: one audio member (.mp3, .wma or .wav) and one .cdg member.

// What the check of an archive found.
struct Mp3gZipScan {
  bool ok = false;
  std::string error;        // the message when not ok
  long audioIndex = -1;     // central directory index of each chosen member
  long cdgIndex = -1;
  std::string audioName;    // member names as stored
  std::string cdgName;
};

// Checks the archive's central directory without extracting anything.
Mp3gZipScan ScanMp3gZip(const std::string& archivePath);

// What the audio member of a sound archive is, read without unpacking it: its extension (".mp3",
// ".wma" or ".wav", lower-cased) and, for a WAV, the length in seconds of the audio its header
// declares (held to the member's size; by the CD rate, 176400 bytes a second, as WAV songs are
// measured), from the member's first bytes alone; 0 when that header gives no audio. Nothing
// when the archive is no MP3+G archive.
struct Mp3gZipAudio {
  std::string extension;
  int wavSeconds = 0;
};
std::optional<Mp3gZipAudio> PeekMp3gZipAudio(const std::string& archivePath);

// Extracts the archive's two members to audioPath and cdgPath (an empty cdgPath becomes the audio
// path with ".cdg"). audioPath takes the audio member's extension. Member names never decide
// where anything is written. With quiet set no message is shown.
bool OpenMp3gZip(const std::string& archivePath, std::string& audioPath, std::string& cdgPath, bool quiet);

// Writes an archive of the two files, named after the archive. The archive is written beside an
// existing one and replaces it only when it is complete.
bool CreateMp3gZip(const std::string& archivePath, const std::string& audioPath,
                   const std::string& cdgPath, bool quiet);
