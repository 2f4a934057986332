#include "shell/TempFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/fs/Fs.h"

namespace tempfiles {

namespace {
std::atomic<unsigned long> g_next{0};
}  // namespace

std::string UniquePath(const std::string& folder, const std::string& label, const std::string& extension) {
  if (folder.empty()) return {};
  char middle[48];
  std::snprintf(middle, sizeof middle, "-%ld-%lu", static_cast<long>(::getpid()), ++g_next);
  return platform::fs::WithTrailingSlash(folder) + label + middle + extension;
}

void RemovePair(const std::string& audioPath) {
  if (audioPath.empty()) return;
  ::unlink(audioPath.c_str());
  const size_t slash = audioPath.rfind('/');
  const size_t dot = audioPath.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return;
  ::unlink((audioPath.substr(0, dot) + ".cdg").c_str());
}

int EmptyFolder(const std::string& folder) {
  std::string lower = folder;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower.find("temp", 1) == std::string::npos) return 0;
  const std::string dir = platform::fs::WithTrailingSlash(folder);
  int removed = 0;
  for (const std::string& name : platform::fs::ListFolder(dir)) {
    if (name.empty() || name[0] == '.') continue;
    const std::string path = dir + name;
    struct stat st {};
    // A link goes as a link: nothing it points at is touched.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace tempfiles
