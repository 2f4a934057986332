/*
 * Names, classifies and measures song files for the My Songs listing. FolderNames keeps one
 * folder's entries under case-folded keys, so IsSongFile and FindCompanion can find a song's
 * companion by stem whatever its case. GetSongFileInfo picks a route from the extension.
 * KMA-family files, and any file with a ".kmh" beside it, are read from the header. A ".cdg" is
 * measured by its size. A zip's WAV is measured by peeking inside, and other zips are unpacked to
 * a unique temp pair that is removed after measuring. WriteKmaTexts patches the header fields of
 * an existing file in place.
 */
#include "library/SongFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/kma/KmaFile.h"
#include "platform/text/TextCodec.h"
#include "platform/fs/Fs.h"
#include "shell/SettingsStore.h"
#include "shell/TempFiles.h"
#include "shell/Util.h"

namespace songfiles {

std::string Lower(std::string s) {
  // Each char goes through unsigned char because std::tolower on a negative char, such as a UTF-8
  // byte, is undefined.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "/a/b.mp3" gives "b.mp3"; a path without '/' is returned whole.
std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The '/' is kept, so FolderOf(p) + NameOf(p) == p; a path without '/' gives an empty folder.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

FolderNames::FolderNames(const std::string& folder) {
  // An open or iteration error ends the listing silently, keeping the names read so far; an
  // unreadable folder gives an empty set.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    Add(it->path().filename().string());
}

// Pairs, not a map, so names that differ only in case are all kept.
void FolderNames::Add(const std::string& name) { names_.emplace(Lower(name), name); }

std::string FolderNames::Find(const std::string& name) const {
  std::string key = Lower(name);
  // The empty second part sorts before any name, so this lands on the first entry with this key.
  auto it = names_.lower_bound({key, std::string()});
  if (it == names_.end() || it->first != key) return {};
  // Several names that differ only in case: the exact one wins.
  for (auto j = it; j != names_.end() && j->first == key; ++j)
    if (j->second == name) return name;
  // With no exact match, the spelling first in byte order wins: of "Song.CDG" and "song.cdg", a
  // lookup of "SONG.cdg" gives "Song.CDG".
  return it->second;
}

std::string FindCompanion(const std::string& folder, const std::string& name) {
  // The exact-case test comes first, so the folder is listed only when it fails.
  if (platform::fs::FileExists(folder + name)) return folder + name;
  std::string found = FolderNames(folder).Find(name);
  return found.empty() ? std::string() : folder + found;
}

std::string Stem(const std::string& name) {
  size_t dot = name.rfind('.');
  // The dot is kept so that Stem(name) + "cdg" is a name: "a.b.mp3" gives "a.b.".
  return dot == std::string::npos ? name : name.substr(0, dot + 1);
}

bool IsSongFile(const std::string& folder, const std::string& name, int mode, const FolderNames& names,
                std::string& extension) {
  extension.clear();
  if (name.find('.') == std::string::npos) return false;
  extension = UpperExtension(name);
  const std::string stem = Stem(name);
  // Only Karaoke and Audio modes list files; every other mode returns false.
  if (mode == kKaraokeFiles) {
    if (extension == "CDG") {
      // A raw-sector file saved as ".cdg": long, with no audio beside it and no ".bin" of its
      // name. It is listed as the raw-sector song it is, under its own name.
      if (names.Has(stem + "mp3") || names.Has(stem + "wma") || names.Has(stem + "wav")) return false;
      // A size that cannot be read counts as too short.
      auto size = platform::fs::FileSize(folder + name);
      if (!size || *size < kRawCdgMinimumBytes || names.Has(stem + "bin")) return false;
      extension = "BIN";
      return true;
    }
    // The ".cdg" must share the stem; case is ignored through `names`.
    if (extension == "MP3" || extension == "WMA" || extension == "WAV") return names.Has(stem + "cdg");
    return extension == "KMA" || extension == "ZIP" || extension == "KME" || extension == "BIN";
  }
  if (mode == kAudioFiles) return extension == "WMA" || extension == "MP3" || extension == "WAV";
  return false;
}

bool WriteKmaTexts(const std::string& path, const std::string& artist, const std::string& title,
                   int* error) {
  // Only an existing file that holds a whole header is updated; a short one would grow.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = errno;
    return false;
  }
  struct stat st {};
  int failure = 0;
  if (fstat(fd, &st) != 0) failure = errno;
  else if (!S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kma::kHeaderBytes)) failure = EINVAL;
  // After the first failure later fields are skipped, so a failed artist leaves the title
  // unwritten; the zeroed 64-byte field always ends in at least one zero byte.
  auto put = [&](off_t offset, const std::string& text) {
    if (failure) return;
    unsigned char field[64] = {};
    const std::string bytes = textcodec::Utf8ToCp1252(text, 63);
    std::memcpy(field, bytes.data(), bytes.size());
    if (pwrite(fd, field, sizeof field, offset) != static_cast<ssize_t>(sizeof field)) failure = errno ? errno : EIO;
  };
  put(28, artist);
  put(92, title);
  // A close error is reported only when nothing failed before, so the first error is kept.
  if (::close(fd) != 0 && !failure) failure = errno;
  if (failure && error) *error = failure;
  return failure == 0;
}

