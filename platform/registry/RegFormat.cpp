/*
 * Reads and writes the text of a registry export for one hive root as HiveData: folded key path to
 * key, and per key, folded value name to the first spelling and its value. ParseRegText first
 * joins continued hex lines, then walks the joined lines in order (header, key lines that set the
 * current key, value lines that fill it), stopping at the first bad line. FormatRegText writes the
 * map back in sorted order, in forms the parser reads again.
 */
#include "platform/registry/RegFormat.h"

#include "platform/text/TextCodec.h"

#include <cstdio>
#include <sstream>

namespace platform::reg {
namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";

// Only spaces, tabs and carriage returns are cut; a text of nothing else gives an empty text.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "01,02,ff": pairs of hex digits, each but the last followed by a comma. A list that ends in a
// comma was cut off.
bool ParseHexBytes(const std::string& s, std::vector<uint8_t>& out) {
  out.clear();
  const size_t n = s.size();
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
  };
  skipBlanks();
  if (i >= n) return true;
  // Each byte takes at most three characters with its comma: "01,02" (5 characters) reserves 2.
  out.reserve(n / 3 + 1);
  while (true) {
    skipBlanks();
    int hi = i < n ? HexDigit(s[i]) : -1;
    int lo = i + 1 < n ? HexDigit(s[i + 1]) : -1;
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    i += 2;
    skipBlanks();
    if (i >= n) return true;
    if (s[i] != ',') return false;
    ++i;
  }
}

// REG_SZ in hex form is UTF-16LE with a closing NUL.
std::string Utf16LeToUtf8(const std::vector<uint8_t>& b) {
  std::string out;
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    uint32_t u = b[i] | (b[i + 1] << 8);
    if (u == 0) break;
    // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600. An unpaired surrogate is passed on alone.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
      uint32_t u2 = b[i + 2] | (b[i + 3] << 8);
      if (u2 >= 0xDC00 && u2 < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (u2 - 0xDC00);
        i += 2;
      }
    }
    textcodec::AppendUtf8(out, u);
  }
  return out;
}

std::vector<uint8_t> Utf8ToUtf16Le(const std::string& s) {
  std::vector<uint8_t> out;
  auto put = [&](uint32_t u) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  };
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // A lead byte that starts no sequence, or whose sequence runs past the end, becomes U+FFFD and
    // consumes one byte; continuation bytes are taken without checking their top bits.
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 && i + 1 < s.size()) {
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      len = 2;
    } else if ((c >> 4) == 14 && i + 2 < s.size()) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      len = 3;
    } else if ((c >> 3) == 30 && i + 3 < s.size()) {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
           (s[i + 3] & 0x3F);
      len = 4;
    }
    i += len;
    // Above U+FFFF a surrogate pair is written: 0x1F600 less 0x10000 is 0xF600, giving D83D and
    // DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  put(0);
  return out;
}

