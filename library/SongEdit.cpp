/*
 * Deletes and renames song files on disk for My Songs, refusing any path outside the configured
 * song folders. DeleteSongs asks once about the whole selection. It then settles each song's Play
 * List entries and the songs-database question before unlinking the song and its companion files,
 * and returns the indices it deleted. ConfirmRenameInPlayList clears a path from the Play List
 * once the user agrees. RenameSong either rewrites the KMA header texts or renames the file to the
 * formatted name, carrying along a .cdg that no other audio file uses.
 */
#include "library/SongEdit.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "library/SongFiles.h"
#include "platform/fs/Fs.h"
#include "shell/UiServices.h"
#include "shell/Util.h"

namespace songedit {

namespace {

// These are the audio kinds that can pair with a .cdg of the same stem.
const char* const kAudioExtensions[] = {"mp3", "wma", "wav"};

bool IsAudioExtension(const std::string& lowerExt) {
  for (const char* e : kAudioExtensions)
    if (lowerExt == std::string(".") + e) return true;
  return false;
}

// The extension from the file name's last '.', '.' included; empty when there is none.
std::string ExtensionOf(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string StemOf(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The names in the folder equal to `name` when case is ignored, other than `except`.
bool NameTaken(const std::string& folder, const std::string& name, const std::string& except = {}) {
  // The folder is listed again on every call; `except` is compared exactly, so only that spelling
  // is skipped.
  const std::string lower = songfiles::Lower(name);
  for (const std::string& entry : platform::fs::ListFolder(folder))
    if (entry != except && songfiles::Lower(entry) == lower) return true;
  return false;
}

// Another audio file of the stem than `self` still exists (and so still uses the stem's .cdg).
bool OtherAudioOfStem(const std::string& folder, const std::string& stem, const std::string& self) {
  for (const char* e : kAudioExtensions)
    if (NameTaken(folder, stem + "." + e, self)) return true;
  return false;
}

// An error of 0 is shown with EIO's text, so the message never reads as success.
std::string ErrorText(int error) { return std::strerror(error ? error : EIO); }

bool HasDotParts(const std::string& path) {
  size_t start = 0;
  // Splits on '/', including the empty part after a trailing slash: "/a/../b" and "/a/." have dot
  // parts, while "/a/.b" does not.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "." || part == "..") return true;
    start = end + 1;
  }
  return false;
}

// The first question of a delete names the songs it is about: a slip of the mouse would
// otherwise cost a song the user never saw named.
std::string SureText(const std::vector<MySongsRow>& rows, const std::vector<int>& selected) {
  // Indices outside rows are left out; thirteen songs show ten names and then "... and 3 more".
  constexpr size_t kNamed = 10;
  std::vector<const MySongsRow*> songs;
  for (int index : selected)
    if (index >= 0 && index < static_cast<int>(rows.size())) songs.push_back(&rows[static_cast<size_t>(index)]);
  auto name = [](const MySongsRow& r) {
    return "\"" + (r.title.empty() ? songfiles::NameOf(r.path) : r.title) + "\"" +
           (r.artist.empty() ? std::string() : " by " + r.artist);
  };
  std::string text = "Are you sure?\n\n";
  if (songs.size() == 1)
    return text + "The song " + name(*songs[0]) + " will be deleted from your disk:\n" + songs[0]->path;
  text += "These " + std::to_string(songs.size()) + " songs will be deleted from your disk:";
  for (size_t i = 0; i < songs.size() && i < kNamed; ++i)
    text.append("\n").append(name(*songs[i])).append(" (").append(songfiles::NameOf(songs[i]->path)).append(")");
  if (songs.size() > kNamed) text += "\n... and " + std::to_string(songs.size() - kNamed) + " more";
  return text;
}

}  // namespace

bool InSongFolders(const std::string& path, const std::vector<SongFoldersStruct>& folders) {
  // Only absolute file paths without "." or ".." parts pass, so a path cannot climb out of a
  // folder it names.
  if (path.empty() || path.front() != '/' || path.back() == '/' || HasDotParts(path)) return false;
  const std::string folderOfPath = songfiles::FolderOf(path);
  for (const SongFoldersStruct& f : folders) {
    if (f.path.empty()) continue;
    const std::string folder = platform::fs::WithTrailingSlash(f.path);
    if (folderOfPath == folder) return true;
    // With subfolders, "/music/a/b.mp3" belongs to "/music" by prefix; the trailing slash keeps
    // "/musicx/" from matching "/music/".
    if (f.subfolders && folderOfPath.compare(0, folder.size(), folder) == 0) return true;
  }
  return false;
}

std::vector<int> DeleteSongs(const std::vector<MySongsRow>& rows, const std::vector<int>& selected,
                             PlayListPaths& playList, const std::vector<SongFoldersStruct>& folders) {
  std::vector<int> deleted;
  // Any answer but Yes deletes nothing.
  if (AfxMessageBox(SureText(rows, selected), MB_YESNO) != IDYES) return deleted;
  const bool several = selected.size() >= 2;
  for (int index : selected) {
    if (index < 0 || index >= static_cast<int>(rows.size())) continue;
    const std::string& path = rows[static_cast<size_t>(index)].path;
    if (!InSongFolders(path, folders)) {
      AfxMessageBox("This song is not in one of your song folders, so it was not deleted:\n" + path,
                    MB_OK | MB_ICONERROR);
      continue;
    }
    bool marked = true;
    // Each matching entry is asked about in turn; i advances only past entries that stay, since
    // RemoveAt shifts the rest down. A single No keeps the file on disk.
    for (int i = 0; i < playList.Count();) {
      if (playList.PathAt(i) != path) {
        ++i;
        continue;
      }
      const std::string text = std::string("The Play List currently contains ") +
                               (several ? "some songs " : "the song ") + "you selected.\n" +
                               "Do you want these songs removed from the Play List?\n\n" +
                               "Press 'Yes' to continue. This will also automatically\n" +
                               "remove any matching song(s) from the Play List.\n\n" +
                               "Press 'No' to bypass songs that are in the Play List.";
      if (AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION) == IDYES) {
        playList.RemoveAt(i);
      } else {
        marked = false;
        ++i;
      }
    }
    const std::string folder = songfiles::FolderOf(path);
    const std::string name = songfiles::NameOf(path);
    const std::string ext = songfiles::Lower(ExtensionOf(name));
    // The .kmh companion's name is the whole file name plus ".kmh", as in "a.mp3.kmh".
    const std::string kmh = songfiles::FindCompanion(folder, name + ".kmh");
    // Only a song still set for deletion is asked about; a .kma file, or a song with a .kmh, gets
    // the songs-database question.
    if (marked && (ext == ".kma" || !kmh.empty())) {
      const std::string text = std::string("You have requested to delete ") +
                               (several ? "some Trelling songs.\n" : "a Trelling song.\n") +
                               "This may cause problems with Trelling's Songs Database.\n\n" +
                               "Click 'Yes' if you are sure this is what you want to do.\n" +
                               "Click 'No' to bypass Trelling songs.";
      if (AfxMessageBox(text, MB_YESNO | MB_ICONINFORMATION) != IDYES) marked = false;
    }
    if (!marked) continue;
    // A file that is already gone counts as deleted, so its row is still reported.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      AfxMessageBox("The song could not be deleted:\n" + path + "\n\n" + ErrorText(errno),
                    MB_OK | MB_ICONERROR);
      continue;
    }
    deleted.push_back(index);
    // Companions follow silently: a failure leaves a stray file, never a lost song.
    if (!kmh.empty()) ::unlink(kmh.c_str());
    if (IsAudioExtension(ext)) {
      const std::string stem = StemOf(name);
      const std::string cdg = songfiles::FindCompanion(folder, stem + ".cdg");
      // The .cdg goes only when no other audio file of the stem remains to use it; the song is
      // already gone by now, and it is also excluded by name.
      if (!cdg.empty() && !OtherAudioOfStem(folder, stem, name)) ::unlink(cdg.c_str());
    }
  }
  return deleted;
}

