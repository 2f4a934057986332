#pragma once

#include <string>

// The rules of saving a recorded take: the file name, the copy or the mix, and the recorded-songs
// folder's song list.
namespace saverecording {

// The nine characters a file name may not hold, in the order the message lists them.
constexpr const char* kForbidden = "\\/:*?\"<>|";
bool HasForbiddenChar(const std::string& name);
// "Enter a valid file name ..." for a name refused in this folder.
std::string ForbiddenNameText(const std::string& folder);
// The name with ".wav" appended unless its last four characters already are ".wav" (any case).
std::string WithWavExtension(const std::string& name);

// The song list of a recorded-songs folder.
std::string SongListPath(const std::string& folder);
// True when a line of the list names the file: the whole text after the line's last TAB is the
// path, and its file name (after the last '/') equals `fileName`.
bool ListHasFile(const std::string& listPath, const std::string& fileName);
// Adds the saved song to the folder's list when the list exists and does not hold it yet; true
// when a line was added.
bool AddToSongList(const std::string& folder, const std::string& destPath);

// The field order of song file names, as the Define Field Order settings give it ("Artist - Title").
std::string FieldOrderText();

struct Outcome {
  bool ok = false;
  std::string error;  // shown to the user; names the file
};
// Writes the destination: the take mixed with "music.wav" (withMusic), or copied. Nothing is
// written when the destination is the take itself (or, mixing, the music).
Outcome SaveTake(bool withMusic, const std::string& takePath, const std::string& musicPath,
                 const std::string& destPath, int adjust);

// The file the save dialog wrote last, for the main view to add to the Play List; empty after a
// cancel.
void SetSavedPath(const std::string& path);
void ClearSavedPath();
std::string SavedPath();

}  // namespace saverecording
