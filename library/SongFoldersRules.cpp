/*
 * Checks for the song folders dialog that work on the rows alone, with only CanWriteIn touching
 * the disk. Paths are compared after WithTrailingSlash, so "/a" equals "/a/" and "/ab/" does not
 * lie within "/a/".
 */
#include "library/SongFoldersRules.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/fs/Fs.h"

namespace songfolders {

namespace {

bool Within(const std::string& path, const std::string& folder) {
  // A plain prefix test; the trailing slash callers add keeps sibling names apart, and a folder
  // lies within itself.
  return !folder.empty() && path.compare(0, folder.size(), folder) == 0;
}

}  // namespace

PathCheck CheckPath(const std::vector<SongFoldersStruct>& rows, int row, const std::string& chosenIn) {
  const std::string chosen = platform::fs::WithTrailingSlash(chosenIn);
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    // The row's own entry is skipped, so choosing its current folder again passes; a folder above
    // another row is not refused here.
    if (r == row) continue;
    const std::string listed = platform::fs::WithTrailingSlash(rows[static_cast<size_t>(r)].path);
    if (chosen == listed || (rows[static_cast<size_t>(r)].subfolders && Within(chosen, listed)))
      return PathCheck::kInList;
  }
  return CanWriteIn(chosen) ? PathCheck::kOk : PathCheck::kNotWritable;
}

bool CanWriteIn(const std::string& folder) {
  if (folder.empty()) return false;
  std::string name = platform::fs::WithTrailingSlash(folder) + ".melodane-write-test-XXXXXX";
  // mkstemp fills in the X's and creates the file exclusively, so no existing file is touched.
  const int fd = mkstemp(name.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(name.c_str());
  return true;
}

int ListedSubfolder(const std::vector<SongFoldersStruct>& rows, int row) {
  if (row < 0 || row >= static_cast<int>(rows.size())) return -1;
  const std::string folder = platform::fs::WithTrailingSlash(rows[static_cast<size_t>(row)].path);
  for (int r = 0; r < static_cast<int>(rows.size()); ++r)
    if (r != row && Within(platform::fs::WithTrailingSlash(rows[static_cast<size_t>(r)].path), folder)) return r;
  return -1;
}

bool HasKaraokeAndAudio(const std::vector<SongFoldersStruct>& rows) {
  bool karaoke = false, audio = false;
  for (const SongFoldersStruct& r : rows) {
    // Substring tests, so "Karaoke/Audio" sets both flags.
    karaoke = karaoke || r.category.find("Karaoke") != std::string::npos;
    audio = audio || r.category.find("Audio") != std::string::npos;
  }
  return karaoke && audio;
}

std::string StartFolder(const std::vector<SongFoldersStruct>& rows, int row, const std::string& defaultFolder,
                        const std::string& musicFolder) {
  // A row's path is returned as stored; only the fallback gets a slash added.
  if (row >= 0 && row < static_cast<int>(rows.size())) return rows[static_cast<size_t>(row)].path;
  if (!defaultFolder.empty()) return defaultFolder;
  return platform::fs::WithTrailingSlash(musicFolder) + "Songs/";
}

int DefaultAfterRemoving(int defaultRow, int removed) {
  // With default 3: removing 1 gives 2, removing 5 gives 3, removing 3 gives 0.
  if (defaultRow == removed) return 0;
  return defaultRow > removed ? defaultRow - 1 : defaultRow;
}

}  // namespace songfolders
