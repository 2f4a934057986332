#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zav {

// A private-profile (INI) file as the profile functions read it: section and key names are
// case-insensitive, the first of repeated sections or keys counts, values are trimmed (one pair
// of enclosing quotes removed) and cut to 511 characters.
class IniFile {
 public:
  static constexpr size_t kMaxValue = 511;
  // A cue sheet of 99 tracks with every key of each, at full length, takes a few megabytes.
  static constexpr uint64_t kMaxFileBytes = 8u << 20;
  // False for a file that is not a regular file or is larger than kMaxFileBytes.
  bool Load(const std::string& path);
  void Parse(const std::string& text);

  std::optional<std::string> Find(const std::string& section, const std::string& key) const;
  std::string GetString(const std::string& section, const std::string& key,
                        const std::string& fallback = "") const;
  // Unsigned decimal: the leading digits of the value (0 when there are none); the default
  // when the key is missing.
  uint32_t GetUInt(const std::string& section, const std::string& key, uint32_t fallback) const;
  bool HasSection(const std::string& section) const;

 private:
  std::map<std::string, std::map<std::string, std::string>> sections_;
};

}  // namespace zav
