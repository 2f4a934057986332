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

// Enters a saved song into the song-list files of its folder, of each kind the folder has and
// that lists the file (a WAV is an Audio song; a Karaoke one only with its .cdg beside it); a
// song saved again under its name keeps one line, with its new time.
void AddToSongLists(const std::string& destPath);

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
