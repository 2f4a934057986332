#include "discops/DiscFiles.h"

#include <cstdio>

#include "discops/TrackFiles.h"
#include "platform/fs/Fs.h"
#include "platform/sync/Event.h"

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

DiscFilesResult PrepareDiscFiles(const DiscFilesRequest& request, platform::Event* abort,
                                 const std::function<void(int)>& progress) {
  DiscFilesResult result;
  if (request.songs.empty() || request.tempFolder.empty()) {
    result.error = "There are no songs in the Write Disc list.";
    return result;
  }
  const size_t rows = request.songs.size();
  for (size_t i = 0; i < rows; ++i) {
    if (progress) progress(static_cast<int>(i * 100 / rows));
    if (abort && abort->Wait(0)) {
      result.cancelled = true;
      return result;
    }
    const std::string& song = request.songs[i];
    if (!CueSheetSafePath(song)) {
      result.error = "The song's file name holds a line break or another control character,\n"
                     "so it cannot be written to a disc. Please rename it:\n\n" + song;
      return result;
    }
    std::string track, why;
    if (!trackfiles::MakeTrackFile(song, static_cast<int>(i), request.tempFolder, abort, &track, &why)) {
      if (why.empty()) {
        result.cancelled = true;
        return result;
      }
      result.error = "The song could not be prepared for the disc (" + why + "):\n\n" + song;
      return result;
    }
    if (!CueSheetSafePath(track)) {
      result.error = "The track file's name holds a control character:\n\n" + track;
      return result;
    }
    result.trackFiles.push_back(track);
  }
  const std::string cue = request.tempFolder + "cuesheet.inf";
  platform::fs::ReplacingFile out;
  const std::string text = CueSheetText(result.trackFiles, request.karaoke, request.preGap);
  if (!out.Open(cue) || !out.Write(text.data(), text.size()) || !out.Commit()) {
    result.error = "The cue sheet could not be written:\n\n" + cue;
    return result;
  }
  if (progress) progress(100);
  result.ok = true;
  result.cueSheet = cue;
  return result;
}
