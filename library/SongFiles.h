#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/audio/PcmFormat.h"
#include "playback/songs/SongFiles.h"

// What a song file is: the scan's filter, the header of KMA-family files, and the durations the
// Play List needs. Paths use "/" and folders end with it.
namespace songfiles {

// My Songs modes: 0 Karaoke files, 1 CD+G disc tracks, 2 Audio files, 3 audio-CD tracks.
enum : int { kKaraokeFiles = 0, kCdgTracks = 1, kAudioFiles = 2, kCdTracks = 3, kNoMode = 4 };

// A raw-sector file saved with the ".cdg" extension is at least this long.
constexpr uint64_t kRawCdgMinimumBytes = 2097152;
constexpr int kRawSectorBytesPerSecond = pcm::kRawSectorBytes * pcm::kCdFramesPerSecond;

// The names of one folder, for companion look-ups that ignore case as the songs' own systems did.
class FolderNames {
 public:
  FolderNames() = default;
  explicit FolderNames(const std::string& folder);
  void Add(const std::string& name);
  // The name as it is on disk, or empty.
  std::string Find(const std::string& name) const;
  bool Has(const std::string& name) const { return !Find(name).empty(); }

 private:
  std::set<std::pair<std::string, std::string>> names_;  // (lower-cased, as on disk)
};

// The file with this name in the folder, ignoring case; empty when there is none.
std::string FindCompanion(const std::string& folder, const std::string& name);

std::string Stem(const std::string& name);             // up to and including the last '.'
std::string Lower(std::string s);                       // ASCII letters only
std::string NameOf(const std::string& path);            // after the last '/'
std::string FolderOf(const std::string& path);          // up to and including the last '/'

// The scan's filter for a file in `folder` (whose names are `names`): true when it is listed in
// this mode; `extension` is the upper-cased extension, "BIN" for a raw-sector file saved as
// ".cdg". Nothing on disk is renamed or moved.
bool IsSongFile(const std::string& folder, const std::string& name, int mode, const FolderNames& names,
                std::string& extension);

// Rewrites the artist (offset 28) and title (offset 92) of a KMA-family header in place: each in
// Windows-1252, at most 63 bytes cut before a character, zero-padded to 64. Nothing else of the
// file changes. False (and *error the errno value) when the file cannot be updated.
[[nodiscard]] bool WriteKmaTexts(const std::string& path, const std::string& artist, const std::string& title,
                   int* error = nullptr);

// The duration of a WMA file from its ASF File Properties object in the first 4096 bytes, in
// seconds: the play duration less the preroll, 0 when the preroll is longer. 0 when the file
// cannot be opened or the object is not there; -1 when an opened file gives nothing to read.
int WmaHeaderSeconds(const std::string& path);
// A raw-sector file's length in seconds; -1 when it cannot be opened.
int RawSectorSeconds(const std::string& path);

std::string FormatMinSec(int seconds);

// What a disc track is called when the lookup gave it no name, in My Songs and in the import list
// alike: the prefix (the import's own, else "Track"), "-" and the two-digit track number, by the
// artist "Unknown". The name is the one an imported track keeps as its song's title.
std::string DiscTrackTitle(int number, const std::string& prefix = {});
constexpr const char* kUnknownArtist = "Unknown";
// A disc track's looked-up artist, or empty: the "UNKNOWN" a lookup without an answer leaves is
// no one's name.
std::string LookedUpArtist(const std::string& artist);

// Title, artist and time of a song file for My Songs. 1 a song, 0 not a song of this mode
// (skipped), -1 unreadable. Safe to call from any thread.
int GetSongFileInfo(const std::string& path, int mode, std::string& artist, std::string& title,
                    std::string& time);

}  // namespace songfiles
