#pragma once

#include <string>
#include <vector>

#include "library/SongListFile.h"
#include "shell/SongFolders.h"

// Renaming and deleting song files of My Songs, with their companions (the ".kmh" header of a
// song, the ".cdg" graphics beside an audio file). Questions go through the UI services; the
// caller updates My Songs and the song-list files from the result.
namespace songedit {

// The Play List as these operations need it: the paths of its songs, and removing one.
class PlayListPaths {
 public:
  virtual ~PlayListPaths() = default;
  virtual int Count() const = 0;
  virtual std::string PathAt(int row) const = 0;
  virtual void RemoveAt(int row) = 0;
};

// True when the path names a file inside one of the song folders (in a subfolder only when that
// folder's subfolders are scanned); a path with "." or ".." parts never is.
bool InSongFolders(const std::string& path, const std::vector<SongFoldersStruct>& folders);

// Deletes the files of the selected rows after the questions of the program; returns the
// selected rows whose files are gone, in the order given. Rows of kept files stay.
std::vector<int> DeleteSongs(const std::vector<MySongsRow>& rows, const std::vector<int>& selected,
                             PlayListPaths& playList, const std::vector<SongFoldersStruct>& folders);

// Before a rename: when the Play List holds the song, asks to go on and removes it from the
// Play List. False when the user stops the rename.
bool ConfirmRenameInPlayList(const std::string& path, PlayListPaths& playList);

struct RenameResult {
  bool changed = false;  // the song's file or header changed; `row` holds the new values
  std::string error;     // why nothing changed; empty when there was nothing to change
  MySongsRow row;
};
// Gives the song the new title and artist: in the header of a KMA-family song, else in a new
// file name built from the field order (and the ".cdg" beside it follows the file).
RenameResult RenameSong(const MySongsRow& row, const std::string& title, const std::string& artist,
                        const std::vector<SongFoldersStruct>& folders);

}  // namespace songedit
