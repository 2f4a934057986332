#pragma once

#include <cstdint>
#include <string>

// Text read from files written by older copies of the program: they are in the Windows ANSI code
// page, which is Windows-1252 on the machines the program was sold for.
namespace textcodec {

bool IsValidUtf8(const std::string& text);
// One code point (at most U+10FFFF) appended as UTF-8.
void AppendUtf8(std::string& out, uint32_t cp);
// Windows-1252 bytes as UTF-8 (bytes the code page leaves undefined become U+FFFD).
std::string Cp1252ToUtf8(const std::string& text);
// The text as UTF-8: unchanged when it already is, else read as Windows-1252.
std::string ToUtf8(const std::string& text);
// UTF-8 text as Windows-1252 bytes, at most `maxBytes` of them, cut before a character that would
// not fit; a character the code page lacks becomes '?'. Text that is not UTF-8 is taken as
// Windows-1252 already.
std::string Utf8ToCp1252(const std::string& text, size_t maxBytes);
// At most maxBytes of the text, cut before a UTF-8 character that would not fit whole.
std::string CutUtf8(const std::string& text, size_t maxBytes);

}  // namespace textcodec
