#include "discops/DiscFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "discops/TrackFiles.h"
#include "platform/fs/Fs.h"
#include "platform/sync/Event.h"
#include "playback/songs/SongFiles.h"
#include "shell/DiskFull.h"

bool CueSheetSafePath(const std::string& path) {
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7F) return false;
  return !path.empty();
}

std::string CueSheetText(const std::vector<std::string>& trackFiles, bool karaoke, bool preGap) {
  std::string text = "[ROVEroZizaz]\n";
  if (karaoke) text += "CDG = 1\n";
  for (size_t i = 0; i < trackFiles.size(); ++i) {
    char section[32];
    std::snprintf(section, sizeof section, "\n[TRACK%02zu]\n", i);
    text += section;
    text += "PathName = " + trackFiles[i] + "\n";
    text += "Ctrl = 2\n";
    text += i > 0 && preGap ? "Index00 = 150\n" : "Index00 = 0\n";
  }
  return text;
}

namespace {

std::string NoRoomText(const std::string& temp, const std::string& song) {
  return DiskFullText(temp) + "\n\nThe song could not be prepared for the disc:\n\n" + song +
         "\n\nBefore a disc is written, every song that is not an MP3, WMA or WAV file is made into a track "
         "file in that folder. Make room on the disk and write the disc again.";
}

// Why the CD+G graphics of a karaoke track cannot go onto the disc; empty when they can, and when
// the song has none (an audio song on a karaoke disc). The disc writer takes them from the track's
// name with ".cdg" (or ".CDG") in place of its extension, and leaves out, without a word, what it
// cannot read there.
std::string UnreadableGraphics(const std::string& track, std::string* cdg) {
  std::string why;
  for (const char* extension : {".cdg", ".CDG"}) {
    const std::string path = songfiles::ReplaceExtension(track, extension);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    const int fd = platform::fs::OpenRegularFile(path);
    if (fd >= 0) {
      ::close(fd);
      return {};
    }
    if (why.empty()) {
      *cdg = path;
      why = errno == EINVAL ? "it is not a file" : errno == EISDIR ? "it is a folder" : std::strerror(errno);
    }
  }
  if (!why.empty()) return why;
  const std::string expected = songfiles::ReplaceExtension(track, ".cdg");
  const std::string other = songfiles::FindIgnoringCase(expected);
  if (other.empty()) return {};
  *cdg = other;
  return "the disc writer reads them only as \"" + expected.substr(expected.rfind('/') + 1) + "\"";
}

}  // namespace

DiscFilesResult PrepareDiscFiles(const DiscFilesRequest& request, platform::Event* abort,
                                 const std::function<void(int)>& progress) {
  DiscFilesResult result;
  if (request.songs.empty() || request.tempFolder.empty()) {
    result.error = "There are no songs in the Write Disc list.";
    return result;
  }
  const size_t rows = request.songs.size();
  // A preparation that ends without its cue sheet leaves none of the track files it made: they
  // would only hold room (a full disk is a reason it ends).
  size_t made = 0;
  auto removeMade = [&] {
    for (size_t k = 0; k < made && k < rows; ++k)
      trackfiles::RemoveTrackFiles(request.songs[k], static_cast<int>(k), request.tempFolder);
  };
  for (size_t i = 0; i < rows; ++i) {
    if (progress) progress(static_cast<int>(i * 100 / rows));
    if (abort && abort->Wait(0)) {
      removeMade();
      result.cancelled = true;
      return result;
    }
    const std::string& song = request.songs[i];
    if (!CueSheetSafePath(song)) {
      removeMade();
      result.error = "The song's file name holds a line break or another control character,\n"
                     "so it cannot be written to a disc. Please rename it:\n\n" + song;
      return result;
    }
    std::string track, why;
    bool noRoom = false;
    if (!trackfiles::MakeTrackFile(song, static_cast<int>(i), request.tempFolder, abort, &track, &why, &noRoom)) {
      removeMade();
      if (why.empty()) {
        result.cancelled = true;
        return result;
      }
      result.error = noRoom ? NoRoomText(request.tempFolder, song)
                            : "The song could not be prepared for the disc (" + why + "):\n\n" + song;
      return result;
    }
    made = i + 1;
    if (!CueSheetSafePath(track)) {
      removeMade();
      result.error = "The track file's name holds a control character:\n\n" + track;
      return result;
    }
    // A karaoke disc burnt without a song's lyrics is a disc lost: it is not begun.
    std::string cdg;
    if (const std::string why = request.karaoke ? UnreadableGraphics(track, &cdg) : std::string(); !why.empty()) {
      removeMade();
      result.error = "The CD+G graphics of a song cannot be read (" + why + "):\n\n" + cdg +
                     "\n\nWithout them the song would have no lyrics on the disc, so nothing was written:\n\n" +
                     song;
      return result;
    }
    result.trackFiles.push_back(track);
  }
  const std::string cue = request.tempFolder + "cuesheet.inf";
  platform::fs::ReplacingFile out;
  const std::string text = CueSheetText(result.trackFiles, request.karaoke, request.preGap);
  if (!out.Open(cue) || !out.Write(text.data(), text.size()) || !out.Commit()) {
    removeMade();
    result.error = "The cue sheet could not be written:\n\n" + cue;
    if (platform::fs::IsNoSpace(out.Error())) result.error = DiskFullText(request.tempFolder) + "\n\n" + result.error;
    return result;
  }
  if (progress) progress(100);
  result.ok = true;
  result.cueSheet = cue;
  return result;
}
