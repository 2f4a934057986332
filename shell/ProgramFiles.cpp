/*
 * Decides whether a path, or any path in a text, lies under one of the platform's program-files
 * folders, using a plain prefix match on the path with a trailing slash added.
 */
#include "shell/ProgramFiles.h"

#include "platform/fs/Fs.h"

std::string ProgramFilesFolderOf(const std::string& path) {
  if (path.empty()) return {};
  std::string p = platform::fs::WithTrailingSlash(path);
  for (const std::string& folder : platform::fs::ProgramFilesFolders()) {
    // The first listed folder that is a prefix wins, and the match is case-sensitive.
    if (p.compare(0, folder.size(), folder) == 0) return folder;
  }
  return {};
}

bool IsUnderProgramFiles(const std::string& path) { return !ProgramFilesFolderOf(path).empty(); }

bool ContainsProgramFilesPath(const std::string& text) {
  if (text.find("Program Files") != std::string::npos) return true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Only the part before the first '|' is taken as a path, as in song-folder lines.
    line = line.substr(0, line.find('|'));
    if (IsUnderProgramFiles(line)) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}
