/*
 * Holds the rules for saving a recorded take: file-name checks and their message, the song-list
 * entry for a saved file, the field-order text read from the profile, and the copy or mix of the
 * take. The last saved path lives in one file-scope string. SaveTake leaves mixing to takemix and
 * otherwise copies through a ReplacingFile, so the destination changes only once the new file is
 * whole.
 */
#include "library/SaveRecording.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "library/SongFiles.h"
#include "library/SongListSync.h"
#include "library/TakeMix.h"
#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "shell/Util.h"

namespace saverecording {

namespace {
std::string g_savedPath;  // UI thread only
}  // namespace

void SetSavedPath(const std::string& path) { g_savedPath = path; }
void ClearSavedPath() { g_savedPath.clear(); }
std::string SavedPath() { return g_savedPath; }

bool HasForbiddenChar(const std::string& name) { return name.find_first_of(kForbidden) != std::string::npos; }

std::string ForbiddenNameText(const std::string& folder) {
  std::string chars;
  // The forbidden characters are listed with single spaces between them, in kForbidden's order.
  for (const char* c = kForbidden; *c; ++c) {
    if (!chars.empty()) chars += ' ';
    chars += *c;
  }
  return "Enter a valid file name in the \"File name\" field to save to\n" + folder + ".\n\nFile names may not contain: " +
         chars;
}

std::string WithWavExtension(const std::string& name) {
  if (name.size() >= 4 && songfiles::Lower(name.substr(name.size() - 4)) == ".wav") return name;
  return name + ".wav";
}

void AddToSongLists(const std::string& destPath) {
  CUtil* util = GetUtil();
  std::string artist, title, discId, track;
  util->GetSongInfo(destPath, artist, title, discId, track);
  // The new row carries the file's duration as minutes and seconds, with the title and artist read
  // from the file.
  songlistsync::SongWritten({songfiles::FormatMinSec(util->GetSongDuration(destPath)), title, artist, destPath});
}

std::string FieldOrderText() {
  std::string text;
  for (int n = 1; n <= 5; ++n) {
    text += platform::reg::GetProfileString("Default", "DFO Field " + std::to_string(n), "");
    // The first separator defaults to 1 and the others to 0; a separator of 0 or one past
    // kSeparators ends the text after its field, so with no settings only field 1's name is
    // returned.
    const int sep = platform::reg::GetProfileInt("Default", "DFO Sep " + std::to_string(n), n == 1 ? 1 : 0);
    if (sep <= 0 || sep >= static_cast<int>(std::size(CUtil::kSeparators))) break;
    text += CUtil::kSeparators[sep];
  }
  return text;
}

Outcome SaveTake(bool withMusic, const std::string& takePath, const std::string& musicPath,
                 const std::string& destPath, int adjust) {
  Outcome o;
  std::error_code ec;
  auto same = [&](const std::string& a) {
    // Errors go to ec, so a path that cannot be checked counts as a different file.
    return a == destPath || (std::filesystem::exists(a, ec) && std::filesystem::equivalent(a, destPath, ec));
  };
  // Saving onto the take or the music itself would destroy its own source, so this is reported as
  // success with nothing written.
  if (same(takePath) || (withMusic && same(musicPath))) {
    o.ok = true;
    return o;
  }
  if (withMusic) {
    // A failed mix leaves the destination as it was: the file the user chose to replace is only
    // replaced by a whole one.
    const takemix::Result r = takemix::MixTakeWithMusic(takePath, musicPath, destPath, adjust);
    o.ok = r.ok;
    o.error = r.error;
    return o;
  }
  const std::string failed = "Couldn't save \"" + takePath + "\" to \"" + destPath + "\".\n\n";
  // Read before writing, so the failure message can tell whether an existing file was being
  // replaced.
  const bool hadFile = platform::fs::FileExists(destPath);
  std::ifstream in(takePath, std::ios::binary);
  if (!in) {
    o.error = failed + "The recording cannot be read: " + std::strerror(errno) + ".";
    return o;
  }
  // The copy, too, takes the name only when it is whole.
  platform::fs::ReplacingFile out;
  bool ok = out.Open(destPath, 0644);
  std::vector<char> block(1 << 20);
  // The last, partial read still has gcount above 0 and is written before the stream's failed
  // state ends the loop.
  while (ok && in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = in.gcount();
    if (got > 0) ok = out.Write(block.data(), static_cast<size_t>(got));
  }
  // bad() tells a real read error apart from the normal end of file, which also ends the loop.
  if (ok && in.bad()) {
    o.error = failed + "The recording cannot be read.";
    return o;
  }
  if (!ok || !out.Commit()) {
    o.error = failed + takemix::SaveFailedText(destPath, out.Error(), hadFile);
    return o;
  }
  o.ok = true;
  return o;
}

}  // namespace saverecording
