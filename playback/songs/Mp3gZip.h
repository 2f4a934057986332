#pragma once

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

// Extracts the archive's two members to audioPath and cdgPath (an empty cdgPath becomes the audio
// path with ".cdg"). audioPath takes the audio member's extension. Member names never decide
// where anything is written. With quiet set no message is shown.
bool OpenMp3gZip(const std::string& archivePath, std::string& audioPath, std::string& cdgPath, bool quiet);

// Writes an archive of the two files, named after the archive. The archive is written beside an
// existing one and replaces it only when it is complete.
bool CreateMp3gZip(const std::string& archivePath, const std::string& audioPath,
                   const std::string& cdgPath, bool quiet);
