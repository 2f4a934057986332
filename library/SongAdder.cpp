/*
 * Builds a Play List song from one My Songs row. MakeSong handles the CD modes directly; otherwise
 * it checks that the file exists, passes the upper-cased extension to DecideType and carries out
 * the chosen Operation. The duration comes from raw sectors, a KMA header, a WMA header or the
 * player's own measurement. A refusal returns an Outcome with balloon text and no song; an Outcome
 * with neither drops the row silently. Mp3gSong covers karaoke MP3s, zips, and .cdg files that
 * have an .mp3 beside them.
 */
#include "library/SongAdder.h"

#include <cstdio>
#include <optional>

#include "library/SongFiles.h"
#include "platform/fs/Fs.h"
#include "platform/kma/KmaFile.h"
#include "shell/SettingsStore.h"
#include "shell/TempFiles.h"
#include "shell/Util.h"

namespace songadder {

namespace {

constexpr const char* kPairNote = "To play as a Karaoke song, both files must be in the same directory.";

using songfiles::FolderOf;
using songfiles::Lower;
using songfiles::NameOf;

// The file beside `path` with the same stem and this extension, ignoring case; empty when none.
std::string Beside(const std::string& path, const std::string& extension) {
  // The extension is appended to Stem's result as given, with no dot added here.
  return songfiles::FindCompanion(FolderOf(path), songfiles::Stem(NameOf(path)) + extension);
}

std::unique_ptr<CSong> NewSong(const MySongsRow& row, SongType type, const std::string& path,
                               const std::string& duration) {
  auto song = std::make_unique<CSong>();
  song->SetTitle(row.title);
  song->SetArtist(row.artist);
  song->SetDuration(duration);
  song->SetType(type);
  song->SetPath(path);
  // File songs get track -1; MakeSong overwrites it for CD tracks.
  song->SetTrack("-1");
  song->SetReadyFlag();
  return song;
}

Outcome Refuse(const std::string& title, const std::string& text) {
  Outcome o;
  o.balloonTitle = title;
  o.balloonText = text;
  return o;
}

std::string MissingCdgText(const std::string& name) {
  return "The lyric .cdg file is missing for the '" + name + "' file.\n" + kPairNote;
}

Outcome Mp3gSong(const MySongsRow& row, const TypeDecision& d) {
  std::string path = d.path;
  const std::string ext = Lower(path.substr(path.rfind('.')));
  std::string audio = path;
  if (ext == ".mp3") {
    // A karaoke MP3 without its .cdg beside it is refused with a balloon.
    if (Beside(path, "cdg").empty())
      return Refuse("MP3+G", MissingCdgText(songfiles::Stem(NameOf(path)) + "cdg"));
  } else if (ext == ".zip") {
    // Unpacked only to be measured: the player unpacks the song again when it plays it.
    SongMediaReader* reader = GetUtil()->MediaReader();
    const std::string temp = GetSettings()->GetTempFolder();
    // The zip's audio is unpacked to a fresh temp path and `audio` is set to it; a missing reader,
    // an empty temp folder or a failed unpack drops the row without a balloon.
    if (!reader || temp.empty() || !reader->OpenMp3gZip(path, tempfiles::UniquePath(temp, "add", ".mp3"), audio))
      return {};
  }
  // This check follows the unpack, so any unpacked file is removed before the refusal.
  if (!platform::fs::FileExists(path)) {
    if (audio != path) tempfiles::RemovePair(audio);
    return Refuse("Zip File Error", "Error! Bad MP3G zip file:\n\n" + path);
  }
  int seconds = GetUtil()->GetSongDuration(audio);
  // The unpacked pair is removed as soon as it has been measured; `audio` equals `path` when
  // nothing was unpacked.
  if (audio != path) tempfiles::RemovePair(audio);
  if (seconds <= 0) return {};
  SongType type;
  if (ext == ".mp3") type = SongType::Mp3g;
  else if (ext == ".wma") type = SongType::Wmag;
  else if (ext == ".wav") type = SongType::Wavg;
  else if (ext == ".zip") type = SongType::Zip;
  else return {};
  Outcome o;
  o.song = NewSong(row, type, path, songfiles::FormatMinSec(seconds));
  return o;
}

}  // namespace

TypeDecision DecideType(const std::string& ext, int mode, const std::string& path, const std::string& mp3Beside) {
  using songfiles::kAudioFiles;
  using songfiles::kKaraokeFiles;
  TypeDecision d;
  d.path = path;
  // The CD modes are decided by the mode alone, whatever the extension.
  if (mode == songfiles::kCdgTracks) return {SongType::Bin, Operation::CdTrack, path};
  if (mode == songfiles::kCdTracks) return {SongType::Wav, Operation::CdTrack, path};
  const bool karaoke = mode == kKaraokeFiles;
  const bool fileMode = karaoke || mode == kAudioFiles;
  // Any other mode that is not a file mode gets Operation::None, which MakeSong refuses as an
  // invalid type.
  if (!fileMode) return d;
  if (ext == "KMA" || ext == "KME") return {SongType::Unknown, Operation::Header, path};
  if (ext == "WMA") return {karaoke ? SongType::Wmag : SongType::Wma, Operation::Wma, path};
  if (ext == "WAV") return {karaoke ? SongType::Wavg : SongType::Wav, Operation::Wav, path};
  if (ext == "MP3") return {karaoke ? SongType::Mp3g : SongType::Mp3, karaoke ? Operation::Mp3g : Operation::Mp3, path};
  // A zip is treated as an MP3+G zip in both file modes.
  if (ext == "ZIP") return {SongType::Zip, Operation::Mp3g, path};
  // "Song.CDG" with "Song.mp3" beside it becomes an MP3+G song on the .mp3; without that .mp3 it
  // is read as raw sectors.
  if (ext == "CDG" && !mp3Beside.empty()) return {SongType::Mp3g, Operation::Mp3g, mp3Beside};
  if (ext == "CDG" || ext == "BIN") return {SongType::Bin, Operation::RawSector, path};
  return d;
}

Outcome MakeSong(const MySongsRow& row, int mode) {
  if (mode == songfiles::kCdgTracks || mode == songfiles::kCdTracks) {
    Outcome o;
    o.song = NewSong(row, mode == songfiles::kCdgTracks ? SongType::Bin : SongType::Wav, row.path, row.time);
    // The track is the path's last two characters, so a path ending in "07" gives track "07"; the
    // row's time is used as it is.
    o.song->SetTrack(row.path.size() >= 2 ? row.path.substr(row.path.size() - 2) : row.path);
    return o;
  }
  const std::string& path = row.path;
  if (!platform::fs::FileExists(path))
    return Refuse("Missing File",
                  "The file you have chosen no longer exists.  It may\nhave been deleted. Please try a different song.");
  const std::string name = NameOf(path);
  // A name without a dot has no extension to type it by, so the row is dropped without a balloon.
  if (name.find('.') == std::string::npos) return {};
  const std::string ext = songfiles::UpperExtension(name);
  // The .mp3 companion is looked up only for a .cdg, the one case that uses it.
  const TypeDecision d = DecideType(ext, mode, path, ext == "CDG" ? Beside(path, "mp3") : std::string());
  Outcome o;
  switch (d.operation) {
    case Operation::None:
    case Operation::CdTrack:
      return Refuse("Invalid File Type",
                    "You have selected a song file of the wrong type.\nYou can play only .bin, .cdg, .kma, mp3,\n"
                    ".wav, .wma, and .zip song files.");
    case Operation::RawSector: {
      // A negative count means the file could not be measured, and the row is dropped.
      int seconds = songfiles::RawSectorSeconds(path);
      if (seconds < 0) return {};
      o.song = NewSong(row, d.type, path, songfiles::FormatMinSec(seconds));
      return o;
    }
    case Operation::Header: {
      const std::optional<kma::Header> h = kma::ReadHeader(path, kma::Texts::KeepUtf8);
      if (!h) return {};
      // The names as My Songs lists them (a tab in a tag is a blank there), at every start.
      const MySongsRow fromHeader = songlist::AsListed({row.time, h->title, h->artist, row.path});
      o.song = NewSong(fromHeader, songtype::FromText(kma::TypeCodeOf(h->kind)), path, h->duration);
      return o;
    }
    case Operation::Wav:
      // WAV songs keep the row's time instead of measuring the file.
      if (d.type == SongType::Wavg && Beside(path, "cdg").empty()) return Refuse("WAV+G", MissingCdgText(path));
      o.song = NewSong(row, d.type, path, row.time);
      return o;
    case Operation::Wma: {
      if (d.type == SongType::Wmag && Beside(path, "cdg").empty()) return Refuse("WMA+G", MissingCdgText(path));
      // A WMA is measured from its header; an unreadable one is refused with its path.
      int seconds = songfiles::WmaHeaderSeconds(path);
      if (seconds < 0) return Refuse("File Error", "Error opening file: " + path);
      o.song = NewSong(row, d.type, path, songfiles::FormatMinSec(seconds));
      return o;
    }
    case Operation::Mp3: {
      int seconds = GetUtil()->GetSongDuration(path);
      // A zero or negative duration drops the row silently.
      if (seconds <= 0) return {};
      o.song = NewSong(row, d.type, path, songfiles::FormatMinSec(seconds));
      return o;
    }
    case Operation::Mp3g:
      return Mp3gSong(row, d);
  }
  return {};
}

}  // namespace songadder