bool ConfirmRenameInPlayList(const std::string& path, PlayListPaths& playList) {
  bool held = false;
  // The loop stops at the first entry that holds the path.
  for (int i = 0; i < playList.Count() && !held; ++i) held = playList.PathAt(i) == path;
  if (!held) return true;
  const std::string text =
      "The song you selected is currently in the Play List.\n"
      "Press 'OK' to continue with the Rename. This will\n"
      "automatically remove this song from the Play List.\n\n"
      "Press 'Cancel' to stop the rename operation.";
  if (AfxMessageBox(text, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) return false;
  // Every entry goes: the file under that name is about to disappear.
  for (int i = playList.Count() - 1; i >= 0; --i)
    if (playList.PathAt(i) == path) playList.RemoveAt(i);
  return true;
}

RenameResult RenameSong(const MySongsRow& row, const std::string& title, const std::string& artist,
                        const std::vector<SongFoldersStruct>& folders) {
  RenameResult result;
  result.row = row;
  if (!InSongFolders(row.path, folders)) {
    result.error = "This song is not in one of your song folders. Action rejected.";
    return result;
  }
  const std::string folder = songfiles::FolderOf(row.path);
  const std::string oldName = songfiles::NameOf(row.path);
  std::string headerPath = row.path;
  // The extension is taken from the last four characters, lower-cased.
  std::string ext = songfiles::Lower(row.path.size() >= 4 ? row.path.substr(row.path.size() - 4) : row.path);
  const std::string kmh = songfiles::FindCompanion(folder, oldName + ".kmh");
  // A .kmh companion holds the header texts, so it is written instead of the song.
  if (!kmh.empty()) {
    headerPath = kmh;
    ext = ".kmh";
  }
  if (ext == ".kma" || ext == ".kme" || ext == ".kmh") {
    int error = 0;
    if (!songfiles::WriteKmaTexts(headerPath, artist, title, &error)) {
      result.error = "The song's header could not be changed: " + ErrorText(error);
      return result;
    }
    result.row.artist = artist;
    result.row.title = title;
    // Header songs keep their file name; only the row's texts change.
    result.changed = true;
    return result;
  }

  std::string readArtist, readTitle, discId, track;
  GetUtil()->GetSongInfo(row.path, readArtist, readTitle, discId, track);
  std::string name;
  // The new name is built from the new artist and title, with the disc id and track read from the
  // file.
  GetUtil()->FormatSongFileName(name, artist, title, discId, track);
  if (name.empty()) {
    result.error = "Filename will be empty. Action rejected.";
    return result;
  }
  name += ExtensionOf(oldName);
  // An unchanged name returns the row untouched, with changed false and no error.
  if (name == oldName) return result;

  const std::string oldStem = StemOf(oldName), newStem = StemOf(name);
  // A case-only change names the same file: only other files count as taken.
  if (NameTaken(folder, name, oldName)) {
    result.error = "A file already exists with this filename.";
    return result;
  }
  const std::string oldCdg = songfiles::FindCompanion(folder, oldStem + ".cdg");
  // cdgIsSelf holds when the song being renamed is itself the .cdg found by its stem.
  const bool cdgIsSelf = !oldCdg.empty() && songfiles::NameOf(oldCdg) == oldName;
  // The .cdg moves only if no other audio file of the old stem still uses it. The next check
  // excludes the old .cdg only when it moves, so a change of case in the stem does not collide
  // with it.
  const bool moveCdg = !oldCdg.empty() && !cdgIsSelf && !OtherAudioOfStem(folder, oldStem, oldName);
  // The song would pair with graphics that are not its own.
  if (!cdgIsSelf && NameTaken(folder, newStem + ".cdg", moveCdg ? songfiles::NameOf(oldCdg) : std::string())) {
    result.error = "A file already exists with this filename.";
    return result;
  }
  int error = 0;
  // RenameNoReplace never overwrites; a name taken after the checks above reports EEXIST and gets
  // the same message.
  if (!platform::fs::RenameNoReplace(row.path, folder + name, &error)) {
    result.error = error == EEXIST ? "A file already exists with this filename."
                                   : "The song could not be renamed: " + ErrorText(error);
    return result;
  }
  // A companion that cannot follow the song is not reported: the song itself was renamed.
  if (moveCdg) (void)platform::fs::RenameNoReplace(oldCdg, folder + newStem + ".cdg");
  result.row.artist = artist;
  result.row.title = title;
  result.row.path = folder + name;
  result.changed = true;
  return result;
}

}  // namespace songedit
