#pragma once

#include <string>
#include <vector>

#include "library/SongListFile.h"
#include "shell/SongFolders.h"

// Carries a change the program makes in a song folder into that folder's song-list files of
// both kinds (Karaoke and Audio), so that My Songs shows it in either mode without a Refresh. A
// kind of list the folder does not have stays missing: the next gathering reads the folder's
// songs whole and writes it then.
namespace songlistsync {

// A song file written, new or replaced: in each list of its folder whose mode lists that file,
// its line takes the place of a line of the same path, or is appended.
void SongWritten(const MySongsRow& row);
// A song renamed or given a new title and artist: the lines of the old path take the row's
// title, artist and path; their time stays.
void SongRenamed(const std::string& oldPath, const MySongsRow& row);
// Song files deleted: their lines go.
void SongsDeleted(const std::vector<std::string>& paths);

// True when My Songs in this mode (0 Karaoke, 2 Audio) lists the folder the path lies in.
bool FolderListed(const std::string& path, int mode, const std::vector<SongFoldersStruct>& folders);

}  // namespace songlistsync
