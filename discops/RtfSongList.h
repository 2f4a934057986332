#pragma once

#include <string>
#include <vector>

struct WriteListRow;

// The write list as an RTF song list for a disc label: one line per track with its number,
// title, artist and time.
namespace rtfsonglist {

// One text for RTF: "\", "{" and "}" escaped, every character beyond ASCII (from UTF-8; a byte
// that is not UTF-8 counts as Windows-1252) as "\uN?".
std::string Escape(const std::string& utf8);
std::string Document(const std::vector<WriteListRow>& rows);
[[nodiscard]] bool Write(const std::string& path, const std::vector<WriteListRow>& rows);

}  // namespace rtfsonglist