int WmaHeaderSeconds(const std::string& path) {
  static const unsigned char kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                    0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  const int fd = platform::fs::OpenRegularFile(path);
  if (fd < 0) return 0;
  unsigned char buf[4096];
  size_t n = 0;
  // Reads until the buffer is full or end of file, retrying reads that a signal interrupted.
  while (n < sizeof buf) {
    const ssize_t got = ::read(fd, buf + n, sizeof buf - n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    n += static_cast<size_t>(got);
  }
  ::close(fd);
  if (n == 0) return -1;
  const unsigned char* hit = std::search(buf, buf + n, kFileProperties, kFileProperties + 16);
  const size_t at = static_cast<size_t>(hit - buf);
  // The last field read ends at offset 88 of the object, so all of it must lie in the bytes read.
  if (hit == buf + n || at + 88 > n) return 0;
  auto le = [&](size_t off, int bytes) {
    uint64_t v = 0;
    // Little-endian: the highest byte is shifted in first.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | buf[at + off + static_cast<size_t>(i)];
    return v;
  };
  const uint64_t playDuration = le(64, 8);  // 100 ns
  const uint64_t prerollMs = le(80, 8);
  // Units of 100 ns become ms: 1,850,000,000 gives 185000 ms, and a 5000 ms preroll leaves 180 s.
  const uint64_t playMs = playDuration / 10000;
  if (prerollMs >= playMs) return 0;
  return static_cast<int>(std::min<uint64_t>((playMs - prerollMs) / 1000, 0x7FFFFFFF));
}

int RawSectorSeconds(const std::string& path) {
  const int fd = platform::fs::OpenRegularFile(path);
  if (fd < 0) return -1;
  struct stat st {};
  const bool sized = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!sized) return -1;
  // Truncated to whole seconds and clamped to the int range.
  return static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size) / kRawSectorBytesPerSecond, 0x7FFFFFFF));
}

std::string FormatMinSec(int seconds) {
  std::string text;
  CUtil::FormatMinSec(seconds, text);
  return text;
}

std::string DiscTrackTitle(int number, const std::string& prefix) {
  char text[32];
  // %02d is a minimum width: 7 gives "Track-07", 123 gives "Track-123".
  std::snprintf(text, sizeof text, "-%02d", number);
  return (prefix.empty() ? std::string("Track") : prefix) + text;
}

// Only the exact upper-case spelling is dropped; "Unknown" passes.
std::string LookedUpArtist(const std::string& artist) { return artist == "UNKNOWN" ? std::string() : artist; }

int GetSongFileInfo(const std::string& path, int mode, std::string& artist, std::string& title,
                    std::string& time) {
  const std::string name = NameOf(path);
  size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : Lower(name.substr(dot));

  // This test is case-sensitive, unlike FolderNames; a ".kmh" beside a file of any extension sends
  // it down the header route.
  const bool hasCompanion = platform::fs::FileExists(path + ".kmh");
  if (ext == ".kma" || ext == ".kme" || hasCompanion) {
    const std::optional<kma::Header> header =
        kma::ReadHeader(hasCompanion ? path + ".kmh" : path, kma::Texts::KeepUtf8);
    if (!header) return -1;
    // Kinds 1-8 behind the marker, 1 without it; a song also has the ':' of its duration.
    const int kind = header->marked ? header->kindByte : 1;
    if (!header->colonAt158 || kind < 1 || kind > 8) return -1;
    if (kind == 2 || kind == 8) return 0;
    if (kind == 7 && mode == kKaraokeFiles) return 0;
    // Outputs are set only from non-empty fields, so the caller's own values stay otherwise.
    if (!header->artist.empty()) artist = header->artist;
    if (!header->title.empty()) title = header->title;
    if (!header->duration.empty()) time = header->duration;
    return 1;
  }

  CUtil* util = GetUtil();
  std::string discId, track;
  if (ext == ".cdg") {
    // Listed by the scan only as a raw-sector file.
    int seconds = RawSectorSeconds(path);
    // This covers both a file that cannot be opened (-1) and one shorter than a second (0).
    if (seconds <= 0) return -1;
    util->GetSongInfo(path, artist, title, discId, track);
    time = FormatMinSec(seconds);
    return 1;
  }

  std::string audio = path;
  if (ext == ".zip") {
    SongMediaReader* reader = util->MediaReader();
    // A WAV inside is measured by its header and named by the archive: nothing is unpacked.
    if (const auto zipped = reader ? reader->PeekZipAudio(path) : std::nullopt; zipped && zipped->extension == ".wav") {
      if (zipped->wavSeconds <= 0) return -1;
      util->GetUnpackedSongInfo(path, path, artist, title, discId, track);
      time = FormatMinSec(zipped->wavSeconds);
      return 1;
    }
    // Unpacked once, into a pair of its own: folders are read side by side, and songs of one
    // name in different folders must never meet in the temp folder.
    const std::string temp = GetSettings()->GetTempFolder();
    // Without a reader or a temp folder the zip counts as unreadable; on success `audio` names the
    // unpacked file.
    if (!reader || temp.empty() || !reader->OpenMp3gZip(path, tempfiles::UniquePath(temp, "list", ".mp3"), audio))
      return -1;
  }
  util->GetUnpackedSongInfo(path, audio, artist, title, discId, track);
  int seconds = util->GetSongDuration(audio);
  // The temp pair is removed before the duration test, so a failed measure leaves nothing behind.
  if (audio != path) tempfiles::RemovePair(audio);
  if (seconds <= 0) return -1;
  time = FormatMinSec(seconds);
  return 1;
}

}  // namespace songfiles
