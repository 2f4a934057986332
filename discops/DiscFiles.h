#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace platform {
class Event;
}

// The files of a disc write: a track file for every song of the write list and the cue sheet
// "cuesheet.inf" that names them, in the temp folder.
struct DiscFilesRequest {
  std::vector<std::string> songs;  // in disc order
  bool karaoke = true;             // the cue sheet says the tracks carry CD+G
  bool preGap = false;             // 2-second gaps before the tracks after the first
  std::string tempFolder;          // ends with "/"
};

struct DiscFilesResult {
  bool ok = false;
  bool cancelled = false;
  std::string cueSheet;  // the cue sheet's path when ok
  std::string error;     // why not, naming the song or file, when neither ok nor cancelled
  std::vector<std::string> trackFiles;
};

// The cue sheet's text for these track files.
std::string CueSheetText(const std::vector<std::string>& trackFiles, bool karaoke, bool preGap);
// True when a path can stand on a cue-sheet line: no line break or other control character.
bool CueSheetSafePath(const std::string& path);

// Makes every track file and then the cue sheet. Nothing is burned by this; a song that cannot
// be converted stops it with a message naming the song, and so does, on a karaoke disc, a song
// whose CD+G graphics the disc writer could not read. The abort event is looked at before each
// song and while a song is converted. progress gets 0-100.
[[nodiscard]] DiscFilesResult PrepareDiscFiles(const DiscFilesRequest& request, platform::Event* abort,
                                 const std::function<void(int)>& progress);
