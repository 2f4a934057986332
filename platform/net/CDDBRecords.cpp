/*
 * Parses single query match lines, computes the CDDB disc id from track start times, and builds
 * and describes the lookup exception's codes.
 */
#include "platform/net/CDDBRecords.h"

#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Strips blanks, CR and LF from both ends.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (IsBlank(s[b]) || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (IsBlank(s[e - 1]) || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool CCDDBQueryResult::Parse(const std::string& text) {
  // Only the first line is read. Its form is a category, a blank, up to eight hex digits, more
  // blanks, and then the artist and title.
  const std::string line = text.substr(0, text.find_first_of("\r\n"));
  const size_t blank = line.find(' ');
  if (blank == std::string::npos || blank == 0) return false;
  category = line.substr(0, blank);
  // The category goes into the read request as it stands, so only a plain word is taken.
  for (char c : category)
    if (c < 'a' || c > 'z') return false;
  size_t at = blank;
  while (at < line.size() && IsBlank(line[at])) ++at;
  if (at >= line.size()) return false;
  uint32_t id = 0;
  size_t digits = 0;
  for (; at < line.size() && !IsBlank(line[at]); ++at, ++digits) {
    const int d = HexDigit(line[at]);
    // A ninth digit would not fit in 32 bits, so such a line is refused.
    if (d < 0 || digits >= 8) return false;
    id = id << 4 | static_cast<uint32_t>(d);
  }
  discId = id;
  while (at < line.size() && IsBlank(line[at])) ++at;
  const std::string rest = line.substr(at);
  // " / " first, so an artist with a slash of its own ("AC/DC / Title") stays whole.
  size_t cut = rest.find(" / ");
  size_t skip = 3;
  if (cut == std::string::npos) {
    cut = rest.find('/');
    skip = 1;
  }
  // Without any slash, the whole rest is the title and the artist is empty.
  if (cut == std::string::npos) {
    artist.clear();
    title = rest;
  } else {
    artist = Trim(rest.substr(0, cut));
    title = Trim(rest.substr(cut + skip));
  }
  return true;
}

// Zero and negative numbers give 0.
int CddbDigitSum(int n) {
  int sum = 0;
  while (n > 0) {
    sum += n % 10;
    n /= 10;
  }
  return sum;
}

uint32_t CddbDiscId(const int* minutes, const int* seconds, int entries) {
  uint32_t s = 0;
  for (int i = 0; i < entries; ++i) s += static_cast<uint32_t>(CddbDigitSum(minutes[i] * 60 + seconds[i]));
  // Example: track starts at 0:02 and 3:00 with the lead-out at 5:00 give digit sums 2 and 9, so s
  // is 11 and t is 298, and the id is 0x0B012A02.
  const int t = (minutes[entries] * 60 + seconds[entries]) - (minutes[0] * 60 + seconds[0]);
  return ((s % 255) << 24) | (static_cast<uint32_t>(t) << 8) | static_cast<uint32_t>(entries);
}

CCDDBException CCDDBException::Transport(int error) {
  // Only the low 16 bits of the error number are kept.
  return CCDDBException(0x80000000u | (7u << 16) | (static_cast<uint32_t>(error) & 0xFFFFu), "");
}

std::string CCDDBException::GetErrorMessage() const {
  // For a code built by Transport this gives the error number; for kReadFailed and kParseFailed,
  // the low bits are the code itself.
  const char* text = strerrordesc_np(static_cast<int>(code_ & 0xFFFFu));
  return text ? text : "";
}
