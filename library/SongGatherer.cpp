#include "library/SongGatherer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "library/MySongsSort.h"
#include "library/SongFiles.h"
#include "platform/fs/Fs.h"
#include "platform/sync/Event.h"
#include "platform/sync/WorkerPool.h"

namespace fs = std::filesystem;

namespace gatherer {

namespace {

void ScanInto(const std::string& dir, bool subfolders, int mode, bool rebuild, std::vector<std::string>& paths,
              std::set<fs::path>& visited) {
  std::error_code ec;
  // A link that leads back up the tree is scanned once.
  fs::path canonical = fs::canonical(dir, ec);
  if (ec || !visited.insert(canonical).second) return;
  if (rebuild) std::remove(songlist::FileName(dir, mode).c_str());

  std::vector<std::string> files, folders;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code typeEc;
    if (it->is_directory(typeEc)) {
      if (subfolders) folders.push_back(name);
    } else if (it->is_regular_file(typeEc)) {
      // What a killed listing left of its song-list writes goes with the next listing.
      if (songlist::IsLeftOver(dir, name)) std::remove((dir + name).c_str());
      else files.push_back(name);
    }
  }
  songfiles::FolderNames names;
  for (const std::string& f : files) names.Add(f);
  std::string ext;
  for (const std::string& f : files)
    if (songfiles::IsSongFile(dir, f, mode, names, ext)) paths.push_back(dir + f);
  for (const std::string& sub : folders) ScanInto(dir + sub + "/", subfolders, mode, rebuild, paths, visited);
}

bool Cancelled(platform::Event* cancel) { return cancel && cancel->IsSet(); }

// True when path names a file directly in folder (which ends with "/").
bool InFolder(const std::string& path, const std::string& folder) {
  if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  const std::string name = path.substr(folder.size());
  return name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

void ScanFolder(const std::string& folder, bool subfolders, int mode, bool rebuild,
                std::vector<std::string>& paths) {
  if (folder.empty()) return;
  std::set<fs::path> visited;
  ScanInto(platform::fs::WithTrailingSlash(folder), subfolders, mode, rebuild, paths, visited);
}

std::vector<std::string> ScanFolders(const std::vector<SongFoldersStruct>& folders, int mode, bool rebuild) {
  std::vector<std::string> paths;
  for (const SongFoldersStruct& f : folders) {
    bool fits = (mode == 0 && f.category.find("Karaoke") != std::string::npos) ||
                (mode == 2 && f.category.find("Audio") != std::string::npos);
    if (fits) ScanFolder(f.path, f.subfolders, mode, rebuild, paths);
  }
  return paths;
}

namespace {

struct FolderResult {
  std::vector<MySongsRow> rows;
  bool cancelled = false;
  bool fromListFile = false;
};

// A folder's rows from its song-list file, when it has one that describes it.
FolderResult ReadListFile(const std::string& folder, int mode, const std::function<bool()>& step) {
  FolderResult out;
  std::vector<MySongsRow> cached;
  const std::string listFile = songlist::FileName(folder, mode);
  // A song-list file describes its own folder only. One with a row naming a song anywhere else
  // is not this folder's list: it is removed, and the folder's songs are read from their files.
  if (songlist::Read(listFile, cached) &&
      std::all_of(cached.begin(), cached.end(), [&](const MySongsRow& row) { return InFolder(row.path, folder); })) {
    out.fromListFile = true;
    for (MySongsRow& row : cached) {
      if (!step()) {
        out.cancelled = true;
        return out;
      }
      out.rows.push_back(std::move(row));
    }
    return out;
  }
  if (!cached.empty()) std::remove(listFile.c_str());
  return out;
}

// One song read from its file.
struct SongRead {
  const std::string* path = nullptr;
  size_t folder = 0;
  int info = 0;  // as GetSongFileInfo gives it
  MySongsRow row;
};

}  // namespace

Result Gather(const std::vector<std::string>& paths, int mode, platform::Event* cancel,
              const Progress& progress, const std::string& dataFolder) {
  Result result;
  const int total = static_cast<int>(paths.size());

  // The folders in the order their first song was found, each with its songs.
  std::vector<std::string> order;
  std::unordered_map<std::string, std::vector<const std::string*>> byFolder;
  for (const std::string& p : paths) {
    std::string folder = songlist::FolderOf(p);
    auto [it, isNew] = byFolder.try_emplace(folder);
    if (isNew) order.push_back(folder);
    it->second.push_back(&p);
  }

  // Each path and line is counted unless the gathering was cancelled before it; the test and the
  // count are made under one lock, so no thread takes a song once another has seen the cancel.
  std::mutex progressLock;
  int processed = 0;
  const std::function<bool()> step = [&] {
    std::lock_guard<std::mutex> g(progressLock);
    if (Cancelled(cancel)) return false;
    ++processed;
    if (progress) progress(processed, total);
    return true;
  };
  const std::function<bool()> stop = [cancel] { return Cancelled(cancel); };
  platform::WorkerPool& pool = platform::WorkerPool::Shared();

  // Every folder is gathered, however many rows the song-list files before it held: first each
  // folder's song-list file, then, song by song, the songs of the folders without one. Reading a
  // song mostly waits for its file, so songs are read side by side; the rows keep the folders'
  // order and the songs' order within them.
  std::vector<FolderResult> perFolder(order.size());
  const size_t listsRead = pool.Run(
      order.size(), [&](size_t i) { perFolder[i] = ReadListFile(order[i], mode, step); }, stop);
  // A song whose name its folder's list cannot hold is read from its file every time.
  std::vector<SongRead> songs;
  for (size_t i = 0; i < listsRead; ++i)
    for (const std::string* p : byFolder[order[i]])
      if (!perFolder[i].fromListFile || !songlist::CanHold(*p)) songs.push_back({p, i, 0, {}});
  std::atomic<bool> songsCancelled{false};
  const size_t songsRead = pool.Run(
      songs.size(),
      [&](size_t k) {
        SongRead& s = songs[k];
        if (!step()) {
          songsCancelled = true;
          return;
        }
        s.row.path = *s.path;
        s.info = songfiles::GetSongFileInfo(*s.path, mode, s.row.artist, s.row.title, s.row.time);
        s.row = songlist::AsListed(std::move(s.row));
      },
      stop);
  result.cancelled = listsRead < order.size() || songsRead < songs.size() || songsCancelled;
  // The songs not read are those a cancel left (info 0): they are neither rows nor failures.
  songs.resize(std::min(songs.size(), songsRead));

  std::vector<std::string> errorLists(order.size());
  std::vector<std::vector<std::string>> failedIn(order.size());
  for (SongRead& s : songs) {
    if (s.info == 1) {
      perFolder[s.folder].rows.push_back(std::move(s.row));
    } else if (s.info < 0) {
      errorLists[s.folder] += s.path->substr(order[s.folder].size()) + "\n";
      failedIn[s.folder].push_back(*s.path);
    }
  }
  std::set<std::string> unchanged;
  for (size_t i = 0; i < perFolder.size(); ++i) {
    FolderResult& f = perFolder[i];
    if (f.fromListFile) unchanged.insert(order[i]);
    result.cancelled |= f.cancelled;
    for (MySongsRow& r : f.rows) result.rows.push_back(std::move(r));
    for (std::string& p : failedIn[i]) result.failed.push_back(std::move(p));
    if (!errorLists[i].empty())
      // A note beside the songs: the listing stands without it, and shows the same failures.
      (void)platform::fs::WriteFileAtomically(songlist::ErrorListName(order[i], mode), errorLists[i], 0644);
  }
  result.added = static_cast<int>(result.rows.size());

  if (!result.cancelled) {
    result.unwritten = songlist::WriteAll(result.rows, mode, unchanged);
    if (!result.failed.empty()) {
      std::string summary;
      for (const std::string& p : result.failed) summary += p + "\n";
      std::string name = dataFolder + songlist::kProductName + "ErrorFiles.txt";
      if (!dataFolder.empty() && platform::fs::WriteFileAtomically(name, summary, 0644)) result.errorSummary = name;
    }
  }
  mysongs::SortRows(result.rows, 1, true);
  return result;
}

void ResultMessage(const Result& result, std::string& title, std::string& text) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "Success count: %d\nFailed count: %d\n\n", result.added,
                static_cast<int>(result.failed.size()));
  text = buf;
  title.clear();
  if (result.cancelled) {
    title = "Canceled by User";
    text += "You chose to cancel this procedure. Please press the\n'Refresh' button to build the entire list of songs.";
  } else if (!result.failed.empty()) {
    title = "Some Errors Found";
    text += "Some files could not be added to the My Songs list.\n\nClick anywhere on this message to view the filenames.";
  } else if (result.added > 0) {
    title = "Success!";
    text += "All files in the current directory\nwere processed successfully!";
  }
}

}  // namespace gatherer
