/*
 * Parses INI text into a map of sections, each holding a map of keys, with section and key names
 * lowered so that lookups ignore case. Load reads the file up to kMaxFileBytes and hands it to
 * Parse, after which Find, GetString and GetUInt answer from the maps.
 */
#include "IniFile.h"

#include <sstream>

#include "platform/fs/Fs.h"

namespace zav {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

}  // namespace

// Returns false only when the file cannot be read, and then leaves any earlier sections untouched
// because Parse is not called.
bool IniFile::Load(const std::string& path) {
  const auto text = platform::fs::ReadRegularFile(path, kMaxFileBytes);
  if (!text) return false;
  Parse(*text);
  return true;
}

void IniFile::Parse(const std::string& text) {
  sections_.clear();
  std::istringstream in(text);
  std::string line;
  std::map<std::string, std::string>* current = nullptr;
  bool skip = false;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    // Blank lines and lines starting with ';' are skipped. Lines before the first section header
    // are dropped because current is still null.
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      size_t end = t.find(']');
      // A header with no ']' takes the rest of the line as its name.
      std::string name = Lower(Trim(t.substr(1, end == std::string::npos ? std::string::npos : end - 1)));
      // A repeated section header skips its lines, so the first occurrence of a section wins.
      skip = sections_.count(name) > 0;
      current = &sections_[name];
      continue;
    }
    if (!current || skip) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Lower(Trim(t.substr(0, eq)));
    std::string value = Trim(t.substr(eq + 1));
    // One pair of matching quotes is stripped, so `Title = "Blue"` stores Blue.
    if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                              (value.front() == '\'' && value.back() == '\'')))
      value = value.substr(1, value.size() - 2);
    if (value.size() > kMaxValue) value.resize(kMaxValue);
    // emplace does not overwrite, so the first value given for a key wins.
    current->emplace(key, value);
  }
}

std::optional<std::string> IniFile::Find(const std::string& section, const std::string& key) const {
  auto s = sections_.find(Lower(section));
  if (s == sections_.end()) return std::nullopt;
  auto k = s->second.find(Lower(key));
  if (k == s->second.end()) return std::nullopt;
  return k->second;
}

std::string IniFile::GetString(const std::string& section, const std::string& key,
                               const std::string& fallback) const {
  auto v = Find(section, key);
  // The fallback is also cut to kMaxValue.
  return v ? *v : fallback.substr(0, kMaxValue);
}

// Reads only the leading digits: "12ab" gives 12, while "abc", "-5" or an empty value give 0
// rather than the fallback. Anything above 4294967295 is held at 0xFFFFFFFF.
uint32_t IniFile::GetUInt(const std::string& section, const std::string& key, uint32_t fallback) const {
  auto v = Find(section, key);
  if (!v) return fallback;
  uint64_t n = 0;
  for (char c : *v) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(n);
}

bool IniFile::HasSection(const std::string& section) const { return sections_.count(Lower(section)) > 0; }

}  // namespace zav
