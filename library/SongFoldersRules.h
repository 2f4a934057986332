#pragma once

#include <string>
#include <vector>

#include "shell/SongFolders.h"

// The rules of the song folders dialog, apart from its list: which folder may be added or put in
// a row, what checking "Subs" may do, when the list may be saved and which folder is the default.
namespace songfolders {

enum class PathCheck { kOk, kInList, kNotWritable };

// The chosen folder for `row` (rows.size() for a new row): refused when another row holds it, or
// when another row with "Subs" checked holds a folder above it; then when no file can be made in
// the folder itself.
PathCheck CheckPath(const std::vector<SongFoldersStruct>& rows, int row, const std::string& chosen);
// A temporary file is created in the folder and removed again.
bool CanWriteIn(const std::string& folder);

// With "Subs" now checked on `row`: another row that lies below its folder, or -1.
int ListedSubfolder(const std::vector<SongFoldersStruct>& rows, int row);

// Some row holds Karaoke songs and some row Audio songs ("Karaoke/Audio" counts for both).
bool HasKaraokeAndAudio(const std::vector<SongFoldersStruct>& rows);

// Where the folder chooser starts: the row's folder, or for a new row the default song folder,
// else the music folder + "Songs/".
std::string StartFolder(const std::vector<SongFoldersStruct>& rows, int row, const std::string& defaultFolder,
                        const std::string& musicFolder);

// The default row once `removed` is gone: the same folder when it stays, else the first row.
int DefaultAfterRemoving(int defaultRow, int removed);

}  // namespace songfolders
