#pragma once

#include <functional>
#include <string>
#include <vector>

#include "library/SongListFile.h"
#include "shell/SongFolders.h"

namespace platform {
class Event;
}

// The work behind My Songs in the two file modes: the folder scan, then the gathering of every
// song's title, artist and time, from the folders' song-list files where they exist and from
// the song files elsewhere. No window is touched: the view runs this on a worker thread.
namespace gatherer {

// Full paths of the song files of the folders whose category fits the mode (0 Karaoke, 2 Audio),
// folder by folder, in the order of the directory listings. With rebuild, the song-list file of
// every folder scanned is deleted first.
std::vector<std::string> ScanFolders(const std::vector<SongFoldersStruct>& folders, int mode, bool rebuild);
// One folder, recursively when `subfolders`.
void ScanFolder(const std::string& folder, bool subfolders, int mode, bool rebuild,
                std::vector<std::string>& paths);

struct Result {
  std::vector<MySongsRow> rows;
  std::vector<std::string> failed;  // full paths, in the order found
  int added = 0;
  bool cancelled = false;
  std::string errorSummary;  // the summary file written, empty when none
  std::vector<songlist::Unwritten> unwritten;  // song-list files that could not be written
};

// (processed, total): called after each path or song-list line.
using Progress = std::function<void(int processed, int total)>;

// Turns the scanned paths into rows; the cancel event is tested before every path and line.
// Unless cancelled: the song-list files are rewritten from the rows, and when files failed the
// error summary is written in dataFolder. The rows come back sorted by title.
Result Gather(const std::vector<std::string>& paths, int mode, platform::Event* cancel,
              const Progress& progress, const std::string& dataFolder);

// The balloon a gathering asked for by the user ends with: title (empty: none) and text.
void ResultMessage(const Result& result, std::string& title, std::string& text);

}  // namespace gatherer
