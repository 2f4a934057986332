/*
 * Builds an RTF song list from write-list rows. Escape turns each text into plain ASCII by way of
 * its code points. Document writes a fixed header, then one tabbed paragraph per row. Write saves
 * the whole document.
 */
#include "discops/RtfSongList.h"

#include <cstdint>
#include <fstream>

#include "discops/WriteList.h"
#include "platform/text/TextCodec.h"

namespace rtfsonglist {

namespace {

// The code points of a valid UTF-8 text.
std::u32string Decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // A lead byte that matches none of the first three tests counts as a four-byte lead.
    // Continuation bytes past the end of the text are not read. For "é" (C3 A9): extra is 1, and c
    // = 0x03 << 6 | 0x29 = 0xE9.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : 3;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k <= extra && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(c);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

void Unit(std::string& out, uint16_t unit) {
  // RTF's \u takes a signed 16-bit number.
  out += "\\u" + std::to_string(static_cast<int16_t>(unit)) + "?";
}

}  // namespace

std::string Escape(const std::string& text) {
  std::string out;
  for (char32_t c : Decode(textcodec::ToUtf8(text))) {
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x10000) {
      Unit(out, static_cast<uint16_t>(c));
    } else {
      // A code point beyond 16 bits becomes a surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D
      // and 0xDE00.
      c -= 0x10000;
      Unit(out, static_cast<uint16_t>(0xD800 + (c >> 10)));
      Unit(out, static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}

std::string Document(const std::vector<WriteListRow>& rows) {
  std::string out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f8\\fswiss Arial;}}";
  out += "\\margl720\\sectd\\cols1\\pard\\li216\\fi-216";
  out += "\\tx216\\tx360\\tqr\\tx5400\\plain";
  for (size_t i = 0; i < rows.size(); ++i) {
    // Tracks are numbered from 1.
    out += "\\f8\\fs20 " + std::to_string(i + 1) + ".";
    out += "\\tab " + Escape(rows[i].title);
    out += "\\tab " + Escape(rows[i].artist);
    out += "\\tab " + CWriteList::TimeText(rows[i].seconds) + "\\par";
  }
  out += "\\pard\\li216\\fi-216 \\f16\\fs20 \\par }";
  return out;
}

bool Write(const std::string& path, const std::vector<WriteListRow>& rows) {
  // Overwrites any existing file; false if the file cannot be opened or if any write or the flush
  // fails.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const std::string doc = Document(rows);
  out.write(doc.data(), static_cast<std::streamsize>(doc.size()));
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace rtfsonglist
