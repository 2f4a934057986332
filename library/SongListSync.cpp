/*
 * Keeps each folder's song-list files in step with a song written, renamed or deleted. Each public
 * call finds the song's folder and, for each of the two list modes, hands Edit a change that works
 * on that list's rows in memory. Edit reads a list only when its file exists, runs the change, and
 * rewrites the file only when the change reports that the rows differ, so an untouched list is
 * never written. A list missing on disk is never created here. FolderListed stands apart: it asks
 * whether My Songs in a mode covers a path's folder.
 */
#include "library/SongListSync.h"

#include <algorithm>
#include <functional>
#include <set>

#include "library/SongEdit.h"
#include "library/SongFiles.h"
#include "platform/fs/Fs.h"

namespace songlistsync {

namespace {

// The two modes every edit visits, Karaoke first. Only SongWritten checks whether a mode lists the
// file; renames and deletions look in both lists.
constexpr int kListModes[] = {songfiles::kKaraokeFiles, songfiles::kAudioFiles};

// Rewrites the folder's list of this mode through `change` when the list exists and `change`
// altered its rows.
void Edit(const std::string& folder, int mode, const std::function<bool(std::vector<MySongsRow>&)>& change) {
  const std::string file = songlist::FileName(folder, mode);
  std::vector<MySongsRow> rows;
  // A missing list, or one Read refuses because it is not a regular file or is too large, is left
  // as it is, and the change never runs on it.
  if (!platform::fs::FileExists(file) || !songlist::Read(file, rows)) return;
  // A list that cannot be rewritten keeps its old rows and stays the folder's list, as after any
  // failed list write; the change on disk has happened and stands.
  if (change(rows)) (void)songlist::Write(file, rows);
}

}  // namespace

void SongWritten(const MySongsRow& row) {
  const std::string folder = songlist::FolderOf(row.path);
  if (folder.empty()) return;
  const songfiles::FolderNames names(folder);
  const std::string name = songfiles::NameOf(row.path);
  for (int mode : kListModes) {
    std::string extension;
    // Decides per mode whether this folder's listing would show the file. The extension it fills
    // is not used here.
    if (!songfiles::IsSongFile(folder, name, mode, names, extension)) continue;
    Edit(folder, mode, [&](std::vector<MySongsRow>& rows) {
      auto same = [&](const MySongsRow& r) { return r.path == row.path; };
      auto at = std::find_if(rows.begin(), rows.end(), same);
      if (at == rows.end()) {
        rows.push_back(row);
        return true;
      }
      // There is nothing to write only when the single line of that path already equals the row. A
      // second line of the same path still forces a rewrite so that the duplicate goes.
      if (*at == row && std::count_if(rows.begin(), rows.end(), same) == 1) return false;
      *at = row;
      // Every later line of the same path is dropped, so the first one keeps its place in the
      // list's order.
      rows.erase(std::remove_if(at + 1, rows.end(), same), rows.end());
      return true;
    });
  }
}

void SongRenamed(const std::string& oldPath, const MySongsRow& row) {
  const std::string folder = songlist::FolderOf(oldPath);
  if (folder.empty()) return;
  for (int mode : kListModes) {
    Edit(folder, mode, [&](std::vector<MySongsRow>& rows) {
      bool changed = false;
      for (MySongsRow& r : rows) {
        // Every line of the old path changes, not only the first.
        if (r.path != oldPath) continue;
        r.title = row.title;
        r.artist = row.artist;
        r.path = row.path;
        changed = true;
      }
      return changed;
    });
  }
}

void SongsDeleted(const std::vector<std::string>& paths) {
  std::set<std::string> folders;
  // The set holds each folder once, so a folder of many deleted songs is read and rewritten once
  // per mode. A path with no folder gives the empty folder, which is skipped below.
  for (const std::string& p : paths) folders.insert(songlist::FolderOf(p));
  const std::set<std::string> gone(paths.begin(), paths.end());
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    for (int mode : kListModes) {
      Edit(folder, mode, [&](std::vector<MySongsRow>& rows) {
        const size_t before = rows.size();
        rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const MySongsRow& r) { return gone.count(r.path) > 0; }),
                   rows.end());
        return rows.size() != before;
      });
    }
  }
}

bool FolderListed(const std::string& path, int mode, const std::vector<SongFoldersStruct>& folders) {
  // The mode picks a word that a song folder's category must contain; only folders of that
  // category are passed to InSongFolders. Any other mode lists nothing.
  const char* kind = mode == songfiles::kKaraokeFiles ? "Karaoke" : mode == songfiles::kAudioFiles ? "Audio" : nullptr;
  if (!kind) return false;
  std::vector<SongFoldersStruct> listed;
  for (const SongFoldersStruct& f : folders)
    if (f.category.find(kind) != std::string::npos) listed.push_back(f);
  return songedit::InSongFolders(path, listed);
}

}  // namespace songlistsync
