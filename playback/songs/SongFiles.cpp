/*
 * Implements the song file helpers on POSIX calls. stat decides whether a path is a regular file,
 * and a folder scan finds a name ignoring case. Extension edits look only past the last '/', so a
 * dot in a folder name is never taken for an extension.
 */
#include "playback/songs/SongFiles.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>

namespace songfiles {

namespace {

// Index where the file's own name starts: "a/b.txt" gives 2, and "b.txt" gives 0.
size_t NameStart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// Folders, other non-regular entries and a failed stat all give false.
bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string FindIgnoringCase(const std::string& path) {
  // The exact name is tried first, so it wins over any case variant.
  if (IsFile(path)) return path;
  const size_t start = NameStart(path);
  // A bare name is searched in "./", but the result keeps the bare form (see below).
  const std::string folder = start == 0 ? std::string("./") : path.substr(0, start);
  const std::string name = path.substr(start);
  // A path ending in '/' names no file.
  if (name.empty()) return {};
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return {};
  std::string found;
  while (dirent* e = ::readdir(dir)) {
    // The IsFile check skips a folder whose name matches. Among several case variants, the first
    // one readdir returns wins.
    if (strcasecmp(e->d_name, name.c_str()) == 0 && IsFile(folder + e->d_name)) {
      found = (start == 0 ? std::string() : folder) + e->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

std::string ReplaceExtension(const std::string& path, const std::string& extension) {
  const size_t dot = path.rfind('.');
  // "dir.v/song" has its dot at 5, before the name start 6, so the result is "dir.v/song" followed
  // by the extension.
  if (dot == std::string::npos || dot < NameStart(path)) return path + extension;
  return path.substr(0, dot) + extension;
}

std::string UpperExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < NameStart(path)) return {};
  std::string ext = path.substr(dot + 1);
  // Only ASCII a-z are raised, and every other byte is kept.
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return ext;
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes) {
  out.clear();
  if (!IsFile(path)) return false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  struct stat st {};
  // The size is taken from the opened handle, so it describes the file actually read.
  if (::fstat(fileno(f), &st) != 0 || static_cast<uint64_t>(st.st_size) > maxBytes) {
    std::fclose(f);
    return false;
  }
  out.resize(static_cast<size_t>(st.st_size));
  // An empty file skips fread and returns true with an empty buffer.
  const size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), f);
  std::fclose(f);
  // A short read leaves only the bytes that arrived, and the function returns false.
  out.resize(got);
  return got == static_cast<size_t>(st.st_size);
}

}  // namespace songfiles
