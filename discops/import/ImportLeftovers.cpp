#include "discops/import/ImportLeftovers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <sstream>

#include "platform/fs/Fs.h"
#include "shell/SettingsStore.h"

namespace importleftovers {

namespace {

constexpr const char kNotePrefix[] = "ImportInProgress-";
constexpr const char kNoteSuffix[] = ".txt";
// A note lists the files of one track: far below this.
constexpr size_t kMaxNoteBytes = 64 * 1024;

std::mutex g_lock;
// This process's note, open and locked while a track is imported.
int g_noteFd = -1;

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string DataFolder() {
  std::string folder = GetSettings()->GetDataFolder();
  if (!folder.empty()) CSettingsStore::AddTrailingBackslash(folder);
  return folder;
}

void CloseNote() {
  if (g_noteFd >= 0) ::close(g_noteFd);
  g_noteFd = -1;
}

// Removes the files one unheld note names, then the note.
int RemoveNoted(const std::string& note) {
  const int fd = ::open(note.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);  // an import runs with it now
    return 0;
  }
  int removed = 0;
  if (const auto text = platform::fs::ReadRegularFile(note, kMaxNoteBytes)) {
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
  ::close(fd);
  return removed;
}

}  // namespace

std::string NotePath() {
  const std::string folder = DataFolder();
  if (folder.empty()) return {};
  return folder + kNotePrefix + std::to_string(::getpid()) + kNoteSuffix;
}

void Note(const std::vector<std::string>& paths) {
  std::lock_guard<std::mutex> g(g_lock);
  CloseNote();
  const std::string note = NotePath();
  if (note.empty()) return;
  std::string text;
  for (const std::string& p : paths)
    if (!p.empty() && p.find('\n') == std::string::npos) text += p + "\n";
  // Locked before it is written, so no other import takes it for a killed one's meanwhile; a note
  // cut short by a kill names at most a path cut short, which ends in neither suffix.
  g_noteFd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (g_noteFd < 0) return;
  if (::flock(g_noteFd, LOCK_EX | LOCK_NB) != 0 || ::write(g_noteFd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    CloseNote();
}

void Clear() {
  std::lock_guard<std::mutex> g(g_lock);
  const std::string note = NotePath();
  if (!note.empty()) std::remove(note.c_str());
  CloseNote();
}

int RemoveLeftovers() {
  std::lock_guard<std::mutex> g(g_lock);
  const std::string folder = DataFolder();
  if (folder.empty()) return 0;
  int removed = 0;
  for (const std::string& name : platform::fs::ListFolder(folder))
    if (name.rfind(kNotePrefix, 0) == 0 && EndsWith(name, kNoteSuffix)) removed += RemoveNoted(folder + name);
  return removed;
}

}  // namespace importleftovers
