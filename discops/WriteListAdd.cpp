/*
 * Turns songs sent from the Play List or the import dialog into AppendSong calls on the write-disc
 * dialog's list. Play List songs are measured here, a ZIP through its audio extracted into the
 * temp folder. Imported songs take their length from the time text they come with. CD tracks,
 * whose paths start with "Track", are refused with a balloon at the Play List window, and songs
 * with no measurable length get sound 0.
 */
#include "discops/WriteListAdd.h"

#include <cstdio>
#include <cstdlib>

#include "platform/text/TextNumber.h"
#include "shell/HintBalloon.h"
#include "discops/WriteList.h"
#include "playback/songs/Mp3gZip.h"
#include "shell/SettingsStore.h"
#include "shell/TempFiles.h"
#include "shell/Util.h"

namespace writelistadd {

namespace {

constexpr int kCentre = 3;

// Only s is lowercased, so tail must be given in lowercase.
bool EndsWith(const std::string& s, const char* tail) {
  const std::string t(tail);
  if (s.size() < t.size()) return false;
  for (size_t i = 0; i < t.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - t.size() + i])) != t[i]) return false;
  return true;
}

void PlayListBalloon(WindowRef anchor, const std::string& title, const std::string& text) {
  ShowHintBalloon(title, text, anchor, kCentre);
}

// Gives 0 when there is no temp folder or extraction fails. Both temp files are removed whether or
// not extraction worked.
int ZipSeconds(const std::string& path) {
  const std::string temp = GetSettings()->GetTempFolder();
  if (temp.empty()) return 0;
  std::string audio = tempfiles::UniquePath(temp, "temp", ".mp3"), cdg;
  int seconds = 0;
  if (OpenMp3gZip(path, audio, cdg, true)) seconds = GetUtil()->GetSongDuration(audio);
  std::remove(audio.c_str());
  std::remove(cdg.c_str());
  return seconds;
}

}  // namespace

bool CanBeWritten(const std::string& path) {
  // The "Track" prefix test is case-sensitive, while the ".kme" test ignores case.
  return !path.empty() && path.rfind("Track", 0) != 0 && !EndsWith(path, ".kme");
}

int AddPlayListSongs(CWriteList* list, const std::vector<std::string>& paths, WindowRef playList,
                     const std::function<void(int)>& sound) {
  if (paths.empty()) {
    PlayListBalloon(playList, "Make a selection",
                    "Please select a track from the Play List\nto be added to the Write Disc list.");
    return 0;
  }
  int added = 0;
  for (const std::string& path : paths) {
    // Each CD track in the selection shows the balloon again and is skipped.
    if (path.rfind("Track", 0) == 0) {
      PlayListBalloon(playList, "Invalid Operation",
                      "CD Tracks cannot be added to the Write Disc List from the Play List.\nTo add CD Tracks, you must "
                      "first import them to your hard drive using\nthe Import Tracks tool.\n");
      continue;
    }
    // A ".kme" song gets 0 seconds, so it is refused with sound 0.
    const int seconds = EndsWith(path, ".zip") ? ZipSeconds(path) : EndsWith(path, ".kme") ? 0
                                                                                            : GetUtil()->GetSongDuration(path);
    if (seconds < 1) {
      if (sound) sound(0);
      continue;
    }
    // A null list adds nothing and plays no sound. So does a song that does not fit or whose file
    // line fails, and CheckListTime may show its own balloon for it.
    if (list && list->AppendSong(path, seconds)) {
      ++added;
      if (sound) sound(1);
    }
  }
  return added;
}

bool AddImportedSongs(CWriteList* list, const std::vector<std::pair<std::string, std::string>>& entries) {
  if (!list) return false;
  bool any = false;
  for (const auto& [path, time] : entries) {
    if (path.empty()) continue;
    const size_t colon = time.find(':');
    // Minutes and seconds as the time text holds them, never past what an int holds.
    constexpr int64_t kLimit = 0x7FFFFFFF / 61;
    // Example: "3:25" gives 3*60+25 = 205, and a time without a colon is read as seconds alone. If
    // each part is at most kLimit, the total is at most kLimit*61 = 2147483589, which fits an int.
    const int64_t seconds = colon == std::string::npos
                                ? textnumber::LeadingNumber(time, kLimit)
                                : textnumber::LeadingNumber(time.substr(0, colon), kLimit) * 60 +
                                      textnumber::LeadingNumber(time.substr(colon + 1), kLimit);
    // A result of 0 or less is refused by AppendSong.
    if (list->AppendSong(path, static_cast<int>(seconds))) any = true;
  }
  return any;
}

}  // namespace writelistadd