// Reads a quoted text starting at s[pos] == '"'; pos ends after the closing quote.
bool ParseQuoted(const std::string& s, size_t& pos, std::string& out) {
  if (pos >= s.size() || s[pos] != '"') return false;
  out.clear();
  for (++pos; pos < s.size(); ++pos) {
    char c = s[pos];
    // A backslash takes the next character as it stands, whatever it is; a backslash as the last
    // character fails, and so does running off the end without a closing quote.
    if (c == '\\') {
      if (pos + 1 >= s.size()) return false;
      out += s[++pos];
    } else if (c == '"') {
      ++pos;
      return true;
    } else {
      out += c;
    }
  }
  return false;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

bool HasControlChars(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

std::string HexList(const char* prefix, const std::vector<uint8_t>& bytes) {
  std::string out = prefix;
  size_t lineLen = out.size();
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
    out += buf;
    lineLen += 2;
    if (i + 1 < bytes.size()) {
      out += ',';
      ++lineLen;
      // Lines break only after a comma, so a byte's two digits never split; the next line starts
      // with two spaces, hence lineLen 2. ParseRegText joins such lines again.
      if (lineLen > 76) {
        out += "\\\n  ";
        lineLen = 2;
      }
    }
  }
  return out;
}

bool ParseValueData(const std::string& data, Value& v) {
  if (data.size() >= 1 && data[0] == '"') {
    size_t pos = 0;
    std::string text;
    if (!ParseQuoted(data, pos, text) || !Trim(data.substr(pos)).empty()) return false;
    v = Value::Str(text);
    return true;
  }
  if (data.compare(0, 6, "dword:") == 0) {
    // Always eight digits: a shorter number is a line that was cut.
    std::string hex = Trim(data.substr(6));
    if (hex.size() != 8) return false;
    uint32_t d = 0;
    for (char c : hex) {
      int h = HexDigit(c);
      if (h < 0) return false;
      d = d * 16 + static_cast<uint32_t>(h);
    }
    v = Value::Dw(d);
    return true;
  }
  if (data.compare(0, 3, "hex") == 0) {
    size_t colon = data.find(':');
    if (colon == std::string::npos) return false;
    std::string kind = data.substr(3, colon - 3);
    uint32_t type = 3;
    if (!kind.empty()) {
      // The type is a 32-bit number: at most eight digits.
      if (kind.size() < 3 || kind.size() > 10 || kind.front() != '(' || kind.back() != ')') return false;
      type = 0;
      for (size_t i = 1; i + 1 < kind.size(); ++i) {
        int h = HexDigit(kind[i]);
        if (h < 0) return false;
        type = type * 16 + static_cast<uint32_t>(h);
      }
    }
    std::vector<uint8_t> bytes;
    if (!ParseHexBytes(data.substr(colon + 1), bytes)) return false;
    // Types 1 and 2 are decoded as UTF-16LE text; type 4 with exactly four bytes becomes a
    // little-endian DWORD, so "hex(4):2a,00,00,00" gives 42. Every other type, and a type 4 of
    // another length, is kept as bytes, losing its type number.
    if (type == 1 || type == 2) {
      v = Value::Str(Utf16LeToUtf8(bytes));
    } else if (type == 4 && bytes.size() == 4) {
      v = Value::Dw(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t(bytes[3]) << 24));
    } else {
      v = Value::Bin(std::move(bytes));
    }
    return true;
  }
  return false;
}

}  // namespace

