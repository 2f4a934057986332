#include "shell/TempFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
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

long OwnerOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  const std::string stem = name.substr(0, dot);
  const size_t numberDash = stem.rfind('-');
  if (numberDash == std::string::npos || numberDash == 0) return 0;
  const size_t pidDash = stem.rfind('-', numberDash - 1);
  if (pidDash == std::string::npos) return 0;
  auto digits = [&](size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
      if (stem[i] < '0' || stem[i] > '9') return false;
    return true;
  };
  if (!digits(numberDash + 1, stem.size()) || !digits(pidDash + 1, numberDash) || numberDash - pidDash > 10) return 0;
  return std::strtol(stem.c_str() + pidDash + 1, nullptr, 10);
}

namespace {

// The folder of a process's program, empty when it cannot be told (gone, or another user's).
std::string ProgramFolderOf(const std::string& process) {
  char link[4096];
  const ssize_t n = ::readlink(("/proc/" + process + "/exe").c_str(), link, sizeof link - 1);
  if (n <= 0) return {};
  std::string path(link, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

// Whether another process of the program, or of one of its tools beside it, runs under this id.
bool RunningProgramProcess(long pid) {
  if (pid <= 0 || pid == ::getpid()) return false;
  const std::string folder = ProgramFolderOf(std::to_string(pid));
  return !folder.empty() && folder == ProgramFolderOf("self");
}

}  // namespace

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
    // What another running copy or tool of the program unpacked is still in use.
    if (RunningProgramProcess(OwnerOf(name))) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace tempfiles
