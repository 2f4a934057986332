#include "library/SongListFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/text/TextCodec.h"
#include "platform/fs/Fs.h"

namespace songlist {

std::string Suffix(int mode) { return mode == 0 ? "-Karaoke-List.txt" : "-Audio-List.txt"; }

std::string FileName(const std::string& folder, int mode) { return folder + kProductName + Suffix(mode); }

std::string ErrorListName(const std::string& folder, int mode) { return folder + "FileErrors" + Suffix(mode); }

bool IsLeftOver(const std::string& folder, const std::string& name) {
  if (name.find(".tmp-") == std::string::npos) return false;
  for (int mode : {0, 2})
    for (const std::string& target : {std::string(kProductName) + Suffix(mode), "FileErrors" + Suffix(mode)})
      if (platform::fs::IsLeftOverTemp(folder, name, target)) return true;
  return false;
}

namespace {

std::string Clean(std::string field) {
  for (char& c : field)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return field;
}

// A name as a line gives it back: UTF-8 (another code page read as Windows-1252), a blank for
// each tab or line end, and, with trim, no blanks at either end (lists written before names lost
// the blanks around their separators still sort and search).
std::string Listed(const std::string& field, bool trim) {
  std::string text = textcodec::ToUtf8(Clean(field));
  if (!trim) return text;
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

bool CanHold(const std::string& path) { return path.find_first_of("\r\n") == std::string::npos; }

std::string FormatLine(const MySongsRow& row) {
  // The path keeps its tabs (it is the rest of the line); only a line break would add a row.
  std::string path = row.path;
  for (char& c : path)
    if (c == '\r' || c == '\n') c = ' ';
  return Clean(row.time) + '\t' + Clean(row.title) + '\t' + Clean(row.artist) + '\t' + path + '\n';
}

MySongsRow ParseLine(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // Each field is read on its own: a name in another code page never changes the path beside it.
  MySongsRow row;
  std::string* fields[3] = {&row.time, &row.title, &row.artist};
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t tab = line.find('\t', start);
    if (tab == std::string::npos) break;
    *fields[i] = Listed(line.substr(start, tab - start), i > 0);
    start = tab + 1;
  }
  row.path = line.substr(start);
  return row;
}

MySongsRow AsListed(MySongsRow row) {
  row.time = Listed(row.time, false);
  row.title = Listed(row.title, true);
  row.artist = Listed(row.artist, true);
  return row;
}

std::vector<MySongsRow> ParseText(const std::string& text) {
  std::vector<MySongsRow> rows;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    rows.push_back(ParseLine(std::move(line)));
  }
  return rows;
}

bool Read(const std::string& fileName, std::vector<MySongsRow>& rows) {
  auto text = platform::fs::ReadRegularFile(fileName, kMaxFileBytes);
  if (!text) return false;
  rows = ParseText(*text);
  return true;
}

bool Write(const std::string& fileName, const std::vector<MySongsRow>& rows, int* error) {
  std::string text;
  for (const MySongsRow& r : rows)
    if (CanHold(r.path)) text += FormatLine(r);
  return platform::fs::WriteFileAtomically(fileName, text, 0644, error);
}

bool Append(const std::string& fileName, const MySongsRow& row) {
  if (!CanHold(row.path)) return true;
  std::FILE* f = std::fopen(fileName.c_str(), "ab");
  if (!f) return false;
  std::string line = FormatLine(row);
  bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  return std::fclose(f) == 0 && ok;
}

bool AppendIfPresent(const std::string& fileName, const MySongsRow& row) {
  struct stat st{};
  if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return Append(fileName, row);
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::vector<Unwritten> WriteAll(const std::vector<MySongsRow>& rows, int mode, const std::set<std::string>& unchanged) {
  std::map<std::string, std::vector<MySongsRow>> byFolder;
  for (const MySongsRow& r : rows) {
    std::string folder = FolderOf(r.path);
    // Only a song's own, absolute folder takes a song-list file.
    if (folder.empty() || folder[0] != '/' || unchanged.count(folder)) continue;
    byFolder[folder].push_back(r);
  }
  // A folder that cannot take the file keeps its songs listed; the next gathering reads them
  // again from their files.
  std::vector<Unwritten> unwritten;
  for (const auto& [folder, list] : byFolder) {
    int error = 0;
    const std::string file = FileName(folder, mode);
    if (!Write(file, list, &error)) unwritten.push_back({folder, file, std::strerror(error ? error : EIO)});
  }
  return unwritten;
}

}  // namespace songlist