// Only ASCII letters are folded, so lengths stay the same and the other bytes of UTF-8 text stay
// as they are.
std::string FoldCase(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// "/A//B/" becomes "A\B": slashes turn into backslashes, a backslash at the start or after another
// is dropped, and trailing ones are cut.
std::string NormaliseKeyPath(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '/') c = '\\';
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

bool ParseRegText(const std::string& textIn, const std::string& rootName, HiveData& out,
                  std::string* error) {
  out.clear();
  auto fail = [&](int line, const std::string& why) {
    if (error) *error = "line " + std::to_string(line) + ": " + why;
    out.clear();
    return false;
  };
  std::string text = textIn;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);

  // Join continued lines first ("\" at the end of a line). Only a hex list continues onto the
  // next line; whether a line holds one is decided on its first part, so joining stays linear.
  std::vector<std::pair<int, std::string>> lines;
  {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    std::string pending;
    bool continuing = false;
    bool inHex = false;
    int pendingLine = 0;
    while (std::getline(in, line)) {
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (continuing) {
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos) line.clear(); else line.erase(0, b);
      } else {
        pendingLine = number;
        // pendingLine keeps the number of a joined line's first part, so errors point to where the
        // entry began.
        inHex = line.find("=hex") != std::string::npos;
      }
      size_t end = line.find_last_not_of(" \t");
      size_t used = end == std::string::npos ? 0 : end + 1;
      // A hex line ending in a backslash, blanks after it allowed, continues: "hex:01,\" and "
      // 02" join to "hex:01,02". Any other line ends here, even one ending in a backslash.
      if (inHex && used > 0 && line[used - 1] == '\\') {
        pending.append(line, 0, used - 1);
        continuing = true;
        continue;
      }
      pending += line;
      lines.emplace_back(pendingLine, std::move(pending));
      pending.clear();
      continuing = false;
    }
    if (continuing) return fail(pendingLine, "hex list cut off");
  }

  bool headerSeen = false;
  KeyData* current = nullptr;
  const std::string rootFold = FoldCase(rootName);
  for (auto& [number, raw] : lines) {
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';') continue;
    if (!headerSeen) {
      // The first line that is not blank or a comment must be the header.
      if (line != kHeader && line != "REGEDIT4") return fail(number, "not a registry file");
      headerSeen = true;
      continue;
    }
    if (line[0] == '[') {
      if (line.back() != ']') return fail(number, "unclosed key");
      std::string path = line.substr(1, line.size() - 2);
      // A deleted key leaves no current key, so values that follow it fail below.
      if (!path.empty() && path[0] == '-') {
        current = nullptr;  // a key deletion: nothing to keep
        continue;
      }
      std::string norm = NormaliseKeyPath(path);
      std::string fold = FoldCase(norm);
      // The root must match as a whole part, case aside: with HKEY_CURRENT_USER,
      // "HKEY_CURRENT_USERX\A" is refused and "hkey_current_user\A" taken.
      if (fold.compare(0, rootFold.size(), rootFold) != 0 ||
          (fold.size() > rootFold.size() && fold[rootFold.size()] != '\\'))
        return fail(number, "key outside " + rootName);
      // The root itself gives an empty relative path; the folded root's length equals the
      // original's, since folding keeps lengths.
      std::string rel = norm.size() > rootFold.size() ? norm.substr(rootFold.size() + 1) : "";
      KeyData& k = out[FoldCase(rel)];
      // A key named again, in any case, keeps its first spelling and gathers the values of both.
      if (k.path.empty()) k.path = rel;
      current = &k;
      continue;
    }
    if (!current) return fail(number, "value outside a key");
    std::string name;
    size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (!ParseQuoted(line, pos, name)) {
      return fail(number, "bad value name");
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') return fail(number, "missing '='");
    std::string data = Trim(line.substr(pos + 1));
    if (data == "-") {
      current->values.erase(FoldCase(name));
      continue;
    }
    Value v;
    if (!ParseValueData(data, v)) return fail(number, "bad value data");
    auto& slot = current->values[FoldCase(name)];
    // Like keys, a value keeps its first spelling while the newest data replaces the old.
    if (slot.first.empty()) slot.first = name;
    slot.second = std::move(v);
  }
  // A text of blanks alone passes with no keys; one that holds only comments or line breaks is
  // refused.
  if (!headerSeen && !Trim(text).empty()) return fail(1, "not a registry file");
  return true;
}

std::string FormatRegText(const HiveData& hive, const std::string& rootName) {
  std::string out = std::string(kHeader) + "\n";
  for (const auto& [fold, key] : hive) {
    // Keys come in the map's order of folded paths, so the root key, with an empty path, comes
    // first.
    out += "\n[" + rootName + (key.path.empty() ? "" : "\\" + key.path) + "]\n";
    for (const auto& [vfold, named] : key.values) {
      const auto& [name, v] = named;
      out += name.empty() ? std::string("@") : Quote(name);
      out += '=';
      char buf[16];
      switch (v.type) {
        case Type::String:
          // A text with line breaks or other control characters cannot stand between quotes.
          out += HasControlChars(v.text) ? HexList("hex(1):", Utf8ToUtf16Le(v.text)) : Quote(v.text);
          break;
        case Type::Dword:
          std::snprintf(buf, sizeof buf, "dword:%08x", v.dword);
          out += buf;
          break;
        case Type::Binary:
          out += HexList("hex:", v.bytes);
          break;
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace platform::reg
