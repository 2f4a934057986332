#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform::reg {

enum class Type { String, Dword, Binary };

struct Value {
  Type type = Type::String;
  std::string text;            // Type::String, UTF-8
  uint32_t dword = 0;          // Type::Dword
  std::vector<uint8_t> bytes;  // Type::Binary

  static Value Str(std::string s) { Value v; v.type = Type::String; v.text = std::move(s); return v; }
  static Value Dw(uint32_t d) { Value v; v.type = Type::Dword; v.dword = d; return v; }
  static Value Bin(std::vector<uint8_t> b) { Value v; v.type = Type::Binary; v.bytes = std::move(b); return v; }
  bool operator==(const Value&) const = default;
};

// Names compare without regard to ASCII case, as the registry does; the first spelling is kept.
std::string FoldCase(const std::string& s);

struct KeyData {
  std::string path;  // below the hive root, parts joined by "\"
  std::map<std::string, std::pair<std::string, Value>> values;  // folded name -> (name, value)
};

// One hive: folded key path -> key.
using HiveData = std::map<std::string, KeyData>;

// The text of a registry export ("Windows Registry Editor Version 5.00"). rootName is the hive's
// name in key lines, for example "HKEY_CURRENT_USER"; keys under other roots are refused.
bool ParseRegText(const std::string& text, const std::string& rootName, HiveData& out,
                  std::string* error);
std::string FormatRegText(const HiveData& hive, const std::string& rootName);

// Normalises a key path: "/" and repeated or outer "\" removed.
std::string NormaliseKeyPath(const std::string& path);

}  // namespace platform::reg
