#include "discops/import/ImportLeftovers.h"

#include <sys/stat.h>

#include <cstdio>
#include <sstream>

#include "platform/fs/Fs.h"
#include "shell/SettingsStore.h"

namespace importleftovers {

namespace {

constexpr const char kNoteName[] = "ImportInProgress.txt";
// A note is a list of paths of one track: far below this.
constexpr size_t kMaxNoteBytes = 64 * 1024;

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string NotePath() {
  std::string folder = GetSettings()->GetDataFolder();
  if (folder.empty()) return {};
  CSettingsStore::AddTrailingBackslash(folder);
  return folder + kNoteName;
}

void Note(const std::vector<std::string>& paths) {
  const std::string note = NotePath();
  if (note.empty()) return;
  std::string text;
  for (const std::string& p : paths)
    if (!p.empty() && p.find('\n') == std::string::npos) text += p + "\n";
  platform::fs::WriteFileAtomically(note, text);
}

void Clear() {
  const std::string note = NotePath();
  if (!note.empty()) std::remove(note.c_str());
}

int RemoveLeftovers() {
  const std::string note = NotePath();
  if (note.empty()) return 0;
  const auto text = platform::fs::ReadRegularFile(note, kMaxNoteBytes);
  int removed = 0;
  if (text) {
    std::istringstream lines(*text);
    std::string path;
    while (std::getline(lines, path)) {
      if (!EndsWith(path, ".rip") && !EndsWith(path, ".part")) continue;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (std::remove(path.c_str()) == 0) ++removed;
    }
  }
  std::remove(note.c_str());
  return removed;
}

}  // namespace importleftovers
